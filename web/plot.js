// Draws a capture page written by `ostrel plot`: the JSON in #capture-data holds, for every
// channel, the lowest and highest value in each time bucket; each channel is drawn as the band
// between those two lines, one chart a channel (stacked) or all channels in one (overlaid). Buckets
// without a value (after a channel mismatch) are gaps. What was drawn is reported in #drawn, as
// text for the reader and as JSON in its data-report attribute for the tests that open the page.
(function () {
  "use strict";

  const drawn = document.getElementById("drawn");
  const errors = [];
  window.addEventListener("error", (event) => {
    errors.push(String(event.message));
    drawn.className = "status alert";
    drawn.textContent = "The page could not draw the capture: " + errors.join("; ");
    drawn.dataset.report = JSON.stringify({ errors: errors });
  });

  const data = JSON.parse(document.getElementById("capture-data").textContent);
  const palette = ["#1f77b4", "#d62728", "#2ca02c", "#9467bd", "#ff7f0e", "#17becf", "#8c564b",
                   "#e377c2", "#7f7f7f", "#bcbd22"];
  const points = data.channels.length ? data.channels[0].low.length : 0;
  const perPoint = data.framesPerPoint;
  // The capture's number of the first frame drawn (a range of frames starts later).
  const start = data.firstFrame || 0;
  // x of a frame position: frames, or seconds at the frame rate.
  const toX = (frame) => (data.rate ? frame / data.rate : frame);
  const xs = [];
  for (let b = 0; b < points; ++b) xs.push(toX(start + b * perPoint));
  const mark = data.mismatch ? toX(data.mismatch.frame + data.mismatch.position / data.frameLength)
                             : null;
  // The whole capture as far as it was read, from its first frame to the end of the last one.
  const full = [toX(start), toX(start + Math.max(data.frames, 1))];

  let view = data.view;
  let charts = [];
  const shown = data.channels.map(() => true);
  let syncing = false;
  const painted = new Set();  // charts that have drawn
  const marked = new Set();   // charts that show the mismatch mark

  function channelColour(index) {
    return palette[index % palette.length];
  }

  // A channel as its axis and buttons name it: its number, and its name and unit where the setup
  // gives them.
  function channelName(channel) {
    return "ch" + channel.channel + (channel.name ? " " + channel.name : "");
  }

  function axisLabel(channelIndices) {
    const names = channelIndices.map((c) => channelName(data.channels[c]));
    const units = new Set(channelIndices.map((c) => data.channels[c].unit || ""));
    const unit = units.size === 1 ? [...units][0] : "";
    return names.join(", ") + (unit ? " [" + unit + "]" : "");
  }

  const { tickLabels, niceSplits, drawMismatchLine } = window.ostrelAxes;

  function ySplits(u, axisIndex, min, max) {
    // A short chart still gets three or four ticks.
    const pixels = u.bbox.height / devicePixelRatio;
    return niceSplits(min, max, pixels, Math.min(30, pixels / 4));
  }

  function xSplits(u, axisIndex, min, max) {
    return niceSplits(min, max, u.bbox.width / devicePixelRatio, 80);
  }

  // What each chart's axes last showed, for the report.
  const ticks = new Map();

  function recordTicks(key) {
    return (u, splits) => {
      const labels = tickLabels(splits);
      const shown = ticks.get(u) || {};
      shown[key] = { splits: splits, labels: labels };
      ticks.set(u, shown);
      return labels;
    };
  }

  // Room for the longest label of the axis.
  function axisSize(u, values) {
    const longest = Math.max(4, ...(values || []).map((v) => String(v).length));
    return 34 + 7 * longest;
  }

  function bucketText(u, value, seriesIndex, index) {
    if (index == null) return "";
    const first = start + index * perPoint;
    const last = Math.min(first + perPoint, start + data.frames) - 1;
    const frames = last > first ? "frames " + first + "-" + last : "frame " + first;
    return data.rate ? toX(first) + " s (" + frames + ")" : frames;
  }

  function valueText(u, value) {
    return value == null ? "-" : String(value);
  }

  // Every chart shows the same x range; a zoom in one is a zoom in all.
  function setX(min, max) {
    const span = max - min;
    if (!(span > 0)) return;
    if (min < full[0]) [min, max] = [full[0], full[0] + span];
    if (max > full[1]) [min, max] = [Math.max(full[0], full[1] - span), full[1]];
    syncing = true;
    for (const chart of charts) chart.u.setScale("x", { min: min, max: max });
    syncing = false;
  }

  function followX(u, key) {
    if (key !== "x" || syncing) return;
    setX(u.scales.x.min, u.scales.x.max);
  }

  function zoom(u, centre, factor) {
    const { min, max } = u.scales.x;
    setX(centre - (centre - min) * factor, centre + (max - centre) * factor);
  }

  function pan(u, fraction) {
    const { min, max } = u.scales.x;
    const shift = (max - min) * fraction;
    setX(min + shift, max + shift);
  }

  function drawMark(u) {
    if (mark != null && drawMismatchLine(u, mark)) marked.add(u);
  }

  // Points of a series that have no neighbour to draw a line to: shown as dots.
  function isolated(values) {
    const at = [];
    for (let b = 0; b < values.length; ++b) {
      if (values[b] != null && values[b - 1] == null && values[b + 1] == null) at.push(b);
    }
    return at.length ? at : null;
  }

  function envelopeLine(label, colour, values, show) {
    const lone = isolated(values);
    return { label: label, stroke: colour, width: 1, value: valueText, show: show,
             points: { fill: colour, filter: (u, i, all) => (all ? null : lone) } };
  }

  function makeChart(channelIndices, height, parent) {
    const series = [{ label: data.rate ? "time" : "frame", value: bucketText }];
    const columns = [xs];
    const bands = [];
    for (const c of channelIndices) {
      const channel = data.channels[c];
      const colour = channelColour(c);
      const name = channelName(channel);
      const high = series.length;
      series.push(envelopeLine(name + " max", colour, channel.high, shown[c]));
      series.push(envelopeLine(name + " min", colour, channel.low, shown[c]));
      columns.push(channel.high, channel.low);
      bands.push({ series: [high, high + 1], fill: colour + "40" });
    }
    const options = {
      width: chartWidth(),
      height: height,
      series: series,
      bands: bands,
      scales: { x: { time: false } },
      // Stacked charts leave the x axis its name in the read-out, to keep each chart short.
      axes: [{ label: view === "overlaid" ? (data.rate ? "time, s" : "frame") : null,
               splits: data.rate ? xSplits : null, values: data.rate ? recordTicks("x") : null },
             { label: axisLabel(channelIndices), splits: ySplits, values: recordTicks("y"),
               size: axisSize }],
      legend: { live: true },
      cursor: {
        sync: { key: "capture", setSeries: false },
        bind: {
          // Double-click shows the whole capture again, in every chart.
          dblclick: () => (event) => {
            if (event.button === 0) setX(full[0], full[1]);
            return null;
          },
        },
      },
      hooks: {
        setScale: [followX],
        draw: [drawMark, (u) => { painted.add(u); report(); }],
      },
    };
    const holder = document.createElement("div");
    holder.className = "chart";
    parent.appendChild(holder);
    const u = new uPlot(options, columns, holder);
    u.over.addEventListener("wheel", (event) => {
      event.preventDefault();
      if (event.shiftKey) {
        pan(u, 0.1 * Math.sign(event.deltaY || event.deltaX));
      } else {
        zoom(u, u.posToVal(event.offsetX, "x"), event.deltaY < 0 ? 0.8 : 1.25);
      }
    }, { passive: false });
    return { u: u, holder: holder, channels: channelIndices };
  }

  function build() {
    const keep = charts.length ? [charts[0].u.scales.x.min, charts[0].u.scales.x.max] : full;
    for (const chart of charts) chart.u.destroy();
    charts = [];
    marked.clear();
    painted.clear();
    const parent = document.getElementById("charts");
    parent.replaceChildren();
    if (!data.channels.length) return report();
    if (view === "overlaid") {
      charts.push(makeChart(data.channels.map((_, c) => c), 420, parent));
    } else {
      data.channels.forEach((_, c) => {
        const chart = makeChart([c], 170, parent);
        chart.holder.hidden = !shown[c];
        charts.push(chart);
      });
    }
    setX(keep[0], keep[1]);
    fitWidths();
    report();
  }

  // Every chart as wide as the column they share, read after all of them are in the page: the
  // first ones were built before a scrollbar took its share of the width.
  function chartWidth() {
    return Math.max(300, document.getElementById("charts").clientWidth);
  }

  function fitWidths() {
    const width = chartWidth();
    for (const chart of charts) {
      if (chart.u.width !== width) chart.u.setSize({ width: width, height: chart.u.height });
    }
  }

  function toggle(c, button) {
    shown[c] = !shown[c];
    button.setAttribute("aria-pressed", String(shown[c]));
    for (const chart of charts) {
      const at = chart.channels.indexOf(c);
      if (at < 0) continue;
      if (view === "overlaid") {
        chart.u.setSeries(1 + 2 * at, { show: shown[c] });
        chart.u.setSeries(2 + 2 * at, { show: shown[c] });
      } else {
        chart.holder.hidden = !shown[c];
      }
    }
    report();
  }

  function button(text, pressed, onClick) {
    const b = document.createElement("button");
    b.type = "button";
    b.textContent = text;
    if (pressed != null) b.setAttribute("aria-pressed", String(pressed));
    b.addEventListener("click", () => onClick(b));
    return b;
  }

  function controls() {
    const nav = document.getElementById("controls");
    const views = document.createElement("span");
    views.className = "group";
    views.append("View: ");
    const stacked = button("stacked", view === "stacked", () => setView("stacked"));
    const overlaid = button("overlaid", view === "overlaid", () => setView("overlaid"));
    function setView(next) {
      view = next;
      stacked.setAttribute("aria-pressed", String(view === "stacked"));
      overlaid.setAttribute("aria-pressed", String(view === "overlaid"));
      build();
    }
    views.append(stacked, overlaid);
    const channels = document.createElement("span");
    channels.className = "group";
    channels.append("Channels: ");
    data.channels.forEach((channel, c) => {
      const b = button(channelName(channel), true, (self) => toggle(c, self));
      b.className = "channel";
      b.style.setProperty("--colour", channelColour(c));
      channels.append(b);
    });
    const reset = button("whole capture", null, () => setX(full[0], full[1]));
    nav.append(views, channels, reset);
  }

  // What the charts hold, read back from the charts themselves.
  function report() {
    if (errors.length) return;
    const series = [];
    for (const chart of charts) {
      chart.channels.forEach((c, at) => {
        const high = chart.u.data[1 + 2 * at];
        const low = chart.u.data[2 + 2 * at];
        let values = 0, lowest = null, highest = null;
        for (let b = 0; b < high.length; ++b) {
          if (high[b] == null) continue;
          ++values;
          if (lowest == null || low[b] < lowest) lowest = low[b];
          if (highest == null || high[b] > highest) highest = high[b];
        }
        series.push({
          channel: data.channels[c].channel,
          ticks: ticks.get(chart.u) || null,
          axis: chart.u.axes[1].label,
          width: chart.u.width,
          points: chart.u.data[0].length,
          values: values,
          low: lowest,
          high: highest,
          shown: shown[c],
        });
      });
    }
    const x = charts.length ? charts[0].u.data[0] : [];
    drawn.dataset.report = JSON.stringify({
      view: view,
      charts: charts.length,
      painted: painted.size,
      marked: marked.size,
      series: series,
      x: x.length ? [x[0], x[x.length - 1]] : [],
      errors: errors,
    });
    drawn.textContent = series.length + (series.length === 1 ? " channel" : " channels") +
        " drawn, " + points + " points each, in " + charts.length +
        (charts.length === 1 ? " chart" : " charts") + ".";
  }

  document.addEventListener("keydown", (event) => {
    if (!charts.length || (event.target.closest && event.target.closest("button"))) return;
    const u = charts[0].u;
    const centre = (u.scales.x.min + u.scales.x.max) / 2;
    const keys = {
      ArrowLeft: () => pan(u, -0.1),
      ArrowRight: () => pan(u, 0.1),
      "+": () => zoom(u, centre, 0.8),
      "=": () => zoom(u, centre, 0.8),
      "-": () => zoom(u, centre, 1.25),
      Home: () => setX(full[0], full[1]),
    };
    if (keys[event.key]) {
      event.preventDefault();
      keys[event.key]();
    }
  });

  // A window resized, a scrollbar come or gone: the charts follow their column's width.
  let resizing = null;
  new ResizeObserver(() => {
    clearTimeout(resizing);
    resizing = setTimeout(() => { fitWidths(); report(); }, 50);
  }).observe(document.getElementById("charts"));

  controls();
  build();
})();

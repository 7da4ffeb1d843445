// The page `ostrel view` serves: it asks the server for the frames in view at the charts' width
// in pixels and draws the answer, each channel's lowest and highest value per pixel column, or
// every value once a column holds one frame or less. A stream is followed as it comes; updates
// the page could not take in time are counted, never waited for. What was drawn is reported in
// #drawn (data-report) for the tests that drive the page.
(function () {
  "use strict";

  const drawn = document.getElementById("drawn");
  const errors = [];
  window.addEventListener("error", (event) => {
    errors.push(String(event.message));
    drawn.className = "status alert";
    drawn.textContent = "The page failed: " + errors.join("; ");
  });

  const config = JSON.parse(document.getElementById("view-config").textContent);
  const { tickLabels, niceSplits, drawMismatchLine } = window.ostrelAxes;
  const palette = ["#1f77b4", "#d62728", "#2ca02c", "#9467bd", "#ff7f0e", "#17becf", "#8c564b",
                   "#e377c2", "#7f7f7f", "#bcbd22"];
  const channels = config.channels;
  const shown = channels.map(() => true);
  const MIN_SPAN = 4;  // frames: the narrowest view
  // The first frame the server holds: frames keep the capture's numbers under --frames A:B.
  const start = config.firstFrame || 0;

  let view = "stacked";
  let seconds = false;
  let total = 0;                 // frames the server holds, from `start`
  let range = null;              // [from, to) frames in view; null: the whole capture
  let following = config.live;   // a stream: the view ends at the newest frame
  let answer = null;             // the last answer drawn
  let charts = [];
  let layout = "";               // what the charts were built for
  let inFlight = false, again = false;
  let lastUpdate = null, dropped = 0, answers = 0;
  let marked = 0;

  const toX = (frame) => (seconds ? frame / config.rate : frame);
  const toFrame = (x) => (seconds ? x * config.rate : x);
  const colour = (c) => palette[c % palette.length];
  // A channel: its number, and its name where the setup gives one.
  const name = (c) => "ch" + channels[c].channel + (channels[c].name ? " " + channels[c].name : "");
  const unitOf = (indices) => {
    const units = new Set(indices.map((c) => channels[c].unit || ""));
    return units.size === 1 && [...units][0] ? " [" + [...units][0] + "]" : "";
  };

  function currentRange() {
    if (!range) return [start, start + total];
    if (following) {
      const span = range[1] - range[0];
      return [Math.max(start, start + total - span), start + total];
    }
    return range;
  }

  function chartWidth() {
    return Math.max(300, document.getElementById("charts").clientWidth);
  }

  // The data of the frames in view, at the charts' width; one question at a time, the latest.
  function ask() {
    if (inFlight) {
      again = true;
      return;
    }
    inFlight = true;
    const [from, to] = currentRange();
    const width = Math.round(chartWidth() - 100);
    const query = "data?t=" + encodeURIComponent(config.token) + "&from=" + Math.floor(from) +
                  "&to=" + Math.ceil(to > from ? to : 1e18) + "&width=" + Math.max(1, width);
    fetch(query, { cache: "no-store" })
      .then((response) => {
        if (!response.ok) throw new Error("the server answered " + response.status);
        return response.json();
      })
      .then((next) => {
        inFlight = false;
        take(next);
        if (again) {
          again = false;
          ask();
        }
      })
      .catch((error) => {
        inFlight = false;
        errors.push(String(error.message || error));
        report();
      });
  }

  function take(next) {
    ++answers;
    total = next.frames;
    if (next.update != null) {
      if (lastUpdate != null && following && next.update > lastUpdate + 1)
        dropped += next.update - lastUpdate - 1;
      lastUpdate = next.update;
    }
    answer = next;
    document.getElementById("frames").textContent = total + " frames" +
        (config.range ? " (--frames " + config.range + ")" : "") +
        (!config.live ? "" : next.mismatch ? ", the rest of the stream left out after the mismatch"
                         : next.rangeEnded ? ", the rest of the stream read past the range, unkept"
                         : next.full ? ", the viewer holds no more: the rest of the stream left out"
                         : next.following ? ", more coming" : ", the stream ended");
    const alert = document.getElementById("mismatch");
    if (next.mismatch) {
      alert.hidden = false;
      alert.textContent = next.mismatch.text + ". The capture is drawn up to that word; the red " +
                          "line marks it.";
    }
    draw();
  }

  // x and one array a drawn line: envelope columns (high and low per channel) or the samples
  // (every position at frame + position / frame length; a channel's other positions null).
  function columnsOf(indices) {
    if (answer.kind === "envelope") {
      const cols = [answer.x.map(toX)];
      for (const c of indices) cols.push(answer.channels[c].high, answer.channels[c].low);
      return cols;
    }
    const xs = new Set();
    for (const c of indices) for (const x of answer.channels[c].x) xs.add(x);
    const sorted = [...xs].sort((a, b) => a - b);
    const at = new Map(sorted.map((x, i) => [x, i]));
    const cols = [sorted.map(toX)];
    for (const c of indices) {
      const values = new Array(sorted.length).fill(null);
      answer.channels[c].x.forEach((x, i) => (values[at.get(x)] = answer.channels[c].values[i]));
      cols.push(values);
    }
    return cols;
  }

  function seriesOf(indices) {
    const series = [{ label: seconds ? "time, s" : "frame" }];
    const bands = [];
    for (const c of indices) {
      if (answer.kind === "envelope") {
        const high = series.length;
        series.push({ label: name(c) + " max", stroke: colour(c), show: shown[c] },
                    { label: name(c) + " min", stroke: colour(c), show: shown[c] });
        bands.push({ series: [high, high + 1], fill: colour(c) + "40" });
      } else {
        series.push({ label: name(c), stroke: colour(c), show: shown[c], spanGaps: true,
                      points: { show: true, size: 5, fill: colour(c) } });
      }
    }
    return { series: series, bands: bands };
  }

  function drawMark(u) {
    if (!answer || !answer.mismatch) return;
    const x = toX(answer.mismatch.frame + answer.mismatch.position / config.frameLength);
    if (drawMismatchLine(u, x)) ++marked;
  }

  function setRange(from, to) {
    const span = Math.max(MIN_SPAN, to - from);
    from = Math.max(start, Math.min(from, start + total - span));
    to = Math.min(start + total, from + span);
    range = [from, to];
    following = config.live && answer && answer.following && to >= start + total;
    ask();
  }

  function whole() {
    range = null;
    following = config.live;
    ask();
  }

  function zoom(u, centre, factor) {
    const [from, to] = currentRange();
    const frame = toFrame(centre);
    setRange(frame - (frame - from) * factor, frame + (to - frame) * factor);
  }

  function pan(fraction) {
    const [from, to] = currentRange();
    const shift = (to - from) * fraction;
    setRange(from + shift, to + shift);
  }

  function makeChart(indices, height, parent) {
    const { series, bands } = seriesOf(indices);
    const options = {
      width: chartWidth(),
      height: height,
      series: series,
      bands: bands,
      scales: { x: { time: false, auto: false } },
      axes: [
        { splits: (u, i, min, max) => niceSplits(min, max, u.bbox.width / devicePixelRatio, 80),
          // Frames are counted: whole numbers as they are; seconds with an SI prefix.
          values: (u, splits) => (seconds ? tickLabels(splits) : splits.map((v) =>
            Number.isInteger(v) ? String(v) : v.toFixed(2))),
          label: seconds ? "time, s" : "frame" },
        { label: indices.map(name).join(", ") + unitOf(indices), size: axisSize,
          splits: (u, i, min, max) => {
            const pixels = u.bbox.height / devicePixelRatio;
            return niceSplits(min, max, pixels, Math.min(30, pixels / 4));
          },
          values: (u, splits) => tickLabels(splits) },
      ],
      legend: { live: true },
      cursor: {
        sync: { key: "view", setSeries: false },
        drag: { x: true, y: false, setScale: false },
        bind: {
          dblclick: () => (event) => {
            if (event.button === 0) whole();
            return null;
          },
        },
      },
      hooks: {
        setSelect: [(u) => {
          if (u.select.width < 2) return;
          const from = toFrame(u.posToVal(u.select.left, "x"));
          const to = toFrame(u.posToVal(u.select.left + u.select.width, "x"));
          u.setSelect({ left: 0, top: 0, width: 0, height: 0 }, false);
          setRange(from, to);
        }],
        draw: [drawMark],
      },
    };
    const holder = document.createElement("div");
    holder.className = "chart";
    parent.appendChild(holder);
    const u = new uPlot(options, columnsOf(indices), holder);
    u.over.addEventListener("wheel", (event) => {
      event.preventDefault();
      if (event.shiftKey) pan(0.1 * Math.sign(event.deltaY || event.deltaX));
      else zoom(u, u.posToVal(event.offsetX, "x"), event.deltaY < 0 ? 0.8 : 1.25);
    }, { passive: false });
    return { u: u, holder: holder, indices: indices };
  }

  function axisSize(u, values) {
    const longest = Math.max(4, ...(values || []).map((v) => String(v).length));
    return 34 + 7 * longest;
  }

  function draw() {
    const shape = [view, answer.kind, seconds, shown.join()].join("/");
    const parent = document.getElementById("charts");
    if (shape !== layout) {
      for (const chart of charts) chart.u.destroy();
      charts = [];
      parent.replaceChildren();
      layout = shape;
      if (view === "overlaid") {
        charts.push(makeChart(channels.map((_, c) => c), 420, parent));
      } else {
        channels.forEach((_, c) => {
          const chart = makeChart([c], 170, parent);
          chart.holder.hidden = !shown[c];
          charts.push(chart);
        });
      }
    }
    marked = 0;
    const [from, to] = [answer.from, Math.max(answer.to, answer.from + 1)];
    const xMax = answer.kind === "samples" ? to - 1 + (config.frameLength - 1) / config.frameLength
                                           : to;
    for (const chart of charts) {
      chart.u.batch(() => {
        chart.u.setData(columnsOf(chart.indices), false);
        chart.u.setScale("x", { min: toX(from), max: toX(Math.max(xMax, from + 1e-9)) });
      });
    }
    fitWidths();
    statistics();
    report();
  }

  function fitWidths() {
    const width = chartWidth();
    for (const chart of charts)
      if (chart.u.width !== width) chart.u.setSize({ width: width, height: chart.u.height });
  }

  function number(value) {
    return value == null ? "-" : Number(value.toPrecision(7)).toString();
  }

  function statistics() {
    const table = document.getElementById("stats");
    const rows = [["channel", "min", "max", "mean", "RMS"]];
    answer.stats.forEach((s, c) => {
      if (shown[c]) rows.push([name(c), number(s.min), number(s.max), number(s.mean), number(s.rms)]);
    });
    table.replaceChildren(...rows.map((cells, r) => {
      const tr = document.createElement("tr");
      for (const cell of cells) {
        const td = document.createElement(r === 0 ? "th" : "td");
        td.textContent = cell;
        if (r !== 0 && cell !== cells[0]) td.className = "number";
        tr.append(td);
      }
      return tr;
    }));
    const caption = document.createElement("caption");
    caption.textContent = "Frames " + answer.from + " to " + (answer.to - 1) + " in view" +
                          (answer.kind === "samples" ? ", every value drawn" :
                           ", " + number((answer.to - answer.from) / answer.x.length) +
                           " frames a column");
    table.prepend(caption);
  }

  function report() {
    const series = [];
    for (const chart of charts) {
      chart.indices.forEach((c, at) => {
        const entry = { channel: channels[c].channel, shown: shown[c] };
        if (answer && answer.kind === "samples") {
          entry.x = [];
          entry.values = [];
          chart.u.data[0].forEach((x, i) => {
            const v = chart.u.data[1 + at][i];
            if (v != null) {
              entry.x.push(toFrame(x));
              entry.values.push(v);
            }
          });
        }
        series.push(entry);
      });
    }
    drawn.dataset.report = JSON.stringify({
      kind: answer ? answer.kind : null,
      from: answer ? answer.from : null,
      to: answer ? answer.to : null,
      frames: total,
      following: following,
      dropped: dropped,
      answers: answers,
      marked: marked,
      mismatch: answer ? answer.mismatch : null,
      stats: answer ? answer.stats : null,
      view: view,
      seconds: seconds,
      xRange: charts.length ? [charts[0].u.scales.x.min, charts[0].u.scales.x.max] : null,
      charts: charts.length,
      series: series,
      errors: errors,
    });
    drawn.textContent = (answer ? (answer.kind === "samples" ? "Every value of frames " :
                         "The envelope of frames ") + answer.from + " to " + (answer.to - 1) : "") +
        (config.live ? "; " + dropped + " updates dropped (the page was slower than the stream)" +
         (following ? ", following the newest frames" : "") : "") + ".";
  }

  function button(text, pressed, onClick) {
    const b = document.createElement("button");
    b.type = "button";
    b.textContent = text;
    if (pressed != null) b.setAttribute("aria-pressed", String(pressed));
    b.addEventListener("click", () => onClick(b));
    return b;
  }

  function group(label, ...items) {
    const span = document.createElement("span");
    span.className = "group";
    span.append(label, ...items);
    return span;
  }

  function controls() {
    const nav = document.getElementById("controls");
    const stacked = button("stacked", true, () => setView("stacked"));
    const overlaid = button("overlaid", false, () => setView("overlaid"));
    function setView(next) {
      view = next;
      stacked.setAttribute("aria-pressed", String(view === "stacked"));
      overlaid.setAttribute("aria-pressed", String(view === "overlaid"));
      if (answer) draw();
    }
    const frames = button("frames", true, () => setUnit(false));
    const time = button("seconds", false, () => setUnit(true));
    time.disabled = !config.rate;
    if (!config.rate) time.title = "ostrel view --rate HZ gives the frame rate";
    function setUnit(next) {
      seconds = next;
      frames.setAttribute("aria-pressed", String(!seconds));
      time.setAttribute("aria-pressed", String(seconds));
      if (answer) draw();
    }
    const toggles = channels.map((_, c) => {
      const b = button(name(c), true, (self) => {
        shown[c] = !shown[c];
        self.setAttribute("aria-pressed", String(shown[c]));
        if (answer) draw();
      });
      b.className = "channel";
      b.style.setProperty("--colour", colour(c));
      return b;
    });
    const items = [group("View: ", stacked, overlaid), group("x: ", frames, time),
                   group("Channels: ", ...toggles), button("whole capture", null, whole)];
    if (config.live) items.push(button("follow newest", null, () => {
      following = true;
      ask();
    }));
    nav.append(...items);
  }

  document.addEventListener("keydown", (event) => {
    if (event.target.closest && event.target.closest("button")) return;
    const [from, to] = currentRange();
    const centre = toX((from + to) / 2);
    const keys = {
      ArrowLeft: () => pan(-0.1),
      ArrowRight: () => pan(0.1),
      "+": () => zoom(null, centre, 0.8),
      "=": () => zoom(null, centre, 0.8),
      "-": () => zoom(null, centre, 1.25),
      Home: whole,
    };
    if (keys[event.key]) {
      event.preventDefault();
      keys[event.key]();
    }
  });

  // A new width asks for as many columns; a new height (charts shown, hidden) asks nothing.
  let resizing = null, askedWidth = chartWidth();
  new ResizeObserver(() => {
    clearTimeout(resizing);
    resizing = setTimeout(() => {
      if (answer && chartWidth() !== askedWidth) {
        askedWidth = chartWidth();
        ask();
      }
    }, 100);
  }).observe(document.getElementById("charts"));

  controls();
  ask();
  // A stream: the newest frames, as often as the page keeps up.
  if (config.live) {
    setInterval(() => {
      if (following && !inFlight && (!answer || answer.following || answer.to < start + total)) ask();
    }, 100);
  }
})();

// The axes of the pages ostrel writes and serves: where the ticks go and how they read, and the
// line that marks a channel mismatch. Loaded before the page's own script, which takes these from
// window.ostrelAxes.
(function () {
  "use strict";

  const prefixes = [[1e12, "T"], [1e9, "G"], [1e6, "M"], [1e3, "k"], [1, ""], [1e-3, "m"],
                    [1e-6, "\u00b5"], [1e-9, "n"], [1e-12, "p"]];

  // Tick labels for the data's magnitude: an SI prefix chosen by the largest tick, and as many
  // decimals as it takes for every label to read back as its tick (to a millionth of the step
  // between ticks), so neighbouring ticks never share a label.
  function tickLabels(splits) {
    const finite = splits.filter(Number.isFinite);
    if (!finite.length) return splits.map(() => "");
    const largest = Math.max(...finite.map(Math.abs));
    let [scale, prefix] = prefixes[prefixes.length - 1];
    for (const [s, p] of prefixes) {
      if (largest >= s) {
        [scale, prefix] = [s, p];
        break;
      }
    }
    let step = Infinity;
    for (let i = 1; i < finite.length; ++i) step = Math.min(step, Math.abs(finite[i] - finite[i - 1]));
    if (!(step > 0 && step < Infinity)) step = largest || 1;
    let decimals = 0;
    while (decimals < 15 &&
           !finite.every((v) => Math.abs(Number((v / scale).toFixed(decimals)) * scale - v) <=
                                step * 1e-6)) {
      ++decimals;
    }
    return splits.map((v) => {
      if (!Number.isFinite(v)) return "";
      const text = (v / scale).toFixed(decimals);
      return Number(text) === 0 ? "0" : text + prefix;
    });
  }

  // Ticks at multiples of 1, 2, 2.5 or 5 times a power of ten, at least `space` CSS pixels apart,
  // computed here rather than by the charting library so that a narrow range far from zero
  // (1e6 +- 10) or around 1e-12 gets ticks like any other.
  function niceSplits(min, max, pixels, space) {
    const span = max - min;
    if (!(span > 0) || !(pixels > 0)) return [min];
    const least = span * space / pixels;
    const power = Math.pow(10, Math.floor(Math.log10(least)));
    let step = power * 10;
    for (const m of [1, 2, 2.5, 5, 10]) {
      if (m * power >= least) {
        step = m * power;
        break;
      }
    }
    const splits = [];
    for (let k = Math.ceil(min / step); k * step <= max + step * 1e-9; ++k) splits.push(k * step);
    return splits;
  }

  // A red line across chart `u` at x value `x`, labelled "mismatch"; false where x lies outside
  // the plotted range.
  function drawMismatchLine(u, x) {
    const at = u.valToPos(x, "x", true);
    const { left, top, width, height } = u.bbox;
    if (at < left - 1 || at > left + width + 1) return false;
    const ctx = u.ctx;
    ctx.save();
    ctx.strokeStyle = "#c00";
    ctx.fillStyle = "#c00";
    ctx.lineWidth = 2 * devicePixelRatio;
    ctx.beginPath();
    ctx.moveTo(at, top);
    ctx.lineTo(at, top + height);
    ctx.stroke();
    ctx.font = 12 * devicePixelRatio + "px sans-serif";
    ctx.textAlign = at > left + width / 2 ? "right" : "left";
    ctx.fillText(" mismatch ", at, top + 14 * devicePixelRatio);
    ctx.restore();
    return true;
  }

  window.ostrelAxes = { tickLabels: tickLabels, niceSplits: niceSplits,
                        drawMismatchLine: drawMismatchLine };
})();

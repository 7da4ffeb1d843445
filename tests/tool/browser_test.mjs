// The pages ostrel writes, and the page `ostrel view` serves, driven in Chromium by Playwright:
// the offline page's tick labels are distinct and read back as their ticks for signals of very
// different magnitudes, every chart is as wide as the others; the verification report draws each
// point's error against its limit with the failing points marked. The viewer zooms by drag and by
// wheel down to single values, which equal `ostrel convert --format binary`; follows a FIFO as it
// is written, up to a channel mismatch it marks; refuses a foreign Host, a missing token and any
// other path; and ends cleanly on SIGINT and SIGTERM, its spool file gone; shows only the frames
// and channels asked for, from a file and from a FIFO it reads to the end. Screenshots go to the
// output folder. The Windows builds have no viewer: its cases are skipped there, and say so.
//
// usage: node browser_test.mjs --chromium PATH --python PATH --output DIR -- OSTREL...
import { spawn, spawnSync } from "node:child_process";
import http from "node:http";
import { createRequire } from "node:module";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, "../..");
const { chromium } = createRequire(path.join(root, "web/package.json"))("playwright-core");

function parseArguments(argv) {
  const split = argv.indexOf("--");
  const options = {};
  const named = argv.slice(0, split);
  for (let i = 0; i < named.length; i += 2) options[named[i].replace(/^--/, "")] = named[i + 1];
  // Paths of the command as given, from the folder the test started in.
  options.command = argv.slice(split + 1).map((part) =>
    part.includes("/") && fs.existsSync(part) ? path.resolve(part) : part);
  return options;
}

const options = parseArguments(process.argv.slice(2));
const work = fs.mkdtempSync(path.join(os.tmpdir(), "ostrel-browser-"));
fs.mkdirSync(options.output, { recursive: true });

function run(args, wanted) {
  const [program, ...before] = options.command;
  const result = spawnSync(program, before.concat(args), { cwd: work, encoding: "utf8" });
  if (result.error) throw result.error;
  if (result.status !== wanted)
    throw new Error(args.join(" ") + ": exit code " + result.status + ", wanted " + wanted +
                    "; stderr: " + result.stderr);
  return result.stdout;
}

const prefixes = { T: 1e12, G: 1e9, M: 1e6, k: 1e3, m: 1e-3, "\u00b5": 1e-6, n: 1e-9, p: 1e-12 };

// A tick label as a number: its digits times its SI prefix.
function labelValue(label) {
  const match = /^(-?[0-9.]+)([TGMkm\u00b5np]?)$/.exec(label);
  if (!match) return NaN;
  return Number(match[1]) * (match[2] ? prefixes[match[2]] : 1);
}

async function pageReport(page) {
  await page.waitForFunction(() => {
    const drawn = document.getElementById("drawn");
    return drawn && drawn.dataset.report;
  });
  return JSON.parse(await page.locator("#drawn").getAttribute("data-report"));
}

// The y ticks of the magnitudes' channels: distinct, each label within a thousandth of a step of
// its tick, and inside the signal's swing; every chart as wide as the column they share.
async function offlinePage(browser, fixtures, problems) {
  run(["plot", "magnitudes.json", "magnitudes.raw", "-o", "magnitudes.html"], 0);
  const page = await browser.newPage({ viewport: { width: 1100, height: 900 } });
  await page.goto(pathToFileURL(path.join(work, "magnitudes.html")).href);
  // The charts settle their widths after the scrollbar came.
  await page.waitForTimeout(300);
  const report = await pageReport(page);
  if (report.errors.length) problems.push("offline page: " + report.errors.join("; "));
  for (const [channel, { centre, swing }] of Object.entries(fixtures.magnitudes)) {
    const series = report.series.find((s) => s.channel === Number(channel));
    const { splits, labels } = series.ticks.y;
    const where = "ch" + channel + " ticks " + JSON.stringify(labels);
    if (new Set(labels).size !== labels.length) problems.push(where + ": not distinct");
    const step = Math.abs(splits[1] - splits[0]);
    labels.forEach((label, i) => {
      if (!(Math.abs(labelValue(label) - splits[i]) <= step * 1e-3))
        problems.push(where + ": " + label + " is not the tick " + splits[i]);
    });
    const inside = splits.filter((v) => Math.abs(v - centre) <= swing * 1.5);
    if (inside.length < 2) problems.push(where + ": fewer than two ticks on the signal");
    if (series.axis !== fixtures.axes[channel])
      problems.push("ch" + channel + ": the axis reads " + JSON.stringify(series.axis));
  }
  if (await page.locator("img").count()) problems.push("offline page: a channel's name became markup");
  const widths = await page.$$eval("#charts .chart .u-wrap", (wraps) =>
    wraps.map((w) => w.getBoundingClientRect().width));
  const column = await page.$eval("#charts", (charts) => charts.clientWidth);
  if (widths.length !== fixtures.charts || widths.some((w) => w !== column))
    problems.push("offline page: chart widths " + JSON.stringify(widths) + ", column " + column);
  const band = await page.locator("#band").textContent();
  if (!/1 frame of the capture/.test(band) || !band.includes("ostrel view"))
    problems.push("offline page: the band note reads " + JSON.stringify(band));
  await page.screenshot({ path: path.join(options.output, "magnitudes.png") });
  await page.close();
}

// The report's chart: one bar a point, the failing ones marked, the limit drawn; the table gains
// the normalising value.
async function reportPage(browser, fixtures, problems) {
  run(["verify", "--html", "report.html", "points.csv"], 1);
  const page = await browser.newPage({ viewport: { width: 1200, height: 500 } });
  await page.goto(pathToFileURL(path.join(work, "report.html")).href);
  const failing = await page.$$eval("#error-chart g.point.fail text.name",
                                    (names) => names.map((n) => n.textContent));
  if (JSON.stringify(failing) !== JSON.stringify(fixtures.failing))
    problems.push("report: failing points drawn " + JSON.stringify(failing));
  const marks = await page.locator("#error-chart g.point.fail text.mark").count();
  const bars = await page.locator("#error-chart g.point rect").count();
  const limit = await page.locator("#error-chart line.limit").count();
  if (marks !== fixtures.failing.length || bars !== 4 || limit !== 1)
    problems.push("report: " + marks + " marks, " + bars + " bars, " + limit + " limit lines");
  // A failing bar crosses the limit line, a passing one stops short of it.
  const crossing = await page.$$eval("#error-chart g.point", (points) => {
    const limitX = document.querySelector("#error-chart line.limit").x1.baseVal.value;
    return points.map((p) => {
      const bar = p.querySelector("rect");
      return (bar.x.baseVal.value + bar.width.baseVal.value > limitX) ===
             p.classList.contains("fail");
    });
  });
  if (crossing.includes(false)) problems.push("report: bars against the limit " + crossing);
  const headings = await page.$$eval("table.report th", (cells) => cells.map((c) => c.textContent));
  if (!headings.includes("normalising")) problems.push("report: headings " + headings);
  await page.screenshot({ path: path.join(options.output, "report.png"), fullPage: true });
  await page.close();
}

function binaryValues(setup, capture, wanted) {
  run(["convert", "--format", "binary", "-o", "values.f64", setup, capture], wanted);
  const bytes = fs.readFileSync(path.join(work, "values.f64"));
  return new Float64Array(bytes.buffer, bytes.byteOffset, bytes.length / 8);
}

// Starts `ostrel view ARGS --port 0` and waits for the address it prints.
function startView(args, env) {
  const [program, ...before] = options.command;
  const child = spawn(program, before.concat(["view", ...args, "--port", "0"]),
                      { cwd: work, env: { ...process.env, ...env } });
  let out = "", err = "";
  child.stderr.on("data", (d) => (err += d));
  const exited = new Promise((resolve) => child.on("exit", (code, signal) =>
    resolve({ code, signal, out, err })));
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("view printed no address: " + out + err)),
                             20000);
    child.stdout.on("data", (d) => {
      out += d;
      const match = /http:\/\/([^/\s]+)\/\?t=([0-9a-f]+)/.exec(out);
      if (match) {
        clearTimeout(timer);
        resolve({ child, exited, url: match[0], host: match[1], token: match[2],
                  stderr: () => err });
      }
    });
    child.on("exit", () => reject(new Error("view ended: " + out + err)));
  });
}

async function viewReport(page, done, what) {
  const deadline = Date.now() + 15000;
  for (;;) {
    const text = await page.locator("#drawn").getAttribute("data-report");
    const report = text ? JSON.parse(text) : null;
    if (report && report.errors.length) throw new Error(what + ": " + report.errors.join("; "));
    if (report && done(report)) return report;
    if (Date.now() > deadline) throw new Error(what + ": not reached; last " + text);
    await page.waitForTimeout(50);
  }
}

// Every value drawn is the binary conversion's value of its frame and position, and every frame
// in view is drawn.
function checkSamples(report, values, frameLength, what, problems) {
  for (const series of report.series) {
    const frames = [];
    series.x.forEach((x, i) => {
      const frame = Math.floor(x);
      const position = Math.round((x - frame) * frameLength);
      frames.push(frame);
      if (values[frame * frameLength + position] !== series.values[i])
        problems.push(what + ": ch" + series.channel + " at frame " + frame + " drew " +
                      series.values[i] + ", convert gives " + values[frame * frameLength + position]);
    });
    const wanted = report.to - report.from;
    if (frames.length !== wanted || frames[0] !== report.from)
      problems.push(what + ": ch" + series.channel + " drew frames " + frames[0] + ".." +
                    frames[frames.length - 1] + ", the view holds " + report.from + ".." +
                    (report.to - 1));
  }
}

// The statistics under the charts: each channel's lowest, highest, mean and RMS value over the
// frames in view, as the binary conversion gives them.
function checkStats(report, values, frameLength, what, problems) {
  report.stats.forEach((stats, c) => {
    let min = Infinity, max = -Infinity, sum = 0, squares = 0, count = 0;
    for (let f = report.from; f < report.to; ++f) {
      const v = values[f * frameLength + c];  // the view's frame: channel c + 1 at position c
      min = Math.min(min, v);
      max = Math.max(max, v);
      sum += v;
      squares += v * v;
      ++count;
    }
    const near = (a, b) => Math.abs(a - b) <= 1e-9 * Math.max(1, Math.abs(b));
    if (stats.min !== min || stats.max !== max || !near(stats.mean, sum / count) ||
        !near(stats.rms, Math.sqrt(squares / count)))
      problems.push(what + ": ch" + (c + 1) + " frames " + report.from + ".." + report.to +
                    " stats " + JSON.stringify(stats) + ", convert gives " +
                    JSON.stringify({ min, max, mean: sum / count, rms: Math.sqrt(squares / count) }));
  });
}

function request(host, pathAndQuery, headers) {
  const [hostname, port] = host.split(":");
  return new Promise((resolve, reject) => {
    http.get({ hostname, port, path: pathAndQuery, headers }, (response) => {
      response.resume();
      resolve(response.statusCode);
    }).on("error", reject);
  });
}

const skipView = () => /\.exe$/i.test(options.command[options.command.length - 1]);

async function viewZoom(browser, fixtures, problems) {
  if (skipView()) return "skipped: the Windows builds have no ostrel view";
  const { frameLength } = fixtures.view;
  const values = binaryValues("view.json", "view.raw", 0);
  const server = await startView(["view.json", "view.raw"]);
  try {
    const page = await browser.newPage({ viewport: { width: 1100, height: 900 } });
    await page.goto(server.url);
    let report = await viewReport(page, (r) => r.kind === "envelope", "whole capture");
    if (report.to !== fixtures.view.frames) problems.push("view: whole capture to " + report.to);
    checkStats(report, values, frameLength, "whole capture", problems);
    const over = page.locator(".chart .u-over").first();
    const box = await over.boundingBox();
    // Drag across 4 % of the chart, again and again, until every value shows.
    for (let i = 0; i < 8 && report.kind !== "samples"; ++i) {
      const answers = report.answers;
      await page.mouse.move(box.x + box.width * 0.48, box.y + box.height / 2);
      await page.mouse.down();
      await page.mouse.move(box.x + box.width * 0.52, box.y + box.height / 2, { steps: 4 });
      await page.mouse.up();
      report = await viewReport(page, (r) => r.answers > answers, "drag " + i);
      checkStats(report, values, frameLength, "drag " + i, problems);
    }
    if (report.kind !== "samples") problems.push("view: dragging never reached single values");
    else checkSamples(report, values, frameLength, "drag", problems);
    await page.screenshot({ path: path.join(options.output, "view-samples.png") });

    // One chart for all channels; a channel hidden; seconds need a rate.
    await page.getByRole("button", { name: "overlaid" }).click();
    await page.getByRole("button", { name: "ch2" }).click();
    report = await viewReport(page, (r) => r.view === "overlaid" &&
                              r.series.some((s) => s.channel === 2 && !s.shown), "overlaid");
    if (report.charts !== 1 || report.series.length !== 4)
      problems.push("view: overlaid " + report.charts + " charts of " + report.series.length +
                    " channels");
    if (!(await page.getByRole("button", { name: "seconds" }).isDisabled()))
      problems.push("view: seconds offered without --rate");
    await page.getByRole("button", { name: "ch2" }).click();
    await page.getByRole("button", { name: "stacked" }).click();

    await over.dblclick();
    report = await viewReport(page, (r) => r.kind === "envelope" && r.from === 0 &&
                              r.to === fixtures.view.frames, "double-click");
    await page.mouse.move(box.x + box.width * 0.3, box.y + box.height / 2);
    for (let i = 0; i < 80 && report.kind !== "samples"; ++i) {
      const answers = report.answers;
      await page.mouse.wheel(0, -100);
      report = await viewReport(page, (r) => r.answers > answers, "wheel " + i);
    }
    if (report.kind !== "samples") problems.push("view: the wheel never reached single values");
    else checkSamples(report, values, frameLength, "wheel", problems);
    await page.close();

    const token = "/?t=" + server.token;
    const statuses = {
      "the page": [await request(server.host, token, {}), 200],
      "the data": [await request(server.host, "/data?t=" + server.token + "&from=0&to=9&width=3",
                                 {}), 200],
      "another Host": [await request(server.host, token, { Host: "attacker.example:80" }), 403],
      "no token": [await request(server.host, "/", {}), 403],
      "a wrong token": [await request(server.host, "/?t=" + "0".repeat(32), {}), 403],
      "a file's path": [await request(server.host, "/etc/passwd?t=" + server.token, {}), 404],
    };
    for (const [what, [got, wanted]] of Object.entries(statuses))
      if (got !== wanted) problems.push("view: " + what + " answered " + got + ", wanted " + wanted);
    if (!server.host.startsWith("127.0.0.1:")) problems.push("view listens on " + server.host);
  } finally {
    server.child.kill("SIGINT");
  }
  const ended = await server.exited;
  if (ended.code !== 0 || !/stopped/.test(ended.out))
    problems.push("view: Ctrl+C ended it with " + JSON.stringify(ended));
}

async function viewLive(browser, fixtures, problems) {
  if (skipView()) return "skipped: the Windows builds have no ostrel view";
  const { frames, mismatchFrame, mismatchPosition } = fixtures.live;
  const fifo = path.join(work, "live.fifo");
  const spoolFolder = path.join(work, "spool");
  fs.mkdirSync(spoolFolder);
  if (spawnSync("mkfifo", [fifo]).status !== 0) throw new Error("mkfifo failed");
  const rate = 1000;
  const server = await startView(["view.json", "live.fifo", "--rate", String(rate)],
                                 { TMPDIR: spoolFolder });
  let page;
  try {
    page = await browser.newPage({ viewport: { width: 1100, height: 900 } });
    await page.goto(server.url);
    await viewReport(page, (r) => r.answers > 0, "before the stream");
    const bytes = fs.readFileSync(path.join(work, "live.raw"));
    const writer = await fs.promises.open(fifo, "w");
    // A tenth of the capture at a time: the page follows the newest frames as they come.
    const pieces = 10, piece = Math.ceil(bytes.length / pieces / 16) * 16;
    let seen = [];
    for (let at = 0; at < bytes.length; at += piece) {
      await writer.write(bytes.subarray(at, Math.min(bytes.length, at + piece)));
      const written = Math.min(bytes.length, at + piece) / 16;
      const report = await viewReport(page, (r) =>
        r.to >= Math.min(written, mismatchFrame) && r.frames >= Math.min(written, mismatchFrame),
        "live after " + written + " frames");
      seen.push(report.to);
      if (!report.following) problems.push("live: not following after " + written + " frames");
    }
    await writer.close();
    const report = await viewReport(page, (r) => r.mismatch && r.marked > 0, "the mismatch");
    if (report.frames !== mismatchFrame || report.mismatch.frame !== mismatchFrame ||
        report.mismatch.position !== mismatchPosition)
      problems.push("live: " + report.frames + " frames, mismatch " +
                    JSON.stringify(report.mismatch));
    if (new Set(seen).size < 5) problems.push("live: the view ended at " + seen);
    if (typeof report.dropped !== "number") problems.push("live: no count of dropped updates");
    // The words convert stops at, and its message.
    fs.writeFileSync(path.join(work, "live-copy.raw"), bytes);
    const [program, ...before] = options.command;
    const convert = spawnSync(program, before.concat(["convert", "--format", "binary", "-o",
                              "live.f64", "view.json", "live-copy.raw"]), { cwd: work,
                              encoding: "utf8" });
    const alert = await page.locator("#mismatch").textContent();
    const line = /channel mismatch at [^\n]*\)/.exec(convert.stderr);
    if (convert.status !== 3 || !line || !alert.includes(line[0]))
      problems.push("live: the page says " + JSON.stringify(alert) + ", convert " +
                    JSON.stringify(convert.stderr));
    // x in seconds at the rate given: the whole stream ends at its frames over the rate.
    await page.getByRole("button", { name: "whole capture" }).click();
    await page.getByRole("button", { name: "seconds" }).click();
    const timed = await viewReport(page, (r) => r.seconds && r.to === mismatchFrame, "seconds");
    if (timed.xRange[0] !== 0 || timed.xRange[1] !== mismatchFrame / rate)
      problems.push("live: x in seconds from " + timed.xRange + ", wanted 0 to " +
                    mismatchFrame / rate);
    await page.screenshot({ path: path.join(options.output, "view-live.png") });
  } finally {
    if (page) await page.close();
    server.child.kill("SIGTERM");
  }
  const ended = await server.exited;
  if (ended.code !== 0) problems.push("live: SIGTERM ended it with " + JSON.stringify(ended));
  const left = fs.readdirSync(spoolFolder);
  if (left.length) problems.push("live: the spool folder holds " + left);
  if (frames <= mismatchFrame) problems.push("live: the fixture has no frames after its mismatch");
}

// --frames A:B and --channels: the page offers and draws only those channels, its view starts at
// frame A (the capture's numbers) and its statistics are those of the range. A FIFO's frames count
// from the stream's start; past B it is read on, unkept, so its writer finishes.
async function viewSubset(browser, fixtures, problems) {
  if (skipView()) return "skipped: the Windows builds have no ostrel view";
  const { frameLength } = fixtures.view;
  const values = binaryValues("view.json", "view.raw", 0);
  const [first, end, chosen] = [1000, 251000, [2, 4]];
  const file = await startView(["view.json", "view.raw", "--frames", first + ":" + end,
                                "--channels", chosen.join(",")]);
  try {
    const page = await browser.newPage({ viewport: { width: 1100, height: 900 } });
    await page.goto(file.url);
    const report = await viewReport(page, (r) => r.kind === "envelope", "a range");
    const drawnChannels = report.series.map((s) => s.channel);
    const toggles = await page.$$eval("#controls button.channel", (bs) => bs.map((b) => b.textContent));
    if (JSON.stringify(drawnChannels) !== JSON.stringify(chosen) ||
        JSON.stringify(toggles) !== JSON.stringify(chosen.map((c) => "ch" + c)))
      problems.push("range: channels drawn " + drawnChannels + ", offered " + toggles);
    if (report.from !== first || report.to !== end || report.frames !== end - first ||
        report.xRange[0] !== first)
      problems.push("range: the view holds " + report.from + ".." + report.to + " of " +
                    report.frames + " frames, x from " + report.xRange[0]);
    // Channel c sits at position c - 1 of the view's frame.
    report.stats.forEach((stats, i) => {
      let min = Infinity, max = -Infinity;
      for (let f = first; f < end; ++f) {
        min = Math.min(min, values[f * frameLength + chosen[i] - 1]);
        max = Math.max(max, values[f * frameLength + chosen[i] - 1]);
      }
      if (stats.min !== min || stats.max !== max)
        problems.push("range: ch" + chosen[i] + " from " + stats.min + " to " + stats.max +
                      ", convert gives " + min + " to " + max);
    });
    const frames = await page.locator("#frames").textContent();
    if (!frames.includes("--frames " + first + ":" + end))
      problems.push("range: the header reads " + JSON.stringify(frames));
    await page.close();
  } finally {
    file.child.kill("SIGINT");
  }
  await file.exited;

  const { mismatchFrame } = fixtures.live;
  const fifo = path.join(work, "range.fifo");
  if (spawnSync("mkfifo", [fifo]).status !== 0) throw new Error("mkfifo failed");
  const [streamFirst, streamEnd] = [100, 20000];
  const stream = await startView(["view.json", "range.fifo", "--frames",
                                  streamFirst + ":" + streamEnd]);
  try {
    const page = await browser.newPage({ viewport: { width: 1100, height: 900 } });
    await page.goto(stream.url);
    const bytes = fs.readFileSync(path.join(work, "live.raw"));
    // The whole stream, its mismatch past the range: far more than a pipe holds, so the write
    // ends only if the viewer reads on.
    const writer = await fs.promises.open(fifo, "w");
    const held = new Promise((resolve) => setTimeout(resolve, 20000, "held").unref());
    if (await Promise.race([writer.write(bytes), held]) === "held")
      throw new Error("stream range: the writer is held back past the range");
    await writer.close();
    // Waits for the range's last frame too: the view knows the range's length before the stream
    // has brought all of it (a loaded machine showed 100..12288 of 19900 frames).
    const report = await viewReport(
        page, (r) => r.frames === streamEnd - streamFirst && r.to === streamEnd,
        "a range of a stream");
    if (report.mismatch || report.from !== streamFirst || report.to !== streamEnd)
      problems.push("stream range: " + report.from + ".." + report.to + ", mismatch " +
                    JSON.stringify(report.mismatch) + " (the stream's is at " + mismatchFrame + ")");
    const after = bytes.length - streamEnd * 16;
    const note = streamEnd - streamFirst + " frames of --frames " + streamFirst + ":" + streamEnd +
                 " held, " + after + " bytes after them read and left out";
    for (let waited = 0; !stream.stderr().includes(note) && waited < 15000; waited += 50)
      await page.waitForTimeout(50);
    if (!stream.stderr().includes(note))
      problems.push("stream range: the viewer says " + JSON.stringify(stream.stderr()));
    await page.close();
  } finally {
    stream.child.kill("SIGINT");
  }
  const ended = await stream.exited;
  if (ended.code !== 0) problems.push("stream range: Ctrl+C ended it with " + JSON.stringify(ended));
}

async function main() {
  const fixtures = spawnSync(options.python, [path.join(here, "browser_fixtures.py"), work]);
  if (fixtures.status !== 0) throw new Error("fixtures: " + fixtures.stderr);
  const described = JSON.parse(fs.readFileSync(path.join(work, "fixtures.json"), "utf8"));
  const browser = await chromium.launch({
    executablePath: options.chromium,
    // Scrollbars take their width, as in a user's browser: the charts must make room for them.
    ignoreDefaultArgs: ["--hide-scrollbars"],
    args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
           "--disable-component-update", "--disable-sync"],
  });
  let failures = 0;
  const cases = [offlinePage, reportPage, viewZoom, viewLive, viewSubset];
  try {
    for (const check of cases) {
      const problems = [];
      let note = "";
      try {
        note = (await check(browser, described, problems)) || "";
      } catch (error) {
        problems.push(String(error.stack || error));
      }
      if (problems.length) {
        ++failures;
        console.log("FAIL " + check.name + "\n  " + problems.join("\n  "));
      } else {
        console.log("ok   " + check.name + (note ? " (" + note + ")" : ""));
      }
    }
  } finally {
    await browser.close();
    fs.rmSync(work, { recursive: true, force: true });
  }
  console.log(cases.length - failures + " passed, " + failures + " failed");
  process.exitCode = failures ? 1 : 0;
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});

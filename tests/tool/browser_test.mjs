// The pages ostrel writes, and the page `ostrel view` serves, driven in Chromium by Playwright:
// the offline page's tick labels are distinct and read back as their ticks for signals of very
// different magnitudes, every chart is as wide as the others; the verification report draws each
// point's error against its limit with the failing points marked. Screenshots go to the output
// folder.
//
// usage: node browser_test.mjs --chromium PATH --python PATH --output DIR -- OSTREL...
import { spawnSync } from "node:child_process";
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
  }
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
  const cases = [offlinePage, reportPage];
  try {
    for (const check of cases) {
      const problems = [];
      try {
        await check(browser, described, problems);
      } catch (error) {
        problems.push(String(error.stack || error));
      }
      if (problems.length) {
        ++failures;
        console.log("FAIL " + check.name + "\n  " + problems.join("\n  "));
      } else {
        console.log("ok   " + check.name);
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

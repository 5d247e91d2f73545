// The jsPsych plugin's methods as a study meets them, in Debian's headless
// Chromium: one timeline node of each method, run by the desktop's keys,
// gives the very rows mlstim-session writes for a one-row plan with the same
// values and keys (times aside), in a results file (MlstimPlugin.resultsFile)
// that mlstim-analyze reads; the adjustment's comparison is drawn again 1:1
// at each key; simulation answers a method's presentations with its keys;
// a timeline check finds a bad parameter with the desktop's
// message in each trial's language, and the same parameter during a study
// ends that trial with the message in its data while the next trial runs.

import assert from "node:assert/strict";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import {
  csvRows,
  launchBrowser,
  openPage,
  removeFolder,
  runAnalyze,
  runDesktopSession,
  serveSite,
  temporaryFolder,
  withoutTimes,
} from "./session-helpers.mjs";

const TestPage = `<!doctype html>
<html><head><meta charset="utf-8">
<link rel="stylesheet" href="/node_modules/jspsych/css/jspsych.css">
<script src="/node_modules/jspsych/dist/index.browser.js"></script>
<script type="importmap">{ "imports": { "jspsych": "/page/jspsych-module.js" } }</script>
<script type="module">
import jsPsychMlstim, { loadMlstimModule } from "/jspsych-plugin-mlstim/src/index.js";
window.shown = 0;
window.run = (trials, mode) => {
  window.done = false;
  const jsPsych = initJsPsych();
  const timeline = trials.map((trial) => ({ type: jsPsychMlstim, on_load: () => (window.shown += 1), ...trial }));
  return (mode ? jsPsych.simulate(timeline, mode, { default: { data: { rt: 50 } } }) : jsPsych.run(timeline)).then(() => {
    window.done = true;
    const data = jsPsych.data.get();
    return { values: data.values(), csv: data.csv(), results: jsPsychMlstim.resultsFile(data) };
  });
};
// The timeline of the check: a trial, a nested timeline over variables, and
// parameters a timeline passes down to its trials.
window.check = (trials) => {
  const variable = (value) => (value && value.variable ? initJsPsych().timelineVariable(value.variable) : value);
  const build = (node) =>
    node.timeline
      ? { ...node, timeline: node.timeline.map(build) }
      : Object.fromEntries([["type", jsPsychMlstim], ...Object.entries(node).map(([k, v]) => [k, variable(v)])]);
  return jsPsychMlstim.checkTimeline(trials.map(build));
};
// The comparison surface on the screen against the module's drawing of it
// at a length: the count of bytes that differ.
window.comparisonDiffers = async (texts, side) => {
  const canvases = [...document.querySelectorAll("canvas.mlstim-surface")];
  const shown = canvases[side === "left" ? 0 : 1].getContext("2d").getImageData(0, 0, 400, 400).data;
  const module = await loadMlstimModule();
  module.draw("outward", texts);
  const pointer = module.M._mlstim_comparison_pixels();
  const drawn = module.M.HEAPU8.subarray(pointer, pointer + 400 * 400 * 4);
  let differ = 0;
  for (let i = 0; i < drawn.length; ++i) if (drawn[i] !== shown[i]) differ += 1;
  return differ;
};
window.ready = true;
</script></head><body></body></html>`;

const Session = { participant: "P01", seed: "5", "pixel-pitch": "0.25", "viewing-distance": "57" };

// One node of each method with its plan row, and the keys that run it. The
// keys of a staircase go on until the trial ends.
const Cases = [
  {
    method: "adjustment",
    side: "right",
    row: { "start-offset": "30", step: "5", "min-length": "75", "max-length": "225" },
    // From 180 (repeat 1 starts above): +5, -1, -1, +1, accepted at 184.
    keys: ["Shift+ArrowUp", "ArrowLeft", "ArrowDown", "ArrowRight", "Enter"],
    lengths: [185, 184, 183, 184],
  },
  { method: "limits", side: "right", row: { step: "5", "min-length": "110", "max-length": "190" }, keys: ["3", "3", "2"] },
  { method: "constant", side: "left", row: { "comp-lengths": "130" }, keys: ["ArrowLeft"] },
  {
    method: "staircase",
    side: "right",
    row: { "start-offset": "30", step: "8", "min-step": "1", "min-length": "75", "max-length": "225", reversals: "2", "max-trials": "4" },
    keys: ["ArrowLeft", "ArrowLeft", "ArrowRight", "ArrowRight"],
    repeatKeys: true,
  },
];

const FeederWords = { ArrowLeft: "left", ArrowRight: "right", ArrowUp: "up", ArrowDown: "down", Enter: "enter" };

function feederWord(key) {
  const [shift, name] = key.startsWith("Shift+") ? ["shift+", key.slice(6)] : ["", key];
  return shift + (FeederWords[name] ?? name);
}

// The case's plan row as the plugin's parameters.
function pluginTrial(method, side, row) {
  const trial = {
    method,
    label: `${method} A`,
    kind: "outward",
    main_length: "150",
    fin_length: "50",
    fin_angle: "30",
    comparison_side: side,
    participant: Session.participant,
    plan: `${method}.csv`,
    seed: Session.seed,
    pixel_pitch: 0.25,
    viewing_distance: 57,
  };
  for (const [name, text] of Object.entries(row)) {
    if (name === "comp-lengths") trial.comp_length = text;
    else trial[name.replaceAll("-", "_")] = text;
  }
  return trial;
}

// The same row as a one-row plan file.
function planText(method, row) {
  const cells = { label: `${method} A`, method, kind: "outward", "main-length": "150", "fin-length": "50", "fin-angle": "30", ...row };
  return `${Object.keys(cells).join(",")},repeats\r\n${Object.values(cells).join(",")},1\r\n`;
}

// jsPsych's CSV export (every cell quoted, quotes doubled) as rows of cells.
function quotedCsv(text) {
  const rows = [];
  let row = [];
  let cell = "";
  let quoted = false;
  for (let i = 0; i < text.length; ++i) {
    const c = text[i];
    if (quoted) {
      if (c !== '"') cell += c;
      else if (text[i + 1] === '"') cell += text[++i];
      else quoted = false;
    } else if (c === '"') {
      quoted = true;
    } else if (c === ",") {
      row.push(cell);
      cell = "";
    } else if (c === "\r" && text[i + 1] === "\n") {
      row.push(cell);
      rows.push(row);
      row = [];
      cell = "";
      ++i;
    } else {
      cell += c;
    }
  }
  return rows;
}

let folder;
let site;
let browser;
let profile;
let page;

before(async () => {
  folder = temporaryFolder("plugin-methods");
  site = await serveSite(folder, { "/plugin.html": TestPage });
  profile = temporaryFolder("profile");
  browser = await launchBrowser(profile);
});

after(async () => {
  await browser?.close();
  await site?.close();
  if (profile) removeFolder(profile);
  if (folder) removeFolder(folder);
});

async function freshPage() {
  await page?.close();
  page = await openPage(browser, `${site.url}plugin.html`);
  await page.waitForFunction(() => window.ready);
  return page;
}

// A key as the observer presses it, then the frames in which the plugin
// shows what it brings (the next presentation).
async function press(key) {
  if (key.startsWith("Shift+")) {
    await page.keyboard.down("Shift");
    await page.keyboard.press(key.slice(6));
    await page.keyboard.up("Shift");
  } else {
    await page.keyboard.press(key);
  }
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
}

// The desktop's session of the same row, seed, side and keys: its journal.
async function desktopRun(method, side, row, keys) {
  const plans = join(folder, `desktop-${method}`);
  mkdirSync(plans, { recursive: true });
  writeFileSync(join(plans, `${method}.csv`), planText(method, row));
  const args = [`${method}.csv`, "--output-dir", join(plans, "out"), "--comparison-side", side, "--iti", "0", "--windowed"];
  for (const [name, value] of Object.entries(Session)) args.push(`--${name}`, value);
  const words = ["space", ...keys.map(feederWord), "enter"].join(" ");
  const run = await runDesktopSession(args, words, plans);
  assert.equal(run.status, 0, run.errors);
  return readFileSync(join(plans, "out", `${Session.participant}.${method}.journal.csv`));
}

describe("the mlstim plugin's methods", { timeout: 600000 }, () => {
  for (const { method, side, row, keys, lengths, repeatKeys } of Cases) {
    test(`one ${method} node run by keys gives mlstim-session's rows`, async () => {
      await freshPage();
      const trial = pluginTrial(method, side, row);
      const running = page.evaluate((t) => window.run([t]), trial);
      await page.waitForFunction(() => window.shown >= 1);
      const pressed = [];
      for (let i = 0; !(await page.evaluate(() => window.done)); ++i) {
        if (i >= keys.length && !repeatKeys) break;
        assert.ok(i < 40, "the trial ends");
        const key = keys[i % keys.length];
        await press(key);
        pressed.push(key);
        // The comparison is drawn again at its new length, 1:1.
        if (lengths && i < lengths.length) {
          const texts = { "main-length": "150", "fin-length": "50", "fin-angle": "30", "comp-length": String(lengths[i]) };
          assert.equal(await page.evaluate((t, s) => window.comparisonDiffers(t, s), texts, side), 0, `after ${key}`);
        }
      }
      const { values, csv, results } = await running;
      const [data] = values;
      const lines = data.results_lines;
      assert.equal(data.error, null);
      assert.equal(data.results_line, null);
      assert.ok(lines.length >= (repeatKeys ? 2 : keys.length - (lengths?.length ?? 0)), `${lines.length} rows`);
      // The data's columns are the last row's.
      const last = csvRows(`${results.split("\r\n")[0]}\r\n${lines.at(-1)}\r\n`)[0];
      for (const name of ["method", "presentation", "answer", "comp-length", "series", "direction", "step"]) assert.equal(data[name], last[name], name);
      // jsPsych's CSV export carries the rows as a JSON array in their cell.
      const [names, cells] = quotedCsv(csv);
      assert.deepEqual(JSON.parse(cells[names.indexOf("results_lines")]), lines);

      const journal = await desktopRun(method, side, row, pressed);
      assert.deepEqual(withoutTimes(csvRows(results)), withoutTimes(csvRows(journal)));
      // The results file reads in mlstim-analyze.
      const file = join(folder, `P01.${method}.csv`);
      writeFileSync(file, results);
      const analyzed = runAnalyze([file, "--output-dir", join(folder, `analysis-${method}`)], folder);
      assert.equal(analyzed.status, 0, analyzed.stderr);
    });
  }

  test("simulated, data-only and visual, a method's trial answers each presentation with one of its keys", async () => {
    for (const mode of ["data-only", "visual"]) {
      await freshPage();
      const trials = Cases.map(({ method, side, row }) => pluginTrial(method, side, row));
      const { values } = await page.evaluate((t, m) => window.run(t, m), trials, mode);
      assert.deepEqual(
        values.map((d) => [d.error, d.method, [...new Set(d.results_lines.map((line) => line.split(",")[29]))]]),
        Cases.map(({ method }) => [null, method, [method]]),
        mode
      );
      // A series and a staircase end by their own rule, never part-way.
      assert.ok(values[3].results_lines.length >= 2, mode);
    }
  });

  test("a timeline check finds each bad parameter with the desktop's message in its trial's language", async () => {
    await freshPage();
    const problems = await page.evaluate(() =>
      window.check([
        { main_length: "150", language: "en" },
        { main_length: "12o", language: "en", plan: "study.csv", plan_line: 4 },
        {
          timeline: [{ main_length: { variable: "length" } }],
          timeline_variables: [{ length: "150" }, { length: "12o" }],
          language: "ja",
        },
        { method: "limits", step: "5", min_length: "190", max_length: "110", language: "en" },
        { method: "adjustment", comp_length: "150", language: "en" },
      ])
    );
    assert.deepEqual(
      problems.map((p) => p.index),
      [1, 3, 4, 5]
    );
    const [english, japanese, limits, adjustment] = problems.map((p) => p.message);
    assert.match(english, /^study\.csv: line 4, column 'main-length': .*'12o'/);
    assert.match(japanese, /^mlstim: 2 行目, 列 'main-length': .*'12o'/);
    assert.match(limits, /^mlstim: line 2, column '(min|max)-length': /);
    assert.match(adjustment, /^mlstim: line 2, column 'comp-length': /);
    for (const message of [english, limits, adjustment]) assert.doesNotMatch(message, /[\u3040-\u30ff]/);
  });

  test("a bad parameter during a study ends its trial with the message in the data, and the next trial runs", async () => {
    await freshPage();
    const running = page.evaluate(() =>
      window.run([
        { main_length: "12o", language: "en" },
        { method: "limits", step: "0", min_length: "110", max_length: "190", language: "ja" },
        { main_length: "150", language: "en" },
      ])
    );
    await page.waitForFunction(() => window.shown >= 1);
    const problems = await page.evaluate(() =>
      window.check([
        { main_length: "12o", language: "en" },
        { method: "limits", step: "0", min_length: "110", max_length: "190", language: "ja" },
      ])
    );
    await page.keyboard.press("4");
    const { values, results } = await running;
    assert.deepEqual(
      values.map((d) => [d.error, d.rating]),
      [
        [problems[0].message, null],
        [problems[1].message, null],
        [null, 4],
      ]
    );
    assert.match(values[0].error, /'12o' is not an integer|'12o'/);
    assert.equal(values[0].results_line, null);
    // Only the trial that ran has a row in the results file.
    assert.deepEqual(
      csvRows(results).map((r) => r.rating),
      ["4"]
    );
  });
});

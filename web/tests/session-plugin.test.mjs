// The jsPsych plugin on its own, in Debian's headless Chromium: jsPsych's
// simulation modes (data-only and visual) give the row module's results row
// for the answer simulated, and only the small modules are fetched; the keys 1-7 and the buttons rate, a key held with
// Ctrl does not, and a key of other_keys ends the trial without a rating.

import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { launchBrowser, openPage, removeFolder, serveSite, temporaryFolder } from "./session-helpers.mjs";

const TestPage = `<!doctype html>
<html><head><meta charset="utf-8">
<link rel="stylesheet" href="/node_modules/jspsych/css/jspsych.css">
<script src="/node_modules/jspsych/dist/index.browser.js"></script>
<script type="importmap">{ "imports": { "jspsych": "/page/jspsych-module.js" } }</script>
<script type="module">
import jsPsychMlstim from "/jspsych-plugin-mlstim/src/index.js";
window.shown = 0;
window.run = (trials, mode, options) => {
  const jsPsych = initJsPsych();
  const timeline = trials.map((trial) => ({ type: jsPsychMlstim, on_load: () => (window.shown += 1), ...trial }));
  const done = mode ? jsPsych.simulate(timeline, mode, options) : jsPsych.run(timeline);
  return done.then(() => jsPsych.data.get().values());
};
window.ready = true;
</script></head><body></body></html>`;

// A trial of a session: every value of the row differs from the defaults,
// and the seed needs all 64 bits.
const SessionTrial = {
  kind: "outward",
  main_length: "151",
  fin_angle: "45",
  comp_length: "171",
  comparison_side: "left",
  participant: "P09",
  plan: "plan.csv",
  seed: "18446744073709551615",
  trial_number: 3,
  block: 2,
  plan_line: 5,
  label: "外向 171",
  pixel_pitch: 0.25,
  viewing_distance: 57,
};

let site;
let browser;
let profile;
let page;

before(async () => {
  site = await serveSite(temporaryFolder("plans"), { "/plugin.html": TestPage });
  profile = temporaryFolder("profile");
  browser = await launchBrowser(profile);
});

after(async () => {
  await browser?.close();
  await site?.close();
  if (profile) removeFolder(profile);
});

async function freshPage() {
  await page?.close();
  page = await openPage(browser, `${site.url}plugin.html`);
  await page.waitForFunction(() => window.ready);
  return page;
}

// The row's columns as the results line holds them, cell for cell.
function assertRowConsistent(data) {
  const cells = data.results_line.split(",");
  const names = ["participant", "plan", "seed", "trial", "block", "plan-line", "label", "kind", "main-length"];
  names.forEach((name, i) => assert.equal(cells[i], data[name], name));
}

describe("the mlstim plugin", { timeout: 300000 }, () => {
  test("simulated, data-only and visual, it records the module's row for the simulated answer", async () => {
    for (const mode of ["data-only", "visual"]) {
      await freshPage();
      const fetched = new Set();
      page.on("request", (request) => {
        const path = new URL(request.url()).pathname;
        if (path.startsWith("/module/")) fetched.add(path.slice("/module/".length));
      });
      const options = { default: { data: { rating: 6, rt: 400 } } };
      const [data] = await page.evaluate((trial, mode, options) => window.run([trial], mode, options), SessionTrial, mode, options);
      // On its own the plugin fetches the small modules, never the page's full one.
      assert.deepEqual([...fetched].sort(), ["mlstim-row.mjs", "mlstim-row.wasm", "mlstim-trial.mjs", "mlstim-trial.wasm"], mode);
      assert.equal(data.rating, 6, mode);
      assert.equal(data.wording, "短い", mode);
      assert.equal(data.score, "-2", mode);
      assert.equal(data.seed, "18446744073709551615", mode);
      assert.equal(data["comparison-side"], "left", mode);
      assert.equal(data["comp-length"], "171", mode);
      assert.equal(data["fin-angle"], "45", mode);
      assert.equal(data.label, "外向 171", mode);
      assert.match(data.sha256, /^[0-9a-f]{64}$/, mode);
      assertRowConsistent(data);
      if (mode === "data-only") {
        assert.equal(data.rt, 400);
        assert.equal(data["rt-ms"], "400");
      } else {
        // The key is pressed 400 ms after the frame that showed the stimuli.
        assert.ok(data.rt >= 390 && data.rt < 3000, `rt ${data.rt}`);
        // Whole milliseconds elapsed, as the desktop counts them.
        assert.equal(data["rt-ms"], String(Math.floor(data.rt)));
        assert.equal(await page.evaluate(() => window.shown), 1);
      }
    }
  });

  test("keys 1-7 and the buttons rate; Ctrl with a digit does not; other_keys end without a rating", async () => {
    await freshPage();
    const running = page.evaluate(
      (trial) => window.run([trial, trial, { ...trial, other_keys: ["Escape"] }]),
      { ...SessionTrial, other_keys: [] }
    );
    const waitShown = (count) => page.waitForFunction((n) => window.shown >= n, {}, count);

    await waitShown(1);
    await page.keyboard.down("Control");
    await page.keyboard.press("3");
    await page.keyboard.up("Control");
    await page.keyboard.press("Escape"); // not one of this trial's keys
    await new Promise((done) => setTimeout(done, 200));
    assert.equal(await page.evaluate(() => window.shown), 1, "the trial is still up");
    await page.keyboard.press("5");

    await waitShown(2);
    await page.click('.mlstim-rating[data-rating="2"]');

    await waitShown(3);
    await page.keyboard.press("Escape");

    const data = await running;
    assert.deepEqual(
      data.map((d) => [d.rating, d.key, d.results_line === null]),
      [
        [5, "5", false],
        [2, null, false],
        [null, "Escape", true],
      ]
    );
    assert.equal(data[0].wording, "わずかに短い");
    assert.equal(data[1].wording, "長い");
    for (const d of data.slice(0, 2)) assertRowConsistent(d);
  });

  test("after a rating both surfaces stay white for interval_ms, in place, and a click then means nothing", async () => {
    await freshPage();
    const running = page.evaluate((trial) => window.run([trial]), { ...SessionTrial, interval_ms: 1500 });
    await page.waitForFunction(() => window.shown >= 1);
    await page.keyboard.press("5");
    await page.click('.mlstim-rating[data-rating="1"]');
    const surfaces = await page.$$eval("canvas.mlstim-surface", (canvases) =>
      canvases.map((c) => c.getContext("2d").getImageData(0, 0, 400, 400).data.every((v) => v === 255))
    );
    assert.deepEqual(surfaces, [true, true]);
    const [data] = await running;
    assert.equal(data.rating, 5);
    assert.equal(data.key, "5");
  });
});

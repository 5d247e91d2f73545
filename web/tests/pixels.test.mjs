// One image pixel is one device pixel: in Debian's headless Chromium at
// device pixel ratios 1, 1.25, 1.5, 2 and 3, the surfaces that surface.js
// lays out and the module paints come out on the screen byte for byte as
// the native mlstim-render writes them, for every kind, odd widths and
// extreme values; the SHA-256 of the test stimulus is that of the native BMP
// file. The pair is the trial module's (the jsPsych plugin's), and the full
// module draws the same pixels and digest. (A canvas sized to a rounded CSS width fails this at 1.5
// and 3: MLSTIM_PIXELS_ROUNDED=1 runs the test with that fault.)

import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import { Size, bmpRgb, crop, differences, launch, renderNative, screenshot, serve } from "./pixels-helpers.mjs";

const Ratios = [1, 1.25, 1.5, 2, 3];

const ParameterSets = [
  { name: "the initial texts, inward", kind: "inward", texts: {} },
  {
    name: "outward, odd lengths and widths",
    kind: "outward",
    texts: { "main-length": "181", "main-width": "3", "comp-length": "201", "comp-width": "5" },
  },
  {
    name: "stacked pair, thick lines, grays",
    kind: "stacked",
    texts: { "pair-gap": "99", "fin-angle": "15", "fin-length": "73", "fin-thickness": "3", "frame-thickness": "2", "fin-gray": "90", "frame-gray": "17", "fill-gray": "200" },
  },
  { name: "Brentano, steep fins", kind: "brentano", texts: { "fin-angle": "89", "fin-length": "120", "main-width": "7" } },
  {
    name: "lengths beyond the surface",
    kind: "outward",
    texts: { "main-length": "1000", "fin-length": "300", "comp-length": "999", "comp-width": "399" },
  },
  {
    name: "negative lengths, no fins, no frame",
    kind: "inward",
    texts: { "main-length": "-151", "comp-length": "-40", "fin-thickness": "0", "frame-thickness": "0", "fill-gray": "0" },
  },
  { name: "a kind without a figure", kind: "7", texts: { "comp-length": "1", "comp-width": "1" } },
];

const rounded = process.env.MLSTIM_PIXELS_ROUNDED === "1";
let site;
let folder;
const native = new Map();

before(async () => {
  site = await serve();
  folder = mkdtempSync(join(tmpdir(), "mlstim-pixels-"));
  for (const [i, set] of ParameterSets.entries()) {
    const testPath = join(folder, `${i}-test.bmp`);
    const comparisonPath = join(folder, `${i}-comparison.bmp`);
    renderNative(set, testPath, comparisonPath);
    const testBytes = readFileSync(testPath);
    native.set(set, {
      test: bmpRgb(testBytes),
      comparison: bmpRgb(readFileSync(comparisonPath)),
      sha256: createHash("sha256").update(testBytes).digest("hex"),
    });
  }
});

after(async () => {
  await site?.close();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

describe("the surfaces on the screen equal the native renderer's pixels", { timeout: 600000 }, () => {
  for (const ratio of Ratios) {
    test(`at device pixel ratio ${ratio}`, async () => {
      const browser = await launch(ratio);
      try {
        const page = await browser.newPage();
        await page.goto(`${site.url}tests/pixels-page.html`);
        await page.waitForFunction("window.pixelsPageReady === true");
        const failures = [];
        for (const set of ParameterSets) {
          const shown = await page.evaluate(
            (parameters, roundedCss) => window.showStimuli(parameters, { roundedCss }),
            { texts: set.texts, kind: set.kind },
            rounded
          );
          assert.equal(shown.answer.error, undefined, `${set.name}: ${shown.answer.error}`);
          assert.ok(shown.boxes, `${set.name}: the pair was never shown 1:1 at ratio ${ratio}`);
          assert.equal(shown.ratio, ratio);
          const expected = native.get(set);
          assert.equal(shown.answer.sha256, expected.sha256, `${set.name}: the trial module's SHA-256`);
          assert.equal(shown.answer.fullSha256, expected.sha256, `${set.name}: the full module's SHA-256`);
          assert.ok(shown.answer.sameAsFull, `${set.name}: the full module's pixels differ from the trial module's`);
          const shot = await screenshot(page);
          for (const [box, pixels, which] of [
            [shown.boxes[0], expected.test, "test"],
            [shown.boxes[1], expected.comparison, "comparison"],
          ]) {
            const x = Math.round(box.left * ratio);
            const y = Math.round(box.top * ratio);
            assert.ok(x + Size <= shot.width && y + Size <= shot.height, `${set.name}: the ${which} surface is off the screen`);
            const { count, first } = differences(crop(shot, x, y), pixels);
            if (count > 0) failures.push(`${set.name}, ${which}: ${count} pixels differ, first ${first.join("; ")}`);
          }
        }
        assert.deepEqual(failures, [], `at ratio ${ratio}:\n${failures.join("\n")}`);
      } finally {
        await browser.close();
      }
    });
  }
});

describe("a pair that cannot be 1:1 is not shown", { timeout: 300000 }, () => {
  // Sized to a rounded CSS width, a canvas covers 399 or 402 device pixels
  // at these ratios: the view's own check refuses to show it and shows the
  // message asking to reset the zoom instead. (That breaks both the
  // observer's report and the layout box at once; surface.test.mjs breaks
  // each alone.)
  for (const ratio of [1.5, 3]) {
    test(`at device pixel ratio ${ratio}`, async () => {
      const browser = await launch(ratio);
      try {
        const page = await browser.newPage();
        await page.goto(`${site.url}tests/pixels-page.html`);
        await page.waitForFunction("window.pixelsPageReady === true");
        const shown = await page.evaluate(
          (parameters) => window.showStimuli(parameters, { roundedCss: true, checked: true, wait: 1500 }),
          { texts: {}, kind: "inward" }
        );
        assert.equal(shown.boxes, null, "the stimuli were shown");
        assert.equal(shown.notice, true, "no message asks to reset the zoom");
      } finally {
        await browser.close();
      }
    });
  }
});

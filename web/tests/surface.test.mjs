// The 1:1 rule of surface.js, under Node without a browser: a surface counts
// as 1:1 only when the browser's observer reports 400 x 400 device pixels
// AND its layout box starts at a whole device pixel and spans 400 of them;
// a pair only while both surfaces are, at the ratio they were placed for.
// Each case breaks one condition alone, so that dropping any one check from
// the code fails its own case. (In Chromium a canvas sized to a rounded CSS
// width breaks several at once: pixels.test.mjs shows that it is not shown.)

import assert from "node:assert/strict";
import { describe, test } from "node:test";

import { PairView, Surface } from "../jspsych-plugin-mlstim/src/surface.js";

// Just what a Surface touches of the document and its canvas.
const fakeDocument = {
  createElement: () => ({ style: {}, getContext: () => ({}) }),
};

// A surface whose layout box is given in device pixels at the ratio, and
// whose observer reported devicePixels (null: not yet).
function surfaceAt(ratio, { left = 20, top = 30, width = 400, height = 400, devicePixels = [400, 400] } = {}) {
  const surface = new Surface(fakeDocument);
  surface.canvas.getBoundingClientRect = () => ({
    left: left / ratio,
    top: top / ratio,
    width: width / ratio,
    height: height / ratio,
  });
  surface.devicePixels = devicePixels;
  return surface;
}

const Ratios = [1, 1.25, 1.5, 3];

describe("a surface is 1:1", () => {
  const cases = [
    { name: "400 x 400 device pixels at a whole device pixel", at: {}, oneToOne: true },
    // Layout keeps positions in 1/64 of a CSS pixel: that much off is a
    // whole pixel still.
    { name: "a position within layout's rounding of a whole pixel", at: { left: 20.02, top: 29.98 }, oneToOne: true },
    // The observer's report alone: the box looks right.
    { name: "not while the observer has not reported", at: { devicePixels: null }, oneToOne: false },
    { name: "not when the observer reports 399 device pixels wide", at: { devicePixels: [399, 400] }, oneToOne: false },
    { name: "not when the observer reports 402 device pixels high", at: { devicePixels: [400, 402] }, oneToOne: false },
    // The layout box alone: the observer reports 400 x 400.
    { name: "not when the left edge lies between device pixels", at: { left: 20.5 }, oneToOne: false },
    { name: "not when the top edge lies between device pixels", at: { top: 30.25 }, oneToOne: false },
    { name: "not when the box spans 400.5 device pixels across", at: { width: 400.5 }, oneToOne: false },
    { name: "not when the box spans 399.5 device pixels down", at: { height: 399.5 }, oneToOne: false },
  ];
  for (const c of cases) {
    test(c.name, () => {
      for (const ratio of Ratios) {
        assert.equal(surfaceAt(ratio, c.at).isOneToOne(ratio), c.oneToOne, `at ratio ${ratio}`);
      }
    });
  }
});

describe("a pair is 1:1", () => {
  // The view as show() leaves it (without a document), placed at the ratio.
  function pairPlacedAt(ratio, surfaces) {
    globalThis.window = { devicePixelRatio: ratio };
    const view = new PairView(null, { notOneToOne: "", gapPx: 36 });
    view.surfaces = surfaces;
    return view;
  }
  const cases = [
    { name: "while both surfaces are", second: {}, ratioNow: 1.5, oneToOne: true },
    { name: "not while the second surface is not", second: { left: 476.5 }, ratioNow: 1.5, oneToOne: false },
    // A zoom changes the ratio before the surfaces are placed again.
    { name: "not once the ratio has changed since the surfaces were placed", second: {}, ratioNow: 1.75, oneToOne: false },
  ];
  for (const c of cases) {
    test(c.name, () => {
      const view = pairPlacedAt(1.5, [surfaceAt(1.5), surfaceAt(1.5, { left: 476, ...c.second })]);
      window.devicePixelRatio = c.ratioNow;
      assert.equal(view.isOneToOne(), c.oneToOne);
    });
  }
  test("not once closed", () => {
    const view = pairPlacedAt(1.5, [surfaceAt(1.5), surfaceAt(1.5, { left: 476 })]);
    view.closed = true;
    assert.equal(view.isOneToOne(), false);
  });
});

// The stimulus page (web/designer) is the desktop window in the browser: in
// Debian's headless Chromium at device pixel ratios 1 and 1.5, for a table
// of field texts typed into it, its two canvases on the screen and the BMP
// it downloads equal the native mlstim-render's files byte for byte (the
// PNG choice holds the same pixels), and for texts the window refuses its
// error box says what the window's says. It works by keyboard alone, and it
// fits a 1366 x 768 laptop at 150 % (911 x 512 CSS pixels) with the
// surfaces 1:1.

import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import puppeteer from "puppeteer-core";

import { Size, bmpRgb, crop, decodePng, differences, nativeProgram, renderNative, screenshot } from "./pixels-helpers.mjs";
import { Repository, Web, moduleFolder, serveRoutes } from "./serve.mjs";

const Kinds = ["inward", "outward", "stacked", "brentano"];

// Texts typed into the fields (by parameter name) and the figure kind
// chosen; the rest keep the window's initial texts.
const Drawn = [
  { name: "the initial texts", kind: "inward", texts: {} },
  { name: "outward, odd lengths and widths", kind: "outward", texts: { "main-length": "181", "main-width": "3", "comp-length": "201", "comp-width": "5" } },
  {
    name: "stacked pair, thick lines, grays",
    kind: "stacked",
    texts: { "pair-gap": "99", "fin-angle": "15", "fin-length": "73", "fin-thickness": "3", "frame-thickness": "2", "fin-gray": "90", "frame-gray": "17", "fill-gray": "200" },
    png: true,
  },
  { name: "Brentano, steep fins", kind: "brentano", texts: { "fin-angle": "89", "fin-length": "120", "main-width": "7" } },
  { name: "lengths beyond the surface", kind: "outward", texts: { "main-length": "1000", "fin-length": "300", "comp-length": "999", "comp-width": "399" } },
  { name: "negative lengths, no fins, no frame", kind: "inward", texts: { "main-length": "-151", "comp-length": "-40", "fin-thickness": "0", "frame-thickness": "0", "fill-gray": "0" } },
  { name: "hexadecimal and leading spaces", kind: "stacked", texts: { "main-length": "$A0", "fin-length": "0x20", "pair-gap": "  77" } },
  { name: "32-bit extremes", kind: "inward", texts: { "main-length": "2147483647", "fin-angle": "-2147483648", "comp-length": "-2147483648" } },
  { name: "spin fields read a bad text as 0", kind: "brentano", texts: { "comp-length": "12o", "comp-width": "" }, png: true },
];

// Texts the window refuses: the first bad field in the drawing's order is
// named by mlstim-render, whose message is the window's.
const Refused = [
  { name: "a letter in an integer", kind: "inward", texts: { "main-length": "12o" }, field: "main-length" },
  { name: "an empty field", kind: "outward", texts: { "fin-angle": "" }, field: "fin-angle" },
  { name: "beyond 32 bits", kind: "stacked", texts: { "pair-gap": "99999999999" }, field: "pair-gap" },
  { name: "the first of two bad fields", kind: "brentano", texts: { "fin-gray": "x", "fill-gray": "1.5" }, field: "fill-gray" },
];

let site;
let folder;
const native = new Map();

// The native renderer's message for refused texts, as the window's box
// shows it: the box appends a full stop to a message that does not end in
// punctuation (ErrorBoxText in language/messages.cpp, which the window and
// the module both call; form_test checks its rule).
function nativeMessage(set, language) {
  const args = Object.entries(set.texts).map(([name, text]) => `--${name}=${text}`);
  args.push(`--kind=${set.kind}`, "--lang", language, "-o", join(folder, "refused.bmp"));
  const run = spawnSync(nativeProgram("mlstim-render"), args, { encoding: "utf8" });
  assert.equal(run.status, 1, `mlstim-render ${args.join(" ")}: ${run.stderr}`);
  const prefix = `mlstim-render: --${set.field}: `;
  const line = run.stderr.trimEnd();
  assert.ok(line.startsWith(prefix), `mlstim-render names another field: ${line}`);
  return `${line.slice(prefix.length)}.`;
}

function launch(ratio, width = 1100, height = 700) {
  return puppeteer.launch({
    executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
    headless: true,
    defaultViewport: null,
    args: ["--no-sandbox", "--disable-gpu", "--no-first-run", `--window-size=${width},${height}`, `--force-device-scale-factor=${ratio}`],
  });
}

// The page, with its downloads going to folder under their guids.
async function openDesigner(browser, query = "") {
  const page = await browser.newPage();
  page.setDefaultTimeout(30000);
  const errors = [];
  page.on("pageerror", (error) => errors.push(error.message));
  const client = await browser.target().createCDPSession();
  await client.send("Browser.setDownloadBehavior", { behavior: "allowAndName", downloadPath: folder, eventsEnabled: true });
  const names = new Map();
  const done = new Map();
  client.on("Browser.downloadWillBegin", ({ guid, suggestedFilename }) => names.set(guid, suggestedFilename));
  client.on("Browser.downloadProgress", ({ guid, state }) => {
    if (state === "completed") done.get(guid)?.();
  });
  await page.goto(`${site.url}designer/index.html${query}`);
  await page.waitForFunction("window.designerReady === true");
  // Saves with the format chosen and answers the file's name and bytes.
  page.saveAs = async (format) => {
    await page.select("#save-format", format);
    const before = new Set(names.keys());
    await page.click("#save-button");
    // Up to the page's own timeout: a loaded machine may take seconds.
    for (let i = 0; i < 1200 && [...names.keys()].every((guid) => before.has(guid)); ++i) await new Promise((r) => setTimeout(r, 25));
    const guid = [...names.keys()].find((g) => !before.has(g));
    assert.ok(guid, "no download began");
    const path = join(folder, guid);
    await new Promise((resolve) => {
      if (existsSync(path)) resolve();
      done.set(guid, resolve);
    });
    return { name: names.get(guid), bytes: readFileSync(path) };
  };
  page.errors = errors;
  return page;
}

// Types the texts of a set into the window's fields (after the initial
// texts) and chooses its kind, then presses the draw button.
async function drawSet(page, set) {
  await page.evaluate(
    ({ texts, kind }) => {
      for (const input of document.querySelectorAll("#controls input[type=text]")) input.value = input.defaultValue;
      for (const [name, text] of Object.entries(texts)) document.getElementById(name).value = text;
      document.querySelectorAll('input[name="kind"]')[kind].checked = true;
    },
    { texts: set.texts, kind: Kinds.indexOf(set.kind) }
  );
  await page.click("#draw");
}

async function afterTwoFrames(page) {
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
}

// The two canvases as the screen shows them, the page scrolled to its top
// (the keyboard may have scrolled it to a field below them).
async function shownSurfaces(page, ratio) {
  await page.evaluate(() => scrollTo(0, 0));
  await afterTwoFrames(page);
  const boxes = await page.$$eval("#pair canvas", (canvases) =>
    canvases.map((canvas) => {
      const box = canvas.getBoundingClientRect();
      return { left: box.left, top: box.top };
    })
  );
  const shot = await screenshot(page);
  return boxes.map((box) => crop(shot, Math.round(box.left * ratio), Math.round(box.top * ratio)));
}

function assertSame(actual, expected, what) {
  const { count, first } = differences(actual, expected);
  assert.equal(count, 0, `${what}: ${count} pixels differ, first ${first.join("; ")}`);
}

before(async () => {
  site = await serveRoutes([
    ["/designer/", join(Web, "designer")],
    ["/jspsych-plugin-mlstim/", join(Web, "jspsych-plugin-mlstim")],
    ["/module/", moduleFolder()],
  ]);
  folder = mkdtempSync(join(tmpdir(), "mlstim-designer-"));
  for (const [i, set] of Drawn.entries()) {
    const testPath = join(folder, `${i}-test.bmp`);
    const comparisonPath = join(folder, `${i}-comparison.bmp`);
    renderNative(set, testPath, comparisonPath);
    const bytes = readFileSync(testPath);
    native.set(set, { bytes, test: bmpRgb(bytes), comparison: bmpRgb(readFileSync(comparisonPath)) });
  }
});

after(async () => {
  await site?.close();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

describe("the page draws and saves what the window does", { timeout: 600000 }, () => {
  for (const ratio of [1, 1.5]) {
    test(`at device pixel ratio ${ratio}`, async () => {
      const browser = await launch(ratio);
      try {
        const page = await openDesigner(browser);
        for (const set of Drawn) {
          await drawSet(page, set);
          assert.equal(await page.$eval("#error-box", (box) => box.open), false, `${set.name}: an error box opened`);
          const expected = native.get(set);
          const [test, comparison] = await shownSurfaces(page, ratio);
          assertSame(test, expected.test, `${set.name}, the test surface`);
          assertSame(comparison, expected.comparison, `${set.name}, the comparison surface`);
          const bmp = await page.saveAs("bmp");
          assert.equal(bmp.name, "stimulus.bmp");
          assert.equal(bmp.bytes.length, 480054);
          assert.ok(bmp.bytes.equals(expected.bytes), `${set.name}: the saved BMP differs from mlstim-render's`);
          if (set.png) {
            const png = await page.saveAs("png");
            assert.equal(png.name, "stimulus.png");
            const decoded = decodePng(png.bytes);
            assert.equal(decoded.width, Size);
            const rgb = Buffer.alloc(Size * Size * 3);
            for (let i = 0; i < Size * Size; ++i) decoded.pixels.copy(rgb, i * 3, i * 4, i * 4 + 3);
            assertSame(rgb, expected.test, `${set.name}, the saved PNG`);
            await page.select("#save-format", "bmp");
          }
        }
        assert.deepEqual(page.errors, []);
      } finally {
        await browser.close();
      }
    });
  }
});

describe("the error box says what the window's says", { timeout: 300000 }, () => {
  for (const language of ["ja", "en"]) {
    test(`in ${language === "en" ? "English" : "Japanese"}`, async () => {
      const browser = await launch(1);
      try {
        const page = await openDesigner(browser, language === "en" ? "?lang=en" : "");
        const white = Buffer.alloc(Size * Size * 3, 255);
        for (const set of Refused) {
          // The comparison of the drawing before stays; the test surface is
          // cleared, as the window leaves them.
          await drawSet(page, Drawn[1]);
          await drawSet(page, set);
          await page.waitForSelector("#error-box[open]");
          const shown = await page.$eval("#error-text", (text) => text.textContent);
          assert.equal(shown, nativeMessage(set, language), set.name);
          await page.keyboard.press("Enter");
          await page.waitForFunction(() => !document.getElementById("error-box").open);
          assert.equal(await page.evaluate(() => document.activeElement.id), "draw", `${set.name}: the focus did not return`);
          const [test, comparison] = await shownSurfaces(page, 1);
          assertSame(test, white, `${set.name}, the cleared test surface`);
          assertSame(comparison, native.get(Drawn[1]).comparison, `${set.name}, the comparison left as it was`);
        }
        // A spin field's step redraws the comparison alone, which a bad
        // frame-gray text leaves white with the test surface as it was.
        await drawSet(page, Drawn[1]);
        await page.$eval("#frame-gray", (input) => (input.value = "abc"));
        await page.focus("#comp-length");
        await page.keyboard.press("ArrowUp");
        await page.waitForSelector("#error-box[open]");
        const refused = { kind: "outward", texts: { ...Drawn[1].texts, "frame-gray": "abc" }, field: "frame-gray" };
        assert.equal(await page.$eval("#error-text", (text) => text.textContent), nativeMessage(refused, language));
        await page.keyboard.press("Enter");
        await page.waitForFunction(() => !document.getElementById("error-box").open);
        assert.equal(await page.evaluate(() => document.activeElement.id), "comp-length");
        assert.equal(await page.$eval("#comp-length", (input) => input.value), "202");
        const [test, comparison] = await shownSurfaces(page, 1);
        assertSame(test, native.get(Drawn[1]).test, "the test surface after a spin field's step");
        assertSame(comparison, white, "the comparison after a spin field's step");
      } finally {
        await browser.close();
      }
    });
  }
});

test("the keyboard alone draws, steps the spin fields, chooses a kind and saves", { timeout: 120000 }, async () => {
  const browser = await launch(1);
  try {
    const page = await openDesigner(browser);
    // The main length typed, then Tab round to the draw button and Enter.
    await page.focus("#main-length");
    await page.keyboard.down("Control");
    await page.keyboard.press("KeyA");
    await page.keyboard.up("Control");
    await page.keyboard.type("181");
    await page.focus("#main-width");
    await page.keyboard.down("Control");
    await page.keyboard.press("KeyA");
    await page.keyboard.up("Control");
    await page.keyboard.type("3");
    for (let i = 0; i < 40 && (await page.evaluate(() => document.activeElement.id)) !== "draw"; ++i) await page.keyboard.press("Tab");
    assert.equal(await page.evaluate(() => document.activeElement.id), "draw", "Tab never reaches the draw button");
    await page.keyboard.press("Enter");
    // The spin fields by their arrow keys: 150 up to 201, 1 up to 5.
    await page.focus("#comp-length");
    for (let i = 0; i < 51; ++i) await page.keyboard.press("ArrowUp");
    await page.focus("#comp-width");
    for (let i = 0; i < 4; ++i) await page.keyboard.press("ArrowUp");
    // A letter is refused by a spin field, as the window's refuses it.
    await page.keyboard.type("x");
    assert.equal(await page.$eval("#comp-width", (input) => input.value), "5");
    await page.$eval("#kinds input[value='1']", (radio) => radio.focus());
    await page.keyboard.press("Space");
    const expected = native.get(Drawn[1]);
    const [test, comparison] = await shownSurfaces(page, 1);
    assertSame(test, expected.test, "the test surface");
    assertSame(comparison, expected.comparison, "the comparison surface");
    const bmp = await page.saveAs("bmp");
    assert.ok(bmp.bytes.equals(expected.bytes), "the BMP saved by keyboard");
  } finally {
    await browser.close();
  }
});

test("the page fits 911 x 512 CSS pixels at 150 % with the surfaces 1:1, in both languages", { timeout: 120000 }, async () => {
  // 1366 x 768 device pixels at a ratio of 1.5.
  const browser = await launch(1.5, 911, 512);
  try {
    for (const query of ["", "?lang=en"]) {
      const page = await openDesigner(browser, query);
      const fit = await page.evaluate(() => ({
        width: innerWidth,
        height: innerHeight,
        scrollWidth: document.documentElement.scrollWidth,
        scrollHeight: document.documentElement.scrollHeight,
        oneToOne: [...document.querySelectorAll("#pair canvas")].every((canvas) => Math.abs(canvas.getBoundingClientRect().width * devicePixelRatio - 400) < 0.05),
        shown: document.querySelector(".mlstim-not-one-to-one").hidden,
      }));
      assert.ok(fit.width >= 900 && fit.width <= 912, `the window is ${fit.width} CSS pixels wide`);
      assert.ok(fit.scrollWidth <= fit.width && fit.scrollHeight <= fit.height, `${query}: the page needs ${fit.scrollWidth} x ${fit.scrollHeight} of ${fit.width} x ${fit.height}`);
      assert.ok(fit.oneToOne && fit.shown, `${query}: the surfaces are not shown 1:1`);
      await page.close();
    }
  } finally {
    await browser.close();
  }
});

test("the Japanese page shows the window's texts, in a main landmark, labelled, at 4.5:1", { timeout: 60000 }, async () => {
  // The window's Japanese texts, read from its source; the two it does not
  // show in the browser are left out (the close button: a page cannot close
  // its tab; the comparison's own draw button, hidden in the window) and the
  // font's names.
  const source = readFileSync(join(Repository, "app/form1.cpp"), "utf8");
  const left = new Set(["閉じる(&C)", "比較刺激図形描画", "ＭＳ Ｐゴシック"]);
  const texts = [...source.matchAll(/QStringLiteral\("([^"]*)"\)/g)].map((m) => m[1]).filter((t) => /[^\x00-\x7f]/.test(t) && !left.has(t));
  assert.ok(texts.length >= 10, "the window's texts were not found");
  const browser = await launch(1);
  try {
    const page = await openDesigner(browser);
    const shown = await page.evaluate(() => document.body.innerText + document.title);
    for (const text of texts) assert.ok(shown.includes(text), `the page lacks the window's text ${text}`);
    const structure = await page.evaluate(() => ({
      main: document.querySelectorAll("main").length,
      h1: document.querySelectorAll("main h1").length,
      canvases: [...document.querySelectorAll("main canvas")].map((c) => [c.getAttribute("role"), c.getAttribute("aria-label")]),
    }));
    assert.deepEqual(structure, { main: 1, h1: 1, canvases: [["img", "テスト刺激"], ["img", "比較刺激"]] });
    // Every text against the background it lies on reads at 4.5:1 at least
    // (the window's pure red would not: 4.0:1).
    const low = await page.evaluate(() => {
      const channels = (colour) => colour.match(/[\d.]+/g).map(Number);
      const luminance = ([r, g, b]) =>
        [r, g, b].map((c) => ((c /= 255) <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4)).reduce((sum, c, i) => sum + c * [0.2126, 0.7152, 0.0722][i], 0);
      const background = (element) => {
        for (let e = element; e; e = e.parentElement) {
          const colour = channels(getComputedStyle(e).backgroundColor);
          if (colour.length < 4 || colour[3] > 0) return colour;
        }
        return [255, 255, 255];
      };
      const found = [];
      for (const element of document.querySelectorAll("main *")) {
        const own = [...element.childNodes].some((node) => node.nodeType === Node.TEXT_NODE && node.textContent.trim());
        if (!own && !(element instanceof HTMLInputElement && element.type === "text")) continue;
        if (!element.getClientRects().length) continue;
        const [a, b] = [luminance(channels(getComputedStyle(element).color)), luminance(background(element))];
        const ratio = (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
        if (ratio < 4.5) found.push(`${element.id || element.tagName}: ${ratio.toFixed(2)}`);
      }
      return found;
    });
    assert.deepEqual(low, [], "texts below 4.5:1");
  } finally {
    await browser.close();
  }
});

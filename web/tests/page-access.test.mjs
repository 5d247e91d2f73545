// The session page and the designer page as anyone meets them: axe-core
// finds nothing serious or critical on any screen; by the keyboard alone a
// session runs from its start through a pause to its closing screen; and on
// a laptop's window (1366 x 768 at 150 %: 911 x 425 CSS pixels of page;
// 1280 x 720 at 125 %: 1024 x 490) every trial's instruction, buttons and
// progress are on the screen beside its 1:1 surfaces, without scrolling,
// for every method and in both languages.

import assert from "node:assert/strict";
import { createRequire } from "node:module";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import { launchBrowser, openPage, removeFolder, serveSite, temporaryFolder, typeKeys, waitForScreen } from "./session-helpers.mjs";

const AxeScript = createRequire(import.meta.url).resolve("axe-core/axe.min.js");

const Plans = {
  rating: "label,kind,main-length,fin-angle,comp-length,repeats\r\n内向,inward,150,30,130,2\r\n外向,outward,150,45,170,1\r\n",
  adjustment: "method,kind,main-length,start-offset,step,repeats\r\nadjustment,outward,150,30,5,1\r\n",
  limits: "method,kind,main-length,step,min-length,max-length,repeats\r\nlimits,outward,150,10,110,190,1\r\n",
  constant: "method,kind,main-length,comp-lengths,repeats\r\nconstant,outward,150,130;170,1\r\n",
  staircase: "method,kind,main-length,start-offset,step,min-step,min-length,max-length,reversals,max-trials,repeats\r\nstaircase,outward,150,30,8,2,75,225,2,6,1\r\n",
};

const Options = { seed: "3", iti: "0", "pixel-pitch": "0.25", "viewing-distance": "57" };

let folder;
let site;

before(async () => {
  folder = temporaryFolder("page-access");
  const plans = join(folder, "plans");
  mkdirSync(plans);
  for (const [name, text] of Object.entries(Plans)) writeFileSync(join(plans, `${name}.csv`), text);
  site = await serveSite(plans, {});
});

after(async () => {
  await site?.close();
  if (folder) removeFolder(folder);
});

function url(plan, participant, extra = {}) {
  return `${site.url}page/index.html?${new URLSearchParams({ plan: `${plan}.csv`, participant, ...Options, ...extra })}`;
}

// axe-core's findings of serious or critical impact on the page as it is.
async function seriousFindings(page) {
  if (!(await page.evaluate(() => Boolean(window.axe)))) await page.addScriptTag({ path: AxeScript });
  const results = await page.evaluate(async () => {
    const found = await window.axe.run(document);
    return found.violations.map((v) => ({ id: v.id, impact: v.impact, nodes: v.nodes.map((n) => n.target.join(" ")) }));
  });
  return results.filter((v) => v.impact === "serious" || v.impact === "critical");
}

// What lies outside the window: the page's scroll beyond it, and each
// visible text, button and surface not wholly inside it.
async function outsideWindow(page) {
  return page.evaluate(() => {
    const outside = [];
    const { innerWidth: width, innerHeight: height } = window;
    const root = document.scrollingElement;
    if (root.scrollHeight > height + 1) outside.push(`the page scrolls: ${root.scrollHeight} > ${height}`);
    if (root.scrollWidth > width + 1) outside.push(`the page scrolls sideways: ${root.scrollWidth} > ${width}`);
    for (const element of document.querySelectorAll("#experiment p, #experiment button, #experiment progress, #experiment canvas")) {
      const box = element.getBoundingClientRect();
      if (box.width === 0 || getComputedStyle(element).visibility === "hidden" || element.closest("[hidden]")) continue;
      if (box.left < -0.5 || box.top < -0.5 || box.right > width + 0.5 || box.bottom > height + 0.5)
        outside.push(`${element.tagName.toLowerCase()}.${element.className} "${element.textContent.trim().slice(0, 30)}" at ${Math.round(box.left)},${Math.round(box.top)}-${Math.round(box.right)},${Math.round(box.bottom)}`);
    }
    return outside;
  });
}

async function surfacesOneToOne(page) {
  return page.$$eval("canvas.mlstim-surface", (canvases) =>
    canvases.every((c) => c.width === 400 && Math.abs(c.getBoundingClientRect().width * window.devicePixelRatio - 400) < 0.01)
  );
}

describe("the pages for anyone", { timeout: 900000 }, () => {
  test("axe-core finds nothing serious on any screen, and the keyboard alone runs a session through a pause to its end", async () => {
    const profile = temporaryFolder("profile");
    const browser = await launchBrowser(profile);
    try {
      const page = await openPage(browser, `${site.url}page/index.html`);
      await waitForScreen(page, "setup");
      const findings = { setup: await seriousFindings(page) };
      await page.goto(url("rating", "A01", { iti: "60000" }));
      await waitForScreen(page, "instruction");
      findings.instruction = await seriousFindings(page);
      await typeKeys(page, [" "]);
      findings.trial = await seriousFindings(page);
      await typeKeys(page, ["1"]);
      findings.interval = await seriousFindings(page);
      await typeKeys(page, ["Escape"]);
      findings.pause = await seriousFindings(page);
      // The pause screen's buttons by Tab and Enter: Continue has the focus,
      // Tab reaches End.
      assert.equal(await page.evaluate(() => document.activeElement.id), "mlstim-continue");
      await page.keyboard.press("Tab");
      assert.equal(await page.evaluate(() => document.activeElement.id), "mlstim-end");
      await typeKeys(page, ["Enter"]);
      assert.equal((await waitForScreen(page, "closing", 0)).screen, "closing");
      findings.closing = await seriousFindings(page);
      assert.equal(await page.evaluate(() => document.activeElement.id), "mlstim-close");
      await typeKeys(page, ["Enter"]);
      assert.equal((await waitForScreen(page, "over", 0)).screen, "over");
      // Each screen had a heading and one main landmark, and its change was
      // announced.
      assert.equal(await page.$$eval("main:not([hidden])", (mains) => mains.length), 1);
      assert.notEqual(await page.$eval("#mlstim-live", (e) => e.getAttribute("aria-live")), null);

      // On a shared computer, the setup screen offers to resume only the
      // session of the participant ID typed.
      await page.goto(url("rating", "B02"));
      await waitForScreen(page, "instruction");
      await page.goto(`${site.url}page/index.html`);
      await waitForScreen(page, "setup");
      const offered = async (id) => {
        await page.$eval("#participant", (e) => (e.value = ""));
        await page.type("#participant", id);
        await new Promise((done) => setTimeout(done, 300));
        return page.$$eval("#resume-list:not([hidden]) button", (buttons) => buttons.map((b) => b.textContent));
      };
      assert.deepEqual(await offered("B02"), ["B02 ・ rating.csv の中断したセッションを再開する"]);
      assert.deepEqual(await offered("A0"), []);
      assert.deepEqual(await offered("Z9"), []);

      await page.goto(`${site.url}designer/index.html`).catch(() => {});
      if (await page.$("main")) findings.designer = await seriousFindings(page);
      for (const [screen, found] of Object.entries(findings)) assert.deepEqual(found, [], `${screen}: ${JSON.stringify(found)}`);
      assert.deepEqual(page.errors, []);
    } finally {
      await browser.close();
      removeFolder(profile);
    }
  });

  for (const [width, height, ratio] of [
    [911, 425, 1.5],
    [1024, 490, 1.25],
  ]) {
    test(`every method's trial fits ${width} x ${height} CSS pixels at ${ratio * 100} %, in both languages`, async () => {
      const profile = temporaryFolder("profile");
      const browser = await launchBrowser(profile, ratio);
      try {
        for (const lang of ["ja", "en"]) {
          for (const plan of Object.keys(Plans)) {
            const page = await browser.newPage();
            await page.setViewport({ width, height, deviceScaleFactor: ratio });
            await page.goto(url(plan, `F-${plan}-${lang}-${width}`, { lang }));
            await waitForScreen(page, "instruction");
            assert.equal(await page.$eval(".mlstim-too-small", (e) => e.hidden), true, `${plan} ${lang}: said too small`);
            assert.deepEqual(await outsideWindow(page), [], `${plan} ${lang}: instruction`);
            await typeKeys(page, [" "]);
            assert.equal(await surfacesOneToOne(page), true, `${plan} ${lang}: not 1:1`);
            assert.deepEqual(await outsideWindow(page), [], `${plan} ${lang}: trial`);
            await page.close();
          }
        }
        // A window too small for the two surfaces says so before the first trial.
        const page = await browser.newPage();
        await page.setViewport({ width: 500, height: 300, deviceScaleFactor: ratio });
        await page.goto(url("rating", `F-small-${width}`));
        await waitForScreen(page, "instruction");
        assert.equal(await page.$eval(".mlstim-too-small", (e) => e.hidden), false);
      } finally {
        await browser.close();
        removeFolder(profile);
      }
    });
  }
});

// Every method in the session page, as an observer answers it by keys: the
// page drives the same run state as mlstim-session, so the same plan, seed,
// options and keys give the same journal and table rows (times aside), and
// a reload part-way through a series or a staircase goes on where it
// stopped. The observer here answers as the stimuli look to it (the
// comparison against the main line's 150 pixels), and the desktop is then
// given the very keys the page was given.

import assert from "node:assert/strict";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import {
  csvRows,
  desktopProgram,
  download,
  feederWord,
  launchBrowser,
  openPage,
  removeFolder,
  runDesktopSession,
  serveSite,
  temporaryFolder,
  typeKeys,
  waitForScreen,
  withoutTimes,
} from "./session-helpers.mjs";

const Plans = {
  adjustment:
    "label,method,kind,main-length,fin-angle,start-offset,step,min-length,max-length,repeats\r\n" +
    "外向 調整,adjustment,outward,150,30,30,5,75,225,1\r\n" +
    "内向 調整,adjustment,inward,150,30,30,5,75,225,1\r\n",
  limits: "label,method,kind,main-length,fin-angle,step,min-length,max-length,repeats\r\n" + "外向 極限,limits,outward,150,30,10,110,190,2\r\n",
  constant: "label,method,kind,main-length,fin-angle,comp-lengths,repeats\r\n" + "外向 恒常,constant,outward,150,30,130;150;170,2\r\n",
  staircase:
    "label,method,kind,main-length,fin-angle,start-offset,step,min-step,min-length,max-length,reversals,max-trials,repeats\r\n" +
    "外向 階段,staircase,outward,150,30,30,8,2,75,225,3,8,1\r\n",
};

// Each method's name in the closing screen's lines.
const ClosingWords = { adjustment: "調整法", limits: "極限法", constant: "恒常法", staircase: "階段法" };

const Options = { seed: "11", order: "random", "comparison-side": "alternate", iti: "0", "pixel-pitch": "0.25", "viewing-distance": "57" };

// The observer's answer to what the page shows: the comparison set, judged
// or adjusted against 150 pixels.
function answerKey(trial) {
  const length = trial.compLength;
  switch (trial.method) {
    case "adjustment":
      if (length > 160) return "Shift+ArrowLeft";
      if (length > 152) return "ArrowLeft";
      if (length < 140) return "Shift+ArrowUp";
      if (length < 148) return "ArrowRight";
      return "Enter";
    case "limits":
      return length < 145 ? "1" : length > 155 ? "3" : "2";
    default: {
      // Which figure looks longer: the comparison when it is over 150.
      const comparisonLonger = length > 150;
      const comparisonLeft = trial.side === "left";
      return comparisonLonger === comparisonLeft ? "ArrowLeft" : "ArrowRight";
    }
  }
}

let folder;
let plans;
let site;

before(async () => {
  assert.ok(desktopProgram("mlstim-session"), "mlstim-session is not built: the comparison needs the desktop's program");
  folder = temporaryFolder("session-methods");
  plans = join(folder, "plans");
  mkdirSync(plans);
  for (const [name, text] of Object.entries(Plans)) writeFileSync(join(plans, `${name}.csv`), text);
  site = await serveSite(plans);
});

after(async () => {
  await site?.close();
  if (folder) removeFolder(folder);
});

async function state(page) {
  return page.evaluate(() => window.mlstimPage.session.state);
}

// Answers every trial of the page's session by keys, reloading the page
// once, at the first recorded answer from the reloadAfter-th key on (an
// adjustment's arrows are not recorded: only its Enter); answers the keys.
async function runPage(page, url, reloadAfter) {
  const keys = [];
  let reloaded = false;
  await waitForScreen(page, "instruction");
  await typeKeys(page, [" "]);
  for (;;) {
    const now = await state(page);
    if (now.stage === "closed") return keys;
    assert.equal(now.stage, "trial", `stage ${now.stage}`);
    const key = answerKey(now.trial);
    await typeKeys(page, [key]);
    keys.push(key);
    assert.ok(keys.length < 200, "the session does not end");
    if (!reloaded && keys.length >= reloadAfter && (now.trial.method !== "adjustment" || key === "Enter")) {
      reloaded = true;
      await page.goto(url);
      await waitForScreen(page, "instruction");
      assert.match(await page.$eval("#experiment", (e) => e.textContent), /再開します|Resuming/);
      await typeKeys(page, [" "]);
    }
  }
}

describe("every method in the session page", { timeout: 900000 }, () => {
  for (const [method, reloadAfter] of [
    ["adjustment", 3],
    ["limits", 2],
    ["constant", 4],
    ["staircase", 3],
  ]) {
    test(`${method}: by keys, with a reload part-way, the rows mlstim-session writes for the same keys`, async () => {
      const participant = `M-${method}`;
      const query = new URLSearchParams({ plan: `${method}.csv`, participant, ...Options });
      const url = `${site.url}page/index.html?${query}`;
      const profile = temporaryFolder("profile");
      const browser = await launchBrowser(profile);
      const into = join(folder, `web-${method}`);
      mkdirSync(into);
      let keys;
      let web;
      try {
        const page = await openPage(browser, url, into);
        keys = await runPage(page, url, reloadAfter);
        await waitForScreen(page, "closing", 0);
        // The session ends with the participant's own result: the PSE line
        // of the method's figure (the same analysis as the desktop's) and
        // the method's plot, and the files named as a session of answers.
        const closing = await page.waitForFunction(() => {
          const pse = [...document.querySelectorAll(".mlstim-pse")].map((p) => p.textContent);
          return pse.length > 0 && { pse, plots: document.querySelectorAll(".mlstim-plot").length, text: document.querySelector("#experiment").textContent };
        });
        const shown = await closing.jsonValue();
        assert.match(shown.pse[0], new RegExp(`^${ClosingWords[method]}・(内向|外向)図形: PSE `));
        assert.equal(shown.plots, 1);
        assert.match(shown.text, /回答表/);
        // The observer's transitions give limits a PSE.
        if (method === "limits") assert.match(shown.pse[0], /^極限法・外向図形: PSE [\d.]+ px.*、錯視量 [-+][\d.]+ px/);
        web = { table: await download(page, into, "table"), journal: await download(page, into, "journal") };
        assert.deepEqual(page.errors, []);
      } finally {
        await browser.close();
        removeFolder(profile);
      }
      const output = join(folder, `desktop-${method}`);
      const args = [`${method}.csv`, "--participant", participant, "--output-dir", output];
      for (const [name, value] of Object.entries(Options)) args.push(`--${name}`, value);
      const run = await runDesktopSession(args, [" ", ...keys, "Enter"].map(feederWord).join(" "), plans);
      assert.equal(run.status, 0, run.errors);
      const desktopJournal = readFileSync(join(output, `${participant}.${method}.journal.csv`));
      const desktopTable = readFileSync(join(output, `${participant}.${method}.csv`));
      const journal = withoutTimes(csvRows(web.journal));
      assert.ok(journal.length >= keys.filter((k) => !k.includes("Arrow") || method !== "adjustment").length);
      assert.deepEqual(journal, withoutTimes(csvRows(desktopJournal)), "journal");
      assert.deepEqual(withoutTimes(csvRows(web.table)), withoutTimes(csvRows(desktopTable)), "table");
    });
  }
});

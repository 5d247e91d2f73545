// The session page as a participant meets it, in Debian's headless Chromium:
// a short plan rated by key presses gives the very rows mlstim-session
// writes for the same plan, seed, options and keys (times aside), in files
// mlstim-analyze reads; a reload and a killed browser part-way resume at
// the first unrated trial with nothing lost; a bad plan and a bad
// participant ID are refused with the desktop's own messages.

import assert from "node:assert/strict";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import {
  csvRows,
  desktopProgram,
  download,
  launchBrowser,
  openPage,
  removeFolder,
  runAnalyze,
  runDesktopSession,
  serveSite,
  temporaryFolder,
  typeKeys,
  waitForScreen,
  withoutTimes,
} from "./session-helpers.mjs";

// Three conditions twice, a label in Japanese, two kinds: six trials.
const ShortPlan =
  "label,kind,main-length,fin-angle,comp-length,repeats\r\n" +
  "内向 130,inward,150,30,130,2\r\n" +
  "内向 150,inward,150,30,150,2\r\n" +
  "外向 170,outward,150,45,170,2\r\n";

const Options = { seed: "5", order: "random", "comparison-side": "alternate", iti: "0", "pixel-pitch": "0.25", "viewing-distance": "57" };

// Rates trials 1 and 2, withdraws trial 2's rating, and rates trials 2 to 6.
const Ratings = ["1", "2", "Backspace", "3", "4", "5", "6", "7"];
const FeederWords = { " ": "space", Backspace: "backspace", Escape: "escape" };

function pageUrl(site, participant, extra = {}) {
  const query = new URLSearchParams({ plan: "short.csv", participant, ...Options, ...extra });
  return `${site}page/index.html?${query}`;
}

function desktopArguments(participant, output) {
  const args = ["short.csv", "--participant", participant, "--output-dir", output];
  for (const [name, value] of Object.entries(Options)) args.push(`--${name}`, value);
  return args;
}

let folder;
let plans;
let site;

before(async () => {
  for (const program of ["mlstim-session", "mlstim-analyze"])
    assert.ok(desktopProgram(program), `${program} is not built: the comparison needs the desktop's programs`);
  folder = temporaryFolder("session-page");
  plans = join(folder, "plans");
  mkdirSync(plans);
  writeFileSync(join(plans, "short.csv"), ShortPlan);
  writeFileSync(join(plans, "bad.csv"), "label,kind,main-length,comp-length,repeats\r\nA,inward,150,abc,2\r\n");
  site = await serveSite(plans);
});

after(async () => {
  await site?.close();
  if (folder) removeFolder(folder);
});

// The desktop's session with the same plan, options and keys.
async function desktopRun(participant, keys) {
  const output = join(folder, `desktop-${participant}`);
  const words = [" ", ...keys, "Enter"].map((k) => FeederWords[k] ?? k.toLowerCase()).join(" ");
  const run = await runDesktopSession(desktopArguments(participant, output), words, plans);
  assert.equal(run.status, 0, run.errors);
  const read = (name) => readFileSync(join(output, name));
  return { table: read(`${participant}.short.csv`), journal: read(`${participant}.short.journal.csv`), sidecar: read(`${participant}.short.json`) };
}

async function downloads(page, participant) {
  const into = join(folder, `web-${participant}`);
  mkdirSync(into, { recursive: true });
  return { into, table: await download(page, into, "table"), journal: await download(page, into, "journal"), sidecar: await download(page, into, "sidecar") };
}

function assertSameSession(web, desktop) {
  assert.deepEqual(withoutTimes(csvRows(web.table)), withoutTimes(csvRows(desktop.table)), "ratings table");
  assert.deepEqual(withoutTimes(csvRows(web.journal)), withoutTimes(csvRows(desktop.journal)), "journal");
  const webRecord = JSON.parse(web.sidecar.toString("utf8"));
  const desktopRecord = JSON.parse(desktop.sidecar.toString("utf8"));
  for (const key of ["participant", "plan-file", "plan-sha256", "seed", "order", "comparison-side", "pixel-pitch-mm", "viewing-distance-cm", "finished", "trials"])
    assert.deepEqual(webRecord[key], desktopRecord[key], `sidecar ${key}`);
  // Both files begin as the desktop's do (a byte-order mark or none).
  assert.equal(web.table.subarray(0, 3).equals(Buffer.from([0xef, 0xbb, 0xbf])), desktop.table.subarray(0, 3).equals(Buffer.from([0xef, 0xbb, 0xbf])));
}

describe("the session page", { timeout: 600000 }, () => {
  test("rated by keys, it writes the rows mlstim-session writes, and mlstim-analyze reads them", async () => {
    const desktop = await desktopRun("P01", Ratings);
    const profile = temporaryFolder("profile");
    const browser = await launchBrowser(profile);
    try {
      const page = await openPage(browser, pageUrl(site.url, "P01"), join(folder, "web-P01"));
      await waitForScreen(page, "instruction");
      await typeKeys(page, [" ", ...Ratings]);
      assert.equal((await waitForScreen(page, "closing")).screen, "closing");
      // The closing figure comes from the analysis, as the desktop's: the
      // inward series along comp-length, its two lengths joined (the
      // outward figure has one length, so no series), and its PSE line.
      const closing = await page.evaluate(() => ({
        lines: [...document.querySelectorAll(".mlstim-plot polyline")].map((line) => line.getAttribute("points").split(" ").length),
        markers: document.querySelectorAll(".mlstim-plot circle").length,
        pse: [...document.querySelectorAll(".mlstim-pse")].map((p) => p.textContent),
      }));
      assert.deepEqual(closing.lines, [2]);
      assert.equal(closing.markers, 2);
      assert.equal(closing.pse.length, 1);
      assert.match(closing.pse[0], /^内向図形: PSE /);
      const web = await downloads(page, "P01");
      assertSameSession(web, desktop);
      // The page's texts are the files downloaded.
      const texts = await page.evaluate(() => window.mlstimPage.session.texts());
      assert.equal(Buffer.from(texts.table, "utf8").equals(web.table), true);
      assert.equal(Buffer.from(texts.journal, "utf8").equals(web.journal), true);
      assert.equal(Buffer.from(texts.sidecar, "utf8").equals(web.sidecar), true);
      // Opened again, the finished session is refused as on the desktop, and
      // its files are offered once more.
      await page.reload();
      await page.waitForFunction(() => !document.querySelector("#setup-error").hidden);
      assert.match(await page.$eval("#setup-error", (e) => e.textContent), /終了しています/);
      const again = await downloads(page, "P01");
      for (const which of ["table", "journal", "sidecar"]) assert.equal(again[which].equals(web[which]), true, which);
      for (const file of [`P01.short.csv`, `P01.short.journal.csv`]) {
        const analyzed = runAnalyze([join(web.into, file), "--output-dir", join(folder, `analysis-${file}`)], folder);
        assert.equal(analyzed.status, 0, `${file}: ${analyzed.stderr}`);
      }
      assert.deepEqual(page.errors, []);
    } finally {
      await browser.close();
      removeFolder(profile);
    }
  });

  test("a reload, an end from the pause screen and a killed browser part-way resume at the first unrated trial with nothing lost", async () => {
    const desktop = await desktopRun("P02", Ratings);
    const profile = temporaryFolder("profile");
    let browser = await launchBrowser(profile);
    try {
      let page = await openPage(browser, pageUrl(site.url, "P02"), join(folder, "web-P02"));
      await waitForScreen(page, "instruction");
      await typeKeys(page, [" ", ...Ratings.slice(0, 3)]);
      await page.reload();
      const resumed = await waitForScreen(page, "instruction");
      assert.equal(resumed.screen, "instruction");
      assert.match(await page.$eval("#experiment", (e) => e.textContent), /2 試行目から/);
      await typeKeys(page, [" ", ...Ratings.slice(3, 5)]);
      assert.equal(await page.$eval("#experiment", (e) => e.dataset.trial), "4");

      // The pause screen offers the journal so far, as the desktop has it.
      await typeKeys(page, ["Escape"]);
      const soFar = await download(page, join(folder, "web-P02"), "journal");
      assert.deepEqual(withoutTimes(csvRows(soFar)), withoutTimes(csvRows(desktop.journal)).slice(0, 5));
      // Ended there, the session says where it will resume, and does.
      await page.click("#mlstim-end");
      await waitForScreen(page, "closing");
      assert.match(await page.$eval("#experiment", (e) => e.textContent), /全 6 試行のうち 3 試行の回答を保存しました。.*4 試行目から再開します/);
      await page.reload();
      await waitForScreen(page, "instruction");
      assert.match(await page.$eval("#experiment", (e) => e.textContent), /4 試行目から/);
      await typeKeys(page, [" "]);
      assert.equal(await page.$eval("#experiment", (e) => e.dataset.trial), "4");

      // A second tab of the same session is refused while this one runs.
      const second = await openPage(browser, pageUrl(site.url, "P02"));
      await second.waitForFunction(() => !document.querySelector("#setup-error").hidden);
      assert.match(await second.$eval("#setup-error", (e) => e.textContent), /別のタブで実行中です/);
      await second.close();

      // Killed hard: no page unload, no chance to flush anything more.
      browser.process().kill("SIGKILL");
      await new Promise((done) => browser.process().once("exit", done));
      browser = await launchBrowser(profile);
      page = await openPage(browser, pageUrl(site.url, "P02"), join(folder, "web-P02"));
      await waitForScreen(page, "instruction");
      assert.match(await page.$eval("#experiment", (e) => e.textContent), /4 試行目から/);
      await typeKeys(page, [" ", ...Ratings.slice(5)]);
      await waitForScreen(page, "closing");
      assertSameSession(await downloads(page, "P02"), desktop);
    } finally {
      await browser.close().catch(() => {});
      removeFolder(profile);
    }
  });

  test("with an interval, a rating is stored as it is given; Backspace and Esc in the interval withdraw it and pause, as on the desktop", async () => {
    const profile = temporaryFolder("profile");
    // The longest interval (a minute), which does not end by itself while
    // the test runs.
    const url = pageUrl(site.url, "P05", { iti: "60000" });
    let browser = await launchBrowser(profile);
    try {
      let page = await openPage(browser, url, join(folder, "web-P05"));
      await waitForScreen(page, "instruction");
      await typeKeys(page, [" "]);
      const stored = () => page.evaluate(() => window.mlstimPage.session.seq);
      const rateInInterval = async (key) => {
        const before = await stored();
        await page.keyboard.press(key);
        await page.waitForFunction((count) => window.mlstimPage.session.seq > count, {}, before);
      };
      // Killed in the interval after trial 1's rating: the rating is kept.
      await rateInInterval("1");
      browser.process().kill("SIGKILL");
      await new Promise((done) => browser.process().once("exit", done));
      browser = await launchBrowser(profile);
      page = await openPage(browser, url, join(folder, "web-P05"));
      await waitForScreen(page, "instruction");
      assert.match(await page.$eval("#experiment", (e) => e.textContent), /2 試行目から/);
      await typeKeys(page, [" "]);
      await rateInInterval("2");
      await typeKeys(page, ["Backspace"]);
      assert.deepEqual(await page.$eval("#experiment", (e) => ({ screen: e.dataset.screen, trial: e.dataset.trial })), { screen: "trial", trial: "2" });
      await rateInInterval("3");
      await typeKeys(page, ["Escape"]);
      assert.equal(await page.$eval("#experiment", (e) => e.dataset.screen), "pause");
      const journal = csvRows(await download(page, join(folder, "web-P05"), "journal"));
      assert.deepEqual(
        journal.map((row) => [row.trial, row.rating, row.withdrawn]),
        [["1", "1", "0"], ["2", "2", "0"], ["2", "2", "1"], ["2", "3", "0"]]
      );
      assert.deepEqual(page.errors, []);
    } finally {
      await browser.close().catch(() => {});
      removeFolder(profile);
    }
  });

  test("without pixel-pitch and viewing-distance, the chinrest measures them per device pixel; the trial is shown 1:1 at ratio 1.5", async () => {
    const profile = temporaryFolder("profile");
    const browser = await launchBrowser(profile, 1.5);
    try {
      const query = new URLSearchParams({ plan: "short.csv", participant: "P04", seed: "5", iti: "0" });
      const page = await openPage(browser, `${site.url}page/index.html?${query}`);
      await waitForScreen(page, "calibration");
      await page.click("#end_resize_phase");
      for (let rep = 0; rep < 3; rep++) {
        await page.waitForSelector("#virtual-chinrest-circle");
        await page.keyboard.press(" ");
        await new Promise((done) => setTimeout(done, 300));
        await page.keyboard.press(" ");
      }
      await page.waitForSelector("#distance-estimate");
      await page.click("#proceed");
      await waitForScreen(page, "instruction");
      const [measured, record] = await page.evaluate(() => [
        window.mlstimPage.calibration.data.get().filter({ trial_type: "virtual-chinrest" }).values()[0],
        JSON.parse(window.mlstimPage.session.sidecar),
      ]);
      assert.equal(measured.device_pixel_ratio, 1.5);
      assert.ok(measured.px2mm > 1 && measured.view_dist_mm > 0, JSON.stringify(measured));
      // The card's CSS pixels per mm, per device pixel at the ratio of 1.5.
      assert.equal(record["pixel-pitch-mm"], 1 / (measured.px2mm * 1.5));
      assert.equal(record["viewing-distance-cm"], measured.view_dist_mm / 10);
      assert.equal(record.screen.scale, 1.5);
      // The page's layout lets the pair be 1:1 (the trial shows only then).
      await typeKeys(page, [" "]);
      const sizes = await page.$$eval("canvas.mlstim-surface", (canvases) =>
        canvases.map((c) => [c.width, Math.round(c.getBoundingClientRect().width * window.devicePixelRatio)])
      );
      assert.deepEqual(sizes, [
        [400, 400],
        [400, 400],
      ]);
      assert.deepEqual(page.errors, []);
    } finally {
      await browser.close();
      removeFolder(profile);
    }
  });

  test("a bad plan, a bad participant ID and a bad setting are refused with the desktop's messages", async () => {
    // A setting's message names it as the desktop names its option, without
    // the leading "--".
    const cases = [
      { name: "a plan with a cell that is no integer", plan: "bad.csv", participant: "P03" },
      { name: "a participant ID with a space", plan: "short.csv", participant: "P 03" },
      { name: "an empty participant ID", plan: "short.csv", participant: "" },
      { name: "a participant ID with a slash, in English", plan: "short.csv", participant: "P/03", lang: "en" },
      { name: "an interval beyond a minute", plan: "short.csv", participant: "P03", settings: { iti: "60001" } },
      { name: "a seed that is no integer, in English", plan: "short.csv", participant: "P03", settings: { seed: "5x" }, lang: "en" },
    ];
    const profile = temporaryFolder("profile");
    const browser = await launchBrowser(profile);
    try {
      for (const { name, plan, participant, settings = {}, lang = "ja" } of cases) {
        const args = [plan, "--participant", participant, "--output-dir", join(folder, "refused"), "--lang", lang];
        for (const [setting, value] of Object.entries(settings)) args.push(`--${setting}`, value);
        const run = await runDesktopSession(args, undefined, plans);
        assert.notEqual(run.status, 0, name);
        let message = run.errors.split("\n")[0].replace(/^mlstim-session: /, "");
        for (const setting of Object.keys(settings)) message = message.replace(`--${setting}`, setting);
        for (const via of ["url", "form"]) {
          let page;
          if (via === "url") {
            const query = new URLSearchParams({ plan, participant, ...Options, ...settings, lang });
            page = await openPage(browser, `${site.url}page/index.html?${query}`);
          } else {
            page = await openPage(browser, `${site.url}page/index.html?lang=${lang}`);
            await waitForScreen(page, "setup");
            const input = await page.$("#plan-file");
            await input.uploadFile(join(plans, plan));
            await page.type("#participant", participant);
            for (const [setting, value] of Object.entries(settings)) {
              await page.$eval(`#${setting}`, (e) => (e.value = ""));
              await page.type(`#${setting}`, value);
            }
            await page.click("#setup-start");
          }
          await page.waitForFunction(() => !document.querySelector("#setup-error").hidden);
          assert.equal(await page.$eval("#setup-error", (e) => e.textContent), message, `${name} (${via})`);
          await page.close();
        }
      }
    } finally {
      await browser.close();
      removeFolder(profile);
    }
  });
});

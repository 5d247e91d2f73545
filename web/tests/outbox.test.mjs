// The session page's outbox, in Debian's headless Chromium, against a small
// Node receiver of the study server's protocol (receiver-helpers.mjs): a
// whole session's lines arrive once each, in order, equal to the downloads
// byte for byte; with the receiver gone for a while the session goes on,
// the status line counts the lines waiting, and they all arrive when it is
// back; a reload sends nothing twice; another browser resumes from the
// server's record, and is refused while the first holds the session; a
// save-url address and JATOS (a stand-in window.jatos) get every line.
//
// The page is opened at BASE/page/index.html, beside BASE/api/, as
// mlstim-serve lays out its participants' link: sitePage(base, ...) takes
// any base, so the same steps run against the real server.

import assert from "node:assert/strict";
import { copyFileSync, existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import { Receiver, phpServer, standaloneReceiver } from "./receiver-helpers.mjs";
import { Repository, download, launchBrowser, openPage, removeFolder, serveSite, temporaryFolder, typeKeys, waitForScreen } from "./session-helpers.mjs";

const ShortPlan =
  "label,kind,main-length,fin-angle,comp-length,repeats\r\n" +
  "内向 130,inward,150,30,130,2\r\n" +
  "内向 150,inward,150,30,150,2\r\n" +
  "外向 170,outward,150,45,170,2\r\n";

const Options = { seed: "5", order: "random", "comparison-side": "alternate", iti: "0", "pixel-pitch": "0.25", "viewing-distance": "57" };
// Trials 1 and 2 rated, trial 2's rating withdrawn, trials 2 to 6 rated:
// eight journal lines.
const Ratings = ["1", "2", "Backspace", "3", "4", "5", "6", "7"];

export function sitePage(base, participant, extra = {}) {
  const query = new URLSearchParams({ plan: "short.csv", participant, ...Options, ...extra });
  return `${base}page/index.html?${query}`;
}

let folder;
let server;
let site;

before(async () => {
  folder = temporaryFolder("outbox");
  const plans = join(folder, "plans");
  mkdirSync(plans);
  writeFileSync(join(plans, "short.csv"), ShortPlan);
  server = new Receiver("/api/", { serve: true, plans: ["short.csv"] });
  site = await serveSite(plans, {}, (request, response) => server.handle(request, response));
});

after(async () => {
  await site?.close();
  if (folder) removeFolder(folder);
});

async function downloads(page, participant) {
  const into = join(folder, `web-${participant}`);
  mkdirSync(into, { recursive: true });
  return { table: await download(page, into, "table"), journal: await download(page, into, "journal"), sidecar: await download(page, into, "sidecar") };
}

// Waits until the page's outbox has nothing left to send.
async function allSent(page) {
  await page.waitForFunction(() => window.mlstimPage.outbox?.delivered() || window.mlstimPage.outbox?.waiting() === 0, { timeout: 60000 });
}

// The journal header that web/receiver/save.php writes (a PHP string with
// a \u{FEFF} escape and a \r\n).
function phpReceiverHeader() {
  const script = readFileSync(join(Repository, "web", "receiver", "save.php"), "utf8");
  const [, header] = script.match(/const JournalHeader = "\\u\{FEFF\}([^"\\]*)\\r\\n";/);
  return `\uFEFF${header}\r\n`;
}

// The receiver learns the journal's header from the page (mlstim-serve
// writes it itself; the page sends only the lines after it).
async function learnHeader(page, receiver) {
  receiver.header = await page.evaluate(() => window.mlstimPage.session.journal.match(/^[^\n]*\n/)[0]);
}

// The places of the lines a receiver took for a participant, in order.
function placesSent(receiver, participant) {
  return receiver.requests("POST line", participant).map((entry) => entry.place);
}

function lines(bytes) {
  return Buffer.from(bytes).toString("utf8").match(/[^\n]*\n/g);
}

async function withBrowser(run) {
  const profile = temporaryFolder("profile");
  const browser = await launchBrowser(profile);
  try {
    await run(browser, profile);
  } finally {
    await browser.close().catch(() => {});
    removeFolder(profile);
  }
}

describe("the page's outbox", { timeout: 600000 }, () => {
  test("with mlstim-serve, every line arrives once and in order, equal to the downloads; the closing screen says so", async () => {
    await withBrowser(async (browser) => {
      const page = await openPage(browser, sitePage(site.url, "S01"), join(folder, "web-S01"));
      await waitForScreen(page, "instruction");
      await typeKeys(page, [" ", ...Ratings]);
      await waitForScreen(page, "closing");
      await page.waitForFunction(() => window.mlstimPage.outbox.delivered());
      const web = await downloads(page, "S01");
      const [header, ...rest] = lines(web.journal);
      await learnHeader(page, server);
      assert.equal(server.header, header);
      // The PHP receiver writes the same header before the lines it takes.
      assert.equal(phpReceiverHeader(), header);
      assert.equal(Buffer.from(server.journal("S01", "short.csv"), "utf8").equals(web.journal), true, "the server's journal is the download");
      assert.deepEqual(placesSent(server, "S01"), [1, 2, 3, 4, 5, 6, 7, 8]);
      assert.equal(rest.length, 8);
      const record = server.sessions.get("S01\u0000short.csv");
      assert.equal(Buffer.from(record.sidecar, "utf8").equals(web.sidecar), true, "the finished sidecar");
      assert.equal(record.finished, true);
      assert.match(await page.$eval(".mlstim-outbox-closing", (e) => e.textContent), /届きました/);
      assert.equal(await page.$eval("#mlstim-outbox", (e) => e.textContent), "");
      assert.deepEqual(page.errors, []);
    });
  });

  test("with the server gone for a while the session goes on, the status counts the lines waiting, and they arrive in order once it is back", async () => {
    await withBrowser(async (browser) => {
      const page = await openPage(browser, sitePage(site.url, "S02"), join(folder, "web-S02"));
      await waitForScreen(page, "instruction");
      await typeKeys(page, [" ", ...Ratings.slice(0, 2)]);
      await allSent(page);
      server.down = true;
      await typeKeys(page, Ratings.slice(2, 6));
      // Four lines wait; the trials went on without them.
      await page.waitForFunction(() => document.querySelector("#mlstim-outbox").textContent === "未送信 4 件", { timeout: 30000 });
      assert.equal(await page.$eval("#experiment", (e) => e.dataset.trial), "5");
      assert.equal(server.sessions.get("S02\u0000short.csv").lines.length, 2);
      server.down = false;
      await typeKeys(page, Ratings.slice(6));
      await waitForScreen(page, "closing");
      await page.waitForFunction(() => window.mlstimPage.outbox.delivered(), { timeout: 60000 });
      const web = await downloads(page, "S02");
      assert.equal(Buffer.from(server.journal("S02", "short.csv"), "utf8").equals(web.journal), true);
      // Each place was stored once; the ones sent while the server was gone
      // never reached it, so what it took is in order.
      const stored = server.requests("POST line", "S02").filter((entry) => entry.status === 200);
      assert.deepEqual(
        stored.map((entry) => entry.place),
        [1, 2, 3, 4, 5, 6, 7, 8]
      );
      assert.equal(await page.$eval("#mlstim-outbox", (e) => e.textContent), "");
      assert.deepEqual(page.errors, []);
    });
  });

  test("a reload part-way sends nothing twice; another browser resumes from the server's record, refused while the first holds it", async () => {
    await withBrowser(async (browser) => {
      const page = await openPage(browser, sitePage(site.url, "S03"), join(folder, "web-S03"));
      await waitForScreen(page, "instruction");
      await learnHeader(page, server);
      await typeKeys(page, [" ", ...Ratings.slice(0, 3)]);
      await allSent(page);
      await page.reload();
      await waitForScreen(page, "instruction");
      await typeKeys(page, [" ", ...Ratings.slice(3, 5)]);
      await allSent(page);
      assert.deepEqual(placesSent(server, "S03"), [1, 2, 3, 4, 5]);

      // Another browser with the same link and ID, while this one holds the
      // session (renewed while it waits on a trial longer than the hold's
      // 30 s): refused with the server's message.
      await new Promise((done) => setTimeout(done, 33000));
      await withBrowser(async (other) => {
        const second = await openPage(other, sitePage(site.url, "S03"), join(folder, "web-S03"));
        await second.waitForFunction(() => !document.querySelector("#setup-error").hidden);
        assert.equal(await second.$eval("#setup-error", (e) => e.textContent), "the session is in use in another browser");
        // The first page goes (its release lets the other in), and the other
        // resumes at the server's first unrated trial, with its journal.
        await page.close({ runBeforeUnload: false });
        await new Promise((done) => setTimeout(done, 500));
        await second.reload();
        await waitForScreen(second, "instruction");
        assert.match(await second.$eval("#experiment", (e) => e.textContent), /4 試行目から/);
        await typeKeys(second, [" ", ...Ratings.slice(5)]);
        await waitForScreen(second, "closing");
        await second.waitForFunction(() => window.mlstimPage.outbox.delivered(), { timeout: 60000 });
        const web = await downloads(second, "S03");
        assert.equal(Buffer.from(server.journal("S03", "short.csv"), "utf8").equals(web.journal), true);
        assert.deepEqual(placesSent(server, "S03"), [1, 2, 3, 4, 5, 6, 7, 8]);
        assert.deepEqual(second.errors, []);
      });
    });
  });

  test("served with assigned IDs, a participant without one gets the server's next, kept over a reload, and chooses among the server's plans", async () => {
    server.assignIds = true;
    try {
      await withBrowser(async (browser) => {
        const query = new URLSearchParams({ plan: "short.csv", ...Options });
        const page = await openPage(browser, `${site.url}page/index.html?${query}`);
        await page.waitForFunction(() => !document.querySelector("#setup-note").hidden);
        const setup = await page.evaluate(() => ({
          participant: document.querySelector("#participant").value,
          plans: [...document.querySelectorAll("#plan-choice option")].map((option) => option.value),
          plan: document.querySelector("#plan-choice").value,
          fileHidden: document.querySelector("#plan-file-label").hidden,
          note: document.querySelector("#setup-note").textContent,
          address: new URL(location.href).searchParams.get("participant"),
        }));
        assert.deepEqual(setup.plans, ["short.csv"]);
        assert.equal(setup.plan, "short.csv");
        assert.equal(setup.fileHidden, true);
        assert.match(setup.participant, /^P\d{3}$/);
        assert.equal(setup.address, setup.participant);
        assert.match(setup.note, new RegExp(`参加者IDは ${setup.participant} です`));
        await page.click("#setup-start");
        await waitForScreen(page, "instruction");
        await learnHeader(page, server);
        await typeKeys(page, [" ", "1"]);
        await allSent(page);
        // The address now names the participant: a reload asks for no new ID
        // and goes on with the same session.
        const assigned = server.requests("POST participant", undefined).length;
        await page.reload();
        await waitForScreen(page, "instruction");
        assert.match(await page.$eval("#experiment", (e) => e.textContent), /2 試行目から/);
        assert.equal(server.requests("POST participant", undefined).length, assigned);
        assert.deepEqual(placesSent(server, setup.participant), [1]);
        assert.deepEqual(page.errors, []);
      });
    } finally {
      server.assignIds = false;
    }
  });

  test("a save-url address and JATOS get every line, and JATOS the three files before the study ends", async () => {
    const receiver = await standaloneReceiver();
    // A static host: no mlstim-serve beside the page.
    server.serve = false;
    try {
      await withBrowser(async (browser) => {
        const page = await browser.newPage();
        page.setDefaultTimeout(30000);
        page.errors = [];
        page.on("pageerror", (error) => page.errors.push(error.message));
        const client = await page.createCDPSession();
        mkdirSync(join(folder, "web-77"), { recursive: true });
        await client.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: join(folder, "web-77") });
        // JATOS's calls as its jatos.js offers them; the second append
        // fails once, as a request to a busy JATOS may.
        await page.evaluateOnNewDocument(() => {
          const calls = [];
          let appends = 0;
          window.jatosCalls = calls;
          window.jatos = {
            urlQueryParameters: {},
            workerId: 77,
            onLoad: (loaded) => setTimeout(loaded),
            appendResultData: async (text) => {
              appends += 1;
              if (appends === 2) throw new Error("busy");
              calls.push(["append", text]);
            },
            uploadResultFile: async (text, name) => calls.push(["upload", name, text]),
            endStudy: (...args) => calls.push(["end", args.length]),
          };
        });
        const query = new URLSearchParams({ plan: "short.csv", ...Options, "save-url": receiver.url });
        await page.goto(`${site.url}page/index.html?${query}`);
        await waitForScreen(page, "instruction");
        await typeKeys(page, [" ", ...Ratings]);
        await waitForScreen(page, "closing");
        await page.waitForFunction(() => window.jatosCalls.some(([call]) => call === "end"), { timeout: 60000 });
        await page.waitForFunction(() => window.mlstimPage.outbox.delivered(), { timeout: 60000 });
        const web = await downloads(page, "77");
        const calls = await page.evaluate(() => window.jatosCalls);
        // The result data is the journal, header first; the files are the
        // downloads; the study ends after them, without a key.
        const appended = calls.filter(([call]) => call === "append").map(([, text]) => text);
        assert.equal(Buffer.from(appended.join(""), "utf8").equals(web.journal), true);
        const uploads = Object.fromEntries(calls.filter(([call]) => call === "upload").map(([, name, text]) => [name, text]));
        assert.deepEqual(Object.keys(uploads).sort(), ["77.short.csv", "77.short.journal.csv", "77.short.json"]);
        assert.equal(Buffer.from(uploads["77.short.csv"], "utf8").equals(web.table), true);
        assert.equal(Buffer.from(uploads["77.short.json"], "utf8").equals(web.sidecar), true);
        assert.deepEqual(calls.at(-1), ["end", 0]);
        // The save-url receiver: the same lines, once each, in order, and the
        // finished sidecar.
        receiver.header = lines(web.journal)[0];
        assert.equal(Buffer.from(receiver.journal("77", "short.csv"), "utf8").equals(web.journal), true);
        assert.deepEqual(placesSent(receiver, "77"), [1, 2, 3, 4, 5, 6, 7, 8]);
        assert.equal(receiver.sessions.get("77\u0000short.csv").finished, true);
        // On another host than mlstim-serve, the page asked no api/session.
        assert.equal(server.requests("POST session", "77").length, 0);
        assert.deepEqual(page.errors, []);
      });
    } finally {
      server.serve = true;
      await receiver.close();
    }
  });

  test("the PHP receiver on a plain PHP host stores every line once, also those a closing tab sends, as the downloads", async () => {
    const host = join(folder, "php-host");
    mkdirSync(join(host, "results"), { recursive: true });
    copyFileSync(join(Repository, "web", "receiver", "save.php"), join(host, "save.php"));
    const php = await phpServer(host);
    server.serve = false;
    try {
      await withBrowser(async (browser) => {
        const saveUrl = `${php.url}save.php`;
        const page = await openPage(browser, sitePage(site.url, "H01", { "save-url": saveUrl }), join(folder, "web-H01"));
        await waitForScreen(page, "instruction");
        await typeKeys(page, [" ", ...Ratings]);
        await waitForScreen(page, "closing");
        await allSent(page);
        const web = await downloads(page, "H01");
        assert.ok(readFileSync(join(host, "results", "H01.short.journal.csv")).equals(web.journal), "the journal is the download");
        assert.ok(readFileSync(join(host, "results", "H01.short.json")).equals(web.sidecar), "the finished sidecar");

        // A tab closed right after its fourth line: the lines it had not
        // heard stored go with its release.
        const closing = await openPage(browser, sitePage(site.url, "H02", { "save-url": saveUrl }), join(folder, "web-H02"));
        await waitForScreen(closing, "instruction");
        await typeKeys(closing, [" ", ...Ratings.slice(0, 4)]);
        const journal = await closing.evaluate(() => window.mlstimPage.session.journal);
        await closing.close({ runBeforeUnload: false });
        const path = join(host, "results", "H02.short.journal.csv");
        const deadline = Date.now() + 20000;
        while (!(existsSync(path) && readFileSync(path, "utf8") === journal) && Date.now() < deadline) await new Promise((done) => setTimeout(done, 100));
        assert.equal(readFileSync(path, "utf8"), journal);
      });
    } finally {
      server.serve = true;
      await php.close();
    }
  });

  test("a line the receiver refuses stops the sending for good; the session goes on, and the status and the closing screen say so, in English", async () => {
    const receiver = await standaloneReceiver();
    receiver.refused = (place) => place === 3;
    server.serve = false;
    try {
      await withBrowser(async (browser) => {
        const page = await openPage(browser, sitePage(site.url, "R01", { "save-url": receiver.url, lang: "en" }));
        await waitForScreen(page, "instruction");
        await typeKeys(page, [" ", ...Ratings]);
        await waitForScreen(page, "closing");
        await page.waitForFunction(() => document.querySelector(".mlstim-outbox-closing").classList.contains("mlstim-error"));
        assert.equal(await page.$eval(".mlstim-outbox-closing", (e) => e.textContent), "Some ratings could not be sent (a trial rated twice). Download the three files below and hand them to the person running the study.");
        assert.equal(await page.$eval("#mlstim-outbox", (e) => e.textContent), "Cannot send: a trial rated twice");
        // The refused line is not sent again, nor any after it.
        assert.deepEqual(placesSent(receiver, "R01"), [1, 2, 3]);
        assert.deepEqual(page.errors, []);
      });
    } finally {
      server.serve = true;
      await receiver.close();
    }
  });
});

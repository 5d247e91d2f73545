// The session page against mlstim-serve itself, on 127.0.0.1, in Debian's
// headless Chromium: a whole session lands in the server's results folder
// byte for byte as the page's downloads; a tab closed part-way leaves every
// rating it gave there; a server killed (SIGKILL) part-way and started
// again receives the lines that waited, and its journal holds every rating
// once; another browser profile resumes from the server's journal, refused
// while the first still holds the session; the researcher's page follows
// the sessions without a reload and its analysis takes every rating.

import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import { Repository, desktopProgram, download, launchBrowser, openPage, removeFolder, temporaryFolder, typeKeys, waitForScreen } from "./session-helpers.mjs";

// Twelve trials, so that a tab can be closed after the tenth.
const Plan =
  "label,kind,main-length,fin-angle,comp-length,repeats\r\n" +
  "内向 130,inward,150,30,130,4\r\n" +
  "外向 170,outward,150,45,170,4\r\n" +
  "外向 150,outward,150,45,150,4\r\n";
const Options = { seed: "7", order: "random", iti: "0", "pixel-pitch": "0.25", "viewing-distance": "57" };
const Ratings = ["1", "2", "3", "4", "5", "6", "7", "1", "2", "3", "4", "5"];

let folder;
let results;

// mlstim-serve on a port of 127.0.0.1 (a free one, or the one it had before
// a kill), with its two links.
function startServer(port = 0) {
  return new Promise((started, failed) => {
    const child = spawn(
      desktopProgram("mlstim-serve"),
      ["--port", String(port), "--plans", join(folder, "plans"), "--results", results, "--site", join(Repository, "build-web", "site")],
      { stdio: ["ignore", "pipe", "inherit"], env: { ...process.env, LSAN_OPTIONS: `${process.env.LSAN_OPTIONS ?? ""}:detect_leaks=0` } }
    );
    let out = "";
    child.stdout.on("data", (data) => {
      out += data;
      const participants = out.match(/^participants: (\S+)$/m);
      const researcher = out.match(/^results: (\S+)$/m);
      if (participants && researcher) {
        const url = new URL(participants[1]);
        started({ child, participants: participants[1], results: researcher[1], port: Number(url.port) });
      }
    });
    child.on("exit", (code) => failed(new Error(`mlstim-serve ended (${code}) before it printed its links: ${out}`)));
  });
}

function stopServer(server, signal = "SIGTERM") {
  return new Promise((stopped) => {
    if (server.child.exitCode !== null || server.child.signalCode !== null) return stopped();
    server.child.once("exit", () => stopped());
    server.child.kill(signal);
  });
}

function sessionPage(server, participant) {
  return `${server.participants}page/index.html?${new URLSearchParams({ plan: "serve.csv", participant, ...Options })}`;
}

function onServer(participant, kind) {
  const name = { table: `${participant}.serve.csv`, journal: `${participant}.serve.journal.csv`, sidecar: `${participant}.serve.json` }[kind];
  const path = join(results, name);
  return existsSync(path) ? readFileSync(path) : null;
}

function lineCount(bytes) {
  return bytes ? bytes.toString("utf8").split("\n").length - 2 : 0;
}

// Waits until the server's journal of the participant holds that many lines.
async function serverLines(participant, count) {
  const deadline = Date.now() + 30000;
  while (lineCount(onServer(participant, "journal")) < count) {
    if (Date.now() > deadline) throw new Error(`the server holds ${lineCount(onServer(participant, "journal"))} lines of ${participant}, not ${count}`);
    await new Promise((done) => setTimeout(done, 100));
  }
}

async function delivered(page) {
  await page.waitForFunction(() => window.mlstimPage.outbox?.delivered(), { timeout: 60000 });
}

async function downloads(page, participant) {
  const into = join(folder, `downloads-${participant}`);
  mkdirSync(into, { recursive: true });
  return { table: await download(page, into, "table"), journal: await download(page, into, "journal"), sidecar: await download(page, into, "sidecar") };
}

async function withBrowser(run) {
  const profile = temporaryFolder("profile");
  const browser = await launchBrowser(profile);
  try {
    return await run(browser);
  } finally {
    await browser.close().catch(() => {});
    removeFolder(profile);
  }
}

async function sameAsDownloads(page, participant) {
  const web = await downloads(page, participant);
  for (const kind of ["table", "journal", "sidecar"]) assert.ok(onServer(participant, kind)?.equals(web[kind]), `the server's ${kind} is the download`);
  return web;
}

before(() => {
  folder = temporaryFolder("serve");
  mkdirSync(join(folder, "plans"));
  writeFileSync(join(folder, "plans", "serve.csv"), Plan);
  results = join(folder, "results");
});

after(() => {
  if (folder) removeFolder(folder);
});

describe("mlstim-serve", { timeout: 900000 }, () => {
  test("a whole session lands on the server as the page's downloads; a tab closed after ten ratings leaves them there", async () => {
    const server = await startServer();
    try {
      await withBrowser(async (browser) => {
        const page = await openPage(browser, sessionPage(server, "S01"), join(folder, "downloads-S01"));
        await waitForScreen(page, "instruction");
        await typeKeys(page, [" ", ...Ratings]);
        await waitForScreen(page, "closing");
        await delivered(page);
        await sameAsDownloads(page, "S01");
        assert.deepEqual(page.errors, []);

        const closed = await openPage(browser, sessionPage(server, "S02"), join(folder, "downloads-S02"));
        await waitForScreen(closed, "instruction");
        await typeKeys(closed, [" ", ...Ratings.slice(0, 10)]);
        await closed.close();
      });
      await serverLines("S02", 10);
      assert.equal(lineCount(onServer("S02", "journal")), 10);
    } finally {
      await stopServer(server);
    }
  });

  test("the server killed part-way and started again receives the lines that waited, each once", async () => {
    let server = await startServer();
    try {
      await withBrowser(async (browser) => {
        const page = await openPage(browser, sessionPage(server, "S03"), join(folder, "downloads-S03"));
        await waitForScreen(page, "instruction");
        await typeKeys(page, [" ", ...Ratings.slice(0, 4)]);
        await serverLines("S03", 4);
        await stopServer(server, "SIGKILL");
        // The trials go on while the lines wait, and the page says so.
        await typeKeys(page, Ratings.slice(4, 8));
        await page
          // Four lines, or five when the fourth was stored but its answer
          // was lost with the server: it is sent again, and stored once.
          .waitForFunction(() => /^未送信 [45] 件$/.test(document.querySelector("#mlstim-outbox").textContent), { timeout: 30000 })
          .catch(async (error) => {
            throw new Error(`${error.message}: the status says ${await page.$eval("#mlstim-outbox", (e) => JSON.stringify(e.textContent))}`);
          });
        assert.equal(lineCount(onServer("S03", "journal")), 4);
        server = await startServer(server.port);
        await typeKeys(page, Ratings.slice(8));
        await waitForScreen(page, "closing");
        await delivered(page);
        const web = await sameAsDownloads(page, "S03");
        const rows = web.journal.toString("utf8").split("\r\n").slice(1, -1);
        assert.equal(rows.length, 12);
        assert.equal(new Set(rows.map((row) => row.split(",")[3])).size, 12, "each trial once");
      });
    } finally {
      await stopServer(server);
    }
  });

  test("a session finished while the server was down sends the rest and its finish when it is opened again", async () => {
    let server = await startServer();
    try {
      await withBrowser(async (browser) => {
        const page = await openPage(browser, sessionPage(server, "S06"), join(folder, "downloads-S06"));
        await waitForScreen(page, "instruction");
        await typeKeys(page, [" ", ...Ratings.slice(0, 8)]);
        await serverLines("S06", 8);
        await stopServer(server, "SIGKILL");
        await typeKeys(page, Ratings.slice(8));
        await waitForScreen(page, "closing");
        const web = await downloads(page, "S06");
        await page.close();
        server = await startServer(server.port);
        const again = await openPage(browser, sessionPage(server, "S06"), join(folder, "downloads-S06"));
        // Finished: refused as on the desktop, its files on offer, and what
        // the server lacks sent.
        await again.waitForFunction(() => !document.querySelector("#setup-files").hidden, { timeout: 30000 });
        await delivered(again);
        for (const kind of ["table", "journal", "sidecar"]) assert.ok(onServer("S06", kind)?.equals(web[kind]), `the server's ${kind} is the download`);
      });
    } finally {
      await stopServer(server);
    }
  });

  test("another browser profile resumes from the server's journal, refused while the first holds the session", async () => {
    const server = await startServer();
    try {
      await withBrowser(async (first) => {
        const page = await openPage(first, sessionPage(server, "S04"), join(folder, "downloads-S04"));
        await waitForScreen(page, "instruction");
        await typeKeys(page, [" ", ...Ratings.slice(0, 3)]);
        await serverLines("S04", 3);
        await withBrowser(async (second) => {
          const other = await openPage(second, sessionPage(server, "S04"), join(folder, "downloads-S04"));
          await other.waitForFunction(() => !document.querySelector("#setup-error").hidden, { timeout: 30000 });
          assert.match(await other.$eval("#setup-error", (e) => e.textContent), /別のブラウザー/);
          await page.close();
          await new Promise((done) => setTimeout(done, 500));
          await other.reload();
          await waitForScreen(other, "instruction");
          assert.match(await other.$eval("#experiment", (e) => e.textContent), /4 試行目から/);
          await typeKeys(other, [" ", ...Ratings.slice(3)]);
          await waitForScreen(other, "closing");
          await delivered(other);
          await sameAsDownloads(other, "S04");
          assert.equal(lineCount(onServer("S04", "journal")), 12);
          assert.deepEqual(other.errors, []);
        });
      });
    } finally {
      await stopServer(server);
    }
  });

  test("the researcher's page follows the sessions without a reload, and its analysis reads every rating", async () => {
    const server = await startServer();
    try {
      await withBrowser(async (browser) => {
        const researcher = await browser.newPage();
        await researcher.goto(server.results);
        const row = (participant) => researcher.$$eval("tbody tr", (rows, p) => rows.find((r) => r.textContent.includes(p))?.textContent ?? "", participant);
        const page = await openPage(browser, sessionPage(server, "S05"), join(folder, "downloads-S05"));
        await waitForScreen(page, "instruction");
        for (const [count, keys] of [[2, Ratings.slice(0, 2)], [12, Ratings.slice(2)]]) {
          await page.bringToFront();
          await typeKeys(page, count === 2 ? [" ", ...keys] : keys);
          await serverLines("S05", count);
          // The instructor looks at the page (a tab in the background polls
          // as slowly as the browser lets it).
          await researcher.bringToFront();
          await researcher
            .waitForFunction((n) => [...document.querySelectorAll("tbody tr")].some((r) => /S05/.test(r.textContent) && r.textContent.includes(`${n} / 12`)), { timeout: 30000 }, count)
            .catch(async (error) => {
              throw new Error(`${error.message}: the S05 row reads ${JSON.stringify(await row("S05"))}`);
            });
        }
        await researcher.click("button");
        await researcher.waitForSelector("a[href*='report.html']", { timeout: 300000 });
        const report = await researcher.$eval("a[href*='report.html']", (a) => a.href);
        const response = await (await browser.newPage()).goto(report);
        assert.equal(response.status(), 200);
        // Every rating on the server, once: as many as the journals' lines.
        const html = await response.text();
        const ratings = readdirSync(results)
          .filter((name) => name.endsWith(".journal.csv"))
          .reduce((sum, name) => sum + lineCount(readFileSync(join(results, name))), 0);
        assert.match(html, new RegExp(`評定（取り消しを除く）</t[hd]><td[^>]*>${ratings}</td>`));
      });
    } finally {
      await stopServer(server);
    }
  });
});

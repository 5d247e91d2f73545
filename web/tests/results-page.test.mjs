// The researcher's page of mlstim-serve (web/results) as the site holds it,
// against a fake of the server's results API on 127.0.0.1 that answers what
// each test sets, under the server's content security policy: the table
// follows the server's answers without a reload, keeping the keyboard's
// place, and a screen reader hears only sessions that start or finish; the
// downloads point to the server's files and zips; the analysis button shows
// its progress, then the report's link or the error; both languages; and
// axe-core finds nothing serious, with the keyboard alone reaching all.

import assert from "node:assert/strict";
import { existsSync, readFileSync, readdirSync, statSync } from "node:fs";
import { createServer } from "node:http";
import { createRequire } from "node:module";
import { extname, join, resolve, sep } from "node:path";
import { after, before, describe, test } from "node:test";

import { launchBrowser, moduleFolder, removeFolder, temporaryFolder } from "./session-helpers.mjs";

const AxeScript = createRequire(import.meta.url).resolve("axe-core/axe.min.js");
const Token = "0123456789abcdef0123456789abcdef";
const Policy = "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; object-src 'none'; base-uri 'none'; frame-ancestors 'none'";
const Types = { ".html": "text/html; charset=utf-8", ".js": "text/javascript; charset=utf-8", ".css": "text/css; charset=utf-8" };
// The fake stops answering after this many requests, however a test goes.
const MostRequests = 3000;
const EmptyZip = "PK\x05\x06" + "\0".repeat(18);

function session(participant, plan, rated, total, extra = {}) {
  const stem = plan.replace(/\.csv$/, "");
  return {
    participant,
    plan,
    rated,
    total,
    lastActivity: `2026-12-18T09:0${rated % 10}:02+09:00`,
    finished: false,
    active: true,
    files: { table: `${participant}.${stem}.csv`, journal: `${participant}.${stem}.journal.csv`, sidecar: `${participant}.${stem}.json` },
    ...extra,
  };
}

// The results API as the protocol gives it, answering from state, and the
// researcher's page from the built site.
async function fakeServer(site) {
  const state = {
    lang: "ja",
    sessions: [],
    sessionsStatus: 200,
    analyze: { status: 200, answer: { report: "analysis/2026-12-18T090102/report.html" }, delay: 0 },
    requests: [],
    bodies: [],
  };
  const server = createServer(async (request, response) => {
    state.requests.push(`${request.method} ${request.url}`);
    if (state.requests.length > MostRequests) return response.writeHead(503).end();
    const send = (status, type, body, headers = {}) => {
      response.writeHead(status, { "content-type": type, "content-security-policy": Policy, "cache-control": "no-store", ...headers });
      response.end(body);
    };
    const json = (status, value) => send(status, "application/json", JSON.stringify(value));
    const url = new URL(request.url, "http://localhost");
    const prefix = `/r/${Token}/`;
    if (!url.pathname.startsWith(prefix)) return send(404, "text/plain", "");
    const rest = decodeURIComponent(url.pathname.slice(prefix.length));
    if (rest === "api/sessions" && request.method === "GET") {
      if (state.sessionsStatus === "gone") return request.socket.destroy();
      if (state.sessionsStatus !== 200) return json(state.sessionsStatus, { error: "disk on fire" });
      return json(200, { lang: state.lang, sessions: state.sessions });
    }
    if (rest === "api/analyze" && request.method === "POST") {
      let body = "";
      for await (const chunk of request) body += chunk;
      state.bodies.push(body);
      await new Promise((done) => setTimeout(done, state.analyze.delay));
      return json(state.analyze.status, state.analyze.answer);
    }
    if (rest === "api/zip") return send(200, "application/zip", Buffer.from(EmptyZip, "latin1"), { "content-disposition": 'attachment; filename="mlstim-results.zip"' });
    if (rest.startsWith("files/")) return send(200, "text/csv", "a,b\r\n", { "content-disposition": `attachment; filename="${rest.slice(6)}"` });
    if (rest.startsWith("analysis/")) return send(200, Types[".html"], "<!doctype html><title>report</title><h1>report</h1>");
    const file = resolve(site, rest === "" ? "index.html" : rest);
    if (!file.startsWith(site + sep) || !existsSync(file) || !statSync(file).isFile()) return send(404, "text/plain", "");
    send(200, Types[extname(file)] ?? "application/octet-stream", readFileSync(file));
  });
  await new Promise((done) => server.listen(0, "127.0.0.1", done));
  return {
    state,
    url: `http://127.0.0.1:${server.address().port}/r/${Token}/`,
    close: () => {
      server.closeAllConnections();
      return new Promise((done) => server.close(done));
    },
  };
}

let fake;
let browser;
let profile;

before(async () => {
  const site = join(moduleFolder(), "site", "results");
  if (!existsSync(join(site, "results.js"))) throw new Error(`${site} is not built: run scripts/web.sh --build-only first`);
  fake = await fakeServer(site);
  profile = temporaryFolder("results-page");
  browser = await launchBrowser(profile);
});

after(async () => {
  await browser?.close();
  await fake?.close();
  if (profile) removeFolder(profile);
});

// The page, with its script errors and what its content security policy
// refused gathered from the start; downloads go to the folder given.
async function open(query = "", downloads) {
  const page = await browser.newPage();
  page.setDefaultTimeout(30000);
  page.errors = [];
  page.refused = [];
  page.on("pageerror", (error) => page.errors.push(error.message));
  page.on("console", (message) => {
    if (/Content Security Policy|Refused to/i.test(message.text())) page.refused.push(message.text());
  });
  if (downloads) {
    const client = await page.createCDPSession();
    await client.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: downloads });
  }
  await page.goto(fake.url + query);
  return page;
}

async function tableRows(page) {
  return page.$$eval("#sessions tbody tr", (rows) => rows.map((row) => [...row.cells].slice(0, 5).map((cell) => cell.textContent)));
}

async function waitForText(page, selector, text) {
  await page.waitForFunction((s, t) => document.querySelector(s)?.textContent.includes(t), {}, selector, text);
}

// axe-core goes in through the DevTools protocol: the page's policy would
// refuse a script tag of the test's own, and rightly.
async function seriousFindings(page) {
  if (!(await page.evaluate(() => Boolean(window.axe)))) await page.evaluate(readFileSync(AxeScript, "utf8"));
  const results = await page.evaluate(async () => {
    const found = await window.axe.run(document);
    return found.violations.map((v) => ({ id: v.id, impact: v.impact, nodes: v.nodes.map((n) => n.target.join(" ")) }));
  });
  return results.filter((v) => v.impact === "serious" || v.impact === "critical");
}

function checkClean(page) {
  assert.deepEqual(page.errors, []);
  assert.deepEqual(page.refused, []);
}

describe("the researcher's page", { timeout: 300000 }, () => {
  test("the table follows the server without a reload, keeps the focus, and announces only sessions that start or finish", async () => {
    fake.state.lang = "ja";
    fake.state.sessions = [
      session("P10", "fin-angle.csv", 3, 54),
      session("P2", "fin-angle.csv", 54, 54, { finished: true, active: false }),
      session("P2", "brentano.csv", 7, 20, { active: false }),
    ];
    const page = await open();
    await page.waitForSelector("#sessions tbody tr");
    // By participant, P2 before P10, then by plan.
    assert.deepEqual(await tableRows(page), [
      ["P2", "brentano.csv", "7 / 20", "2026-12-18 09:07:02", "中断"],
      ["P2", "fin-angle.csv", "54 / 54", "2026-12-18 09:04:02", "終了"],
      ["P10", "fin-angle.csv", "3 / 54", "2026-12-18 09:03:02", "実施中"],
    ]);
    assert.equal(await page.$eval("#summary", (e) => e.textContent), "セッション 3 件（終了 1 件、実施中 1 件）");
    assert.equal(await page.$eval("#sessions tbody tr th", (e) => e.scope), "row");

    // Every change of the live region from now on, and the focus on a
    // link of the row that is about to change.
    await page.evaluate(() => {
      window.stillTheSamePage = true;
      window.announced = [];
      new MutationObserver(() => window.announced.push(document.getElementById("live").textContent)).observe(document.getElementById("live"), {
        childList: true,
        characterData: true,
        subtree: true,
      });
      document.querySelectorAll("#sessions tbody tr")[2].querySelector("td.files a").focus();
    });
    const focused = await page.evaluate(() => document.activeElement.href);

    // A rating stored: the count and the time change, and nothing is said.
    fake.state.sessions[0] = session("P10", "fin-angle.csv", 4, 54);
    await waitForText(page, "#sessions tbody tr:nth-child(3)", "4 / 54");
    assert.equal((await tableRows(page))[2][3], "2026-12-18 09:04:02");
    await new Promise((done) => setTimeout(done, 2500));
    assert.deepEqual(await page.evaluate(() => window.announced), []);
    assert.equal(await page.evaluate(() => document.activeElement.href), focused);

    // A session finishes and another starts: both are said, once.
    fake.state.sessions[0] = session("P10", "fin-angle.csv", 54, 54, { finished: true, active: false });
    fake.state.sessions.push(session("P3", "fin-angle.csv", 0, 54));
    await waitForText(page, "#summary", "セッション 4 件（終了 2 件、実施中 1 件）");
    assert.deepEqual(await tableRows(page), [
      ["P2", "brentano.csv", "7 / 20", "2026-12-18 09:07:02", "中断"],
      ["P2", "fin-angle.csv", "54 / 54", "2026-12-18 09:04:02", "終了"],
      ["P3", "fin-angle.csv", "0 / 54", "2026-12-18 09:00:02", "実施中"],
      ["P10", "fin-angle.csv", "54 / 54", "2026-12-18 09:04:02", "終了"],
    ]);
    await new Promise((done) => setTimeout(done, 2500));
    assert.deepEqual(await page.evaluate(() => window.announced.filter((text) => text !== "")), [
      "P3 ・ fin-angle.csv が始まりました。 P10 ・ fin-angle.csv が終わりました。",
    ]);
    assert.equal(await page.evaluate(() => document.activeElement.href), focused);
    assert.equal(await page.evaluate(() => window.stillTheSamePage), true);

    // The server failing, or gone, is said on the page until it answers
    // again, and the table stays as it was.
    for (const [status, said] of [
      [500, "disk on fire。2 秒ごとに問い合わせています。"],
      ["gone", "サーバーから応答がありません。2 秒ごとに問い合わせています。"],
    ]) {
      fake.state.sessionsStatus = status;
      await page.waitForSelector("#connection:not([hidden])");
      assert.equal(await page.$eval("#connection", (e) => e.textContent), said);
      assert.equal((await tableRows(page)).length, 4);
      fake.state.sessionsStatus = 200;
      await page.waitForSelector("#connection[hidden]");
    }
    checkClean(page);
    await page.close();
  });

  test("the downloads point to the server's files and zips", async () => {
    fake.state.sessions = [session("P001", "fin-angle.csv", 5, 54), session("参加者", "錯視 a.csv", 1, 9)];
    const downloads = temporaryFolder("results-downloads");
    try {
      const page = await open("", downloads);
      await page.waitForSelector("#sessions tbody tr");
      const links = await page.$$eval("#sessions tbody tr", (rows) => rows.map((row) => [...row.querySelectorAll("td.files a")].map((a) => [a.href, a.getAttribute("download")])));
      assert.deepEqual(links, [
        [
          [`${fake.url}files/P001.fin-angle.csv`, "P001.fin-angle.csv"],
          [`${fake.url}files/P001.fin-angle.journal.csv`, "P001.fin-angle.journal.csv"],
          [`${fake.url}files/P001.fin-angle.json`, "P001.fin-angle.json"],
          [`${fake.url}api/zip?participant=P001&plan=fin-angle.csv`, ""],
        ],
        [
          [`${fake.url}files/${encodeURIComponent("参加者.錯視 a.csv")}`, "参加者.錯視 a.csv"],
          [`${fake.url}files/${encodeURIComponent("参加者.錯視 a.journal.csv")}`, "参加者.錯視 a.journal.csv"],
          [`${fake.url}files/${encodeURIComponent("参加者.錯視 a.json")}`, "参加者.錯視 a.json"],
          [`${fake.url}api/zip?${new URLSearchParams({ participant: "参加者", plan: "錯視 a.csv" })}`, ""],
        ],
      ]);
      assert.equal(await page.$eval("#zip-all", (a) => a.href), `${fake.url}api/zip`);
      // Each link names its session to a screen reader listing links.
      assert.equal(await page.$eval("#sessions td.files a", (a) => a.textContent), "評定表 (P001 ・ fin-angle.csv)");

      // Taken by the keyboard, the link downloads the server's zip.
      await page.focus("#zip-all");
      await page.keyboard.press("Enter");
      const zip = join(downloads, "mlstim-results.zip");
      const deadline = Date.now() + 30000;
      while (!existsSync(zip) || readdirSync(downloads).some((name) => name.endsWith(".crdownload"))) {
        assert.ok(Date.now() < deadline, "the zip did not arrive");
        await new Promise((done) => setTimeout(done, 50));
      }
      assert.equal(readFileSync(zip, "latin1"), EmptyZip);
      assert.ok(fake.state.requests.includes(`GET /r/${Token}/api/zip`));
      checkClean(page);
      await page.close();
    } finally {
      removeFolder(downloads);
    }
  });

  test("the analysis button shows its progress, then the report's link, or the error", async () => {
    fake.state.sessions = [session("P001", "fin-angle.csv", 54, 54, { finished: true, active: false })];
    fake.state.analyze = { status: 200, answer: { report: "analysis/2026-12-18T090102/report.html" }, delay: 1500 };
    const page = await open("?lang=en");
    await page.waitForSelector("#sessions tbody tr");
    await page.focus("#analyze");
    await page.keyboard.press("Enter");
    await waitForText(page, "#analysis", "Analysing…");
    // A second press while it runs starts nothing more.
    await page.keyboard.press("Enter");
    await page.waitForSelector("#report");
    assert.equal(fake.state.bodies.length, 1);
    assert.deepEqual(JSON.parse(fake.state.bodies[0]), { lang: "en" });
    assert.equal(await page.$eval("#analysis", (e) => e.textContent), "The analysis is done: Open the report");
    assert.equal(await page.$eval("#report", (a) => a.href), `${fake.url}analysis/2026-12-18T090102/report.html`);
    assert.equal(await page.$eval("#report", (a) => a.target), "_blank");
    assert.equal(await page.evaluate(() => document.activeElement.id), "report");
    // Enter on the link opens the report in a tab of its own.
    const opened = browser.waitForTarget((target) => target.url() === `${fake.url}analysis/2026-12-18T090102/report.html`, { timeout: 10000 });
    await page.keyboard.press("Enter");
    await (await (await opened).page())?.close();

    fake.state.analyze = { status: 500, answer: { error: "mlstim-analyze: no results file in the folder" }, delay: 0 };
    await page.click("#analyze");
    await page.waitForSelector("#analysis-error:not([hidden])");
    assert.equal(await page.$eval("#analysis-error", (e) => e.textContent), "The analysis failed: mlstim-analyze: no results file in the folder");
    assert.equal(await page.$eval("#analysis-error", (e) => e.getAttribute("role")), "alert");
    assert.equal(await page.$("#report"), null);
    assert.equal(fake.state.bodies.length, 2);
    checkClean(page);
    await page.close();
  });

  test("Japanese by default, English by the server's language or the address, and the switch between them", async () => {
    fake.state.sessions = [session("P001", "fin-angle.csv", 5, 54)];
    const texts = (page) =>
      page.evaluate(() => ({
        lang: document.documentElement.lang,
        title: document.querySelector("h1").textContent,
        headers: [...document.querySelectorAll("thead th")].map((th) => th.textContent),
        state: document.querySelector("#sessions tbody td:nth-child(5)").textContent,
        zip: document.getElementById("zip-all").textContent,
        analyze: document.getElementById("analyze").textContent,
        switch: document.querySelector("#language-link a").href,
      }));
    const Japanese = {
      lang: "ja",
      title: "セッションと結果",
      headers: ["参加者", "計画", "評定済み／全試行", "最後の記録", "状態", "ファイル"],
      state: "実施中",
      zip: "すべてのファイルを zip で保存",
      analyze: "今の結果を分析する",
      switch: `${fake.url}?lang=en`,
    };
    const English = {
      lang: "en",
      title: "Sessions and results",
      headers: ["Participant", "Plan", "Rated of all trials", "Last activity", "State", "Files"],
      state: "In progress",
      zip: "Download every file as one zip",
      analyze: "Analyse the results as they stand",
      switch: `${fake.url}?lang=ja`,
    };
    for (const [serverLanguage, query, expected] of [
      ["ja", "", Japanese],
      ["ja", "?lang=en", English],
      ["en", "", English],
      ["en", "?lang=ja", Japanese],
    ]) {
      fake.state.lang = serverLanguage;
      const page = await open(query);
      await page.waitForFunction((lang) => document.documentElement.lang === lang && document.querySelector("#sessions tbody tr"), {}, expected.lang);
      assert.deepEqual(await texts(page), expected, `server ${serverLanguage}, address ${query}`);
      // The switch link leads to the other language's page.
      if (query === "") {
        await page.click("#language-link a");
        const other = expected === Japanese ? English : Japanese;
        await page.waitForFunction((lang) => document.documentElement.lang === lang && document.querySelector("#sessions tbody tr"), {}, other.lang);
        assert.equal((await texts(page)).title, other.title);
      }
      checkClean(page);
      await page.close();
    }
    fake.state.lang = "ja";
  });

  test("axe-core finds nothing serious, the keyboard alone reaches everything, and a laptop at 150 % holds the table's width", async () => {
    for (const lang of ["ja", "en"]) {
      fake.state.sessions = [];
      const page = await open(`?lang=${lang}`);
      await page.waitForSelector("#no-sessions:not([hidden])");
      const findings = { empty: await seriousFindings(page) };
      fake.state.sessions = [
        session("P001", "fin-angle.csv", 54, 54, { finished: true, active: false }),
        session("P002-a-rather-long-participant-id", "comp-length-with-a-long-name.csv", 12, 120),
        session("P003", "brentano.csv", 0, 20, { active: false }),
      ];
      await page.waitForFunction(() => document.querySelectorAll("#sessions tbody tr").length === 3);
      findings.sessions = await seriousFindings(page);
      fake.state.analyze = { status: 500, answer: { error: "no" }, delay: 0 };
      await page.click("#analyze");
      await page.waitForSelector("#analysis-error:not([hidden])");
      findings.error = await seriousFindings(page);
      fake.state.analyze = { status: 200, answer: { report: "analysis/a/report.html" }, delay: 0 };
      await page.click("#analyze");
      await page.waitForSelector("#report");
      findings.report = await seriousFindings(page);
      for (const [state, found] of Object.entries(findings)) assert.deepEqual(found, [], `${lang} ${state}: ${JSON.stringify(found)}`);
      assert.equal(await page.$$eval("h1", (h) => h.length), 1);
      assert.equal(await page.$$eval("main", (m) => m.length), 1);
      assert.equal(await page.$eval("#live", (e) => e.getAttribute("aria-live")), "polite");

      // Tab from the top of the page goes through every control in order.
      await page.reload();
      await page.waitForFunction(() => document.querySelectorAll("#sessions tbody tr").length === 3);
      const reached = [];
      for (let i = 0; i < 20; ++i) {
        await page.keyboard.press("Tab");
        const at = await page.evaluate(() => {
          const e = document.activeElement;
          if (!e || e === document.body) return null;
          if (e.closest("#language-link")) return "language";
          return e.id || `${e.closest("tr")?.querySelector("th").textContent} ${e.textContent}`;
        });
        if (at === null || reached.includes(at)) break;
        reached.push(at);
      }
      const words = lang === "ja" ? ["評定表", "ジャーナル", "記録ファイル"] : ["Table", "Journal", "Record"];
      const rowLinks = (participant, plan) => [...words, "zip"].map((word) => `${participant} ${word} (${participant}${lang === "ja" ? " ・ " : " with "}${plan})`);
      assert.deepEqual(reached, [
        "zip-all",
        "analyze",
        ...rowLinks("P001", "fin-angle.csv"),
        ...rowLinks("P002-a-rather-long-participant-id", "comp-length-with-a-long-name.csv"),
        ...rowLinks("P003", "brentano.csv"),
        "language",
      ]);

      // 1366 x 768 at 150 %: 911 CSS pixels wide, no sideways scroll.
      await page.setViewport({ width: 911, height: 425, deviceScaleFactor: 1.5 });
      await new Promise((done) => setTimeout(done, 100));
      const widths = await page.evaluate(() => [document.scrollingElement.scrollWidth, window.innerWidth]);
      assert.ok(widths[0] <= widths[1], `the page scrolls sideways: ${widths}`);
      checkClean(page);
      await page.close();
    }
  });
});

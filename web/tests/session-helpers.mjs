// What the session page's browser tests share: the site served on
// 127.0.0.1 from the tree (the plans/ folder from a folder of the test's
// own), Debian's Chromium through puppeteer-core, a driver that types keys
// into the page as an observer would, the downloads, and the desktop
// programs (mlstim-session driven by its key feeder, mlstim-analyze).

import { spawn, spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

import puppeteer from "puppeteer-core";

import { Repository, Web, moduleFolder, serveRoutes } from "./serve.mjs";

export { Repository, moduleFolder };

// The site as scripts/web.sh lays it out, served from the tree: the page,
// the plugin, the module, the npm packages, and plans/ from plansFolder;
// pages maps a path to a page of the test's own; handle takes the requests
// it answers true for (a test's study server beside the site).
export function serveSite(plansFolder, pages = {}, handle = null) {
  return serveRoutes(
    [
      ["/page/", join(Web, "page")],
      ["/designer/", join(Web, "designer")],
      ["/jspsych-plugin-mlstim/", join(Web, "jspsych-plugin-mlstim")],
      ["/module/", moduleFolder()],
      ["/node_modules/", join(Web, "node_modules")],
      ["/plans/", plansFolder],
    ],
    pages,
    handle
  );
}

export function temporaryFolder(name) {
  return mkdtempSync(join(tmpdir(), `mlstim-${name}-`));
}

export function removeFolder(folder) {
  rmSync(folder, { recursive: true, force: true });
}

// Chromium with a profile of its own, kept in userDataDir so that a test
// can kill the browser and start it again on the same storage, at a
// device pixel ratio.
export async function launchBrowser(userDataDir, ratio = 1) {
  return puppeteer.launch({
    executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
    headless: true,
    defaultViewport: null,
    userDataDir,
    args: ["--no-sandbox", "--window-size=1280,1000", `--force-device-scale-factor=${ratio}`],
  });
}

export async function openPage(browser, url, downloads) {
  const page = await browser.newPage();
  page.setDefaultTimeout(30000);
  const errors = [];
  page.on("pageerror", (error) => errors.push(error.message));
  page.errors = errors;
  if (downloads) {
    const client = await page.createCDPSession();
    await client.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: downloads });
  }
  await page.goto(url);
  return page;
}

async function step(page) {
  return page.$eval("#experiment", (e) => Number(e.dataset.step ?? 0)).catch(() => 0);
}

// Waits until the page shows the screen (data-screen), after the step
// given, and answers {screen, trial}.
export async function waitForScreen(page, screen, after = 0) {
  await page.waitForFunction(
    (wanted, before) => {
      const e = document.querySelector("#experiment");
      return e && Number(e.dataset.step ?? 0) > before && (!wanted || e.dataset.screen === wanted);
    },
    {},
    screen,
    after
  );
  return page.$eval("#experiment", (e) => ({ screen: e.dataset.screen, trial: Number(e.dataset.trial) || null }));
}

// Presses each key once the screen it is meant for is up, as the desktop's
// key feeder waits for its window: every key of these scripts brings a new
// screen, which the next key waits for.
// "Shift+ArrowLeft" holds Shift for the arrow.
export async function typeKeys(page, keys) {
  for (const key of keys) {
    const before = await step(page);
    const [held, pressed] = key.startsWith("Shift+") ? ["Shift", key.slice(6)] : [null, key];
    if (held) await page.keyboard.down(held);
    await page.keyboard.press(pressed);
    if (held) await page.keyboard.up(held);
    await waitForScreen(page, null, before);
  }
}

// The desktop key feeder's word for a key of typeKeys.
export function feederWord(key) {
  const words = { " ": "space", Backspace: "backspace", Escape: "escape", Enter: "enter", ArrowLeft: "left", ArrowRight: "right", ArrowUp: "up", ArrowDown: "down" };
  return key.startsWith("Shift+") ? `shift+${words[key.slice(6)]}` : words[key] ?? key.toLowerCase();
}

// Clicks a download link and waits for its file to arrive.
export async function download(page, folder, id) {
  const name = await page.$eval(`#mlstim-download-${id}`, (a) => a.download);
  const path = join(folder, name);
  rmSync(path, { force: true });
  await page.click(`#mlstim-download-${id}`);
  const deadline = Date.now() + 30000;
  while (!existsSync(path) || readdirSync(folder).some((f) => f.endsWith(".crdownload"))) {
    if (Date.now() > deadline) throw new Error(`the download ${name} did not arrive`);
    await new Promise((done) => setTimeout(done, 50));
  }
  return readFileSync(path);
}

// The desktop's programs, from the build folder of the tree.
export function desktopProgram(name) {
  const folders = [process.env.MLSTIM_BUILD_DIR, join(Repository, "build-asan"), join(Repository, "build")].filter(Boolean);
  for (const folder of folders) {
    for (const sub of ["session", "tools", "serve"]) {
      const path = join(folder, sub, name);
      if (existsSync(path)) return path;
    }
  }
  return null;
}

function desktopEnvironment(keys) {
  const environment = { ...process.env, QT_QPA_PLATFORM: "offscreen", LSAN_OPTIONS: `suppressions=${join(Repository, "tests", "lsan.supp")}` };
  if (keys !== undefined) environment.MLSTIM_SESSION_KEYS = keys;
  else delete environment.MLSTIM_SESSION_KEYS;
  return environment;
}

// Runs mlstim-session with the key feeder's script; answers its status and
// standard error.
export function runDesktopSession(args, keys, cwd) {
  return new Promise((done, fail) => {
    const child = spawn(desktopProgram("mlstim-session"), args, { cwd, env: desktopEnvironment(keys), stdio: ["ignore", "pipe", "pipe"] });
    let errors = "";
    child.stderr.on("data", (chunk) => (errors += chunk));
    child.stdout.on("data", () => {});
    const timer = setTimeout(() => child.kill("SIGKILL"), 120000);
    child.on("error", fail);
    child.on("close", (status) => {
      clearTimeout(timer);
      done({ status, errors });
    });
  });
}

export function runAnalyze(args, cwd) {
  return spawnSync(desktopProgram("mlstim-analyze"), args, { cwd, env: desktopEnvironment(), encoding: "utf8", timeout: 120000 });
}

// A results CSV's rows as objects by column name (the results files quote
// no cell that these plans produce).
export function csvRows(bytes) {
  const text = Buffer.from(bytes).toString("utf8").replace(/^\uFEFF/, "");
  const [header, ...lines] = text.split("\r\n").filter((l) => l !== "");
  const names = header.split(",");
  return lines.map((line) => Object.fromEntries(line.split(",").map((cell, i) => [names[i], cell])));
}

// The rows without the cells that differ from run to run.
export function withoutTimes(rows) {
  return rows.map(({ time, "rt-ms": rt, ...rest }) => rest);
}

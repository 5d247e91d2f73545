// Takes the README's picture of the browser edition: the first trial of
// plans/comp-length.csv as the session page shows it in headless Chromium,
// at one device pixel per CSS pixel. Run by scripts/web-screenshot.sh:
//
//   node web/tests/session-screenshot.mjs docs/web.png

import { join, resolve } from "node:path";

import { Repository, launchBrowser, openPage, removeFolder, serveSite, temporaryFolder, typeKeys, waitForScreen } from "./session-helpers.mjs";

const output = resolve(process.argv[2] ?? join(Repository, "docs", "web.png"));
const site = await serveSite(join(Repository, "plans"));
const profile = temporaryFolder("screenshot");
const browser = await launchBrowser(profile);
try {
  const query = new URLSearchParams({ plan: "comp-length.csv", participant: "demo", seed: "1", iti: "0", "pixel-pitch": "0.25", "viewing-distance": "57" });
  const page = await openPage(browser, `${site.url}page/index.html?${query}`);
  await waitForScreen(page, "instruction");
  await typeKeys(page, [" "]);
  // The canvases are painted by the frame that started the response time;
  // one more frame and the picture is what the participant saw.
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
  await page.screenshot({ path: output });
  console.log(output);
} finally {
  await browser.close();
  await site.close();
  removeFolder(profile);
}

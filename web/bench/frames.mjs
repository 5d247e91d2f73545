// The session page's answer to a key, measured in Debian's headless
// Chromium at ratio 1 with the module as the page loads it (run by hand,
// not in CI): from the key's event to the frame that shows its result,
//   - a rating key to the next trial painted (40 trials, no interval);
//   - an adjustment key to the comparison repainted (40 keys);
// against one frame of a 60 Hz screen (16.7 ms): the median, the 95th
// percentile and how many of the 40 make the frame.
//
//   node web/bench/frames.mjs      (after scripts/web.sh --build-only)

import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";

import { launchBrowser, removeFolder, serveSite, temporaryFolder, waitForScreen } from "../tests/session-helpers.mjs";

const Frame = 1000 / 60;
const Plans = {
  rating: "label,kind,main-length,comp-length,repeats\r\nA,inward,150,130,20\r\nB,outward,150,170,21\r\n",
  adjustment: "method,kind,main-length,start-offset,step,min-length,max-length,repeats\r\nadjustment,outward,150,30,5,75,225,1\r\n",
};

// In the page: each key's event time, and the moment the screen it led to
// was marked shown: in the frame that paints it (the surfaces' pixels are
// put in the layout callback before that frame's paint).
function instrument() {
  window.frameLatencies = [];
  let pressed = null;
  document.addEventListener("keydown", (event) => (pressed = event.timeStamp), { capture: true });
  new MutationObserver(() => {
    if (pressed === null) return;
    const at = pressed;
    pressed = null;
    window.frameLatencies.push(performance.now() - at);
  }).observe(document.getElementById("experiment"), { attributes: true, attributeFilter: ["data-step"] });
}

function summary(name, latencies) {
  const sorted = [...latencies].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  const made = latencies.filter((l) => l <= Frame).length;
  return `${name} (${latencies.length}, ms): median ${at(0.5).toFixed(1)}, 95th percentile ${at(0.95).toFixed(1)}, within one frame ${made} of ${latencies.length}`;
}

const folder = temporaryFolder("frames");
const plans = join(folder, "plans");
mkdirSync(plans);
for (const [name, text] of Object.entries(Plans)) writeFileSync(join(plans, `${name}.csv`), text);
const site = await serveSite(plans);
const browser = await launchBrowser(join(folder, "profile"));
try {
  for (const [plan, keys] of [
    ["rating", Array.from({ length: 40 }, (_, i) => String((i % 7) + 1))],
    ["adjustment", Array.from({ length: 40 }, (_, i) => (i % 2 ? "ArrowLeft" : "ArrowRight"))],
  ]) {
    const page = await browser.newPage();
    const query = new URLSearchParams({ plan: `${plan}.csv`, participant: `B-${plan}`, iti: "0", "pixel-pitch": "0.25", "viewing-distance": "57" });
    await page.goto(`${site.url}page/index.html?${query}`);
    await waitForScreen(page, "instruction");
    await page.keyboard.press(" ");
    await waitForScreen(page, "trial");
    await page.evaluate(instrument);
    for (const [i, key] of keys.entries()) {
      await page.keyboard.press(key);
      await page.waitForFunction((count) => window.frameLatencies.length >= count, {}, i + 1);
    }
    console.log(summary(plan === "rating" ? "rating key to the next trial painted" : "adjustment key to the comparison repainted", await page.evaluate(() => window.frameLatencies)));
    await page.close();
  }
} finally {
  await browser.close();
  await site.close();
  removeFolder(folder);
}

// The browser edition's benchmark, run by hand (not in CI), in Debian's
// headless Chromium at ratio 1:
//   - a key press to the next trial's canvases painted (no interval),
//     against one frame of a 60 Hz screen (16.7 ms);
//   - the trial module's draw of both surfaces (with their copies into
//     RGBA), as the jsPsych plugin draws them, against the native draw of the
//     same parameters, compiled here from the same sources (target: within 3
//     times), and the same with the test stimulus's SHA-256, which a trial
//     asks for after its stimuli are shown;
//   - the size, gzipped, of the trial module that the jsPsych plugin fetches
//     (target: under 40 KB), with the row, full and summary modules'.
//
//   node web/bench/bench.mjs      (after scripts/web.sh --build-only)

import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { gzipSync } from "node:zlib";

import { Repository, launch, moduleFolder, serve } from "../tests/pixels-helpers.mjs";

const Sets = [
  { kind: "inward", texts: {} },
  { kind: "outward", texts: { "main-length": "181", "comp-length": "201", "main-width": "3" } },
  { kind: "stacked", texts: { "fin-thickness": "3", "frame-thickness": "2" } },
  { kind: "brentano", texts: { "fin-angle": "89", "fin-length": "120" } },
];
const Frame = 1000 / 60;

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

// The native draw: the stimulus core compiled with the release flags.
function nativeDrawMicroseconds() {
  const folder = mkdtempSync(join(tmpdir(), "mlstim-bench-"));
  try {
    const sources = readdirSync(join(Repository, "stimulus"))
      .filter((name) => name.endsWith(".cpp"))
      .map((name) => join(Repository, "stimulus", name));
    const program = join(folder, "native_draw");
    const build = spawnSync("g++", ["-std=c++20", "-O2", "-DNDEBUG", `-I${Repository}`, join(Repository, "web/bench/native_draw.cpp"), ...sources, "-o", program], { encoding: "utf8" });
    if (build.status !== 0) throw new Error(build.stderr);
    const input = Sets.map((set) => [set.kind, ...Object.entries(set.texts).map(([name, text]) => `${name}=${text}`)].join(" ")).join("\n") + "\n";
    const run = spawnSync(program, [], { input, encoding: "utf8" });
    return run.stdout.trim().split("\n").map(Number);
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

const site = await serve();
const browser = await launch(1);
try {
  const page = await browser.newPage();
  await page.goto(`${site.url}bench/bench-page.html`);
  await page.waitForFunction("window.benchPageReady === true");

  const native = nativeDrawMicroseconds();
  console.log("draw of both surfaces, the fastest of 20 batches of 50 (µs a draw):");
  for (const [i, set] of Sets.entries()) {
    const wasm = await page.evaluate((parameters) => window.timeDraw(parameters, 1000, false), set);
    const digest = await page.evaluate((parameters) => window.timeDraw(parameters, 50, true), set);
    console.log(
      `  ${set.kind.padEnd(9)} WebAssembly ${wasm.toFixed(0).padStart(6)}  native ${native[i].toFixed(0).padStart(6)}  ` +
        `ratio ${(wasm / native[i]).toFixed(2)}   (with the SHA-256 of the BMP bytes: ${digest.toFixed(0)})`
    );
  }

  await page.evaluate((sets) => window.startTrials(sets), Sets);
  for (let i = 0; i < 40; ++i) {
    await page.keyboard.press("4");
    await page.waitForFunction((count) => window.latencies().length >= count, {}, i + 1);
  }
  const latencies = await page.evaluate(() => window.latencies());
  const sorted = [...latencies].sort((a, b) => a - b);
  console.log(
    `key press to the next trial painted (40 trials, ms): median ${median(latencies).toFixed(1)}, ` +
      `95th percentile ${sorted[Math.floor(sorted.length * 0.95)].toFixed(1)}, ` +
      `against one frame of ${Frame.toFixed(1)}; within a frame: ${latencies.filter((t) => t <= Frame).length} of ${latencies.length}`
  );

  // Everything the browser fetches for each module: its WebAssembly and its
  // JavaScript, into which the SHA-256 it imports is bundled.
  const folder = moduleFolder();
  const Modules = [
    ["mlstim-trial", "trial module (what the plugin fetches before its first trial)", 40],
    ["mlstim-row", "row module (the plugin fetches it once its first stimuli are shown)"],
    ["mlstim", "full module (the page's session; the plugin then draws and makes rows with it)"],
    ["mlstim-summary", "summary module (the analysis; the page fetches it for a finished session's closing figure)"],
  ];
  for (const [module, role, targetKb] of Modules) {
    const sizes = [`${module}.wasm`, `${module}.mjs`].map((name) => {
      const bytes = readFileSync(join(folder, name));
      return { name, bytes: bytes.length, gzipped: gzipSync(bytes, { level: 9 }).length };
    });
    const kb = sizes.reduce((sum, file) => sum + file.gzipped, 0) / 1024;
    const target = targetKb ? ` (target ${targetKb} KB: ${kb < targetKb ? "within" : "over"})` : "";
    console.log(`${role}: ${sizes.map((file) => `${file.name} ${file.bytes} B`).join(" + ")}; gzipped together ${kb.toFixed(1)} KB${target}`);
  }
} finally {
  await browser.close();
  await site.close();
}

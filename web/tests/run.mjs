// Runs every test of the web edition: each web/tests/*.test.mjs file in a
// Node process of its own (node --test), one after another, since most start
// Chromium and the machine's cores are few (surface.test.mjs needs no
// browser). Exits with 1 when any file fails.
//
//   node web/tests/run.mjs                 every file
//   node web/tests/run.mjs pixels          the files whose names hold "pixels"

import { spawnSync } from "node:child_process";
import { readdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const folder = dirname(fileURLToPath(import.meta.url));
const filters = process.argv.slice(2);
const files = readdirSync(folder)
  .filter((name) => name.endsWith(".test.mjs"))
  .filter((name) => filters.length === 0 || filters.some((filter) => name.includes(filter)))
  .sort();

if (files.length === 0) {
  console.error(`run.mjs: no test file in ${folder} matches ${filters.join(" ")}`);
  process.exit(1);
}

const failed = [];
for (const name of files) {
  console.log(`run.mjs: ${name}`);
  const run = spawnSync(process.execPath, ["--test", join(folder, name)], { stdio: "inherit" });
  if (run.status !== 0) failed.push(name);
}
if (failed.length > 0) {
  console.error(`run.mjs: failed: ${failed.join(", ")}`);
  process.exit(1);
}
console.log(`run.mjs: all ${files.length} passed`);

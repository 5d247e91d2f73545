// What the pixel and benchmark tests share: the site served from the tree,
// Chromium at a device pixel ratio, the native renderer, and decoders of
// the two image files compared (the renderer's BMP, Chromium's PNG).

import { spawnSync } from "node:child_process";
import { existsSync, statSync } from "node:fs";
import { join } from "node:path";
import { inflateSync } from "node:zlib";

import puppeteer from "puppeteer-core";

import { Repository, Web, moduleFolder, serveRoutes } from "./serve.mjs";

export { Repository, moduleFolder };

export const Size = 400;

// A native program of the newest build tree that has it.
export function nativeProgram(name) {
  const candidates = ["build-rel", "build-asan", "build"]
    .map((tree) => join(Repository, tree, "tools", name))
    .filter((path) => existsSync(path))
    .sort((a, b) => statSync(b).mtimeMs - statSync(a).mtimeMs);
  if (candidates.length === 0) throw new Error(`no native ${name}: build it in build-asan or build-rel first`);
  return candidates[0];
}

export function serve() {
  return serveRoutes([
    ["/tests/", join(Web, "tests")],
    ["/bench/", join(Web, "bench")],
    ["/jspsych-plugin-mlstim/", join(Web, "jspsych-plugin-mlstim")],
    ["/module/", moduleFolder()],
  ]);
}

// Debian's Chromium, headless, at a device pixel ratio: the window's own
// size (no emulated viewport, which would reset the ratio).
export function launch(ratio) {
  return puppeteer.launch({
    executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
    headless: true,
    defaultViewport: null,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--no-first-run",
      "--window-size=1100,700",
      `--force-device-scale-factor=${ratio}`,
    ],
  });
}

// The page's viewport as Chromium composited it, in device pixels: RGBA.
export async function screenshot(page) {
  const session = await page.createCDPSession();
  const { data } = await session.send("Page.captureScreenshot", { format: "png", fromSurface: true });
  await session.detach();
  return decodePng(Buffer.from(data, "base64"));
}

// A PNG of 8-bit RGB or RGBA, not interlaced, as Chromium writes them.
export function decodePng(bytes) {
  let at = 8;
  let width = 0;
  let height = 0;
  let channels = 0;
  const data = [];
  while (at < bytes.length) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.toString("latin1", at + 4, at + 8);
    const body = bytes.subarray(at + 8, at + 8 + length);
    if (type === "IHDR") {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      const [depth, colour, , , interlace] = body.subarray(8, 13);
      if (depth !== 8 || (colour !== 2 && colour !== 6) || interlace !== 0)
        throw new Error(`PNG of depth ${depth}, colour type ${colour}, interlace ${interlace}: not decoded here`);
      channels = colour === 6 ? 4 : 3;
    } else if (type === "IDAT") {
      data.push(body);
    }
    at += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const out = Buffer.alloc(width * height * 4);
  let previous = Buffer.alloc(stride);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const line = Buffer.from(raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1)));
    for (let i = 0; i < stride; ++i) {
      const a = i >= channels ? line[i - channels] : 0;
      const b = previous[i];
      const c = i >= channels ? previous[i - channels] : 0;
      let add = 0;
      if (filter === 1) add = a;
      else if (filter === 2) add = b;
      else if (filter === 3) add = (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c;
        const pa = Math.abs(p - a);
        const pb = Math.abs(p - b);
        const pc = Math.abs(p - c);
        add = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      line[i] = (line[i] + add) & 255;
    }
    for (let x = 0; x < width; ++x) {
      for (let k = 0; k < 3; ++k) out[(y * width + x) * 4 + k] = line[x * channels + k];
      out[(y * width + x) * 4 + 3] = channels === 4 ? line[x * channels + 3] : 255;
    }
    previous = line;
  }
  return { width, height, pixels: out };
}

// A 400 x 400 24-bit BMP (as mlstim-render writes it) as RGB rows from the top.
export function bmpRgb(bytes) {
  const offset = bytes.readUInt32LE(10);
  const width = bytes.readInt32LE(18);
  const height = bytes.readInt32LE(22);
  if (width !== Size || height !== Size || bytes.readUInt16LE(28) !== 24) throw new Error("not a 400 x 400 24-bit BMP");
  const stride = Math.ceil((width * 3) / 4) * 4;
  const rgb = Buffer.alloc(width * height * 3);
  for (let y = 0; y < height; ++y) {
    const row = offset + (height - 1 - y) * stride;
    for (let x = 0; x < width; ++x) {
      rgb[(y * width + x) * 3] = bytes[row + x * 3 + 2];
      rgb[(y * width + x) * 3 + 1] = bytes[row + x * 3 + 1];
      rgb[(y * width + x) * 3 + 2] = bytes[row + x * 3];
    }
  }
  return rgb;
}

// The RGB of a 400 x 400 square of a screenshot at device pixel (x, y).
export function crop(shot, x, y) {
  const rgb = Buffer.alloc(Size * Size * 3);
  for (let row = 0; row < Size; ++row) {
    for (let column = 0; column < Size; ++column) {
      const from = ((y + row) * shot.width + x + column) * 4;
      const to = (row * Size + column) * 3;
      rgb[to] = shot.pixels[from];
      rgb[to + 1] = shot.pixels[from + 1];
      rgb[to + 2] = shot.pixels[from + 2];
    }
  }
  return rgb;
}

// The count of differing pixels and the first few, for a message.
export function differences(actual, expected) {
  let count = 0;
  const first = [];
  for (let i = 0; i < Size * Size; ++i) {
    const a = actual.subarray(i * 3, i * 3 + 3);
    const e = expected.subarray(i * 3, i * 3 + 3);
    if (a[0] !== e[0] || a[1] !== e[1] || a[2] !== e[2]) {
      if (count < 4) first.push(`(${i % Size}, ${Math.floor(i / Size)}): ${[...a]} instead of ${[...e]}`);
      ++count;
    }
  }
  return { count, first };
}

// Runs the native renderer with the parameter options of a set.
export function renderNative(parameters, testPath, comparisonPath) {
  const args = [];
  for (const [name, text] of Object.entries(parameters.texts ?? {})) args.push(`--${name}=${text}`);
  if (parameters.kind !== undefined) args.push(`--kind=${parameters.kind}`);
  args.push("-o", testPath, "--comparison-output", comparisonPath);
  const run = spawnSync(nativeProgram("mlstim-render"), args, { encoding: "utf8" });
  if (run.status !== 0) throw new Error(`mlstim-render ${args.join(" ")}: ${run.stderr}`);
}

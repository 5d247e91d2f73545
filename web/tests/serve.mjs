// What every browser test and the benchmark serve from: the repository's
// folders, the built module, and a static web server on 127.0.0.1 that maps
// URL prefixes to folders.

import { existsSync, readFileSync, statSync } from "node:fs";
import { createServer } from "node:http";
import { dirname, extname, join, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";

export const Repository = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
export const Web = join(Repository, "web");

const Types = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".mjs": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".wasm": "application/wasm",
  ".csv": "text/csv; charset=utf-8",
  ".json": "application/json",
  ".svg": "image/svg+xml",
};

// The folder that holds the built module (mlstim.mjs and mlstim.wasm).
export function moduleFolder() {
  const candidates = [process.env.MLSTIM_WEB_BUILD, join(Repository, "build-web")].filter(Boolean);
  for (const folder of candidates) if (existsSync(join(folder, "mlstim.mjs"))) return folder;
  throw new Error(`mlstim.mjs is not built (looked in ${candidates.join(", ")}): run scripts/web.sh --build-only first`);
}

// Serves each [prefix, folder] of routes, never a file outside its folder,
// and pages, a map from a path to an HTML text of the test's own; handle,
// when given, is asked first and answers true for a request it took (a
// test's study server).
export async function serveRoutes(routes, pages = {}, handle = null) {
  const server = createServer((request, response) => {
    if (handle?.(request, response)) return;
    const path = decodeURIComponent(new URL(request.url, "http://localhost").pathname);
    if (Object.hasOwn(pages, path)) {
      response.writeHead(200, { "content-type": Types[".html"], "cache-control": "no-store" });
      response.end(pages[path]);
      return;
    }
    const route = routes.find(([prefix]) => path.startsWith(prefix));
    const file = route && resolve(route[1], path.slice(route[0].length));
    if (!route || !file.startsWith(route[1] + sep) || !existsSync(file) || !statSync(file).isFile()) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { "content-type": Types[extname(file)] ?? "application/octet-stream", "cache-control": "no-store" });
    response.end(readFileSync(file));
  });
  await new Promise((done) => server.listen(0, "127.0.0.1", done));
  return { url: `http://127.0.0.1:${server.address().port}/`, close: () => new Promise((done) => server.close(done)) };
}

// A small receiver of the study server's protocol for the outbox's tests,
// in Node on 127.0.0.1: sessions, journal lines by their place, finish and
// release, as mlstim-serve answers them (a line stored once, a gap or a
// second browser refused with 409), plus GET api/study, api/session and
// POST api/participant when it stands in for mlstim-serve beside the site.
// A test can take it down (every connection dropped, as a network that is
// gone) and bring it back; it answers at most Limit requests, so a page
// that loops cannot hold a test forever.

import { spawn } from "node:child_process";
import { createServer } from "node:http";

const Limit = 5000;
const HoldMs = 30000;
const BodyLimit = 64 * 1024;

export class Receiver {
  // prefix: the path under which the protocol's names are (e.g. "/api/");
  // serve: answer as mlstim-serve (study, session record, participant).
  constructor(prefix, { serve = false, plans = [], assignIds = false } = {}) {
    this.prefix = prefix;
    this.serve = serve;
    this.plans = plans;
    this.assignIds = assignIds;
    this.sessions = new Map();
    // Every request taken: {kind, participant, plan, place, status}.
    this.log = [];
    this.down = false;
    this.nextId = 1;
    // refused(place): a line the test has the receiver refuse with 422, as
    // the session's checks refuse a bad line.
    this.refused = () => false;
    // The journal's header, for the session record GET api/session answers
    // (the page sends only lines; mlstim-serve writes the header itself).
    this.header = "";
  }

  key(body) {
    return `${body.participant}\u0000${body.plan}`;
  }

  // The journal of a session as the server's file would hold it.
  journal(participant, plan) {
    const session = this.sessions.get(this.key({ participant, plan }));
    return session ? this.header + session.lines.join("") : null;
  }

  // Node's request handler: answers true for a request it took.
  handle(request, response) {
    const url = new URL(request.url, "http://localhost");
    if (!url.pathname.startsWith(this.prefix)) return false;
    if (this.down || this.log.length >= Limit) {
      request.socket.destroy();
      return true;
    }
    const kind = url.pathname.slice(this.prefix.length);
    const chunks = [];
    let size = 0;
    request.on("data", (chunk) => {
      size += chunk.length;
      if (size <= BodyLimit) chunks.push(chunk);
    });
    request.on("end", () => {
      let status;
      let answer;
      if (size > BodyLimit) [status, answer] = [413, { error: "too large" }];
      else {
        let body = {};
        try {
          body = request.method === "POST" ? JSON.parse(Buffer.concat(chunks).toString("utf8")) : Object.fromEntries(url.searchParams);
          [status, answer] = this.answer(request.method, kind, body);
        } catch (error) {
          [status, answer] = [400, { error: `malformed: ${error.message}` }];
        }
        this.log.push({ kind: `${request.method} ${kind}`, participant: body.participant, plan: body.plan, place: body.place, status });
      }
      const headers = { "access-control-allow-origin": "*", "cache-control": "no-store" };
      if (status === 204) response.writeHead(204, headers).end();
      else response.writeHead(status, { ...headers, "content-type": "application/json" }).end(JSON.stringify(answer));
    });
    return true;
  }

  answer(method, kind, body) {
    if (method === "GET" && kind === "study" && this.serve)
      return [200, { server: "mlstim-serve", version: "1.0", plans: this.plans, assignIds: this.assignIds }];
    if (method === "POST" && kind === "participant" && this.serve && this.assignIds)
      return [200, { participant: `P${String(this.nextId++).padStart(3, "0")}` }];
    if (method === "GET" && kind.startsWith("session") && this.serve) {
      const session = this.sessions.get(this.key(body));
      if (!session) return [200, { sidecar: null, journal: null, finished: false, stored: 0 }];
      return [200, { sidecar: session.sidecar, journal: this.journal(body.participant, body.plan), finished: session.finished, stored: session.lines.length }];
    }
    if (method !== "POST") return [404, { error: "unknown" }];
    const session = this.sessions.get(this.key(body));
    const held = () => session.holder && session.holder !== body.client && Date.now() - session.seen < HoldMs;
    switch (kind) {
      case "session":
        if (!session) {
          this.sessions.set(this.key(body), { sidecar: body.sidecar, lines: [], finished: false, holder: body.client, seen: Date.now() });
          return [200, { stored: 0 }];
        }
        if (session.sidecar !== body.sidecar) return [409, { error: "another session of this participant and plan is on the server" }];
        if (session.finished) return [409, { error: "the session is finished" }];
        if (held()) return [409, { error: "the session is in use in another browser" }];
        session.holder = body.client;
        session.seen = Date.now();
        return [200, { stored: session.lines.length }];
      case "line": {
        if (!session || held()) return [409, { error: "no session of this page is open" }];
        if (session.holder !== body.client) return [409, { error: "no session of this page is open" }];
        session.seen = Date.now();
        const stored = session.lines.length;
        if (!Number.isInteger(body.place) || body.place < 1 || typeof body.line !== "string" || !body.line.endsWith("\n"))
          return [422, { error: "malformed line" }];
        if (body.place > stored + 1) return [409, { error: "send the earlier lines first", stored }];
        if (this.refused(body.place)) return [422, { error: "a trial rated twice" }];
        if (body.place <= stored) {
          if (session.lines[body.place - 1] === body.line) return [200, { stored }];
          return [409, { error: "a different line is at that place", stored }];
        }
        session.lines.push(body.line);
        return [200, { stored: stored + 1 }];
      }
      case "finish":
        if (!session || session.holder !== body.client) return [409, { error: "no session of this page is open" }];
        session.sidecar = body.sidecar;
        session.finished = true;
        return [200, { finished: true }];
      case "release":
        if (session && session.holder === body.client) session.holder = null;
        return [204, null];
      default:
        return [404, { error: "unknown" }];
    }
  }

  // The requests of a kind ("POST line") for a participant.
  requests(kind, participant) {
    return this.log.filter((entry) => entry.kind === kind && entry.participant === participant);
  }
}

// A receiver on a port of its own (a save-url address): answers under
// /save/, with the CORS header the page's simple requests need.
export async function standaloneReceiver() {
  const receiver = new Receiver("/save/");
  const server = createServer((request, response) => {
    if (!receiver.handle(request, response)) response.writeHead(404).end();
  });
  await new Promise((done) => server.listen(0, "127.0.0.1", done));
  receiver.url = `http://127.0.0.1:${server.address().port}/save`;
  receiver.close = () => {
    server.closeAllConnections();
    return new Promise((done) => server.close(done));
  };
  return receiver;
}

// PHP's own web server (Debian's php-cli) on a free port of 127.0.0.1,
// serving the folder: a plain PHP host for web/receiver/save.php.
export async function phpServer(folder) {
  const port = await new Promise((found) => {
    const probe = createServer();
    probe.listen(0, "127.0.0.1", () => {
      const { port } = probe.address();
      probe.close(() => found(port));
    });
  });
  const child = spawn("php", ["-S", `127.0.0.1:${port}`, "-t", folder], { stdio: ["ignore", "ignore", "pipe"] });
  const deadline = Date.now() + 20000;
  for (;;) {
    try {
      await fetch(`http://127.0.0.1:${port}/`);
      break;
    } catch {
      if (Date.now() > deadline) throw new Error("php -S did not start");
      await new Promise((done) => setTimeout(done, 100));
    }
  }
  return {
    url: `http://127.0.0.1:${port}/`,
    close: () => new Promise((done) => (child.exitCode !== null ? done() : (child.once("exit", done), child.kill()))),
  };
}

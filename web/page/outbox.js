// The page's outbox: every journal line stored in IndexedDB goes on to the
// receivers that keep the study's results (mlstim-serve, a save-url
// address, JATOS), in order, one request at a time, after its IndexedDB
// transaction. A request that fails is tried again with a growing pause
// (0.5 s doubling to 30 s, and at once when the browser comes online); each
// line carries its place in the journal, so a line sent twice is stored
// once. How many lines each receiver acknowledged is kept in the session's
// IndexedDB record, so a reload goes on where the outbox was. The session
// never waits for any of this.

const FirstDelay = 500;
const LongestDelay = 30000;
// mlstim-serve lets a page's hold on its session lapse 30 s after its last
// request; a page on a long instruction or pause screen renews it sooner.
const HoldRenewMs = 15000;

// A receiver's answer that no retry changes: a 4xx other than a conflict.
export class Refused extends Error {
  constructor(message, status, body = {}) {
    super(message);
    this.status = status;
    this.body = body;
  }
}

// The journal text as its header and its lines, each with its "\n".
export function journalLines(journal) {
  const lines = journal.match(/[^\n]*\n|[^\n]+$/g) ?? [];
  return { header: lines[0] ?? "", lines: lines.slice(1) };
}

// A random ID of this tab, for the server to tell two browsers apart. It is
// kept in the tab's sessionStorage, so that a reload is the same client and
// is not refused while the server still holds the session for the page
// before it. (crypto.randomUUID needs a secure context; a class's server on
// the lab network may serve plain http.)
export function clientId() {
  const Name = "mlstim-client";
  let id = null;
  try {
    id = sessionStorage.getItem(Name);
  } catch {
    id = null;
  }
  if (!id) {
    id = Array.from(crypto.getRandomValues(new Uint8Array(16)), (b) => b.toString(16).padStart(2, "0")).join("");
    try {
      sessionStorage.setItem(Name, id);
    } catch {
      // Without storage, every page load is a client of its own.
    }
  }
  return id;
}

// The study server's protocol over HTTP: mlstim-serve's api/ folder, or a
// save-url address (URL/session, URL/line, ...). The bodies go as
// text/plain, a request that needs no CORS preflight.
export class HttpReceiver {
  // holdsRecord: the receiver's files are the session's record, and its
  // refusal at the start is the session's (mlstim-serve).
  constructor(name, address, holdsRecord = false) {
    this.name = name;
    this.address = address.endsWith("/") ? address : `${address}/`;
    this.holdsRecord = holdsRecord;
    // A line sent again is stored once (it carries its place).
    this.storesOnce = true;
  }

  url(kind) {
    return new URL(kind, this.address).href;
  }

  async post(kind, body) {
    let response;
    const text = JSON.stringify(body);
    try {
      response = await fetch(this.url(kind), {
        method: "POST",
        headers: { "content-type": "text/plain;charset=UTF-8" },
        body: text,
        cache: "no-store",
        // A line sent as the tab closes still goes out; the browser allows
        // such requests only up to 64 KB in all, which a line is far below.
        keepalive: text.length < 16384,
      });
    } catch (error) {
      throw new Error(error?.message ?? String(error));
    }
    let answer = {};
    try {
      answer = await response.json();
    } catch {
      answer = {};
    }
    if (response.ok) return answer ?? {};
    const message = typeof answer?.error === "string" ? answer.error : `HTTP ${response.status}`;
    // Busy or down (5xx, 408, 429): tried again later.
    if (response.status >= 500 || response.status === 408 || response.status === 429) throw new Error(message);
    throw new Refused(message, response.status, answer ?? {});
  }

  async open(base, sidecar) {
    return (await this.post("session", { ...base, sidecar })).stored;
  }

  // A 409 with the count the server holds: the outbox goes back to the
  // first line it lacks (or opens the session again, when it has none).
  async send(base, place, line) {
    return (await this.post("line", { ...base, place, line })).stored ?? place;
  }

  async finish(base, closing) {
    if (closing.finished !== null) await this.post("finish", { ...base, sidecar: closing.finished });
  }

  // The lines not yet acknowledged go with it, in order from their place,
  // so that a tab closed right after a rating leaves it on the receiver.
  release(base, place, lines) {
    try {
      // A browser takes only so much as the page goes (64 KB): without the
      // lines, the hold is let go at least.
      if (lines.length === 0 || !navigator.sendBeacon(this.url("release"), JSON.stringify({ ...base, place, lines })))
        navigator.sendBeacon(this.url("release"), JSON.stringify(base));
    } catch {
      // A page going away cannot say anything more.
    }
  }
}

// JATOS: the journal, header first, appended to the result data as it is
// stored, and the three files uploaded as the session closes.
export class JatosReceiver {
  constructor(jatos) {
    this.jatos = jatos;
    this.name = "jatos";
    this.withHeader = true;
    // appendResultData has no place: a line sent again is appended again.
    this.storesOnce = false;
  }

  async open() {
    return undefined;
  }

  async send(base, place, line) {
    await this.jatos.appendResultData(line);
    return place;
  }

  async finish(base, closing) {
    for (const which of ["table", "journal", "sidecar"]) await this.jatos.uploadResultFile(closing.texts[which], closing.files[which]);
  }

  release() {}
}

export class Outbox {
  // session: {participant, plan, lang}; journal and sidecar: the texts as
  // the session opened; acknowledged: {receiver name: count} as stored;
  // save(name, count, strict) stores a count (strict: on the disk before it
  // resolves, for a receiver that would store a line sent again twice);
  // onChange() is told of every change.
  constructor({ receivers, session, journal, sidecar, acknowledged = {}, save = async () => {}, onChange = () => {} }) {
    const { header, lines } = journalLines(journal);
    this.header = header;
    this.lines = lines;
    this.sidecar = sidecar;
    this.base = { ...session, client: clientId() };
    this.save = save;
    this.onChange = onChange;
    this.closing = null;
    this.channels = receivers.map((receiver) => ({
      receiver,
      acknowledged: Math.min(acknowledged[receiver.name] ?? 0, this.entries(receiver).length),
      opened: false,
      closed: false,
      refused: null,
      delay: FirstDelay,
      timer: null,
      running: false,
    }));
    this.online = () => this.channels.forEach((channel) => this.retryNow(channel));
    window.addEventListener("online", this.online);
    this.renewal = setInterval(() => this.renewHolds(), HoldRenewMs);
  }

  entries(receiver) {
    return receiver.withHeader ? [this.header, ...this.lines] : this.lines;
  }

  // Opens the session on every receiver; answers the refusal of the
  // receiver that holds the record (mlstim-serve), or null. Another
  // receiver that refuses is left out; one out of reach is tried again
  // later: the session goes on.
  async start() {
    const opening = this.channels.map(async (channel) => {
      try {
        await this.open(channel);
      } catch (error) {
        if (error instanceof Refused && channel.receiver.holdsRecord) return error;
        if (error instanceof Refused && error.status !== 409) channel.refused = error.message;
        else this.later(channel);
        this.onChange();
        return null;
      }
      this.pump(channel);
      return null;
    });
    // Only the record's keeper is waited for; the others open on their own.
    const refusals = await Promise.all(opening.filter((_, i) => this.channels[i].receiver.holdsRecord));
    return refusals.find((refusal) => refusal !== null) ?? null;
  }

  // A receiver holding fewer lines than acknowledged here (it lost some)
  // is sent them again; one holding more is not taken at its word: each
  // line is sent, and the receiver acknowledges those it has, by their text.
  async open(channel) {
    const stored = await channel.receiver.open(this.base, this.sidecar);
    channel.opened = true;
    if (Number.isInteger(stored) && stored < channel.acknowledged) await this.acknowledge(channel, stored);
  }

  // A journal line, once its IndexedDB transaction is done.
  added(line) {
    this.lines.push(line);
    this.kick();
  }

  // The session closed: the files as they are, and the finished sidecar
  // (null when the session was ended before its last trial).
  close(files, texts, finished) {
    this.closing = { files, texts, finished };
    this.kick();
  }

  kick() {
    this.onChange();
    for (const channel of this.channels) if (!channel.timer) this.pump(channel);
  }

  retryNow(channel) {
    if (!channel.timer) return;
    clearTimeout(channel.timer);
    channel.timer = null;
    this.pump(channel);
  }

  // Lines stored here that a receiver has not acknowledged (the largest
  // count over the receivers), and whether one refused for good.
  waiting() {
    let count = 0;
    for (const channel of this.channels) count = Math.max(count, this.entries(channel.receiver).length - channel.acknowledged);
    return count;
  }

  // A send failed and waits for its retry, or a receiver refused.
  troubled() {
    return this.channels.some((channel) => channel.timer !== null || channel.refused !== null);
  }

  refused() {
    return this.channels.find((channel) => channel.refused)?.refused ?? null;
  }

  // Everything sent, the closing files and finish included.
  delivered() {
    return this.channels.every((channel) => channel.closed && channel.acknowledged === this.entries(channel.receiver).length);
  }

  // Settles once everything is delivered, or after timeoutMs.
  settled(timeoutMs) {
    return new Promise((done) => {
      const deadline = Date.now() + timeoutMs;
      const check = () => {
        if (this.delivered() || this.refused() || Date.now() >= deadline) done(this.delivered());
        else setTimeout(check, 50);
      };
      check();
    });
  }

  async acknowledge(channel, count) {
    if (count === channel.acknowledged) return;
    channel.acknowledged = count;
    channel.delay = FirstDelay;
    this.onChange();
    try {
      await this.save(channel.receiver.name, count, !channel.receiver.storesOnce);
    } catch {
      // A count not kept means lines sent again, which most receivers store
      // once.
    }
  }

  async pump(channel) {
    if (channel.running || channel.refused) return;
    channel.running = true;
    try {
      for (;;) {
        if (!channel.opened) await this.open(channel);
        const entries = this.entries(channel.receiver);
        if (channel.acknowledged < entries.length) {
          const place = channel.acknowledged + 1;
          try {
            // The line at its place, and no more: the receiver checks each
            // line's text, so none is taken as stored unseen.
            await channel.receiver.send(this.base, place, entries[place - 1]);
            await this.acknowledge(channel, place);
          } catch (error) {
            if (!(error instanceof Refused) || error.status !== 409) throw error;
            // A conflict: the receiver holds fewer lines than this one's
            // place (it goes back to the first it lacks), a different line
            // at this place (refused for good), or no session of this page
            // (it lost the hold, or was restarted without it): the session
            // is opened again, after a pause.
            channel.opened = false;
            const held = error.body.stored;
            if (Number.isInteger(held) && held < channel.acknowledged) await this.acknowledge(channel, held);
            else if (Number.isInteger(held) && held >= place) throw new Refused(error.message, 422);
            else throw error;
          }
        } else if (this.closing && !channel.closed) {
          await channel.receiver.finish(this.base, this.closing);
          channel.closed = true;
          this.onChange();
        } else {
          break;
        }
      }
    } catch (error) {
      if (error instanceof Refused && error.status !== 409) {
        channel.refused = error.message;
        this.onChange();
      } else {
        this.later(channel);
      }
    } finally {
      channel.running = false;
    }
  }

  later(channel) {
    clearTimeout(channel.timer);
    channel.timer = setTimeout(() => {
      channel.timer = null;
      this.pump(channel);
    }, channel.delay);
    channel.delay = Math.min(channel.delay * 2, LongestDelay);
    this.onChange();
  }

  // A session that still runs opens again on the receiver that holds its
  // record, when nothing else is under way: the same sidecar, so the
  // receiver only renews the page's hold.
  renewHolds() {
    for (const channel of this.channels) {
      if (!channel.receiver.holdsRecord || !channel.opened || channel.closed || channel.running || channel.timer || channel.refused) continue;
      channel.opened = false;
      this.pump(channel);
    }
  }

  // The session did not start (the study server refused it): nothing more
  // is sent.
  stop() {
    window.removeEventListener("online", this.online);
    clearInterval(this.renewal);
    for (const channel of this.channels) {
      clearTimeout(channel.timer);
      channel.timer = null;
      channel.refused ??= "stopped";
    }
  }

  // The page goes: each receiver is told, so that another browser may
  // take the session at once. Lines the page made but has not stored yet
  // (pending) go after those stored here.
  release(pending = []) {
    for (const channel of this.channels) {
      const entries = [...this.entries(channel.receiver), ...pending];
      channel.receiver.release(this.base, channel.acknowledged + 1, entries.slice(channel.acknowledged));
    }
  }
}

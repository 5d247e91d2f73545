// The page's durable storage: IndexedDB in the browser's profile. A session
// is kept as the desktop keeps its three files: the sidecar and the ratings
// table (rewritten whole), and the journal, a line appended per event and
// never changed. Every write is one transaction with strict durability,
// finished on the disk before its promise resolves, and the page waits for
// it before the next trial appears.

const DatabaseName = "mlstim";
const Sessions = "sessions"; // {key, participant, planName, planText, sidecar, table, files, finished, acknowledged}
const Journal = "journal"; // {session, seq, text}: the header at seq 0, then one line per event

function request(r) {
  return new Promise((resolve, reject) => {
    r.onsuccess = () => resolve(r.result);
    r.onerror = () => reject(r.error);
  });
}

function done(transaction) {
  return new Promise((resolve, reject) => {
    transaction.oncomplete = () => resolve();
    transaction.onerror = () => reject(transaction.error);
    transaction.onabort = () => reject(transaction.error ?? new Error("IndexedDB transaction aborted"));
  });
}

export function sessionKey(participant, planName) {
  return `${participant}\u0000${planName}`;
}

export class SessionStore {
  static async open() {
    const opening = indexedDB.open(DatabaseName, 1);
    opening.onupgradeneeded = () => {
      const db = opening.result;
      db.createObjectStore(Sessions, { keyPath: "key" });
      db.createObjectStore(Journal, { keyPath: ["session", "seq"] });
    };
    return new SessionStore(await request(opening));
  }

  // Asks the browser to keep the data under storage pressure; the answer
  // (true when granted) is only reported.
  static async askPersistence() {
    try {
      return navigator.storage?.persist ? await navigator.storage.persist() : false;
    } catch {
      return false;
    }
  }

  constructor(db) {
    this.db = db;
  }

  write(stores, body, durability = "strict") {
    const transaction = this.db.transaction(stores, "readwrite", { durability });
    body(transaction);
    return done(transaction);
  }

  // The stored session, with its journal as one text, or null.
  async load(key) {
    const transaction = this.db.transaction([Sessions, Journal], "readonly");
    const session = await request(transaction.objectStore(Sessions).get(key));
    if (!session) return null;
    const range = IDBKeyRange.bound([key, 0], [key, Number.MAX_SAFE_INTEGER]);
    const lines = await request(transaction.objectStore(Journal).getAll(range));
    return { ...session, journal: lines.map((l) => l.text).join(""), lineCount: lines.length };
  }

  // Every stored session that is not finished, for the setup screen to
  // offer resuming.
  async unfinished() {
    const all = await request(this.db.transaction(Sessions, "readonly").objectStore(Sessions).getAll());
    return all.filter((s) => !s.finished);
  }

  // A session as it opened: its record and its journal as the module gave
  // them. A new session's journal is its header; a resumed one's journal
  // is replaced only when the module cut something off it.
  async saveOpened(record, journal, storedJournal) {
    await this.write([Sessions, Journal], (t) => {
      t.objectStore(Sessions).put(record);
      if (journal !== storedJournal) {
        const range = IDBKeyRange.bound([record.key, 0], [record.key, Number.MAX_SAFE_INTEGER]);
        t.objectStore(Journal).delete(range);
        t.objectStore(Journal).put({ session: record.key, seq: 0, text: journal });
      }
    });
  }

  // One event: the journal line and the table it leaves, together. A line
  // is only ever added: one already at that place fails the write.
  async append(key, seq, line, table) {
    await this.write([Sessions, Journal], (t) => {
      t.objectStore(Journal).add({ session: key, seq, text: line });
      const sessions = t.objectStore(Sessions);
      const getting = sessions.get(key);
      getting.onsuccess = () => sessions.put({ ...getting.result, table });
    });
  }

  async finish(key, sidecar) {
    await this.write([Sessions], (t) => {
      const sessions = t.objectStore(Sessions);
      const getting = sessions.get(key);
      getting.onsuccess = () => sessions.put({ ...getting.result, sidecar, finished: true });
    });
  }

  // How many journal lines a receiver acknowledged ({name: count} in the
  // record). Strict only when asked: a count lost in a crash sends lines
  // again, which most receivers store once.
  async acknowledge(key, name, count, strict = false) {
    await this.write(
      [Sessions],
      (t) => {
        const sessions = t.objectStore(Sessions);
        const getting = sessions.get(key);
        getting.onsuccess = () => {
          if (getting.result) sessions.put({ ...getting.result, acknowledged: { ...getting.result.acknowledged, [name]: count } });
        };
      },
      strict ? "strict" : "relaxed"
    );
  }
}

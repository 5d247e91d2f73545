// The researcher's page of mlstim-serve: every session of the study as the
// server holds it (participant, plan, ratings stored of the total, last
// activity, finished, open in a browser now), polled every 2 s and updated
// in place; each session's files and a zip of all; and the analysis of the
// results folder as it stands, whose report opens from a link. The server
// decides everything shown here; this page lays it out. Japanese unless the
// server runs in English or the address asks (?lang=en, ?lang=ja).

const PollInterval = 2000;

const query = new URLSearchParams(location.search);
const asked = ["ja", "en"].includes(query.get("lang")) ? query.get("lang") : null;
let language = asked ?? "ja";
const say = (ja, en) => (language === "en" ? en : ja);

// The API lies beside this script, whatever address the page was opened by.
const api = (path) => new URL(path, import.meta.url);
const $ = (id) => document.getElementById(id);

// Sessions in a fixed order, by participant (P2 before P10), then plan: a
// row never moves while it is watched, so the keyboard's focus and a screen
// reader's place stay on it while its cells change.
const collator = new Intl.Collator("en", { numeric: true });
const order = (a, b) => collator.compare(a.participant, b.participant) || collator.compare(a.plan, b.plan);
const keyOf = (session) => `${session.participant}\n${session.plan}`;
const named = (session) => say(`${session.participant} ・ ${session.plan}`, `${session.participant} with ${session.plan}`);

const rows = new Map();
let shown = null;
let reachable = true;

function fillTexts() {
  document.documentElement.lang = language;
  document.title = say("mlstim ・ 結果", "mlstim: results");
  $("title").textContent = say("セッションと結果", "Sessions and results");
  $("sessions-caption").textContent = say("セッション（参加者順、2 秒ごとに更新）", "Sessions (by participant, updated every 2 seconds)");
  const headers = {
    participant: say("参加者", "Participant"),
    plan: say("計画", "Plan"),
    rated: say("評定済み／全試行", "Rated of all trials"),
    lastActivity: say("最後の記録", "Last activity"),
    state: say("状態", "State"),
    files: say("ファイル", "Files"),
  };
  for (const cell of document.querySelectorAll("[data-say]")) cell.textContent = headers[cell.dataset.say];
  $("zip-all").textContent = say("すべてのファイルを zip で保存", "Download every file as one zip");
  $("analyze").textContent = say("今の結果を分析する", "Analyse the results as they stand");
  $("no-sessions").textContent = say("まだセッションはありません。", "No session yet.");
  const other = new URL(location.href);
  other.searchParams.set("lang", say("en", "ja"));
  const link = Object.assign(document.createElement("a"), { href: other.href, textContent: say("English", "日本語") });
  link.lang = say("en", "ja");
  $("language-link").replaceChildren(link);
}

// "2026-12-18T09:01:02+09:00" as "2026-12-18 09:01:02": the server's local
// time, as the results files write it.
function timeCell(iso) {
  if (!iso) return document.createTextNode("—");
  const time = document.createElement("time");
  time.dateTime = iso;
  time.textContent = /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d/.test(iso) ? iso.slice(0, 19).replace("T", " ") : iso;
  return time;
}

function stateText(session) {
  if (session.finished) return say("終了", "Finished");
  return session.active ? say("実施中", "In progress") : say("中断", "Interrupted");
}

// A link whose visible word is said again, for a screen reader listing the
// page's links, with the session it belongs to.
function fileLink(word, session, href, download) {
  const link = document.createElement("a");
  link.href = href;
  link.download = download;
  const context = document.createElement("span");
  context.className = "hidden";
  context.textContent = ` (${named(session)})`;
  link.append(word, context);
  return link;
}

function filesCell(session) {
  const cell = document.createElement("td");
  cell.className = "files";
  const files = session.files ?? {};
  const words = { table: say("評定表", "Table"), journal: say("ジャーナル", "Journal"), sidecar: say("記録ファイル", "Record") };
  for (const which of ["table", "journal", "sidecar"]) {
    if (!files[which]) continue;
    cell.append(fileLink(words[which], session, api(`files/${encodeURIComponent(files[which])}`).href, files[which]), " ");
  }
  const zip = api("api/zip");
  zip.search = new URLSearchParams({ participant: session.participant, plan: session.plan }).toString();
  cell.append(fileLink("zip", session, zip.href, ""));
  return cell;
}

// The cells that change as a session goes on, each written only when its
// text does, so that nothing is redrawn under the reader for nothing.
function updateRow(entry, session) {
  const texts = {
    rated: `${session.rated} / ${session.total}`,
    state: stateText(session),
  };
  for (const [name, text] of Object.entries(texts)) if (entry.cells[name].textContent !== text) entry.cells[name].textContent = text;
  entry.row.classList.toggle("finished", Boolean(session.finished));
  entry.row.classList.toggle("active", Boolean(session.active) && !session.finished);
  if (entry.session?.lastActivity !== session.lastActivity) entry.cells.lastActivity.replaceChildren(timeCell(session.lastActivity));
  if (JSON.stringify(entry.session?.files) !== JSON.stringify(session.files)) entry.cells.files.replaceWith((entry.cells.files = filesCell(session)));
  entry.session = session;
}

function newRow(session) {
  const row = document.createElement("tr");
  const participant = Object.assign(document.createElement("th"), { scope: "row", textContent: session.participant });
  const plan = Object.assign(document.createElement("td"), { textContent: session.plan });
  const cells = {
    rated: Object.assign(document.createElement("td"), { className: "number" }),
    lastActivity: document.createElement("td"),
    state: document.createElement("td"),
    files: document.createElement("td"),
  };
  row.append(participant, plan, cells.rated, cells.lastActivity, cells.state, cells.files);
  return { row, cells, session: null };
}

// The table brought up to the server's answer: rows of sessions that are
// new are put in their place, rows of sessions gone are taken out, and the
// rest are only updated.
function showSessions(sessions) {
  const body = $("sessions").tBodies[0];
  const sorted = [...sessions].sort(order);
  const keys = new Set(sorted.map(keyOf));
  for (const [key, entry] of rows)
    if (!keys.has(key)) {
      entry.row.remove();
      rows.delete(key);
    }
  let next = null;
  for (const session of sorted.reverse()) {
    const key = keyOf(session);
    let entry = rows.get(key);
    if (!entry) {
      entry = newRow(session);
      rows.set(key, entry);
      body.insertBefore(entry.row, next);
    }
    updateRow(entry, session);
    next = entry.row;
  }
  $("no-sessions").hidden = sessions.length > 0;
  $("sessions").hidden = sessions.length === 0;
  const finished = sessions.filter((s) => s.finished).length;
  const active = sessions.filter((s) => s.active && !s.finished).length;
  $("summary").textContent = say(
    `セッション ${sessions.length} 件（終了 ${finished} 件、実施中 ${active} 件）`,
    `${sessions.length} ${sessions.length === 1 ? "session" : "sessions"}: ${finished} finished, ${active} in progress`
  );
}

// What a screen reader hears: a session that starts or finishes, never the
// counts and times that change at every poll.
function announce(sessions) {
  const now = new Map(sessions.map((s) => [keyOf(s), s]));
  if (shown) {
    const news = [];
    for (const session of [...sessions].sort(order)) {
      const before = shown.get(keyOf(session));
      if (!before) news.push(say(`${named(session)} が始まりました。`, `${named(session)} has started.`));
      if (session.finished && !before?.finished) news.push(say(`${named(session)} が終わりました。`, `${named(session)} has finished.`));
    }
    if (news.length > 0) $("live").textContent = news.join(" ");
  }
  shown = now;
}

function showReachable(ok, message = "") {
  $("connection").hidden = ok;
  $("connection").textContent = message;
  if (ok !== reachable) $("live").textContent = ok ? say("サーバーとの接続が戻りました。", "The server answers again.") : message;
  reachable = ok;
}

// The server's own message of a refusal or a failure.
async function serverError(response) {
  const answer = await response.json().catch(() => ({}));
  const error = new Error(answer.error ?? say(`サーバーのエラーです（HTTP ${response.status}）`, `the server failed (HTTP ${response.status})`));
  error.fromServer = true;
  return error;
}

async function poll() {
  try {
    // A server that stops answering part-way must not stop the polling.
    const response = await fetch(api("api/sessions"), { cache: "no-store", signal: AbortSignal.timeout(10000) });
    if (!response.ok) throw await serverError(response);
    const answer = await response.json();
    if (!asked && answer.lang && answer.lang !== language && ["ja", "en"].includes(answer.lang)) {
      // The server's language, learnt from its first answer: the page is
      // made again in it, without announcing its sessions as new.
      language = answer.lang;
      fillTexts();
      rows.clear();
      $("sessions").tBodies[0].replaceChildren();
    }
    showSessions(answer.sessions ?? []);
    announce(answer.sessions ?? []);
    showReachable(true);
  } catch (error) {
    const message = error.fromServer ? error.message : say("サーバーから応答がありません", "the server does not answer");
    showReachable(false, say(`${message}。2 秒ごとに問い合わせています。`, `${message}; asking again every 2 seconds.`));
  }
  setTimeout(poll, PollInterval);
}

// The analysis of the results folder as it stands: a fresh folder each
// time, whose report opens from the link shown (a tab opened by the page
// itself after the wait would be a pop-up the browser blocks).
let analysing = false;
async function analyse() {
  if (analysing) return;
  analysing = true;
  const button = $("analyze");
  button.setAttribute("aria-disabled", "true");
  $("analysis-error").hidden = true;
  const progress = Object.assign(document.createElement("progress"), { className: "working" });
  progress.setAttribute("aria-hidden", "true");
  $("analysis").replaceChildren(progress, say("分析しています…", "Analysing…"));
  try {
    let response;
    try {
      response = await fetch(api("api/analyze"), {
        method: "POST",
        headers: { "content-type": "application/json" },
        body: JSON.stringify({ lang: language }),
      });
    } catch {
      throw new Error(say("サーバーから応答がありません", "the server does not answer"));
    }
    if (!response.ok) throw await serverError(response);
    const answer = await response.json();
    const link = Object.assign(document.createElement("a"), {
      id: "report",
      href: api(answer.report).href,
      target: "_blank",
      rel: "noopener",
      textContent: say("報告を開く", "Open the report"),
    });
    $("analysis").replaceChildren(say("分析が終わりました：", "The analysis is done: "), link);
    link.focus();
  } catch (error) {
    $("analysis").replaceChildren();
    $("analysis-error").textContent = say(`分析できませんでした：${error.message}`, `The analysis failed: ${error.message}`);
    $("analysis-error").hidden = false;
  } finally {
    analysing = false;
    button.removeAttribute("aria-disabled");
  }
}

fillTexts();
$("analyze").addEventListener("click", analyse);
poll();

// The browser edition of mlstim-session: one participant's rating session of
// one plan, with the desktop's screens, keys and files. The C++ module
// decides everything (the plan, the participant ID, the trial sequence, the
// journal, table and sidecar texts, resuming); this page shows the screens,
// times the answers, keeps the module's texts in IndexedDB and offers them
// as downloads.

import { initJsPsych } from "jspsych";

import MlstimPlugin, { loadMlstimModule, ratingInstruction } from "../jspsych-plugin-mlstim/src/index.js";
import { escapeHtml, localIsoTime } from "../jspsych-plugin-mlstim/src/shared.js";
import ScreenPlugin from "./screen.js";
import { SessionStore, sessionKey } from "./store.js";
import { plotSvg, pseLinesHtml } from "./plot.js";
import { calibrationTrial } from "./calibration.js";

const ModuleUrl = new URL("../module/mlstim.mjs", import.meta.url).href;
const PlansFolder = new URL("../plans/", import.meta.url);

const query = new URLSearchParams(location.search);

// On JATOS (its jatos.js loaded before this page), the study link's query
// carries the options, and JATOS's worker ID is the participant unless the
// query names one.
if (window.jatos) {
  await new Promise((loaded) => window.jatos.onLoad(loaded));
  for (const [name, value] of Object.entries(window.jatos.urlQueryParameters ?? {}))
    if (!query.has(name)) query.set(name, String(value));
  if (!query.has("participant") && window.jatos.workerId !== undefined) query.set("participant", String(window.jatos.workerId));
}
const language = query.get("lang") === "en" ? "en" : "ja";
const say = (ja, en) => (language === "en" ? en : ja);

const ParameterKeys = {
  "main-length": "main_length",
  "main-width": "main_width",
  "frame-gray": "frame_gray",
  "fill-gray": "fill_gray",
  "fin-gray": "fin_gray",
  "frame-thickness": "frame_thickness",
  "fin-thickness": "fin_thickness",
  "fin-length": "fin_length",
  "fin-angle": "fin_angle",
  "pair-gap": "pair_gap",
  "comp-length": "comp_length",
  "comp-width": "comp_width",
};

// A module answer: JSON, or {"error": message} raised as an Error whose
// message is the module's.
function answer(text) {
  const parsed = JSON.parse(text);
  if (parsed && typeof parsed.error === "string") throw new Error(parsed.error);
  return parsed;
}

// The page's calls of the module (web/module/mlstim_web.h).
async function loadModule() {
  const loaded = await loadMlstimModule(ModuleUrl);
  const M = loaded.M;
  const wrap = (name, args) => M.cwrap(name, "string", args);
  const planRead = wrap("mlstim_plan_read", ["array", "number", "string"]);
  return {
    setLanguage: loaded.setLanguage,
    // The visual angle of a length in pixels, as the results rows compute it.
    visualAngle: M.cwrap("mlstim_visual_angle", "number", ["number", "number", "number"]),
    planRead: (bytes, name) => planRead(bytes, bytes.length, name),
    participantProblem: wrap("mlstim_participant_problem", ["string"]),
    settings: wrap("mlstim_session_settings", ["string"]),
    open: wrap("mlstim_session_open", ["string"]),
    rate: wrap("mlstim_session_rate", ["number", "number", "number", "string"]),
    withdraw: wrap("mlstim_session_withdraw", ["string"]),
    finish: wrap("mlstim_session_finish", []),
  };
}

// The summary module (mlstim-summary.mjs), which holds the analysis: loaded
// only when a finished session's closing screen shows its figure.
const SummaryModuleUrl = new URL("../module/mlstim-summary.mjs", import.meta.url).href;
let summaryModule = null;

async function closingSummary(session) {
  summaryModule ??= import(SummaryModuleUrl).then(async (loaded) => {
    const M = await loaded.default();
    M.cwrap("mlstim_set_language", null, ["number"])(language === "en" ? 1 : 0);
    return M.cwrap("mlstim_closing_summary", "string", ["string", "string"]);
  });
  const summary = await summaryModule;
  return answer(summary(session.journal, session.sidecar));
}

class OptionError extends Error {}

function quoted(text) {
  return `'${text}'`;
}

// The session's options from the URL or the setup form, checked by the
// module as mlstim-session checks its command line; absent ones stay
// undefined (iti: 500 ms).
function checkOptions(module, given) {
  const settings = JSON.parse(module.settings(JSON.stringify(given)));
  if (typeof settings.error === "string") throw new OptionError(settings.error);
  return settings;
}

// A plan named in the URL is a file of the site's plans/ folder.
async function fetchPlan(name) {
  if (!/^[^/\\]+$/.test(name) || name === "." || name === "..")
    throw new OptionError(say(`計画は plans/ フォルダーのファイル名で指定してください (${quoted(name)} ではなく)`, `plan takes the name of a file in the plans/ folder, not ${quoted(name)}`));
  let response;
  try {
    response = await fetch(new URL(encodeURIComponent(name), PlansFolder), { cache: "no-store" });
  } catch {
    response = null;
  }
  if (!response || !response.ok)
    throw new OptionError(say(`計画ファイル ${name} を読めません`, `cannot read the plan file ${name}`));
  return new Uint8Array(await response.arrayBuffer());
}

function fileLinks(files, texts) {
  const links = [
    ["table", say("評定表", "Ratings table")],
    ["journal", say("ジャーナル（すべての評定と取り消し）", "Journal (every rating and withdrawal)")],
    ["sidecar", say("記録ファイル", "Session record")],
  ];
  const list = document.createElement("ul");
  list.className = "mlstim-downloads";
  for (const [which, title] of links) {
    const item = document.createElement("li");
    const link = document.createElement("a");
    link.id = `mlstim-download-${which}`;
    link.download = files[which];
    link.href = URL.createObjectURL(new Blob([texts[which]], { type: which === "sidecar" ? "application/json" : "text/csv" }));
    link.textContent = files[which];
    item.append(`${title}${say("：", ": ")}`, link);
    list.append(item);
  }
  return list;
}

// One session as it runs: the module's answers and where the screens stand.
class Session {
  constructor(module, store, request) {
    this.module = module;
    this.store = store;
    this.request = request;
    this.key = sessionKey(request.participant, request.planName);
    this.stage = "instruction"; // instruction, trial, paused, closed
    this.ending = null; // finished, ended
    this.shownAgain = null;
    this.writeFailure = null;
    this.pending = null;
    this.refused = null;
  }

  // Starts or resumes the session in the module from what is stored; the
  // texts the module answers are stored before the first trial appears.
  async open(stored, calibration) {
    const r = this.request;
    const dpr = window.devicePixelRatio;
    const open = {
      plan: { bytes: r.planText, name: r.planName },
      participant: r.participant,
      seed: "SEED",
      order: r.order,
      comparisonSide: r["comparison-side"],
      pixelPitch: r.pixelPitch ?? calibration?.pixelPitch,
      viewingDistance: r.viewingDistance ?? calibration?.viewingDistance,
      screen: { width: Math.round(screen.width * dpr), height: Math.round(screen.height * dpr), scale: dpr },
      surfaceGap: MlstimPlugin.surfaceGapPx(dpr),
      startTime: localIsoTime(),
      sidecar: stored?.sidecar ?? "",
      journal: stored?.journal ?? "",
      language,
    };
    // The seed goes as its digits: a JavaScript number holds only 53 bits.
    const json = JSON.stringify(open).replace('"seed":"SEED"', `"seed":${r.seed ?? "null"}`);
    const opened = answer(this.module.open(json));
    this.trials = opened.trials;
    this.next = opened.next;
    this.files = opened.files;
    this.resumed = opened.resumed;
    this.ignored = opened.ignored ?? [];
    this.sidecar = opened.sidecar;
    this.journal = opened.journal;
    this.table = opened.table;
    this.tornTail = stored !== null && opened.journal !== stored.journal;
    const record = JSON.parse(opened.sidecar);
    this.pixelPitch = record["pixel-pitch-mm"];
    this.viewingDistance = record["viewing-distance-cm"];
    this.seed = /"seed"\s*:\s*([0-9]+)/.exec(opened.sidecar)?.[1] ?? "0";
    await this.store.saveOpened(
      {
        key: this.key,
        participant: r.participant,
        planName: r.planName,
        planText: r.planText,
        iti: r.iti,
        sidecar: opened.sidecar,
        table: opened.table,
        files: opened.files,
        finished: false,
      },
      opened.journal,
      stored?.journal ?? null
    );
    this.seq = stored && !this.tornTail ? stored.lineCount : 1;
  }

  current() {
    return this.trials[this.next];
  }

  texts() {
    return { table: this.table, journal: this.journal, sidecar: this.sidecar };
  }

  // An event the module recorded, stored durably before the session goes
  // on; a failed write pauses the session with the message, and Continue
  // writes it again.
  async commit(recorded) {
    this.journal += recorded.line;
    this.table = recorded.table;
    this.pending = recorded;
    await this.writePending();
  }

  async writePending() {
    if (!this.pending) return true;
    try {
      await this.store.append(this.key, this.seq, this.pending.line, this.pending.table);
    } catch (error) {
      this.writeFailure = error?.message ?? String(error);
      this.stage = "paused";
      return false;
    }
    this.seq += 1;
    this.pending = null;
    this.writeFailure = null;
    return true;
  }

  async rate(rating, rt, time) {
    // Whole milliseconds elapsed, as mlstim-session's clock counts them.
    const recorded = answer(this.module.rate(this.next, rating, Math.floor(rt), time));
    this.next = recorded.next;
    this.shownAgain = null;
    await this.commit(recorded);
    if (this.stage === "trial" && this.next >= this.trials.length) await this.finish();
    return recorded.line;
  }

  async withdraw() {
    let recorded;
    try {
      recorded = answer(this.module.withdraw(localIsoTime()));
    } catch {
      return; // nothing to withdraw: the key means nothing now
    }
    this.next = recorded.next;
    this.shownAgain = this.trials[recorded.next].number;
    await this.commit(recorded);
  }

  async finish() {
    const finished = answer(this.module.finish());
    this.sidecar = finished.sidecar;
    await this.store.finish(this.key, finished.sidecar);
    this.stage = "closed";
    this.ending = "finished";
  }
}

function mainLineText(session, plan) {
  const lengths = plan.rows.map((row) => Number(row.texts["main-length"]));
  const shortest = Math.min(...lengths);
  const longest = Math.max(...lengths);
  const describe = (pixels) => {
    const mm = (pixels * session.pixelPitch).toFixed(1);
    const degrees = `${session.module.visualAngle(pixels, session.pixelPitch, session.viewingDistance).toFixed(2)}°`;
    return say(`${pixels} px（${mm} mm、視角 ${degrees}）`, `${pixels} px (${mm} mm, ${degrees} of visual angle)`);
  };
  return shortest === longest ? describe(shortest) : describe(shortest) + say(" ～ ", " to ") + describe(longest);
}

function instructionHtml(session, plan) {
  const count = session.trials.length;
  let html = `<p class="mlstim-title">${say("ミュラー・リヤー錯視の測定", "Measuring the Müller-Lyer illusion")}</p>`;
  if (session.resumed) {
    html +=
      session.next < count
        ? say(`<p>前回の続きから再開します：全 ${count} 試行のうち ${session.next + 1} 試行目から。</p>`, `<p>Resuming where the session stopped: at trial ${session.next + 1} of ${count}.</p>`)
        : say(`<p>全 ${count} 試行の評定が済んでいます。スペースキーで終了の記録をします。</p>`, `<p>All ${count} trials are rated. Space records the session as finished.</p>`);
    if (session.tornTail)
      html += say(
        "<p>前回の中断で書きかけだった最後の行は記録に数えず、取り除きました。</p>",
        "<p>The last line, cut short when the session was interrupted, was not counted and has been set aside.</p>"
      );
    for (const message of session.ignored) html += `<p>${escapeHtml(message)}</p>`;
  }
  html += say("<p>画面に図形が2つ並びます。", "<p>Two figures appear side by side. ") + ratingInstruction(language).replaceAll("<br>", "") + "</p>";
  html += say(
    "<p>キー 1～7 かボタンで答えてください。Backspace：直前の評定を取り消す　Esc：一時休止</p>",
    "<p>Answer with the keys 1 to 7 or the buttons. Backspace: withdraw the last rating &nbsp; Esc: pause</p>"
  );
  html += say(`<p>主線の長さ：${escapeHtml(mainLineText(session, plan))}</p>`, `<p>Length of the main line: ${escapeHtml(mainLineText(session, plan))}</p>`);
  html += say(`<p>全 ${count} 試行</p>`, `<p>${count} trials</p>`);
  html += `<p class="mlstim-start">${say("スペースキーで始めます", "Press Space to start")}</p>`;
  return html;
}

function pauseHtml(session) {
  if (session.writeFailure)
    return say(
      `<p class="mlstim-error">評定を記録できませんでした。</p><p>${escapeHtml(session.writeFailure)}</p>` +
        "<p>それまでの評定はすべて保存されています。ブラウザーの保存領域の空きを確かめてから「続ける」で記録し直すか、「終了する」で中断してください（後で再開できます）。</p>",
      `<p class="mlstim-error">The rating could not be written.</p><p>${escapeHtml(session.writeFailure)}</p>` +
        "<p>Every earlier rating is saved. Check the browser's free storage, then press Continue to write it again, or End to stop (the session can be resumed later).</p>"
    ) + '<div class="mlstim-files"></div>';
  return (
    say(
      '<p class="mlstim-title">一時休止中</p><p>「続ける」（Esc）で再開します。「終了する」で中断しても、それまでの評定は保存されていて、後で続きから再開できます。</p>',
      '<p class="mlstim-title">Paused</p><p>Continue (Esc) goes on. If you end the session now, every rating so far is saved and the session can be resumed later.</p>'
    ) + '<div class="mlstim-files"></div>'
  );
}

async function closingHtml(session) {
  const count = session.trials.length;
  let html;
  if (session.ending === "finished") {
    html = say('<p class="mlstim-title">終了しました。ありがとうございました。</p>', '<p class="mlstim-title">Finished. Thank you.</p>');
  } else {
    html = say(
      `<p class="mlstim-title">中断しました</p><p>全 ${count} 試行のうち ${session.next} 試行の評定を保存しました。同じ参加者IDと計画で始めると、${session.next + 1} 試行目から再開します。</p>`,
      `<p class="mlstim-title">Ended</p><p>${session.next} of ${count} trials are rated and saved. Started again with the same participant ID and plan, the session resumes at trial ${session.next + 1}.</p>`
    );
  }
  html += '<div class="mlstim-files"></div>';
  if (session.ending === "finished") {
    try {
      const summary = await closingSummary(session);
      html += plotSvg(summary) + pseLinesHtml(summary);
    } catch (error) {
      html += say(`<p>図を作れませんでした：${escapeHtml(error.message)}</p>`, `<p>The plot could not be made: ${escapeHtml(error.message)}</p>`);
    }
  }
  html += `<p class="mlstim-close-keys">${say("Enter、スペース、Esc のどれかのキーでも閉じます。", "Enter, Space or Esc closes the screen as well.")}</p>`;
  return html;
}

function progressHtml(session) {
  const count = session.trials.length;
  const number = session.current().number;
  return `<p class="mlstim-progress-text">${say(`試行 ${number} / ${count}`, `Trial ${number} of ${count}`)}</p><progress max="${count}" value="${session.next}"></progress>`;
}

function noticeHtml(session) {
  const notice = session.shownAgain
    ? say(`試行 ${session.shownAgain} の評定を取り消しました。この試行をもう一度評定してください。`, `The rating of trial ${session.shownAgain} is withdrawn: please rate this trial again.`)
    : "";
  return `<p class="mlstim-notice">${notice || "&nbsp;"}</p>`;
}

const ui = {
  setup: document.getElementById("setup"),
  error: document.getElementById("setup-error"),
  form: document.getElementById("setup-form"),
  experiment: document.getElementById("experiment"),
};

// Which screen is up, on the page's element, for scripts that drive the
// page (the browser tests): data-screen names it and data-step counts the
// screens shown, so a script waits for the next one before its next key.
let shownSteps = 0;
function markShown(screen, trialNumber = null) {
  shownSteps += 1;
  ui.experiment.dataset.screen = screen;
  ui.experiment.dataset.trial = trialNumber ?? "";
  ui.experiment.dataset.step = String(shownSteps);
}

function showSetupError(message) {
  markShown("setup");
  ui.setup.hidden = false;
  ui.experiment.hidden = true;
  ui.error.textContent = message;
  ui.error.hidden = !message;
}

function fillSetupTexts() {
  document.documentElement.lang = language;
  document.title = say("ミュラー・リヤー錯視の測定", "Müller-Lyer illusion measurement");
  document.getElementById("setup-title").textContent = document.title;
  const labels = {
    plan: say("計画ファイル", "Plan file"),
    participant: say("参加者ID", "Participant ID"),
    order: say("試行の順序", "Trial order"),
    seed: say("順序の種（空欄：毎回ちがう値）", "Seed of the order (empty: a random one)"),
    side: say("比較刺激の側", "Side of the comparison"),
    iti: say("試行間の間隔（ミリ秒）", "Interval between trials (ms)"),
    pitch: say("画素ピッチ mm（空欄：カードで測る）", "Pixel pitch, mm (empty: measured with a card)"),
    distance: say("観察距離 cm（空欄：盲点で測る）", "Viewing distance, cm (empty: measured by the blind spot)"),
  };
  for (const span of document.querySelectorAll("[data-say]")) span.textContent = labels[span.dataset.say];
  document.getElementById("setup-start").textContent = say("始める", "Start");
  const other = new URL(location.href);
  if (language === "en") other.searchParams.delete("lang");
  else other.searchParams.set("lang", "en");
  const link = document.createElement("a");
  link.href = other.href;
  link.textContent = language === "en" ? "日本語" : "English";
  document.getElementById("language-link").replaceChildren(link);
}

async function offerResume(module, store, begin) {
  const sessions = await store.unfinished();
  const list = document.getElementById("resume-list");
  list.replaceChildren();
  if (!sessions.length) {
    list.hidden = true;
    return;
  }
  const title = document.createElement("p");
  title.textContent = say("中断したセッション：", "Sessions cut short:");
  list.append(title);
  for (const stored of sessions) {
    const button = document.createElement("button");
    button.type = "button";
    button.className = "mlstim-resume";
    button.textContent = say(`${stored.participant} ・ ${stored.planName} を再開する`, `Resume ${stored.participant} with ${stored.planName}`);
    button.addEventListener("click", () =>
      begin({ participant: stored.participant, planName: stored.planName, planBytes: new TextEncoder().encode(stored.planText), options: checkOptions(module, { iti: String(stored.iti ?? "") }) })
    );
    list.append(button);
  }
  list.hidden = false;
}

async function runSession(module, store, start) {
  // The participant first, as mlstim-session checks its options before it
  // reads the plan.
  const problem = module.participantProblem(start.participant);
  if (problem) throw new OptionError(problem);
  const plan = answer(module.planRead(start.planBytes, start.planName));
  const request = {
    ...start.options,
    participant: start.participant,
    planName: start.planName,
    planText: new TextDecoder().decode(start.planBytes),
  };
  const session = new Session(module, store, request);
  // One session of a participant and plan at a time, as the desktop's
  // journal lock allows: a second tab of this browser is refused, before
  // anything is read or written. The lock is held until the page goes.
  const locked = await new Promise((held) =>
    navigator.locks.request(`mlstim:${session.key}`, { ifAvailable: true }, (lock) => {
      held(lock !== null);
      return lock ? new Promise(() => {}) : undefined;
    })
  );
  if (!locked)
    throw new OptionError(
      say(
        `参加者 ${request.participant} の計画 ${request.planName} のセッションは、このブラウザーの別のタブで実行中です。何も変更していません。そちらを先に閉じてください。`,
        `The session of participant ${request.participant} with the plan ${request.planName} is running in another tab of this browser. Nothing was changed. Close that tab first.`
      )
    );
  const stored = await store.load(session.key);
  const needsCalibration = !stored && (request.pixelPitch === undefined || request.viewingDistance === undefined);

  ui.setup.hidden = true;
  ui.experiment.hidden = false;
  const jsPsych = initJsPsych({ display_element: ui.experiment });
  // jsPsych hears keys on its element, which has the focus when a trial
  // starts. A clicked button that a screen then replaces (the chinrest's)
  // leaves the focus on the body, where no key would be heard: it goes back.
  ui.experiment.addEventListener("focusout", (event) => {
    if (event.relatedTarget) return;
    setTimeout(() => {
      if (document.activeElement === document.body && !ui.experiment.hidden) ui.experiment.focus();
    });
  });
  // For study-server scripts and tests: the running jsPsych and session.
  window.mlstimPage = { jsPsych, session };
  let calibration = null;
  const timeline = [];
  if (needsCalibration)
    timeline.push(
      {
        ...calibrationTrial(language, (measured) => {
          calibration = measured;
        }),
        on_load: () => markShown("calibration"),
      }
    );

  timeline.push({
    type: ScreenPlugin,
    content: async () => {
      try {
        await session.open(stored, calibration);
      } catch (error) {
        session.refused = error.message;
        session.stage = "closed";
        return null;
      }
      return instructionHtml(session, plan);
    },
    keys: [" "],
    data: { mlstim_screen: "instruction" },
    on_load: () => markShown("instruction"),
    on_finish: async () => {
      if (session.refused) return;
      if (session.next >= session.trials.length) await session.finish();
      else session.stage = "trial";
    },
  });

  const parameterValues = {};
  for (const [name, key] of Object.entries(ParameterKeys)) parameterValues[key] = () => session.current().texts[name] ?? null;
  const trial = {
    type: MlstimPlugin,
    ...parameterValues,
    kind: () => session.current().kind,
    comparison_side: () => session.current().side,
    label: () => session.current().label ?? "",
    trial_number: () => session.current().number,
    block: () => session.current().block,
    plan_line: () => session.current().planLine,
    participant: () => request.participant,
    plan: () => request.planName,
    seed: () => session.seed,
    pixel_pitch: () => session.pixelPitch,
    viewing_distance: () => session.viewingDistance,
    language,
    // The page has the full module, which draws and makes rows too.
    module_url: ModuleUrl,
    row_module_url: ModuleUrl,
    prompt: () => `<p class="mlstim-instruction">${ratingInstruction(language)}</p>${noticeHtml(session)}`,
    footer: () => progressHtml(session),
    other_keys: ["Escape", "Backspace"],
    interval_ms: () => request.iti,
    on_load: () => markShown("trial", session.current().number),
    // The rating is stored the moment it is given, while the interval
    // runs; Esc or Backspace in the interval pause or withdraw it, as on the
    // desktop.
    on_rating: async (data) => {
      data.journal_line = await session.rate(data.rating, data.rt, data.time);
    },
    on_finish: async (data) => {
      // The last rating ends the session: no key in its interval undoes that.
      if (session.stage !== "trial") return;
      const key = data.rating === null ? data.key : data.interval_key;
      if (key === "Escape") session.stage = "paused";
      else if (key === "Backspace") await session.withdraw();
    },
  };
  const pause = {
    type: ScreenPlugin,
    content: async () => pauseHtml(session),
    keys: ["Escape"],
    buttons: () => [
      { id: "continue", label: say("続ける（Esc）", "Continue (Esc)") },
      { id: "end", label: say("終了する", "End") },
    ],
    shown: (element) => element.querySelector(".mlstim-files").append(fileLinks(session.files, session.texts())),
    data: { mlstim_screen: "pause" },
    on_load: () => markShown("pause"),
    on_finish: async (data) => {
      if (data.choice === "end") {
        session.stage = "closed";
        session.ending = "ended";
      } else if (await session.writePending()) {
        session.stage = "trial";
        if (session.next >= session.trials.length) await session.finish();
      }
    },
  };
  // jsPsych asks a timeline, not a trial, whether it runs: each screen of
  // the loop is a timeline of its one trial.
  const when = (condition, node) => ({ timeline: [node], conditional_function: condition });
  timeline.push({
    timeline: [when(() => session.stage === "trial", trial), when(() => session.stage === "paused", pause)],
    loop_function: () => session.stage !== "closed",
  });

  // The session's three files, to jsPsych's data as well (for study servers).
  const files = {
    type: ScreenPlugin,
    content: async () => null,
    data: {
      mlstim_screen: "files",
      mlstim_files: () => session.files,
      mlstim_table: () => session.table,
      mlstim_journal: () => session.journal,
      mlstim_sidecar: () => session.sidecar,
    },
  };
  const closing = {
    type: ScreenPlugin,
    content: async () => closingHtml(session),
    keys: ["Enter", " ", "Escape"],
    buttons: () => [{ id: "close", label: say("閉じる", "Close") }],
    shown: (element) => element.querySelector(".mlstim-files").append(fileLinks(session.files, session.texts())),
    data: { mlstim_screen: "closing" },
    on_load: () => markShown("closing"),
  };
  timeline.push(when(() => !session.refused, files), when(() => !session.refused, closing));

  await jsPsych.run(timeline);
  if (session.refused) throw new OptionError(session.refused);
  if (window.jatos) window.jatos.endStudy(jsPsych.data.get().json());
  ui.experiment.innerHTML = `<div class="mlstim-screen">${say("<p>セッションは終わりました。このタブを閉じてかまいません。</p>", "<p>The session is over; you may close this tab.</p>")}<div class="mlstim-files"></div></div>`;
  ui.experiment.querySelector(".mlstim-files").append(fileLinks(session.files, session.texts()));
  markShown("over");
}

async function main() {
  fillSetupTexts();
  let module;
  let store;
  try {
    module = await loadModule();
    module.setLanguage(language === "en" ? 1 : 0);
    store = await SessionStore.open();
  } catch (error) {
    showSetupError(error.message);
    return;
  }
  SessionStore.askPersistence();

  const begin = async (start) => {
    ui.error.hidden = true;
    try {
      await runSession(module, store, start);
    } catch (error) {
      // A refusal, or a fault of the page: said on the setup screen.
      showSetupError(error.message ?? String(error));
      await offerResume(module, store, begin);
    }
  };

  ui.form.addEventListener("submit", async (event) => {
    event.preventDefault();
    const field = (id) => document.getElementById(id).value.trim();
    let start;
    try {
      const file = document.getElementById("plan-file").files[0];
      if (!file) throw new OptionError(say("計画ファイルがありません", "the plan file is missing"));
      const participant = document.getElementById("participant").value;
      const options = checkOptions(module, {
        order: field("order"),
        seed: field("seed"),
        "comparison-side": field("comparison-side"),
        iti: field("iti"),
        "pixel-pitch": field("pixel-pitch"),
        "viewing-distance": field("viewing-distance"),
      });
      start = { participant, planName: file.name, planBytes: new Uint8Array(await file.arrayBuffer()), options };
    } catch (error) {
      showSetupError(error.message);
      return;
    }
    begin(start);
  });

  if (query.has("plan") || query.has("participant")) {
    try {
      if (!query.get("plan")) throw new OptionError(say("計画ファイルがありません", "the plan file is missing"));
      if (!query.has("participant")) throw new OptionError(say("participant がありません", "participant is missing"));
      const given = {};
      for (const name of ["order", "seed", "comparison-side", "iti", "pixel-pitch", "viewing-distance"])
        if (query.has(name)) given[name] = query.get(name);
      const options = checkOptions(module, given);
      const planBytes = await fetchPlan(query.get("plan"));
      await begin({ participant: query.get("participant"), planName: query.get("plan"), planBytes, options });
    } catch (error) {
      showSetupError(error.message);
      await offerResume(module, store, begin);
    }
    return;
  }
  showSetupError("");
  await offerResume(module, store, begin);
}

main();

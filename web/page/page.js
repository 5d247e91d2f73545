// The browser edition of mlstim-session: one participant's session of one
// plan, with the desktop's screens, keys and files. The C++ module decides
// everything (the plan, the participant ID, the trial sequence, every
// method's run, the journal, table and sidecar texts, resuming); this page
// shows the screens, times the answers, keeps the module's texts in
// IndexedDB and offers them as downloads.

// The page's modules import jsPsych's browser build and the plugin's parts
// by their paths, with no import map: an inline script, which mlstim-serve's
// content security policy does not run.
import { initJsPsych } from "./jspsych-module.js";

import { loadMlstimModule } from "../jspsych-plugin-mlstim/src/modules.js";
import { surfaceGapPx } from "../jspsych-plugin-mlstim/src/surface.js";
import { escapeHtml } from "../jspsych-plugin-mlstim/src/shared.js";
import { SessionStore } from "./store.js";
import { Session, answer } from "./session.js";
import { Screens } from "./screens.js";
import { HttpReceiver, JatosReceiver, Outbox } from "./outbox.js";
import { ApiFolder, assignedParticipant, chooseRecord, serverRecord, startedAs, studyServer } from "./study-server.js";
import { plotSvg, pseLinesHtml } from "./plot.js";
import { calibrationTrial } from "./calibration.js";

const ModuleUrl = new URL("../module/mlstim.mjs", import.meta.url).href;
const PlansFolder = new URL("../plans/", import.meta.url);
// How long the closing screen waits for JATOS to take the journal and the
// files before it ends the study.
const JatosWait = 15000;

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

// The page's calls of the module (web/module/mlstim_web.h).
async function loadModule() {
  const loaded = await loadMlstimModule(ModuleUrl);
  const M = loaded.M;
  const wrap = (name, args) => M.cwrap(name, "string", args);
  const planRead = wrap("mlstim_plan_read", ["array", "number", "string"]);
  const Rgba = 400 * 400 * 4;
  const buffers = new Array(4);
  let next = 0;
  return {
    setLanguage: loaded.setLanguage,
    // The visual angle of a length in pixels, as the results rows compute it.
    visualAngle: M.cwrap("mlstim_visual_angle", "number", ["number", "number", "number"]),
    planRead: (bytes, name) => planRead(bytes, bytes.length, name),
    participantProblem: wrap("mlstim_participant_problem", ["string"]),
    settings: wrap("mlstim_session_settings", ["string"]),
    open: wrap("mlstim_session_open", ["string"]),
    runKey: wrap("mlstim_run_key", ["string", "number", "number", "number", "string"]),
    runEvent: wrap("mlstim_run_event", ["string", "number", "number", "string"]),
    runDraw: wrap("mlstim_run_draw", []),
    // The last drawing's surfaces, copied out of the module's memory into
    // the next of a few buffers kept for it (a new buffer or a typed
    // array's slice costs milliseconds a drawing); a state's pixels are
    // shown long before the buffers come round to them again.
    pixels: () => {
      const buffer = (buffers[next] ??= { test: new Uint8ClampedArray(Rgba), comparison: new Uint8ClampedArray(Rgba) });
      next = (next + 1) % buffers.length;
      const copy = (pointer, into) => {
        into.set(M.HEAPU8.subarray(pointer, pointer + Rgba));
        return into;
      };
      return { test: copy(M._mlstim_test_pixels(), buffer.test), comparison: copy(M._mlstim_comparison_pixels(), buffer.comparison) };
    },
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

// save-url in the query: the address every journal line is posted to.
function saveUrl() {
  const given = query.get("save-url");
  if (given === null) return null;
  let url = null;
  try {
    url = new URL(given);
  } catch {
    url = null;
  }
  if (!url || (url.protocol !== "https:" && url.protocol !== "http:"))
    throw new OptionError(say(`save-url には http(s) の完全な URL を指定してください (${quoted(given)} ではなく)`, `save-url takes a complete http(s) URL, not ${quoted(given)}`));
  return url.href;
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

// The files are named for what the plan's trials give, as on the desktop:
// ratings only, or the classic methods' answers (with any ratings among
// them).
function fileLinks(files, texts, ratingsOnly = true) {
  const links = [
    ["table", ratingsOnly ? say("評定表", "Ratings table") : say("回答表", "Answers table")],
    [
      "journal",
      ratingsOnly
        ? say("ジャーナル（すべての評定と取り消し）", "Journal (every rating and withdrawal)")
        : say("ジャーナル（すべての回答を順に）", "Journal (every answer, in order)"),
    ],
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

const ui = {
  setup: document.getElementById("setup"),
  error: document.getElementById("setup-error"),
  form: document.getElementById("setup-form"),
  experiment: document.getElementById("experiment"),
};

const screens = new Screens(ui.experiment, document.getElementById("mlstim-live"), language);

function markShown(screen) {
  screens.mark(screen);
}

// The setup screen with a message; with a finished session's stored files,
// their downloads under it.
function showSetupError(message, stored = null) {
  ui.setup.hidden = false;
  ui.experiment.hidden = true;
  ui.error.textContent = message;
  ui.error.hidden = !message;
  const files = document.getElementById("setup-files");
  files.replaceChildren();
  if (stored) files.append(fileLinks(stored.files, { table: stored.table, journal: stored.journal, sidecar: stored.sidecar }));
  files.hidden = !stored;
  markShown("setup");
}

// Served by mlstim-serve: the study's plans to choose from, instead of a
// file of this computer.
function offerPlans(plans) {
  const select = document.getElementById("plan-choice");
  select.replaceChildren(...plans.map((name) => new Option(name, name)));
  document.getElementById("plan-file-label").hidden = true;
  document.getElementById("plan-choice-label").hidden = false;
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

// On a shared computer, only the session of the participant ID typed is
// offered for resuming, never a list of everyone's.
async function offerResume(module, store, begin, participant) {
  const list = document.getElementById("resume-list");
  list.replaceChildren();
  const sessions = participant ? (await store.unfinished()).filter((stored) => stored.participant === participant) : [];
  list.hidden = sessions.length === 0;
  for (const stored of sessions) {
    const button = document.createElement("button");
    button.type = "button";
    button.className = "mlstim-resume";
    button.textContent = say(`${stored.participant} ・ ${stored.planName} の中断したセッションを再開する`, `Resume the session of ${stored.participant} with ${stored.planName}, cut short`);
    button.addEventListener("click", () =>
      begin({ participant: stored.participant, planName: stored.planName, planBytes: new TextEncoder().encode(stored.planText), options: checkOptions(module, { iti: String(stored.iti ?? "") }) })
    );
    list.append(button);
  }
}

// The chinrest's measurement of the pixel pitch and the viewing distance,
// when the options do not give them: a jsPsych timeline of its own.
async function calibrate() {
  let calibration = null;
  const jsPsych = initJsPsych({ display_element: ui.experiment });
  // jsPsych hears keys on its element, which has the focus when a trial
  // starts. A clicked button that a screen then replaces (the chinrest's)
  // leaves the focus on the body, where no key would be heard: it goes back.
  const refocus = (event) => {
    if (event.relatedTarget) return;
    setTimeout(() => {
      if (document.activeElement === document.body && !ui.experiment.hidden) ui.experiment.focus();
    });
  };
  ui.experiment.addEventListener("focusout", refocus);
  // For tests: the chinrest's own data.
  window.mlstimPage.calibration = jsPsych;
  await jsPsych.run([
    {
      ...calibrationTrial(language, (measured) => {
        calibration = measured;
      }),
      on_load: () => markShown("calibration"),
    },
  ]);
  ui.experiment.removeEventListener("focusout", refocus);
  ui.experiment.replaceChildren();
  return calibration;
}

function closingHtml(session, state, summary) {
  let html;
  if (state.ending === "finished") {
    html = "";
  } else {
    html = say(
      `<p>全 ${state.count} 試行のうち ${state.rated} 試行の回答を保存しました。同じ参加者IDと計画で始めると、${state.resumeAt} 試行目から再開します。</p>`,
      `<p>${state.rated} of ${state.count} trials are answered and saved. Started again with the same participant ID and plan, the session resumes at trial ${state.resumeAt}.</p>`
    );
  }
  if (session.writeFailure)
    html += say(
      `<p class="mlstim-error">このブラウザーに保存できなかった評定があります（${escapeHtml(session.writeFailure)}）。下のファイルには、すべての評定があります。いまダウンロードしてください。</p>`,
      `<p class="mlstim-error">Some ratings could not be stored in this browser (${escapeHtml(session.writeFailure)}). The files below hold every rating: download them now.</p>`
    );
  if (session.outbox) html += '<p class="mlstim-outbox-closing" role="status"></p>';
  html += say(
    "<p>次の3つのファイルをダウンロードして、実験の担当者に渡してください。このブラウザーにも保存されていて、同じ参加者IDと計画で開くと、またダウンロードできます。</p>",
    "<p>Download the three files below and hand them to the person running the study. They are kept in this browser too: opened again with the same participant ID and plan, the page offers them again.</p>"
  );
  html += '<div class="mlstim-files"></div>';
  if (summary) html += summary;
  html += `<p class="mlstim-close-keys">${say("Enter、スペース、Esc のどれかのキーでも閉じます。", "Enter, Space or Esc closes the screen as well.")}</p>`;
  return html;
}

// The closing screen's plots and PSE lines of a finished session, of any
// method.
async function summaryHtml(session, state) {
  if (state.ending !== "finished") return "";
  try {
    const summary = await closingSummary(session);
    return plotSvg(summary) + pseLinesHtml(summary);
  } catch (error) {
    return say(`<p>図を作れませんでした：${escapeHtml(error.message)}</p>`, `<p>The plot could not be made: ${escapeHtml(error.message)}</p>`);
  }
}

// Runs the session's screens until it closes: each state the module
// answers is shown once its lines are stored, in the order they came.
function runScreens(session, request) {
  return new Promise((closed) => {
    let shownStep = null;
    let interval = null;
    let showing = Promise.resolve();

    // The white interval shows at once (it shows nothing new) while its
    // rating is stored; any other screen only once every line before it is.
    const feed = ({ state, stored }) => {
      showing = showing
        .then(() => (state.stage === "interval" ? null : stored))
        .then(() => show(state))
        .catch(fail);
    };
    const fail = (error) => {
      // A fault of the page: said where the participant sees it, and the
      // files (every rating the module has) offered.
      screens.showText("error", say("エラー", "Error"), `<p class="mlstim-error">${escapeHtml(error?.message ?? String(error))}</p><div class="mlstim-files"></div>`);
      ui.experiment.querySelector(".mlstim-files").append(fileLinks(session.files, session.texts(), session.ratingsOnly));
    };
    const rate = (rating, rt) => feed(session.event("rate", rating, rt));
    const painted = (step) => {
      // Only the trial the module shows now: a later event may have moved it on.
      if (session.state.step === step) feed(session.event("painted"));
    };

    const pauseButtons = () => [
      { id: "continue", label: say("続ける（Esc）", "Continue (Esc)"), onClick: () => resume() },
      { id: "end", label: say("終了する", "End"), onClick: () => feed(session.event("end")) },
    ];
    const resume = async () => {
      if (session.writeFailure && !(await session.retry())) {
        shownStep = null;
        show(session.state);
        return;
      }
      feed(session.event("continue"));
    };

    async function show(state) {
      if (state.stage !== "interval") clearTimeout(interval);
      // A line that could not be stored pauses the session with the message.
      if (session.writeFailure && (state.stage === "trial" || state.stage === "interval" || state.stage === "instruction")) {
        feed(session.event("pause"));
        return;
      }
      if (state.step === shownStep && !state.draw) return;
      const entered = state.step !== shownStep;
      shownStep = state.step;
      switch (state.stage) {
        case "instruction":
          screens.showInstruction(state.instruction);
          break;
        case "trial":
          if (state.draw) screens.showTrial(state, state.pixels, rate, () => painted(state.step));
          break;
        case "interval":
          if (!entered) break;
          screens.showInterval(state);
          interval = setTimeout(() => feed(session.event("interval")), request.iti);
          break;
        case "paused": {
          const failure = session.writeFailure;
          const html = failure
            ? say(
                `<p class="mlstim-error">評定を記録できませんでした。</p><p>${escapeHtml(failure)}</p><p>それまでの評定はすべて保存されています。ブラウザーの保存領域の空きを確かめてから「続ける」で記録し直すか、「終了する」で中断してください（後で再開できます）。</p>`,
                `<p class="mlstim-error">The rating could not be written.</p><p>${escapeHtml(failure)}</p><p>Every earlier rating is saved. Check the browser's free storage, then press Continue to write it again, or End to stop (the session can be resumed later).</p>`
              )
            : say(
                "<p>「続ける」（Esc）で再開します。「終了する」で中断しても、それまでの評定は保存されていて、後で続きから再開できます。</p>",
                "<p>Continue (Esc) goes on. If you end the session now, every rating so far is saved and the session can be resumed later.</p>"
              );
          screens.showText("pause", say("一時休止中", "Paused"), html + '<div class="mlstim-files"></div>', pauseButtons());
          ui.experiment.querySelector(".mlstim-files").append(fileLinks(session.files, session.texts(), session.ratingsOnly));
          break;
        }
        case "closed": {
          const summary = await summaryHtml(session, state);
          const heading = state.ending === "finished" ? say("終了しました。ありがとうございました。", "Finished. Thank you.") : say("中断しました", "Ended");
          screens.showText("closing", heading, closingHtml(session, state, summary), [{ id: "close", label: say("閉じる", "Close"), onClick: () => finish() }]);
          ui.experiment.querySelector(".mlstim-files").append(fileLinks(session.files, session.texts(), session.ratingsOnly));
          const outbox = session.outbox;
          if (outbox) {
            outbox.close(session.files, session.texts(), state.ending === "finished" ? session.sidecar : null);
            showOutbox(outbox);
          }
          // On JATOS the study ends as the closing screen appears, once the
          // journal's lines and the three files are there (or after a
          // bounded wait): its result data is the journal, appended line by
          // line, and the three files are its result files.
          if (window.jatos) (outbox ? outbox.settled(JatosWait) : Promise.resolve()).then(() => window.jatos.endStudy());
          break;
        }
      }
    }

    const finish = () => {
      document.removeEventListener("keydown", onKey);
      closed();
    };
    const SessionKeys = [" ", "Enter", "Escape", "Backspace", "ArrowLeft", "ArrowRight", "ArrowUp", "ArrowDown"];
    const onKey = (event) => {
      if (event.repeat) return; // a held key gives one answer, not one per repeat
      // A focused button or link takes Enter and Space itself.
      if ((event.key === "Enter" || event.key === " ") && event.target.closest?.("button, a")) return;
      if (SessionKeys.includes(event.key)) event.preventDefault();
      const stage = session.state.stage;
      if (stage === "closed") {
        if (["Enter", " ", "Escape"].includes(event.key)) finish();
        return;
      }
      if (stage === "paused" && event.key === "Escape") {
        resume();
        return;
      }
      feed(session.press(event, screens.responseTime(event.timeStamp)));
    };
    document.addEventListener("keydown", onKey);
    feed({ state: session.state, stored: Promise.resolve() });
  });
}

// The receivers of the session's journal lines: mlstim-serve when the page
// is served by it, a save-url address, JATOS.
function receivers(study) {
  const list = [];
  if (study) list.push(new HttpReceiver("serve", ApiFolder.href, true));
  const url = saveUrl();
  if (url) list.push(new HttpReceiver(`save-url ${url}`, url));
  if (window.jatos) list.push(new JatosReceiver(window.jatos));
  return list;
}

// The outbox's state on the screen: a small status line while lines wait
// for a receiver that failed, and on the closing screen, plainly, whether
// the results reached it.
function showOutbox(outbox) {
  const waiting = outbox.waiting();
  const refused = outbox.refused();
  let status = "";
  if (refused) status = say(`送信できません：${refused}`, `Cannot send: ${refused}`);
  else if (waiting > 0 && outbox.troubled()) status = say(`未送信 ${waiting} 件`, `${waiting} not yet sent`);
  const line = document.getElementById("mlstim-outbox");
  if (line.textContent !== status) line.textContent = status;
  const closing = ui.experiment.querySelector(".mlstim-outbox-closing");
  if (!closing) return;
  let text;
  if (outbox.delivered()) text = say("結果は研究者のもとに届きました。", "The results have reached the researcher.");
  else if (refused)
    text = say(
      `評定の一部を送信できませんでした（${refused}）。下の3つのファイルをダウンロードして、実験の担当者に渡してください。`,
      `Some ratings could not be sent (${refused}). Download the three files below and hand them to the person running the study.`
    );
  else if (outbox.troubled())
    text = say(
      `${waiting} 件の評定がまだ研究者のもとに届いていません。このタブを開いておくと、つながりしだい送ります。閉じる前に、下の3つのファイルをダウンロードして、実験の担当者に渡してください。`,
      `${waiting} ratings have not reached the researcher yet. With this tab open, they are sent as soon as the connection is back. Before closing it, download the three files below and hand them to the person running the study.`
    );
  else text = say("結果を送っています…", "Sending the results…");
  if (closing.textContent !== text) closing.textContent = text;
  closing.classList.toggle("mlstim-error", !outbox.delivered() && (refused !== null || outbox.troubled()));
}

// A session finished in this browser, opened again: the lines and the
// finish its receivers lack are sent from what is stored, while the setup
// screen offers its files.
function sendFinished(targets, request, local, store, key) {
  const outbox = new Outbox({
    receivers: targets,
    session: { participant: request.participant, plan: request.planName, lang: language },
    journal: local.journal,
    sidecar: startedAs(local),
    acknowledged: local.acknowledged,
    save: (name, count, strict) => store.acknowledge(key, name, count, strict),
    onChange: () => showOutbox(outbox),
  });
  window.mlstimPage.outbox = outbox;
  outbox.start().then(() => outbox.close(local.files, { table: local.table, journal: local.journal, sidecar: local.sidecar }, local.sidecar));
}

// Resolves after ms milliseconds.
function pause(ms) {
  return new Promise((done) => setTimeout(done, ms));
}

async function runSession(module, store, start, study) {
  // The participant first, as mlstim-session checks its options before it
  // reads the plan.
  const problem = module.participantProblem(start.participant);
  if (problem) throw new OptionError(problem);
  answer(module.planRead(start.planBytes, start.planName));
  const request = {
    ...start.options,
    participant: start.participant,
    planName: start.planName,
    planText: new TextDecoder().decode(start.planBytes),
  };
  const targets = receivers(study);
  const session = new Session(module, store, request);
  // One session of a participant and plan at a time, as the desktop's
  // journal lock allows: a second tab of this browser is refused, before
  // anything is read or written. The lock is held until the page goes, or
  // the study server refuses the session. (Without a secure context, as a
  // class's server on plain http, there are no locks: the server's hold
  // then refuses a second tab.)
  let unlock = () => {};
  const locked = !navigator.locks
    ? true
    : await new Promise((held) =>
        navigator.locks.request(`mlstim:${session.key}`, { ifAvailable: true }, (lock) => {
          held(lock !== null);
          return lock ? new Promise((release) => (unlock = release)) : undefined;
        })
      );
  if (!locked)
    throw new OptionError(
      say(
        `参加者 ${request.participant} の計画 ${request.planName} のセッションは、このブラウザーの別のタブで実行中です。何も変更していません。そちらを先に閉じてください。`,
        `The session of participant ${request.participant} with the plan ${request.planName} is running in another tab of this browser. Nothing was changed. Close that tab first.`
      )
    );
  const local = await store.load(session.key);
  // With mlstim-serve, the server's files are the session's record.
  const remote = study ? await serverRecord(request.participant, request.planName, language) : null;
  const stored = study ? chooseRecord(local, remote) : local;
  const needsCalibration = !stored && (request.pixelPitch === undefined || request.viewingDistance === undefined);

  ui.setup.hidden = true;
  ui.experiment.hidden = false;
  // For study-server scripts and tests: the running session.
  window.mlstimPage = { session };
  const calibration = needsCalibration ? await calibrate() : null;
  const dpr = window.devicePixelRatio;
  try {
    await session.open(
      stored,
      calibration,
      {
        screen: { width: Math.round(screen.width * dpr), height: Math.round(screen.height * dpr), scale: dpr },
        surfaceGap: surfaceGapPx(dpr),
      },
      local
    );
  } catch (error) {
    // A finished session is refused, as on the desktop; its files stay on
    // offer here, for a participant who did not download them at once, and
    // what the receivers have not yet taken of it is sent now.
    if (stored?.finished && stored === local) {
      error.finished = stored;
      if (targets.length > 0) sendFinished(targets, request, local, store, session.key);
    }
    unlock();
    throw error;
  }
  if (targets.length > 0) {
    const outbox = new Outbox({
      receivers: targets,
      session: { participant: request.participant, plan: request.planName, lang: language },
      journal: session.journal,
      sidecar: session.sidecar,
      // The server holds the lines of the record it gave, whichever record
      // the session goes on from.
      acknowledged: { ...(stored === local ? local?.acknowledged : {}), ...(remote ? { serve: Math.max(0, (remote.journal?.match(/\n/g) ?? []).length - 1) } : {}) },
      save: (name, count, strict) => store.acknowledge(session.key, name, count, strict),
      onChange: () => showOutbox(outbox),
    });
    session.outbox = outbox;
    window.mlstimPage.outbox = outbox;
    window.addEventListener("pagehide", () => outbox.release(session.unstored.map((entry) => entry.line)));
    // The study server may refuse the session (another browser holds it,
    // it is finished there); a server out of reach does not hold the
    // session up for long.
    const refusal = await Promise.race([outbox.start(), pause(5000).then(() => null)]);
    if (refusal) {
      outbox.stop();
      unlock();
      throw new OptionError(refusal.message);
    }
  }
  await runScreens(session, request);
  ui.experiment.innerHTML = `<div class="mlstim-screen"><h1 class="mlstim-title">${say("セッションは終わりました", "The session is over")}</h1>${session.outbox ? '<p class="mlstim-outbox-closing" role="status"></p>' : ""}${say("<p>次の3つのファイルをダウンロードしたら、このタブを閉じてかまいません。</p>", "<p>Once you have downloaded the three files below, you may close this tab.</p>")}<div class="mlstim-files"></div></div>`;
  ui.experiment.querySelector(".mlstim-files").append(fileLinks(session.files, session.texts(), session.ratingsOnly));
  if (session.outbox) showOutbox(session.outbox);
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
  const study = await studyServer();
  if (study) offerPlans(study.plans);

  const begin = async (start) => {
    ui.error.hidden = true;
    try {
      await runSession(module, store, start, study);
    } catch (error) {
      // A refusal, or a fault of the page: said on the setup screen, with
      // the downloads of a finished session of this browser.
      showSetupError(error.message ?? String(error), error.finished ?? null);
      await offerResume(module, store, begin, start.participant);
    }
  };
  const participantField = document.getElementById("participant");
  participantField.addEventListener("input", () => offerResume(module, store, begin, participantField.value));

  ui.form.addEventListener("submit", async (event) => {
    event.preventDefault();
    const field = (id) => document.getElementById(id).value.trim();
    let start;
    try {
      const file = study ? null : document.getElementById("plan-file").files[0];
      const planName = study ? document.getElementById("plan-choice").value : file?.name;
      if (!planName) throw new OptionError(say("計画ファイルがありません", "the plan file is missing"));
      const participant = document.getElementById("participant").value;
      const options = checkOptions(module, {
        order: field("order"),
        seed: field("seed"),
        "comparison-side": field("comparison-side"),
        iti: field("iti"),
        "pixel-pitch": field("pixel-pitch"),
        "viewing-distance": field("viewing-distance"),
      });
      const planBytes = file ? new Uint8Array(await file.arrayBuffer()) : await fetchPlan(planName);
      start = { participant, planName, planBytes, options };
    } catch (error) {
      showSetupError(error.message);
      return;
    }
    begin(start);
  });

  // With --assign-ids, a participant who comes without an ID gets the
  // server's next one, kept in the address (a reload keeps it) and shown
  // on the setup screen to be noted for resuming.
  if (study?.assignIds && !query.has("participant")) {
    try {
      const participant = await assignedParticipant(language);
      query.set("participant", participant);
      const address = new URL(location.href);
      address.searchParams.set("participant", participant);
      history.replaceState(null, "", address);
      for (const name of ["order", "seed", "comparison-side", "iti", "pixel-pitch", "viewing-distance"])
        if (query.has(name)) document.getElementById(name).value = query.get(name);
      if (study.plans.includes(query.get("plan"))) document.getElementById("plan-choice").value = query.get("plan");
      participantField.value = participant;
      const note = document.getElementById("setup-note");
      note.textContent = say(
        `あなたの参加者IDは ${participant} です。控えておいてください。同じリンクとこのIDで、後で（別のブラウザーからでも）続きから再開できます。`,
        `Your participant ID is ${participant}. Please note it: with the same link and this ID, the session can be resumed later, in another browser too.`
      );
      note.hidden = false;
      showSetupError("");
    } catch (error) {
      showSetupError(error.message);
    }
    return;
  }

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
      await offerResume(module, store, begin, query.get("participant"));
    }
    return;
  }
  showSetupError("");
}

main();

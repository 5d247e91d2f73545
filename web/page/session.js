// One session as it runs in the page: the module's run state (the desktop
// session's, web/module/web_session.cpp) decides every step; this hands it
// the observer's keys, clicks, the moment a trial is painted and the end of
// each interval, and stores every journal line it makes in IndexedDB, in
// order, before the screen it leads to is shown.

import { localIsoTime } from "../jspsych-plugin-mlstim/src/shared.js";
import { sessionKey } from "./store.js";

// A module answer: JSON, or {"error": message} raised as an Error whose
// message is the module's.
export function answer(text) {
  const parsed = JSON.parse(text);
  if (parsed && typeof parsed.error === "string") throw new Error(parsed.error);
  return parsed;
}

export class Session {
  constructor(module, store, request) {
    this.module = module;
    this.store = store;
    this.request = request;
    this.key = sessionKey(request.participant, request.planName);
    this.state = null;
    // The journal lines not yet stored, and the first failure to store one.
    this.unstored = [];
    this.writeFailure = null;
    this.storing = Promise.resolve();
    this.idle = true;
    // The receivers' outbox (outbox.js), when the study has any.
    this.outbox = null;
  }

  // Starts or resumes the session in the module from what is stored (in
  // this browser, local, or the study server's record); the texts the
  // module answers are stored before the first screen appears.
  async open(stored, calibration, screenInfo, local = stored) {
    const r = this.request;
    const open = {
      plan: { bytes: r.planText, name: r.planName },
      participant: r.participant,
      seed: "SEED",
      order: r.order,
      comparisonSide: r["comparison-side"],
      pixelPitch: r.pixelPitch ?? calibration?.pixelPitch,
      viewingDistance: r.viewingDistance ?? calibration?.viewingDistance,
      screen: screenInfo.screen,
      surfaceGap: screenInfo.surfaceGap,
      startTime: localIsoTime(),
      intervalMs: r.iti,
      sidecar: stored?.sidecar ?? "",
      journal: stored?.journal ?? "",
    };
    // The seed goes as its digits: a JavaScript number holds only 53 bits.
    const json = JSON.stringify(open).replace('"seed":"SEED"', `"seed":${r.seed ?? "null"}`);
    const opened = answer(this.module.open(json));
    this.files = opened.files;
    this.trialCount = opened.trialCount;
    this.ratingsOnly = opened.ratingsOnly;
    this.sidecar = opened.sidecar;
    this.journal = opened.journal;
    this.table = opened.table;
    const record = JSON.parse(opened.sidecar);
    this.pixelPitch = record["pixel-pitch-mm"];
    this.viewingDistance = record["viewing-distance-cm"];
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
        acknowledged: stored === local ? local?.acknowledged ?? {} : {},
      },
      opened.journal,
      local?.journal ?? null
    );
    this.seq = local && opened.journal === local.journal ? local.lineCount : 1;
    this.state = opened.state;
    return opened.state;
  }

  texts() {
    return { table: this.table, journal: this.journal, sidecar: this.sidecar };
  }

  // A key of the observer, as the keydown event gives it; rt counts from the
  // frame that showed the trial.
  press(event, rt) {
    const other = event.ctrlKey || event.altKey || event.metaKey;
    return this.take(this.module.runKey(event.key, event.shiftKey ? 1 : 0, other ? 1 : 0, rt ?? 0, localIsoTime()));
  }

  // Another event: painted, interval, rate (value: the rating), pause,
  // continue, end.
  event(name, value = 0, rt = 0) {
    return this.take(this.module.runEvent(name, value, rt, localIsoTime()));
  }

  // The module's answer: {state, stored}, its lines being stored in order
  // after those before them (stored settles when they are).
  take(text) {
    const state = answer(text);
    this.state = state;
    this.journal += state.lines.join("");
    if (state.table !== undefined) this.table = state.table;
    if (state.sidecar !== undefined) this.sidecar = state.sidecar;
    this.unstored.push(...state.lines.map((line) => ({ line, table: state.table })));
    const finished = state.sidecar;
    const store = async () => {
      await this.storeLines();
      if (finished !== undefined && !this.writeFailure) await this.store.finish(this.key, finished).catch((error) => this.failed(error));
    };
    const stored = this.queue(store);
    // The pixels of a drawing, before any later event draws again.
    if (state.draw) {
      answer(this.module.runDraw());
      state.pixels = this.module.pixels();
    }
    return { state, stored };
  }

  // Runs the writes after those queued before them; when none is waiting,
  // the first begins now, so that what the page does next (a drawing)
  // runs while the browser writes.
  queue(work) {
    const run = this.idle ? work() : this.storing.then(work);
    this.idle = false;
    this.storing = run;
    run.then(() => {
      if (this.storing === run) this.idle = true;
    });
    return run;
  }

  failed(error) {
    this.writeFailure ??= error?.message ?? String(error);
  }

  // Stores the lines waiting, in order; the first that fails stops the rest
  // until storeLines is asked again (the pause screen's Continue).
  async storeLines() {
    while (this.unstored.length > 0 && !this.writeFailure) {
      const { line, table } = this.unstored[0];
      try {
        await this.store.append(this.key, this.seq, line, table ?? this.table);
      } catch (error) {
        this.failed(error);
        return false;
      }
      this.seq += 1;
      this.unstored.shift();
      this.outbox?.added(line);
    }
    return this.unstored.length === 0;
  }

  // After a failure: the lines waiting are tried again.
  async retry() {
    this.writeFailure = null;
    await this.queue(() => this.storeLines());
    if (!this.writeFailure && this.state.stage === "closed" && this.state.ending === "finished")
      await this.store.finish(this.key, this.sidecar).catch((error) => this.failed(error));
    return !this.writeFailure;
  }
}

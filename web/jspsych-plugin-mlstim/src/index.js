// jsPsych plugin "mlstim": one rating trial of the Müller-Lyer session. The
// test figure and the comparison bar are drawn by mlstim's C++ core (the
// WebAssembly module) and shown one canvas pixel to one device pixel; the
// observer answers with the keys 1 to 7 or the seven category buttons. The
// trial's data carries every column of mlstim's results row, made by the
// module, and the SHA-256 of the test stimulus's BMP file bytes.

import { ParameterType } from "jspsych";

import { escapeHtml, localIsoTime } from "./shared.js";
import { PairView, notOneToOneMessage, surfaceGapPx } from "./surface.js";
// Made from the C++ library's tables by scripts/web.sh.
import * as Tables from "./tables.js";

const version = "1.0.0";

// The twelve parameters, by the plan's column names, with their jsPsych
// parameter names (main-length: main_length). The module knows their initial
// texts; a parameter left null keeps it.
const Parameters = Tables.Parameters.map(({ name, initial }) => ({ name, key: name.replaceAll("-", "_"), initial }));

const RatingKeys = ["1", "2", "3", "4", "5", "6", "7"];

// The results row's columns, each a field of the trial's data under its own
// name, as text (the twelve parameters among them).
const Columns = Tables.Columns;

function columnInfo() {
  const data = {};
  for (const name of Columns) if (name !== "rating") data[name] = { type: ParameterType.STRING };
  return data;
}

function parameterInfo() {
  const parameters = {};
  for (const { name, key, initial } of Parameters) {
    parameters[key] = {
      type: ParameterType.STRING,
      default: null,
      description: `The ${name} field's text, as typed into the mlstim window (null: its initial text, "${initial}").`,
    };
  }
  return parameters;
}

const info = {
  name: "mlstim",
  version,
  parameters: {
    ...parameterInfo(),
    /** The figure kind: inward, outward, stacked or brentano (or its number, as in a plan). */
    kind: { type: ParameterType.STRING, default: "inward" },
    /** Where the comparison bar stands: "right" or "left" of the test figure. */
    comparison_side: { type: ParameterType.SELECT, options: ["right", "left"], default: "right" },
    /** The language of the captions, buttons and messages: "ja" or "en". */
    language: { type: ParameterType.SELECT, options: ["ja", "en"], default: "ja" },
    /** HTML above the stimuli; null: the desktop session's rating instruction. */
    prompt: { type: ParameterType.HTML_STRING, default: null },
    /** HTML below the buttons (a progress line, for instance). */
    footer: { type: ParameterType.HTML_STRING, default: "" },
    /** Milliseconds both surfaces stay white after a rating before the trial ends (mlstim-session's --iti). */
    interval_ms: { type: ParameterType.INT, default: 0 },
    /** Keys besides 1 to 7 that end the trial without a rating (data.key names the key), e.g. ["Escape"]; in the
     *  interval after a rating they end the interval at once (data.interval_key names the key). */
    other_keys: { type: ParameterType.KEYS, default: [] },
    /** Called with the trial's data the moment a rating is given, before the interval (to store the rating at
     *  once, as mlstim-session does); the trial ends only when the promise it returns settles. */
    on_rating: { type: ParameterType.FUNCTION, default: null },
    /** The results row's session columns: the participant ID, the plan's file name, the seed (its digits). */
    participant: { type: ParameterType.STRING, default: "web" },
    plan: { type: ParameterType.STRING, default: "" },
    seed: { type: ParameterType.STRING, default: "0" },
    /** The trial's number in the session, its block and its condition's line in the plan. */
    trial_number: { type: ParameterType.INT, default: 1 },
    block: { type: ParameterType.INT, default: 1 },
    plan_line: { type: ParameterType.INT, default: 2 },
    /** The condition's label in the plan. */
    label: { type: ParameterType.STRING, default: "" },
    /** Millimetres per device pixel and the viewing distance in centimetres (for the angle columns). */
    pixel_pitch: { type: ParameterType.FLOAT, default: 0.25 },
    viewing_distance: { type: ParameterType.FLOAT, default: 57 },
    /** The URL of the trial module, which draws (mlstim-trial.mjs, or the full mlstim.mjs); null:
     *  module/mlstim-trial.mjs beside this package's folder. */
    module_url: { type: ParameterType.STRING, default: null },
    /** The URL of the row module, which makes the results row (mlstim-row.mjs, or the full mlstim.mjs); null:
     *  module/mlstim-row.mjs beside this package's folder. */
    row_module_url: { type: ParameterType.STRING, default: null },
  },
  data: {
    /** The rating, 1 (much longer) to 7 (much shorter); null when one of other_keys ended the trial. */
    rating: { type: ParameterType.INT },
    /** The key that answered ("1".."7" or one of other_keys), or null for a button. */
    key: { type: ParameterType.STRING },
    /** Milliseconds from the frame that showed the stimuli to the answer. */
    rt: { type: ParameterType.FLOAT },
    /** The SHA-256 of the test stimulus's 24-bit BMP file bytes, as mlstim-render writes the file. */
    sha256: { type: ParameterType.STRING },
    /** The devicePixelRatio the stimuli were shown at. */
    device_pixel_ratio: { type: ParameterType.FLOAT },
    /** The results row as one CSV line (without its line end), exactly as mlstim-session writes it. */
    results_line: { type: ParameterType.STRING },
    /** One of other_keys pressed in the interval after the rating, which ended it; null otherwise. */
    interval_key: { type: ParameterType.STRING },
    ...columnInfo(),
  },
};

// The modules beside this package's folder, as the site places them.
function packageModuleUrl(file) {
  return new URL(`../../module/${file}`, import.meta.url).href;
}

// One instance of a module per URL, loaded once and shared by every trial,
// and the calls made on it.
const instances = new Map();
const calls = new Map();

function instance(url) {
  if (!instances.has(url)) instances.set(url, import(url).then((loaded) => loaded.default()));
  return instances.get(url);
}

function once(key, make) {
  if (!calls.has(key)) calls.set(key, make());
  return calls.get(key);
}

// A plain call's answer (web/module/mlstim_web.h): "" when it succeeded, else
// its message, raised.
function check(message) {
  if (message) throw new Error(message);
}

// The twelve texts in the order of the parameters, null keeping the initial.
function textList(texts) {
  return Parameters.map(({ name }) => texts[name] ?? null);
}

const StimulusArguments = Array(1 + Parameters.length).fill("string");

// The trial module's calls (the drawing, its pixels, the test stimulus's
// SHA-256): mlstim-trial.mjs by default; the full module mlstim.mjs has them
// too.
export function loadMlstimModule(url = packageModuleUrl("mlstim-trial.mjs")) {
  return once(`trial ${url}`, async () => {
    const M = await instance(url);
    const draw = M.cwrap("mlstim_trial_draw", "string", StimulusArguments);
    return {
      M,
      setLanguage: M.cwrap("mlstim_set_language", null, ["number"]),
      // Draws the stimuli of the kind (its name or number, as text) and the
      // texts by parameter name; raises the module's message.
      draw: (kind, texts) => check(draw(kind, ...textList(texts))),
      testSha256: M.cwrap("mlstim_test_sha256", "string", []),
    };
  });
}

// The row module's calls (a trial's results row): mlstim-row.mjs by
// default; the full module mlstim.mjs has them too.
export function loadMlstimRowModule(url = packageModuleUrl("mlstim-row.mjs")) {
  return once(`row ${url}`, async () => {
    const M = await instance(url);
    const stimuli = M.cwrap("mlstim_row_stimuli", "string", StimulusArguments);
    const row = M.cwrap("mlstim_trial_row", "string", [
      "string", "string", "string", "number", "number", "number", "string", "string", "number", "number", "string", "number", "number",
    ]);
    const line = M.cwrap("mlstim_trial_row_line", "string", []);
    const cell = M.cwrap("mlstim_trial_row_cell", "string", ["number"]);
    return {
      M,
      setLanguage: M.cwrap("mlstim_set_language", null, ["number"]),
      // The row of a rating: {columns: {name: text, ...every column}, line}.
      // values: {kind, texts, participant, plan, seed (its digits), trial,
      // block, planLine, label, side, rating, rtMs, time, pixelPitch,
      // viewingDistance}; raises the module's message.
      row: (values) => {
        check(stimuli(values.kind, ...textList(values.texts)));
        check(
          row(values.participant, values.plan, values.seed, values.trial, values.block, values.planLine, values.label,
            values.side, values.rating, values.rtMs, values.time, values.pixelPitch, values.viewingDistance)
        );
        const columns = {};
        for (const [i, name] of Columns.entries()) columns[name] = cell(i);
        return { columns, line: line() };
      },
    };
  });
}

function wording(language) {
  return Tables.Wording[language] ?? Tables.Wording.ja;
}

// The category's words as the desktop session's buttons show them.
export function categoryWording(rating, language = "ja") {
  return wording(language).categories[rating - 1];
}

// The desktop session's instruction above the stimuli, as HTML.
export function ratingInstruction(language = "ja") {
  return escapeHtml(wording(language).instruction).replaceAll("\n", "<br>");
}

function texts(trial) {
  const result = {};
  for (const { name, key } of Parameters) {
    if (trial[key] !== null && trial[key] !== undefined) result[name] = String(trial[key]);
  }
  return result;
}

class MlstimPlugin {
  // The gap between the two surfaces as the trial lays them out, in device
  // pixels at the ratio given (a session's sidecar records it).
  static surfaceGapPx(devicePixelRatio) {
    return surfaceGapPx(devicePixelRatio);
  }

  constructor(jsPsych) {
    this.jsPsych = jsPsych;
  }

  // The trial module draws both surfaces. The test stimulus's hash is asked
  // for separately (module.testSha256), after the stimuli are on the screen:
  // it takes longer than the drawing.
  async prepare(trial) {
    const module = await loadMlstimModule(trial.module_url ?? undefined);
    module.setLanguage(trial.language === "en" ? 1 : 0);
    module.draw(String(trial.kind), texts(trial));
    return module;
  }

  // The row module, which a trial needs only once a rating is given: a trial
  // starts loading it once its stimuli are shown.
  rowModule(trial) {
    return loadMlstimRowModule(trial.row_module_url ?? undefined);
  }

  // The results row for a rating, made by the row module from the trial's values.
  async row(trial, rating, rt, time) {
    const rows = await this.rowModule(trial);
    rows.setLanguage(trial.language === "en" ? 1 : 0);
    return rows.row({
      kind: String(trial.kind),
      texts: texts(trial),
      participant: trial.participant,
      plan: trial.plan,
      // As its digits: a JavaScript number holds only 53 bits.
      seed: /^[0-9]+$/.test(String(trial.seed)) ? String(trial.seed) : "0",
      trial: trial.trial_number,
      block: trial.block,
      planLine: trial.plan_line,
      label: trial.label,
      side: trial.comparison_side,
      rating,
      // Whole milliseconds elapsed, as mlstim-session's clock counts them.
      rtMs: Math.floor(rt),
      time,
      pixelPitch: trial.pixel_pitch,
      viewingDistance: trial.viewing_distance,
    });
  }

  async trialData(trial, sha256, rating, key, rt, devicePixelRatio) {
    const data = { key, rt, sha256, device_pixel_ratio: devicePixelRatio, results_line: null };
    for (const name of Columns) data[name] = null;
    if (rating !== null) {
      const row = await this.row(trial, rating, rt, localIsoTime());
      Object.assign(data, row.columns);
      data.results_line = row.line;
    }
    // The rating as a number, the one column not kept as text.
    data.rating = rating;
    return data;
  }

  // Asynchronous: the module loads and draws first, so the trial calls
  // on_load itself once the stimuli are on the screen.
  async trial(display_element, trial, on_load) {
    const language = trial.language === "en" ? "en" : "ja";
    const say = (ja, en) => (language === "en" ? en : ja);
    let module;
    try {
      module = await this.prepare(trial);
    } catch (error) {
      display_element.innerHTML = `<p class="mlstim-error">${escapeHtml(error.message)}</p>`;
      throw error;
    }
    // The hash of this trial's drawing, taken before anything else draws.
    let sha256 = null;
    const hash = () => (sha256 ??= module.testSha256());

    const buttons = RatingKeys.map(
      (key, i) =>
        `<button type="button" class="jspsych-btn mlstim-rating" data-rating="${i + 1}" tabindex="-1">` +
        `${i + 1}<br>${escapeHtml(categoryWording(i + 1, language))}</button>`
    ).join("");
    display_element.innerHTML = `
      <div class="mlstim-trial">
        <div class="mlstim-prompt">${trial.prompt ?? ratingInstruction(language)}</div>
        <div class="mlstim-stimuli"></div>
        <div class="mlstim-buttons">${buttons}</div>
        <div class="mlstim-footer">${trial.footer ?? ""}</div>
      </div>`;
    const stimuli = display_element.querySelector(".mlstim-stimuli");
    const comparisonRight = trial.comparison_side !== "left";
    // The view copies the pixels out of the module's memory as it is made.
    const pixels = (pointer) => module.M.HEAPU8.subarray(pointer, pointer + 400 * 400 * 4);
    const test = pixels(module.M._mlstim_test_pixels());
    const comparison = pixels(module.M._mlstim_comparison_pixels());
    const view = new PairView(stimuli, {
      left: { pixels: comparisonRight ? test : comparison, caption: comparisonRight ? say("テスト刺激", "Test stimulus") : say("比較刺激", "Comparison") },
      right: { pixels: comparisonRight ? comparison : test, caption: comparisonRight ? say("比較刺激", "Comparison") : say("テスト刺激", "Test stimulus") },
      notOneToOne: notOneToOneMessage(language),
    });

    const container = this.jsPsych.getDisplayContainerElement();
    let stopLayout = () => {};
    return new Promise((resolve) => {
      let loaded = false;
      let answered = false;
      let endInterval = null;
      const finish = async (rating, key, eventTime) => {
        // One answer per trial: a click in the interval means nothing.
        if (answered) return;
        answered = true;
        const rt = eventTime - view.shownAt;
        stopLayout();
        // After a rating both surfaces stay white for the interval, in
        // place, with the rest of the trial's screen, while the rating is
        // stored; one of other_keys ends the interval at once.
        const interval = rating === null ? 0 : trial.interval_ms;
        if (interval > 0) for (const surface of view.surfaces) surface.clear();
        else container.removeEventListener("keydown", onKey);
        const data = await this.trialData(trial, hash(), rating, key, rt, view.devicePixelRatio);
        data.interval_key = null;
        const stored = rating !== null && trial.on_rating ? trial.on_rating(data) : null;
        if (interval > 0) {
          await new Promise((elapsed) => {
            endInterval = (intervalKey) => {
              endInterval = null;
              data.interval_key = intervalKey;
              elapsed();
            };
            this.jsPsych.pluginAPI.setTimeout(() => endInterval?.(null), interval);
          });
          container.removeEventListener("keydown", onKey);
        }
        try {
          await stored;
        } finally {
          // A failed on_rating does not hold the trial on the screen.
          view.close();
          resolve(data);
        }
      };
      const onKey = (event) => {
        if (event.repeat || event.ctrlKey || event.altKey || event.metaKey) return;
        if (answered) {
          if (endInterval && trial.other_keys.includes(event.key)) {
            event.preventDefault();
            endInterval(event.key);
          }
          return;
        }
        if (RatingKeys.includes(event.key)) {
          if (!view.shown) return;
          event.preventDefault();
          finish(Number(event.key), event.key, event.timeStamp);
        } else if (trial.other_keys.includes(event.key)) {
          event.preventDefault();
          finish(null, event.key, event.timeStamp);
        }
      };
      container.addEventListener("keydown", onKey);
      for (const button of display_element.querySelectorAll(".mlstim-rating")) {
        button.addEventListener("click", (event) => {
          if (view.shown) finish(Number(button.dataset.rating), null, event.timeStamp);
        });
      }
      // The response time runs from the frame that shows the stimuli: the
      // view notes it in the animation frame after the pixels are put.
      view.onShown = () => {
        if (!loaded) {
          loaded = true;
          on_load();
          // After the frame that shows the stimuli, not in it.
          setTimeout(hash, 0);
          // A failure to load shows when the row is made.
          this.rowModule(trial).catch(() => {});
        }
      };
      view.show();
      // The page centres the trial, so text above the pair that changes
      // height (the pair's own notice among it) moves the pair without
      // resizing the window: place it again at whole device pixels.
      // The observer's first report is the layout the pair was placed in.
      let height = null;
      const layout = new ResizeObserver(([entry]) => {
        const now = entry.contentRect.height;
        if (height !== null && now !== height) view.place();
        height = now;
      });
      layout.observe(display_element.querySelector(".mlstim-trial"));
      stopLayout = () => layout.disconnect();
    });
  }

  simulate(trial, simulation_mode, simulation_options, load_callback) {
    if (simulation_mode === "data-only") return this.simulateDataOnly(trial, simulation_options, load_callback);
    return this.simulateVisual(trial, simulation_options, load_callback);
  }

  simulatedAnswer(simulation_options) {
    const api = this.jsPsych.randomization;
    const given = simulation_options?.data ?? {};
    return {
      rating: given.rating ?? api.randomInt(1, 7),
      rt: given.rt ?? api.sampleExGaussian(800, 150, 1 / 200, true),
    };
  }

  async simulateDataOnly(trial, simulation_options, load_callback) {
    load_callback();
    const module = await this.prepare(trial);
    const { rating, rt } = this.simulatedAnswer(simulation_options);
    const data = await this.trialData(trial, module.testSha256(), rating, String(rating), rt, window.devicePixelRatio);
    return this.jsPsych.pluginAPI.mergeSimulationData(data, simulation_options);
  }

  simulateVisual(trial, simulation_options, load_callback) {
    const { rating, rt } = this.simulatedAnswer(simulation_options);
    return this.trial(this.jsPsych.getDisplayElement(), trial, () => {
      load_callback();
      this.jsPsych.pluginAPI.pressKey(String(rating), rt);
    });
  }
}

MlstimPlugin.info = info;

export default MlstimPlugin;

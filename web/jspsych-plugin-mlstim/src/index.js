// jsPsych plugin "mlstim": one trial of the Müller-Lyer session, by any of
// mlstim's methods. The test figure and the comparison bar are drawn by
// mlstim's C++ core (the WebAssembly module) and shown one canvas pixel to
// one device pixel. A rating trial is answered with the keys 1 to 7 or the
// seven category buttons; a trial of another method (an adjustment, a
// limits series, a constant-stimuli trial, a staircase) is run by the
// core's run state of that method, presentation by presentation, with the
// desktop session's keys. The trial's data carries mlstim's results rows,
// made by the module, and the SHA-256 of the test stimulus's BMP file bytes.

import { ParameterType } from "jspsych";

import { escapeHtml, localIsoTime } from "./shared.js";
import { PairView, notOneToOneMessage, surfaceGapPx } from "./surface.js";
import { Columns, Parameters, categoryWording, check, loadMlstimModule, loadMlstimRowModule, wording } from "./modules.js";
// Made from the C++ library's tables by scripts/web.sh.
import * as Tables from "./tables.js";

export { categoryWording, loadMlstimModule, loadMlstimRowModule };

const version = "1.0.0";


const RatingKeys = ["1", "2", "3", "4", "5", "6", "7"];

// The methods' settings as the plan's columns, with their jsPsych parameter
// names (start-offset: start_offset). A constant-stimuli trial presents one
// length, its comp_length, which the plan's comp-lengths column is given.
const MethodColumns = Tables.MethodColumns.filter((name) => name !== "comp-lengths").map((name) => ({
  name,
  key: name.replaceAll("-", "_"),
}));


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
  for (const { name, key } of MethodColumns) {
    parameters[key] = {
      type: ParameterType.STRING,
      default: null,
      description: `The plan's ${name} cell of the method's row (null: blank, the method's default).`,
    };
  }
  return parameters;
}

const info = {
  name: "mlstim",
  version,
  parameters: {
    /** The method: "rating" (one rating, 1 to 7), "adjustment" (one adjustment), "limits" (one series),
     *  "constant" (one presentation at comp_length) or "staircase" (both tracks to their end). */
    method: { type: ParameterType.SELECT, options: Tables.Methods, default: "rating" },
    /** The trial's count among the trials of its condition, from 1: an adjustment starts above the main line
     *  and a limits series descends on odd repeats, the other way on even ones (the results' series). */
    repeat: { type: ParameterType.INT, default: 1 },
    ...parameterInfo(),
    /** The figure kind: inward, outward, stacked or brentano (or its number, as in a plan). */
    kind: { type: ParameterType.STRING, default: "inward" },
    /** Where the comparison bar stands: "right" or "left" of the test figure. */
    comparison_side: { type: ParameterType.SELECT, options: ["right", "left"], default: "right" },
    /** The language of the captions, buttons and messages: "ja" or "en". */
    language: { type: ParameterType.SELECT, options: ["ja", "en"], default: "ja" },
    /** HTML above the stimuli; null: the desktop session's instruction of the method. */
    prompt: { type: ParameterType.HTML_STRING, default: null },
    /** HTML below the buttons (a progress line, for instance). */
    footer: { type: ParameterType.HTML_STRING, default: "" },
    /** Milliseconds both surfaces stay white after a rating or a method's presentation, before the trial ends or
     *  its next presentation shows (mlstim-session's --iti). */
    interval_ms: { type: ParameterType.INT, default: 0 },
    /** Keys besides the method's own that end the trial without a rating, or a method's trial part-way (data.key
     *  names the key), e.g. ["Escape"]; in the interval after a rating they end the interval at once
     *  (data.interval_key names the key). */
    other_keys: { type: ParameterType.KEYS, default: [] },
    /** Called with the trial's data the moment a rating is given or a method's presentation answered, before the
     *  interval (to store the answer at once, as mlstim-session does); the trial goes on only when the promise
     *  it returns settles. */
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
    /** The rating, 1 (much longer) to 7 (much shorter); null for another method, an error, or when one of
     *  other_keys ended the trial. */
    rating: { type: ParameterType.INT },
    /** The key that answered ("1".."7", a method's last answer key, or one of other_keys), or null for a button. */
    key: { type: ParameterType.STRING },
    /** Milliseconds from the frame that showed the stimuli to the answer (a method's trial: its last
     *  presentation's). */
    rt: { type: ParameterType.FLOAT },
    /** The SHA-256 of the test stimulus's 24-bit BMP file bytes, as mlstim-render writes the file. */
    sha256: { type: ParameterType.STRING },
    /** The devicePixelRatio the stimuli were shown at. */
    device_pixel_ratio: { type: ParameterType.FLOAT },
    /** A rating's results row as one CSV line (without its line end), exactly as mlstim-session writes it; null
     *  on a method's trial, whose rows are in results_lines. */
    results_line: { type: ParameterType.STRING },
    /** A method's trial: the results rows of its presentations in order, each one CSV line as results_line
     *  (jsPsych's CSV export writes the array as JSON text); null on a rating trial. The other columns of the
     *  data are the last row's. */
    results_lines: { type: ParameterType.STRING, array: true },
    /** The message of a parameter mlstim refuses (as the desktop words it, in the trial's language), which ended
     *  the trial at once with no answer; null otherwise. */
    error: { type: ParameterType.STRING },
    /** One of other_keys pressed in the interval after the rating, which ended it; null otherwise. */
    interval_key: { type: ParameterType.STRING },
    ...columnInfo(),
  },
};

// The desktop session's instruction above the stimuli, as HTML.
export function ratingInstruction(language = "ja") {
  return escapeHtml(wording(language).instruction).replaceAll("\n", "<br>");
}

// The desktop session's task sentence of a method other than rating, as
// HTML, with the row's step (a blank step: the method's default).
export function methodInstruction(method, language = "ja", step = null) {
  const sentence = wording(language).tasks[method] ?? "";
  return escapeHtml(sentence.replaceAll("{step}", step ?? String(Tables.DefaultStep)));
}

function texts(trial) {
  const result = {};
  for (const { name, key } of Parameters) {
    if (trial[key] !== null && trial[key] !== undefined) result[name] = String(trial[key]);
  }
  return result;
}

function given(value) {
  return value !== null && value !== undefined;
}

// The trial's parameters as the cells of one plan row ([column, text]), for
// the module to read as a plan's row and check as the desktop checks it. A
// constant-stimuli trial presents its comp_length, which a plan row of that
// method gives in its comp-lengths column.
function planCells(trial) {
  const method = String(trial.method ?? "rating");
  const constant = method === "constant";
  const cells = [["method", method], ["label", String(trial.label ?? "")], ["kind", String(trial.kind ?? "inward")]];
  for (const { name, key, initial } of Parameters) {
    if (constant && name === "comp-length") cells.push(["comp-lengths", String(trial[key] ?? initial)]);
    else if (given(trial[key])) cells.push([name, String(trial[key])]);
  }
  for (const { name, key } of MethodColumns) if (given(trial[key])) cells.push([name, String(trial[key])]);
  return cells;
}

// As its digits: a JavaScript number holds only 53 bits.
function seedDigits(seed) {
  return /^[0-9]+$/.test(String(seed)) ? String(seed) : "0";
}

// The session's values of the trial's rows.
function sessionValues(trial) {
  return {
    participant: trial.participant,
    plan: trial.plan,
    seed: seedDigits(trial.seed),
    trial: trial.trial_number,
    block: trial.block,
    planLine: trial.plan_line,
    label: trial.label,
    side: trial.comparison_side,
    repeat: trial.repeat,
    pixelPitch: trial.pixel_pitch,
    viewingDistance: trial.viewing_distance,
  };
}

function languageOf(trial) {
  return trial.language === "en" ? "en" : "ja";
}

// The keys a simulated observer answers a method's presentation with.
const SimulatedKeys = {
  adjustment: ["Enter"],
  limits: ["1", "2", "3"],
  constant: ["ArrowLeft", "ArrowRight"],
  staircase: ["ArrowLeft", "ArrowRight"],
};

// The keys of a timeline description that are not a trial's parameters.
const TimelineKeys = [
  "timeline", "timeline_variables", "name", "repetitions", "loop_function", "conditional_function",
  "randomize_order", "sample", "on_timeline_start", "on_timeline_finish",
];

// jsPsych.timelineVariable(name): an instance of jsPsych's own class with
// the name alone.
function isTimelineVariable(value) {
  return (
    value !== null &&
    typeof value === "object" &&
    Object.getPrototypeOf(value) !== Object.prototype &&
    typeof value.name === "string" &&
    Object.keys(value).length === 1
  );
}

// The parameters of each mlstim trial the timeline describes, in its order,
// once per row of its timeline variables, with the parameters that a
// timeline passes down to its trials. A parameter given as a function is
// known only when its trial runs, and is left at its default here.
function timelineTrials(node, inherited, variables, found) {
  if (Array.isArray(node)) {
    for (const child of node) timelineTrials(child, inherited, variables, found);
    return found;
  }
  if (node === null || typeof node !== "object") return found;
  const parameters = { ...inherited };
  for (const [key, value] of Object.entries(node)) if (!TimelineKeys.includes(key)) parameters[key] = value;
  if (node.timeline) {
    const rows = Array.isArray(node.timeline_variables) && node.timeline_variables.length > 0 ? node.timeline_variables : [{}];
    for (const row of rows) timelineTrials(node.timeline, parameters, { ...variables, ...row }, found);
    return found;
  }
  if (parameters.type !== MlstimPlugin) return found;
  const trial = {};
  for (const [key, { default: initial }] of Object.entries(info.parameters)) trial[key] = initial;
  for (const [key, value] of Object.entries(parameters)) {
    const resolved = isTimelineVariable(value) ? variables[value.name] : value;
    if (resolved !== undefined && typeof resolved !== "function") trial[key] = resolved;
  }
  found.push(trial);
  return found;
}

class MlstimPlugin {
  // The gap between the two surfaces as the trial lays them out, in device
  // pixels at the ratio given (a session's sidecar records it).
  static surfaceGapPx(devicePixelRatio) {
    return surfaceGapPx(devicePixelRatio);
  }

  // Checks every mlstim trial of a timeline as the desktop checks a plan's
  // rows, before the first participant: [{index, message}] for each trial
  // that would end with an error, index counting the timeline's mlstim
  // trials (one per row of timeline variables) from 0, the message the
  // desktop's in the trial's language. Loads the row module (options:
  // {row_module_url}, as the trials' parameter).
  static async checkTimeline(timeline, options = {}) {
    const problems = [];
    for (const [index, trial] of timelineTrials(timeline, {}, {}, []).entries()) {
      const rows = await loadMlstimRowModule(trial.row_module_url ?? options.row_module_url ?? undefined);
      rows.setLanguage(languageOf(trial) === "en" ? 1 : 0);
      const message = rows.checkCells(planCells(trial), trial.plan, trial.plan_line);
      if (message) problems.push({ index, message });
    }
    return problems;
  }

  // The results file of a study's mlstim trials, as mlstim-session writes
  // one (header and rows, each line ended by CRLF), for mlstim-analyze:
  // from jsPsych's data (jsPsych.data.get(), or an array of trials' data),
  // each rating's results_line and each method trial's results_lines in
  // the data's order.
  static resultsFile(data) {
    const trials = Array.isArray(data) ? data : data.values();
    let text = Tables.ResultsHeader;
    for (const trial of trials) {
      if (typeof trial.results_line === "string" && trial.results_line !== "") text += `${trial.results_line}\r\n`;
      else if (Array.isArray(trial.results_lines)) for (const line of trial.results_lines) text += `${line}\r\n`;
    }
    return text;
  }

  constructor(jsPsych) {
    this.jsPsych = jsPsych;
    // Simulation's observer: called once each presentation of a method's
    // trial is shown.
    this.presented = null;
  }

  // Both modules, the language set: the trial module draws, the row module
  // checks the parameters as a plan row and runs the method.
  async modules(trial) {
    const [module, rows] = await Promise.all([loadMlstimModule(trial.module_url ?? undefined), this.rowModule(trial)]);
    const english = languageOf(trial) === "en" ? 1 : 0;
    module.setLanguage(english);
    rows.setLanguage(english);
    return { module, rows };
  }

  // Checks the trial's parameters and draws its first stimuli: a method's
  // run is started, its comparison drawn at the run's first length. Raises
  // the desktop's message for a parameter it refuses.
  async prepare(trial) {
    const { module, rows } = await this.modules(trial);
    const drawn = texts(trial);
    if (trial.method === "rating" || !given(trial.method)) {
      check(rows.checkCells(planCells(trial), trial.plan, trial.plan_line));
    } else {
      rows.startMethod(planCells(trial), sessionValues(trial));
      drawn["comp-length"] = String(rows.compLength());
    }
    module.draw(String(trial.kind), drawn);
    return { module, rows, drawn };
  }

  // The row module, which makes the results rows and runs the methods.
  rowModule(trial) {
    return loadMlstimRowModule(trial.row_module_url ?? undefined);
  }

  // The results row for a rating, made by the row module from the trial's values.
  async row(trial, rating, rt, time) {
    const rows = await this.rowModule(trial);
    rows.setLanguage(languageOf(trial) === "en" ? 1 : 0);
    return rows.row({
      ...sessionValues(trial),
      kind: String(trial.kind),
      texts: texts(trial),
      rating,
      // Whole milliseconds elapsed, as mlstim-session's clock counts them.
      rtMs: Math.floor(rt),
      time,
    });
  }

  // The data of a trial without an answer: every column null.
  emptyData(key, rt, sha256, devicePixelRatio) {
    const data = { key, rt, sha256, device_pixel_ratio: devicePixelRatio, results_line: null, results_lines: null, error: null };
    for (const name of Columns) data[name] = null;
    data.rating = null;
    return data;
  }

  async trialData(trial, sha256, rating, key, rt, devicePixelRatio) {
    const data = this.emptyData(key, rt, sha256, devicePixelRatio);
    if (rating !== null) {
      const row = await this.row(trial, rating, rt, localIsoTime());
      Object.assign(data, row.columns);
      data.results_line = row.line;
    }
    // The rating as a number, the one column not kept as text.
    data.rating = rating;
    return data;
  }

  // A method trial's data: its rows' lines, the last row's columns.
  methodData(lines, last, key, rt, sha256, devicePixelRatio) {
    const data = this.emptyData(key, rt, sha256, devicePixelRatio);
    data.results_lines = [...lines];
    if (last) Object.assign(data, last.columns);
    data.rating = null;
    return data;
  }

  // A parameter the module refuses ends the trial at once, with its message
  // in the data, so that the study goes on with what it has collected.
  failed(display_element, error) {
    display_element.innerHTML = "";
    console.error(`mlstim: ${error.message}`);
    const data = this.emptyData(null, null, null, window.devicePixelRatio);
    data.error = error.message;
    return data;
  }

  // The trial's screen: the instruction, the two surfaces 1:1 (the test
  // figure and the comparison, each on its side), the buttons and the
  // footer. The surfaces are placed again at whole device pixels whenever
  // the text above them changes height.
  showScreen(display_element, trial, module, prompt, buttons) {
    const language = languageOf(trial);
    const say = (ja, en) => (language === "en" ? en : ja);
    display_element.innerHTML = `
      <div class="mlstim-trial">
        <div class="mlstim-prompt">${prompt}</div>
        <div class="mlstim-stimuli"></div>
        <div class="mlstim-buttons">${buttons}</div>
        <div class="mlstim-footer">${trial.footer ?? ""}</div>
      </div>`;
    const stimuli = display_element.querySelector(".mlstim-stimuli");
    const comparisonRight = trial.comparison_side !== "left";
    // The view copies the pixels out of the module's memory as it is made.
    const test = pixelsAt(module, module.M._mlstim_test_pixels());
    const comparison = pixelsAt(module, module.M._mlstim_comparison_pixels());
    const view = new PairView(stimuli, {
      left: { pixels: comparisonRight ? test : comparison, caption: comparisonRight ? say("テスト刺激", "Test stimulus") : say("比較刺激", "Comparison") },
      right: { pixels: comparisonRight ? comparison : test, caption: comparisonRight ? say("比較刺激", "Comparison") : say("テスト刺激", "Test stimulus") },
      notOneToOne: notOneToOneMessage(language),
    });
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
    return { view, comparisonIndex: comparisonRight ? 1 : 0, stopLayout: () => layout.disconnect() };
  }

  // Asynchronous: the module loads and draws first, so the trial calls
  // on_load itself once the stimuli are on the screen.
  async trial(display_element, trial, on_load) {
    let prepared;
    try {
      prepared = await this.prepare(trial);
    } catch (error) {
      return this.failed(display_element, error);
    }
    if (trial.method === "rating" || !given(trial.method)) return this.ratingTrial(display_element, trial, on_load, prepared);
    return this.methodTrial(display_element, trial, on_load, prepared);
  }

  ratingTrial(display_element, trial, on_load, { module }) {
    const language = languageOf(trial);
    // The hash of this trial's drawing, taken before anything else draws.
    let sha256 = null;
    const hash = () => (sha256 ??= module.testSha256());

    const buttons = RatingKeys.map(
      (key, i) =>
        `<button type="button" class="jspsych-btn mlstim-rating" data-rating="${i + 1}" tabindex="-1">` +
        `${i + 1}<br>${escapeHtml(categoryWording(i + 1, language))}</button>`
    ).join("");
    const { view, stopLayout } = this.showScreen(display_element, trial, module, trial.prompt ?? ratingInstruction(language), buttons);

    const container = this.jsPsych.getDisplayContainerElement();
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
        let data;
        try {
          data = await this.trialData(trial, hash(), rating, key, rt, view.devicePixelRatio);
        } catch (error) {
          container.removeEventListener("keydown", onKey);
          view.close();
          resolve(this.failed(display_element, error));
          return;
        }
        data.interval_key = null;
        const stored = rating !== null && trial.on_rating ? trial.on_rating(data) : null;
        if (interval > 0) {
          await this.interval(interval, (ended) => (endInterval = ended), data);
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
        }
      };
    });
  }

  // Both surfaces white for the interval after an answer; one of
  // other_keys ends it at once (data.interval_key names it). listen(ended)
  // hands the key handler the way to end it, and null once it is over.
  interval(ms, listen, data) {
    return new Promise((elapsed) => {
      let over = false;
      const end = (intervalKey) => {
        if (over) return;
        over = true;
        listen(null);
        data.interval_key = intervalKey;
        elapsed();
      };
      listen(end);
      this.jsPsych.pluginAPI.setTimeout(() => end(null), ms);
    });
  }

  // A trial of a method other than rating: the module's run state takes
  // each key, the comparison is drawn again 1:1 whenever an adjustment key
  // changes its length, and each answered presentation's row is kept (and
  // handed to on_rating) before the next presentation is shown.
  methodTrial(display_element, trial, on_load, { module, rows, drawn }) {
    const language = languageOf(trial);
    let sha256 = null;
    const hash = () => (sha256 ??= module.testSha256());
    const prompt = trial.prompt ?? methodInstruction(trial.method, language, trial.step);
    const { view, comparisonIndex, stopLayout } = this.showScreen(display_element, trial, module, prompt, "");
    // The comparison at a new length; the test surface is drawn with it
    // and stays as it was.
    const drawComparison = () => {
      module.draw(String(trial.kind), { ...drawn, "comp-length": String(rows.compLength()) });
      return pixelsAt(module, module.M._mlstim_comparison_pixels());
    };

    const container = this.jsPsych.getDisplayContainerElement();
    return new Promise((resolve) => {
      const lines = [];
      let last = null;
      let lastKey = null;
      let lastRt = null;
      let presentedAt = null; // the frame that showed the presentation
      let waiting = false;    // between an answer and the next presentation
      let endInterval = null;
      let ended = false;
      const finish = (key, rt) => {
        if (ended) return;
        ended = true;
        container.removeEventListener("keydown", onKey);
        stopLayout();
        hash();
        view.close();
        resolve(this.methodData(lines, last, key ?? lastKey, rt ?? lastRt, sha256, view.devicePixelRatio));
      };
      const presented = (time) => {
        presentedAt = time;
        waiting = false;
        this.presented?.(rows);
      };
      const answered = async (row, key, rt) => {
        waiting = true;
        lines.push(row.line);
        last = row;
        lastKey = key;
        lastRt = rt;
        const data = this.methodData(lines, last, key, rt, hash(), view.devicePixelRatio);
        const stored = trial.on_rating ? trial.on_rating(data) : null;
        if (trial.interval_ms > 0) {
          for (const surface of view.surfaces) surface.clear();
          await this.interval(trial.interval_ms, (end) => (endInterval = end), data);
        }
        try {
          await stored;
        } catch (error) {
          // A failed on_rating does not hold the trial: the study has the row in the data.
          console.error(error);
        }
        if (ended) return;
        if (rows.finished()) finish(null, null);
        else presented(await view.update(comparisonIndex, drawComparison(), true));
      };
      const onKey = (event) => {
        if (event.repeat || event.ctrlKey || event.altKey || event.metaKey || ended) return;
        if (trial.other_keys.includes(event.key)) {
          event.preventDefault();
          if (endInterval) endInterval(event.key);
          else if (!waiting) finish(event.key, event.timeStamp - Math.max(presentedAt, view.shownAt));
          return;
        }
        if (waiting || !view.shown) return;
        const rt = event.timeStamp - Math.max(presentedAt, view.shownAt);
        let result;
        try {
          result = rows.key(event.key, event.shiftKey, Math.floor(rt), localIsoTime());
        } catch (error) {
          container.removeEventListener("keydown", onKey);
          ended = true;
          stopLayout();
          view.close();
          resolve({ ...this.failed(display_element, error), results_lines: [...lines] });
          return;
        }
        if (result.changed) {
          event.preventDefault();
          view.update(comparisonIndex, drawComparison());
        } else if (result.row) {
          event.preventDefault();
          answered(result.row, event.key, rt);
        }
      };
      container.addEventListener("keydown", onKey);
      let loaded = false;
      view.onShown = () => {
        if (!loaded) {
          loaded = true;
          presented(view.shownAt);
          on_load();
          setTimeout(hash, 0);
        }
      };
    });
  }

  simulate(trial, simulation_mode, simulation_options, load_callback) {
    if (simulation_mode === "data-only") return this.simulateDataOnly(trial, simulation_options, load_callback);
    return this.simulateVisual(trial, simulation_options, load_callback);
  }

  simulatedAnswer(simulation_options) {
    const api = this.jsPsych.randomization;
    const simulated = simulation_options?.data ?? {};
    return {
      rating: simulated.rating ?? api.randomInt(1, 7),
      rt: simulated.rt ?? api.sampleExGaussian(800, 150, 1 / 200, true),
    };
  }

  // A method's presentation answered by a simulated observer: one of the
  // method's answer keys at random.
  simulatedKey(trial) {
    const keys = SimulatedKeys[trial.method];
    return keys[this.jsPsych.randomization.randomInt(0, keys.length - 1)];
  }

  async simulateDataOnly(trial, simulation_options, load_callback) {
    load_callback();
    let prepared;
    try {
      prepared = await this.prepare(trial);
    } catch (error) {
      return this.jsPsych.pluginAPI.mergeSimulationData(this.failed(this.jsPsych.getDisplayElement(), error), simulation_options);
    }
    const { module, rows } = prepared;
    const { rating, rt } = this.simulatedAnswer(simulation_options);
    let data;
    if (trial.method === "rating" || !given(trial.method)) {
      data = await this.trialData(trial, module.testSha256(), rating, String(rating), rt, window.devicePixelRatio);
    } else {
      const lines = [];
      let last = null;
      let key = null;
      while (!rows.finished()) {
        key = this.simulatedKey(trial);
        const { row } = rows.key(key, false, Math.floor(rt), localIsoTime());
        if (row) {
          lines.push(row.line);
          last = row;
        }
      }
      data = this.methodData(lines, last, key, rt, module.testSha256(), window.devicePixelRatio);
    }
    return this.jsPsych.pluginAPI.mergeSimulationData(data, simulation_options);
  }

  simulateVisual(trial, simulation_options, load_callback) {
    const { rating, rt } = this.simulatedAnswer(simulation_options);
    const method = trial.method !== "rating" && given(trial.method);
    if (method) this.presented = () => this.jsPsych.pluginAPI.pressKey(this.simulatedKey(trial), rt);
    return this.trial(this.jsPsych.getDisplayElement(), trial, () => {
      load_callback();
      if (!method) this.jsPsych.pluginAPI.pressKey(String(rating), rt);
    });
  }
}

// 400 x 400 x 4 bytes of the module's memory at pointer.
function pixelsAt(module, pointer) {
  return module.M.HEAPU8.subarray(pointer, pointer + 400 * 400 * 4);
}

MlstimPlugin.info = info;

export default MlstimPlugin;

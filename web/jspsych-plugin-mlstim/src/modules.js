// The WebAssembly modules that the plugin (and the session page) call: each
// loaded once per URL and shared by every trial, and their calls wrapped as
// web/module/mlstim_web.h describes them.

// Made from the C++ library's tables by scripts/web.sh.
import * as Tables from "./tables.js";

// The twelve parameters, by the plan's column names, with their jsPsych
// parameter names (main-length: main_length). The module knows their initial
// texts; a parameter left null keeps it.
export const Parameters = Tables.Parameters.map(({ name, initial }) => ({ name, key: name.replaceAll("-", "_"), initial }));

// The results row's columns, each a field of the trial's data under its own
// name, as text (the twelve parameters among them).
export const Columns = Tables.Columns;

// The desktop session's words in a language (ja, en).
export function wording(language) {
  return Tables.Wording[language] ?? Tables.Wording.ja;
}

// The category's words as the desktop session's buttons show them.
export function categoryWording(rating, language = "ja") {
  return wording(language).categories[rating - 1];
}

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
export function check(message) {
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
        return rowOf(cell, line);
      },
      ...methodCalls(M),
    };
  });
}

// A row as the module holds it: {columns: {name: text, ...every column}, line}.
function rowOf(cell, line) {
  const columns = {};
  for (const [i, name] of Columns.entries()) columns[name] = cell(i);
  return { columns, line: line() };
}

// The row module's calls for a trial given as a plan row's cells (an array
// of [column, text]), as web/module/mlstim_web.h describes them.
function methodCalls(M) {
  const setCell = M.cwrap("mlstim_method_cell", null, ["string", "string"]);
  const checkRow = M.cwrap("mlstim_method_check", "string", ["string", "number"]);
  const start = M.cwrap("mlstim_method_start", "string", [
    "string", "number", "string", "string", "number", "number", "string", "number", "number", "number",
  ]);
  const key = M.cwrap("mlstim_method_key", "string", ["string", "number", "number", "string"]);
  const changed = M.cwrap("mlstim_method_changed", "number", []);
  const recorded = M.cwrap("mlstim_method_recorded", "number", []);
  const finished = M.cwrap("mlstim_method_finished", "number", []);
  const cell = M.cwrap("mlstim_method_row_cell", "string", ["number"]);
  const line = M.cwrap("mlstim_method_row_line", "string", []);
  const setCells = (cells) => {
    for (const [column, text] of cells) setCell(column, text);
  };
  return {
    // The plan's message for the cells, or "" when they make a plan row.
    checkCells: (cells, plan, planLine) => {
      setCells(cells);
      return checkRow(plan, planLine);
    },
    // Starts the trial; raises the plan's message.
    startMethod: (cells, v) => {
      setCells(cells);
      check(start(v.plan, v.planLine, v.participant, v.seed, v.trial, v.block, v.side, v.repeat, v.pixelPitch, v.viewingDistance));
    },
    compLength: M.cwrap("mlstim_method_comp_length", "number", []),
    finished: () => finished() !== 0,
    // A key: {changed, row} (row: the presentation's row when the key answered it).
    key: (name, shift, rtMs, time) => {
      check(key(name, shift ? 1 : 0, rtMs, time));
      return { changed: changed() !== 0, row: recorded() !== 0 ? rowOf(cell, line) : null };
    },
  };
}

// The stimulus page: the desktop window (mlstim) in the browser. Its fields,
// labels, figure kinds, spin fields, draw button and save, on the module's
// two surfaces (web/module/web_designer.cpp), which draws, checks and
// encodes as the window does; this page lays out, listens, shows the error
// box's text and downloads. Japanese by default, English with ?lang=en (the
// window itself is Japanese only: the English labels are this page's own).

import createMlstim from "../module/mlstim.mjs";
import { PairView, SurfaceSize, notOneToOneMessage } from "../jspsych-plugin-mlstim/src/surface.js";

const query = new URLSearchParams(location.search);
const language = query.get("lang") === "en" ? "en" : "ja";
const say = (ja, en) => (language === "en" ? en : ja);

// The window's own texts (app/form1.cpp); the field captions come from the
// module's parameter table.
const Gray = say("（0黒～255白）", "(0 black–255 white)");
const Pixels = "pixels";
const Texts = {
  title: say("基礎実験・ミュラー・リヤー錯視の測定（SD法（カテゴリー判断））",
    "Basic experiment: measuring the Müller-Lyer illusion (semantic differential, category judgement)"),
  test: say("テスト刺激", "Test stimulus"),
  comparison: say("比較刺激", "Comparison stimulus"),
  draw: say("図形描画", "Draw"),
  kinds: say("テスト図形の種類", "Kind of test figure"),
  kindItems: [
    say("内向図形のみ", "Inward only"),
    say("外向図形のみ", "Outward only"),
    say("2つ上下に", "Two, stacked"),
    say("ブレンターノ型", "Brentano"),
  ],
  save: say("テスト刺激を保存", "Save the test stimulus"),
  saveName: say("保存先とファイル名", "File name"),
  format: say("形式", "Format"),
  instruction: say(
    "比較刺激の長さを基準として、テスト刺激の長さを「大いに長い」「長い」「わずかに長い」「同じ長さである」「わずかに短い」「短い」「大いに短い」のどれかに評定する。",
    "Taking the comparison's length as the standard, rate the test stimulus's length as much longer, longer, slightly longer, the same length, slightly shorter, shorter or much shorter."
  ),
  noData: say("データの保存機能はありません", "This window saves no data."),
  up: say("1 増やす", "Up by 1"),
  down: say("1 減らす", "Down by 1"),
};

// The English captions, by parameter; the Japanese ones are the window's.
const EnglishCaptions = {
  "main-length": "Main line length",
  "main-width": "Main line width",
  "frame-gray": "Frame brightness",
  "fill-gray": "Inside brightness",
  "frame-thickness": "Frame thickness",
  "fin-thickness": "Fin thickness",
  "fin-gray": "Fin brightness",
  "fin-length": "Fin length",
  "fin-angle": "Fin angle",
  "pair-gap": "Gap when stacked",
  "comp-length": "Comparison length",
  "comp-width": "Comparison width",
};

// The window's fields in its tab order, each with the unit beside it; the
// figure kinds come after Edit11.
const TabOrder = [
  ["Edit1", Pixels], ["Edit2", Pixels], ["Edit5", Gray], ["Edit6", Gray], ["Edit7", Pixels],
  ["Edit8", Pixels], ["Edit9", Gray], ["Edit10", Pixels], ["Edit11", say("度", "degrees")],
  ["Edit12", Pixels], ["SpinEdit1", Pixels], ["SpinEdit2", Pixels],
];
// The window's text colours: the main length in blue, the comparison's
// length in red (darkened here to read at 4.5:1 on white).
const Colours = { Edit1: "#0000ff", SpinEdit1: "#c00000" };

const M = await createMlstim();
M.cwrap("mlstim_set_language", null, ["number"])(language === "en" ? 1 : 0);
const call = (name) => {
  const wrapped = M.cwrap(name, "string", ["string"]);
  return (argument) => JSON.parse(wrapped(JSON.stringify(argument)));
};
const designerDraw = call("mlstim_designer_draw");
const designerComparison = call("mlstim_designer_comparison");
const spinStep = M.cwrap("mlstim_designer_spin_step", "string", ["string", "number"]);
const spinAccepts = M.cwrap("mlstim_designer_spin_accepts", "number", ["string"]);
const { fields } = JSON.parse(M.ccall("mlstim_designer_fields", "string", [], []));

const $ = (id) => document.getElementById(id);
const inputs = new Map(); // parameter name -> its input

function surfacePixels() {
  const size = SurfaceSize * SurfaceSize * 4;
  return [M._mlstim_designer_test_pixels(), M._mlstim_designer_comparison_pixels()].map(
    (at) => new Uint8ClampedArray(M.HEAPU8.buffer, at, size).slice()
  );
}

function fieldRow(parameter, unit) {
  const id = parameter.name;
  const label = document.createElement("label");
  label.htmlFor = id;
  label.id = `${id}-label`;
  label.textContent = language === "en" ? EnglishCaptions[id] : parameter.caption;
  const input = document.createElement("input");
  Object.assign(input, { type: "text", id, autocomplete: "off", spellcheck: false });
  input.defaultValue = input.value = parameter.initial;
  input.dataset.field = parameter.field;
  if (Colours[parameter.field]) input.style.color = Colours[parameter.field];
  const units = document.createElement("span");
  units.className = "unit";
  units.textContent = unit;
  inputs.set(id, input);
  if (!parameter.spin) return [label, input, units];
  // A spin field: its arrows take no focus, as the window's do.
  const box = document.createElement("span");
  box.className = "spin";
  const arrows = document.createElement("span");
  arrows.className = "arrows";
  for (const [steps, text, glyph] of [[1, Texts.up, "▲"], [-1, Texts.down, "▼"]]) {
    const arrow = document.createElement("button");
    Object.assign(arrow, { type: "button", tabIndex: -1, textContent: glyph, title: text });
    arrow.setAttribute("aria-label", text);
    holdToRepeat(arrow, input, steps);
    arrows.append(arrow);
  }
  box.append(input, arrows);
  listenAsSpin(input);
  return [label, box, units];
}

// The window's spin field: Up and Down step the text, Enter does nothing,
// characters it refuses are not typed; every change redraws the comparison.
function listenAsSpin(input) {
  input.addEventListener("keydown", (event) => {
    if (event.key === "ArrowUp" || event.key === "ArrowDown") {
      event.preventDefault();
      step(input, event.key === "ArrowUp" ? 1 : -1);
    }
  });
  input.addEventListener("beforeinput", (event) => {
    if (event.inputType === "insertText" && event.data !== null && !spinAccepts(event.data)) event.preventDefault();
  });
  input.addEventListener("input", () => dispatch(designerComparison));
}

function step(input, steps) {
  input.value = spinStep(input.value, steps);
  dispatch(designerComparison);
}

// A held arrow repeats after 400 ms, then every 100 ms, until it is let go
// or an error box opens.
function holdToRepeat(arrow, input, steps) {
  let timer = null;
  const stop = () => {
    clearTimeout(timer);
    clearInterval(timer);
    timer = null;
  };
  arrow.addEventListener("pointerdown", (event) => {
    if (event.button !== 0) return;
    event.preventDefault();
    input.focus();
    stop();
    step(input, steps);
    timer = setTimeout(() => {
      timer = setInterval(() => (errorBox.open ? stop() : step(input, steps)), 100);
    }, 400);
  });
  for (const type of ["pointerup", "pointerleave", "pointercancel"]) arrow.addEventListener(type, stop);
  // A click without a pointer (an assistive technology's) steps once.
  arrow.addEventListener("click", (event) => {
    if (event.detail === 0) step(input, steps);
  });
}

function texts() {
  return Object.fromEntries([...inputs].map(([name, input]) => [name, input.value]));
}

function kind() {
  return Number(document.querySelector('input[name="kind"]:checked').value);
}

const errorBox = $("error-box");
let focusBeforeError = null;
errorBox.addEventListener("close", () => focusBeforeError?.focus());

// One handler as the answer to one event: both surfaces show what they now
// hold, and an error opens the box with the window's text.
function dispatch(handler) {
  const answer = handler({ texts: texts(), kind: kind() });
  const [test, comparison] = surfacePixels();
  view.sides[0].pixels = test;
  view.sides[1].pixels = comparison;
  if (view.shown) view.surfaces.forEach((surface, i) => surface.paint(view.sides[i].pixels));
  if (answer.error !== undefined && !errorBox.open) {
    focusBeforeError = document.activeElement;
    $("error-text").textContent = answer.error;
    errorBox.showModal();
  }
}

function download(blob, name) {
  const link = document.createElement("a");
  link.href = URL.createObjectURL(blob);
  link.download = name;
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 10000);
}

// The file's name is the field's last part (the browser picks the folder);
// a PNG's name ends in .png.
function saveName(format) {
  const name = $("save-name").value.split(/[\\/]/).pop() || "stimulus.bmp";
  if (format !== "png") return name;
  return /\.png$/i.test(name) ? name : `${name.replace(/\.bmp$/i, "")}.png`;
}

// Saves what the test surface holds, as the window's save does: the BMP
// file the module encodes, or a PNG of the same pixels (the browser's own
// lossless encoder, from an opaque sRGB canvas).
async function save() {
  const format = $("save-format").value;
  let blob;
  if (format === "png") {
    const canvas = document.createElement("canvas");
    canvas.width = canvas.height = SurfaceSize;
    const context = canvas.getContext("2d", { alpha: false, colorSpace: "srgb" });
    context.putImageData(new ImageData(surfacePixels()[0], SurfaceSize, SurfaceSize, { colorSpace: "srgb" }), 0, 0);
    blob = await new Promise((done) => canvas.toBlob(done, "image/png"));
  } else {
    const at = M._mlstim_designer_test_bmp();
    blob = new Blob([M.HEAPU8.slice(at, at + M._mlstim_designer_test_bmp_size())], { type: "image/bmp" });
  }
  download(blob, saveName(format));
  $("draw").focus();
}

document.documentElement.lang = language;
document.title = Texts.title;
$("title").textContent = Texts.title;
$("instruction").textContent = Texts.instruction;
$("no-data").textContent = Texts.noData;
$("save-label").textContent = Texts.saveName;
$("format-label").textContent = Texts.format;
$("save-button").textContent = Texts.save;
$("save-name").value = "stimulus.bmp";
$("draw").textContent = Texts.draw;
$("kinds-legend").textContent = Texts.kinds;

const byField = new Map(fields.map((parameter) => [parameter.field, parameter]));
for (const [field, unit] of TabOrder) {
  const parameter = byField.get(field);
  // The figure kinds stand between the fields before Edit12 and the rest.
  const row = fieldRow(parameter, unit);
  if (TabOrder.findIndex(([name]) => name === field) < TabOrder.findIndex(([name]) => name === "Edit12")) $("kinds").before(...row);
  else $("fields").append(...row);
}
Texts.kindItems.forEach((text, index) => {
  const label = document.createElement("label");
  const radio = Object.assign(document.createElement("input"), { type: "radio", name: "kind", value: String(index) });
  radio.checked = index === 0;
  radio.addEventListener("change", () => dispatch(designerDraw));
  label.append(radio, text);
  $("kinds").append(label);
});

$("draw").addEventListener("click", () => dispatch(designerDraw));
// The window redraws at every change of the fill-gray field.
inputs.get("fill-gray").addEventListener("input", () => dispatch(designerDraw));
$("save-button").addEventListener("click", save);

const other = new URL(location.href);
if (language === "en") other.searchParams.delete("lang");
else other.searchParams.set("lang", "en");
const link = Object.assign(document.createElement("a"), { href: other.href, textContent: say("English", "日本語") });
link.lang = say("en", "ja");
$("language-link").append(link);

const view = new PairView($("pair"), {
  left: { pixels: new Uint8ClampedArray(SurfaceSize * SurfaceSize * 4).fill(255), caption: Texts.test },
  right: { pixels: new Uint8ClampedArray(SurfaceSize * SurfaceSize * 4).fill(255), caption: Texts.comparison },
  notOneToOne: notOneToOneMessage(language),
});
view.show();
[Texts.test, Texts.comparison].forEach((text, i) => {
  view.surfaces[i].canvas.setAttribute("role", "img");
  view.surfaces[i].canvas.setAttribute("aria-label", text);
});
// As the window opens: the draw button's handler, the focus on the first
// control.
dispatch(designerDraw);
$("draw").focus();
window.designerReady = true;

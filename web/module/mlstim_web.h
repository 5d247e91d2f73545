#pragma once

// The browser module's C interface: the one door between the page (and the
// jsPsych plugin) and the C++ library. JavaScript shows, times, stores and
// downloads; everything that decides (plan checks, the participant ID rule,
// the trial order, results rows, the journal, table and sidecar texts, the
// resume checks, the drawing, SHA-256) happens behind these functions.
//
// Strings cross as UTF-8 (ccall/cwrap with 'string'). A structured answer is
// JSON text owned by the module and valid until the next call of any of
// these functions; an error is {"error": "message in the session's
// language"}, worded as the desktop programs word it.
//
// Loaded as an ES module: `const M = await createMlstim()` from mlstim.mjs,
// which has every call below but the summary's. Three modules from the same
// sources carry fewer calls: mlstim-trial.mjs (createMlstimTrial) the
// language, mlstim_trial_draw, mlstim_test_pixels, mlstim_comparison_pixels
// and mlstim_test_sha256; mlstim-row.mjs (createMlstimRow) the language and
// the row calls (mlstim_row_stimuli to
// mlstim_trial_row_cell), with plain arguments instead of JSON, for a
// jsPsych trial; mlstim-summary.mjs (createMlstimSummary) the language and
// mlstim_closing_summary.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The language of every message from now on: 0 Japanese (the default), 1
// English.
void mlstim_set_language(int english);

// The twelve parameters and the figure kinds:
// {"parameters":[{"name":"main-length","initial":"150"},...],
//  "kinds":["inward","outward","stacked","brentano"]}
const char* mlstim_parameters(void);

// Draws the test and comparison surfaces as mlstim-render does, from
// {"texts":{"main-length":"150",...},"kind":"inward"}: a missing name keeps
// its initial text; the kind is a name or an integer as in a plan (missing:
// inward). Answers {"ok":true,"sha256":"<of the test surface's BMP file
// bytes, as mlstim-render writes them>"} or an error. The digest costs
// several milliseconds (480 KB of BMP bytes): with "sha256":false in the
// argument it is left out, for mlstim_test_sha256 to give once the stimuli
// are on the screen. After a success the
// two functions below point (into HEAPU8) at 400 x 400 x 4 bytes of RGBA,
// row 0 at the top, alpha 255, ready for ImageData; the pointers stay valid
// until the next drawing (mlstim_draw or mlstim_trial_draw).
const char* mlstim_draw(const char* json);
const uint8_t* mlstim_test_pixels(void);
// The SHA-256 of the last drawn test surface's BMP file bytes (64 hex digits).
const char* mlstim_test_sha256(void);
const uint8_t* mlstim_comparison_pixels(void);

// The stimulus page (web/designer): the desktop window in the browser, its
// two surfaces kept here and drawn on in place as the window draws on its
// own.
//
// The window's fields: {"fields":[{"name":"main-length","field":"Edit1",
// "caption":"<the window's label>","initial":"150","spin":false},...]} in
// the order of the parameters; "spin" marks the two spin fields.
const char* mlstim_designer_fields(void);
// The draw button (and a figure kind chosen, and a change of the fill-gray
// field), from {"texts":{...twelve...},"kind":0..3}: {"ok":true}, or
// {"error":"<the error box's text>"} with the test surface cleared and the
// comparison as it was, as the window leaves them.
const char* mlstim_designer_draw(const char* json);
// A change of a spin field: the comparison alone, from the same argument
// and with the same answer; a bad frame-gray, fill-gray or frame-thickness
// text leaves the comparison white, as the window does.
const char* mlstim_designer_comparison(const char* json);
// The two surfaces as they now stand: 400 x 400 x 4 bytes of RGBA each, as
// mlstim_test_pixels gives them, valid until the next call of this block.
const uint8_t* mlstim_designer_test_pixels(void);
const uint8_t* mlstim_designer_comparison_pixels(void);
// The test surface as the window's save writes it (a 24-bit BMP file of
// 480,054 bytes), and its size, valid until the next call of this block.
const uint8_t* mlstim_designer_test_bmp(void);
int mlstim_designer_test_bmp_size(void);
// A spin field's arrow (steps +1 or -1): the field's new text, its value
// (a text that is not an integer being 0) plus steps with 32-bit wrap.
const char* mlstim_designer_spin_step(const char* text, int steps);
// 1 when a spin field takes the typed characters, 0 when it refuses them.
int mlstim_designer_spin_accepts(const char* typed);

// The plain calls (the trial's and the row's) answer null (UTF8ToString:
// "") when they succeed, and otherwise the message, kept until the next call
// that fails. Their texts are the kind (a name or an integer as in a plan;
// null: inward) and the twelve parameters' texts in the order of the
// parameters (main-length, main-width, frame-gray, fill-gray,
// frame-thickness, fin-thickness, fin-gray, fin-length, fin-angle, pair-gap,
// comp-length, comp-width), a null one keeping its initial text.

// Draws both surfaces as mlstim_draw does, for mlstim_test_pixels,
// mlstim_comparison_pixels and mlstim_test_sha256.
const char* mlstim_trial_draw(const char* kind, const char* mainLength, const char* mainWidth,
                              const char* frameGray, const char* fillGray, const char* frameThickness,
                              const char* finThickness, const char* finGray, const char* finLength,
                              const char* finAngle, const char* pairGap, const char* compLength,
                              const char* compWidth);

// The stimuli of the results rows to come (the texts are checked when a row
// is made, as a plan checks them).
const char* mlstim_row_stimuli(const char* kind, const char* mainLength, const char* mainWidth,
                               const char* frameGray, const char* fillGray, const char* frameThickness,
                               const char* finThickness, const char* finGray, const char* finLength,
                               const char* finAngle, const char* pairGap, const char* compLength,
                               const char* compWidth);

// The results row mlstim-session would write for a rating (1..7) of those
// stimuli: the seed as its digits (a JavaScript number holds only 53 bits),
// the side "right" or "left", the response time in milliseconds, the local
// ISO time ("2026-12-15T14:03:07+09:00"), the pixel pitch in mm per device
// pixel and the viewing distance in cm. The row is then read by the two
// calls after it.
const char* mlstim_trial_row(const char* participant, const char* plan, const char* seed, int trial, int block,
                             int planLine, const char* label, const char* side, int rating, double rtMs,
                             const char* time, double pixelPitch, double viewingDistance);
// The row as one CSV line without its CRLF, and the cell of one column (0
// is the first of the results columns) as a reader reads it back.
const char* mlstim_trial_row_line(void);
const char* mlstim_trial_row_cell(int column);

// A method trial of the jsPsych plugin (web_method.cpp, in mlstim-row.mjs and
// mlstim.mjs), with plain calls as the row's. The trial is given as the
// cells of one plan row: mlstim_method_cell sets one column by the plan's
// name ("method", "label", "kind", a parameter, "step", "comp-lengths",
// ...); the next check or start reads the cells set since the last one, as
// a plan file of that one row would be read, so that the plan's every check
// and message apply. Messages name the plan (null or "": "mlstim") and the
// plan line given, as the desktop names a plan file's.
void mlstim_method_cell(const char* column, const char* text);
// Null when the cells make a plan row, else the plan's message.
const char* mlstim_method_check(const char* plan, int planLine);
// Starts a trial of the row's method for a session's values (as the rating
// row's: the seed as its digits, the side "right" or "left"), the trial's
// repeat (its count, from 1, among the trials of its condition: an
// adjustment starts above the main line and a limits series descends on odd
// ones) deciding where it starts. Null or the message; a constant-stimuli
// row presents the one length of its comp-lengths.
const char* mlstim_method_start(const char* plan, int planLine, const char* participant, const char* seed,
                                int trial, int block, const char* side, int repeat, double pixelPitch,
                                double viewingDistance);
// The started row's method ("rating": no run, the rating calls make its
// row), the comparison length to show now in pixels, and whether the trial
// has ended (1) or waits for keys (0).
const char* mlstim_method_name(void);
int mlstim_method_comp_length(void);
int mlstim_method_finished(void);
// A key of the observer by the browser's name of it (KeyboardEvent.key),
// with Shift held or not, the milliseconds since the presentation was shown
// and the local ISO time: the arrows and Enter on an adjustment, 1/2/3 on a
// limits presentation, ← and → on constant stimuli and a staircase, as the
// desktop session takes them; any other key does nothing. Null or the
// message. Then mlstim_method_changed is 1 when the comparison's length
// changed (it is drawn again at mlstim_method_comp_length), and
// mlstim_method_recorded 1 when the key answered a presentation, whose row
// the two calls after them read as the rating row's calls do.
const char* mlstim_method_key(const char* key, int shift, double rtMs, const char* time);
int mlstim_method_changed(void);
int mlstim_method_recorded(void);
const char* mlstim_method_row_line(void);
const char* mlstim_method_row_cell(int column);

// Checks a plan file's bytes (length bytes at bytes, which need not end in
// a NUL) read under the file name `name`:
// {"fileName","sha256","trialCount","rows":[{"line","label","kind","repeats",
//  "texts":{...twelve...}}]} or the plan's error exactly as the desktop
// prints it ("NAME: line L, column C: DETAIL").
const char* mlstim_plan_read(const char* bytes, int length, const char* name);

// "" when the participant ID can be used, else the desktop's message.
const char* mlstim_participant_problem(const char* id);

// The visual angle in degrees of a length in pixels at a pixel pitch (mm
// per device pixel) and a viewing distance (cm), as the results rows compute
// it before they write it with four decimals.
double mlstim_visual_angle(int pixels, double pixelPitch, double viewingDistance);

// Checks a session's settings, given as texts by the names of
// mlstim-session's options ({"order":"random","seed":"5","iti":"0",
// "comparison-side":"left","pixel-pitch":"0.25","viewing-distance":"57"};
// a missing or empty one is not given), as mlstim-session checks its command
// line: {"order","comparison-side","seed" (its digits),"pixelPitch",
// "viewingDistance"} for those given, and "iti" always (500 when not
// given), or the desktop's message naming the setting.
const char* mlstim_session_settings(const char* json);

// Starts or resumes a session, as mlstim-session does with its files, on
// texts the page stores, and makes its run state (the desktop session's,
// SessionRun), which the two calls after this one drive. The argument:
// {"plan":{"bytes":"<the plan file's text>","name":"comp-length.csv"},
//  "participant":"P01","seed":5 (absent: a random seed),
//  "order":"blocked"|"fixed"|"random" (absent: blocked),
//  "comparisonSide":"right"|"left"|"alternate"|"random" (absent: right),
//  "pixelPitch":0.25 (mm per device pixel),"viewingDistance":60 (cm),
//  "screen":{"width":1920,"height":1080,"scale":2} (optional),
//  "surfaceGap":40 (device pixels, optional),
//  "startTime":"2026-12-15T14:03:07+09:00" (local time, for a new session),
//  "intervalMs":500 (the white interval after a rating; 0: none),
//  "sidecar":"<stored text, or empty for a new session>",
//  "journal":"<stored text, or empty>"}
// Answers {"sidecar":"<text to store>","journal":"<the journal text to
// store: the header when new, the stored text otherwise, a torn last line
// cut off>","table":"<ratings table text>","files":{"table":"P01.comp-length.csv",
// "journal":"P01.comp-length.journal.csv","sidecar":"P01.comp-length.json"},
// "trialCount","next": the index of the first incomplete trial,"resumed",
// "tornTail","ratingsOnly","seed": its digits,"ignored":["a message per
// option given that differs from the record"],"state": the run's state
// (below)} or an error (a finished session, a changed plan, a journal that
// does not match the sidecar, naming the line, as the desktop refuses them).
//
// The run's state, the answer of every call that drives it:
// {"stage":"instruction"|"trial"|"interval"|"paused"|"closed","step": counts
// the screens entered (a new step: show the stage anew),
//  "instruction":{"title","paragraphs":[...],"start"} (instruction),
//  "trial":{"index","number","side","method","task": the sentence above the
//  stimuli,"ratingButtons","compLength" (another method)},"notice","progress":
//  {"text","rated","count"} (trial and interval),
//  "draw":true when the trial's stimuli are to be drawn anew (a trial
//  entered, or an adjustment key that changed the comparison: mlstim_run_draw),
//  "ending":"finished"|"ended","rated","count","resumeAt","finishFailure"
//  (closed),
//  "lines":["journal lines to append, in order"],"table": the whole ratings
//  table when there are lines,"sidecar": the sidecar to store when it
//  changed (finished)}, or an error.
// The page stores the lines (and table and sidecar) before it shows the
// stage they lead to.
//
// A key by its KeyboardEvent.key name ("1".."7", "ArrowLeft", "Enter",
// "Backspace", "Escape", " ", ...), with Shift and with Ctrl, Alt or Meta,
// the milliseconds since the trial was painted and the local ISO time.
const char* mlstim_run_key(const char* key, int shift, int otherModifier, double rtMs, const char* localIsoTime);
// Another event: "painted" (the trial's stimuli are on the screen), "interval"
// (the white interval has elapsed), "rate" (value 1..7: a category's button),
// "pause" (the page could not store a line), "continue" and "end" (the
// pause screen's buttons), "state" (nothing: the state as it stands).
const char* mlstim_run_event(const char* event, int value, double rtMs, const char* localIsoTime);
// Draws the trial on the screen, its comparison at the length its method
// shows now, for mlstim_test_pixels and mlstim_comparison_pixels: the page
// asks for it after a state with "draw" once it has begun storing that
// state's lines, so that the two overlap. {"ok":true} or an error.
const char* mlstim_run_draw(void);

// In the summary module (mlstim-summary.mjs, which the page loads for the
// closing screen only: the analysis is most of its size), the closing
// screen's figures of a session from the texts of its journal and sidecar,
// made by the same analysis as the desktop's: {"lines":[the PSE lines],
// "figures":[{"title","series":[{"name","kind","colour","points":[{"x","y",
// "se"}],"line":[{"x","y"}, null between separate parts],"pse":{"value",
// "y" (where it is marked),"label"} with "low" and "high" for its interval,
// or "note" (why there is no PSE)}],"guides":[[{"x","y"},{"x","y"}]],
// "xTitle","xRange","xTicks","yTitle","yRange","yTicks":[{"value",
// "label"}]}]}: the rated series' figure first, then one per classic
// method, or an error.
const char* mlstim_closing_summary(const char* journal, const char* sidecar);

#ifdef __cplusplus
}
#endif

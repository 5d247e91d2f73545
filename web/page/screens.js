// The session's screens in the page, as the desktop session shows them:
// the instruction, the trial (the sentence that says what to do, the two
// surfaces 1:1, the rating buttons on a rating trial, the progress), the
// white interval, the pause and the closing screen. Each screen has a
// heading, and its change is announced in a live region; the words come
// from the module's state, the layout from page.css.

import { categoryWording } from "../jspsych-plugin-mlstim/src/modules.js";
import { escapeHtml } from "../jspsych-plugin-mlstim/src/shared.js";
import { PairView, SurfaceSize, notOneToOneMessage, surfaceGapPx } from "../jspsych-plugin-mlstim/src/surface.js";

// What a screen reader hears as a trial comes up: its number, what to do
// and the plan row's own line. The task's lines run on with nothing between
// them; an English line ends with its own space.
function trialAnnouncement(state) {
  const words = [state.progress.text, state.trial.task.replaceAll("\n", "")];
  if (state.trial.rowInstruction) words.push(state.trial.rowInstruction);
  return words.join(" ");
}

export class Screens {
  constructor(root, live, language) {
    this.root = root;
    this.live = live;
    this.language = language;
    this.view = null;
    this.trialStep = null;
    this.steps = 0;
  }

  say(ja, en) {
    return this.language === "en" ? en : ja;
  }

  // Which screen is up, on the page's element, for scripts that drive the
  // page (the browser tests): data-screen names it and data-step counts the
  // screens shown, so a script waits for the next one before its next key.
  mark(screen, trialNumber = null) {
    this.steps += 1;
    this.root.dataset.screen = screen;
    this.root.dataset.trial = trialNumber ?? "";
    this.root.dataset.step = String(this.steps);
  }

  announce(text) {
    this.live.textContent = "";
    // A change the screen reader hears as new, even when the text repeats.
    setTimeout(() => (this.live.textContent = text), 50);
  }

  closeView() {
    this.view?.close();
    this.view = null;
    this.trialStep = null;
  }

  // A screen of text and buttons: its heading, its HTML and the buttons
  // [{id, label, onClick}], the first of which takes the focus.
  showText(screen, heading, html, buttons = []) {
    this.closeView();
    this.root.innerHTML = `<div class="mlstim-screen"><h1 class="mlstim-title" tabindex="-1">${escapeHtml(heading)}</h1>${html}<div class="mlstim-screen-buttons"></div></div>`;
    const row = this.root.querySelector(".mlstim-screen-buttons");
    for (const { id, label, onClick } of buttons) {
      const button = document.createElement("button");
      button.type = "button";
      button.id = `mlstim-${id}`;
      button.textContent = label;
      button.addEventListener("click", onClick);
      row.append(button);
    }
    (row.querySelector("button") ?? this.root.querySelector("h1")).focus();
    this.announce(heading);
    this.mark(screen);
  }

  // Whether the two surfaces fit the window 1:1 beside the least the trial
  // screen needs around them (a line of instruction, captions, buttons and
  // progress): when they do not, the instruction screen says so.
  static surfacesFit() {
    const ratio = window.devicePixelRatio;
    const width = (2 * SurfaceSize + surfaceGapPx(ratio)) / ratio;
    const height = SurfaceSize / ratio + 140;
    return window.innerWidth >= width && window.innerHeight >= height;
  }

  showInstruction(instruction) {
    let html = instruction.paragraphs.map((p) => `<p>${escapeHtml(p)}</p>`).join("");
    html += `<p class="mlstim-too-small" role="alert" hidden>${escapeHtml(
      this.say(
        "このウィンドウは、2つの図形を等倍で表示するには小さすぎます。ウィンドウを大きくするか、表示の拡大率を下げてください（Ctrl キーと − キー）。",
        "This window is too small to show the two figures at their true size. Make the window larger or zoom out (Ctrl and −)."
      )
    )}</p>`;
    html += `<p class="mlstim-start">${escapeHtml(instruction.start)}</p>`;
    this.showText("instruction", instruction.title, html);
    const warning = this.root.querySelector(".mlstim-too-small");
    const check = () => (warning.hidden = Screens.surfacesFit());
    check();
    window.addEventListener("resize", check);
    this.leave = () => window.removeEventListener("resize", check);
  }

  // A trial's screen: new when the trial is entered anew, else the
  // comparison drawn again (an adjustment key). onShown is called in the
  // frame that shows the stimuli, with that frame's time.
  showTrial(state, pixels, onRate, onShown) {
    this.leave?.();
    this.leave = null;
    const trial = state.trial;
    const comparisonRight = trial.side !== "left";
    if (this.view && this.trialStep === state.step) {
      this.view.update(comparisonRight ? 1 : 0, pixels.comparison);
      this.mark("trial", trial.number);
      return;
    }
    const test = this.say("テスト刺激", "Test stimulus");
    const comparison = this.say("比較刺激", "Comparison");
    const captions = comparisonRight ? [test, comparison] : [comparison, test];
    const sides = comparisonRight ? [pixels.test, pixels.comparison] : [pixels.comparison, pixels.test];
    // The next trial on the screen that is up, of the same kind: its pair is
    // already 1:1 in place, so the new pixels go on at once, in this frame,
    // and only the words change around them.
    if (this.view?.shown && this.ratingButtons === trial.ratingButtons) {
      this.trialStep = state.step;
      const view = this.view;
      view.shownAt = null;
      this.root.querySelector(".mlstim-instruction").innerHTML = escapeHtml(trial.task).replaceAll("\n", "<br>");
      const rowInstruction = this.root.querySelector(".mlstim-row-instruction");
      rowInstruction.textContent = trial.rowInstruction;
      rowInstruction.hidden = !trial.rowInstruction;
      this.root.querySelector(".mlstim-notice").textContent = state.notice || "\u00a0";
      this.root.querySelector(".mlstim-progress-text").textContent = state.progress.text;
      this.root.querySelector("h1").textContent = state.progress.text;
      const progress = this.root.querySelector("progress");
      progress.max = state.progress.count;
      progress.value = state.progress.rated;
      captions.forEach((caption, i) => {
        view.sides[i].caption = caption;
        view.captions.children[i].textContent = caption;
        view.surfaces[i].canvas.setAttribute("aria-label", caption);
      });
      view.update(0, sides[0]);
      view.update(1, sides[1]).then((frame) => {
        if (this.view !== view || this.trialStep !== state.step) return;
        view.shownAt = frame;
        onShown(frame);
        this.mark("trial", trial.number);
        this.announce(trialAnnouncement(state));
      });
      return;
    }
    this.closeView();
    this.trialStep = state.step;
    this.ratingButtons = trial.ratingButtons;
    const task = escapeHtml(trial.task).replaceAll("\n", "<br>");
    const buttons = trial.ratingButtons
      ? Array.from(
          { length: 7 },
          (_, i) =>
            `<button type="button" class="mlstim-rating" data-rating="${i + 1}" tabindex="-1">${i + 1}<span class="mlstim-rating-words">${escapeHtml(categoryWording(i + 1, this.language))}</span></button>`
        ).join("")
      : "";
    this.root.innerHTML = `
      <div class="mlstim-trial-screen">
        <h1 class="mlstim-hidden">${escapeHtml(state.progress.text)}</h1>
        <p class="mlstim-instruction">${task}</p>
        <p class="mlstim-row-instruction"${trial.rowInstruction ? "" : " hidden"}>${escapeHtml(trial.rowInstruction)}</p>
        <p class="mlstim-notice">${escapeHtml(state.notice) || "&nbsp;"}</p>
        <div class="mlstim-stimuli"></div>
        <div class="mlstim-buttons"${trial.ratingButtons ? "" : " hidden"}>${buttons}</div>
        <div class="mlstim-progress"><span class="mlstim-progress-text">${escapeHtml(state.progress.text)}</span>
          <progress max="${state.progress.count}" value="${state.progress.rated}"></progress></div>
      </div>`;
    const view = new PairView(this.root.querySelector(".mlstim-stimuli"), {
      left: { pixels: sides[0], caption: captions[0] },
      right: { pixels: sides[1], caption: captions[1] },
      notOneToOne: notOneToOneMessage(this.language),
    });
    this.view = view;
    for (const button of this.root.querySelectorAll(".mlstim-rating"))
      button.addEventListener("click", (event) => onRate(Number(button.dataset.rating), event.timeStamp - (view.shownAt ?? event.timeStamp)));
    let announced = false;
    view.onShown = () => {
      onShown(view.shownAt);
      this.mark("trial", trial.number);
      if (!announced) this.announce(trialAnnouncement(state));
      announced = true;
    };
    view.show();
    view.surfaces.forEach((surface, i) => {
      surface.canvas.setAttribute("role", "img");
      surface.canvas.setAttribute("aria-label", view.sides[i].caption);
    });
  }

  // Both surfaces white between trials, the rest of the screen in place.
  showInterval(state) {
    if (this.view) for (const surface of this.view.surfaces) surface.clear();
    this.root.querySelector(".mlstim-notice")?.replaceChildren("\u00a0");
    const progress = this.root.querySelector("progress");
    if (progress) progress.value = state.progress.rated;
    this.trialStep = null;
    this.mark("interval", state.trial.number);
  }

  // The response time of an event now, from the frame that showed the trial.
  responseTime(eventTime) {
    return this.view?.shownAt != null ? eventTime - this.view.shownAt : 0;
  }
}

// The session's screens between trials (instruction, pause, closing) as a
// small jsPsych plugin: HTML made when the screen starts, keys and buttons
// that end it. The page decides what each screen says and what its keys do.

import { ParameterType } from "jspsych";

const info = {
  name: "mlstim-screen",
  version: "0.1.0",
  parameters: {
    /** Makes the screen's HTML when it starts; may be asynchronous. Null HTML ends the screen at once. */
    content: { type: ParameterType.FUNCTION, default: async () => "" },
    /** Keys that end the screen (event.key values). */
    keys: { type: ParameterType.KEYS, default: [] },
    /** Buttons: [{id, label}]; clicking one ends the screen with data.choice = id. */
    buttons: { type: ParameterType.COMPLEX, default: [] },
    /** Called with the screen's element once it is shown (downloads, plots). */
    shown: { type: ParameterType.FUNCTION, default: () => {} },
  },
  data: {
    /** The key (event.key) or the button id that ended the screen. */
    choice: { type: ParameterType.STRING },
  },
};

class ScreenPlugin {
  constructor(jsPsych) {
    this.jsPsych = jsPsych;
  }

  async trial(display_element, trial, on_load) {
    const html = await trial.content();
    if (html === null) {
      on_load();
      return { choice: null };
    }
    display_element.innerHTML = `<div class="mlstim-screen">${html}<div class="mlstim-screen-buttons"></div></div>`;
    const row = display_element.querySelector(".mlstim-screen-buttons");
    const container = this.jsPsych.getDisplayContainerElement();
    return new Promise((resolve) => {
      const finish = (choice) => {
        container.removeEventListener("keydown", onKey);
        resolve({ choice });
      };
      const onKey = (event) => {
        if (event.repeat || event.ctrlKey || event.altKey || event.metaKey) return;
        if (trial.keys.includes(event.key)) {
          event.preventDefault();
          finish(event.key);
        }
      };
      for (const { id, label } of trial.buttons) {
        const button = document.createElement("button");
        button.type = "button";
        button.className = "jspsych-btn";
        button.id = `mlstim-${id}`;
        button.tabIndex = -1;
        button.textContent = label;
        button.addEventListener("click", () => finish(id));
        row.append(button);
      }
      container.addEventListener("keydown", onKey);
      trial.shown(display_element);
      container.focus();
      on_load();
    });
  }
}

ScreenPlugin.info = info;

export default ScreenPlugin;

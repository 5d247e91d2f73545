// jsPsych's browser build as an ES module: the page imports it by its path,
// and a page with an import map (the plugin's test pages) points the
// plugin's `import ... from "jspsych"` here.
export const { ParameterType, initJsPsych, JsPsych } = window.jsPsychModule;

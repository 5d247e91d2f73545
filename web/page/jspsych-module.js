// jsPsych's browser build as an ES module, for the plugins' `import ... from
// "jspsych"` (the page's import map points that name here).
export const { ParameterType, initJsPsych, JsPsych } = window.jsPsychModule;

// The home view's own state, kept for the life of the page across navigation: the wizard's
// step, the build log lines received while the build step was showing, and whether its log
// panel is open.

const STEPS = new Set(['files', 'options', 'build']);
const LOG_LIMIT = 2000;
const LOG_KEEP = 1000;

export const wizard = {
  step: null,
  log: [],
  log_shown: false,
};

// `files`, `options`, `build`, or anything else for none.
export function set_wizard_step(step) {
  wizard.step = STEPS.has(step) ? step : null;
}

export function clear_build_log() {
  wizard.log = [];
}

export function append_build_log(lines) {
  if (!Array.isArray(lines)) return;
  for (const line of lines) wizard.log.push(typeof line === 'string' ? line : String(line));
  if (wizard.log.length > LOG_LIMIT) wizard.log = wizard.log.slice(-LOG_KEEP);
}

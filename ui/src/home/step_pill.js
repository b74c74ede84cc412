// The wizard's three steps in the middle of the title bar.
import { html } from '../html.js';
import { translate } from '../i18n.js';

const STEPS = [
  ['files', 'wiz.step.files'],
  ['options', 'wiz.step.options'],
  ['build', 'wiz.step.build'],
];

// With `finished`, the current step is done too: it keeps its place but shows the check.
export function step_pill(current, { finished = false } = {}) {
  const at = STEPS.findIndex(([id]) => id === current);
  const items = STEPS.map(([id, key], index) => {
    const done = index < at || (index === at && finished);
    const state = index === at ? (finished ? 'active done' : 'active') : done ? 'done' : 'todo';
    return html`<li class="pill-step ${state}" data-step="${id}" data-drag-region><span class="pill-num" data-drag-region>${
      done ? '✓' : String(index + 1)
    }</span><span class="pill-label" data-drag-region>${translate(key)}</span></li>`;
  });
  return html`<ol class="step-pill" id="step-pill" data-drag-region>${items}</ol>`;
}

// The wizard's third step: the build's steps, progress and log, as the setup events report them.
import { invoke_command } from '../bridge.js';
import { draw } from '../draw.js';
import { error_text } from '../errors.js';
import { html } from '../html.js';
import { translate } from '../i18n.js';
import { icon } from '../icons.js';
import { show_toast } from '../toast.js';
import { append_build_log, set_wizard_step, wizard } from './wizard.js';

const LOG_SHOWN = 300;

// Step states come from the back end, so they are looked up in a Map.
const BADGES = new Map([
  ['done', ['ok', 'check']],
  ['running', ['running', 'loader-circle']],
  ['error', ['bad', 'x']],
]);

function list(value) {
  return Array.isArray(value) ? value : [];
}

// The bar's share in percent: the progress counts, else the share of finished steps.
export function build_percent(progress, steps) {
  const done = Number(progress?.done) || 0;
  const total = Number(progress?.total) || 0;
  if (total > 0) return Math.min(100, (100 * done) / total);
  if (steps.length > 0) return (100 * steps.filter((step) => step?.state === 'done').length) / steps.length;
  return 0;
}

// The engine's current step stays "running" after a pause; its spinner turns only while the
// build runs.
function step_tile(step, building) {
  const state = typeof step?.state === 'string' ? step.state : 'todo';
  const [badge, name] = BADGES.get(state) ?? ['', 'circle'];
  return html`<li class="tile compact build-step${state === 'todo' ? ' todo' : ''}" data-state="${state}">
  <span class="badge ${badge}">${icon(name, state === 'running' && building ? 'spin' : '')}</span>
  <div class="tile-body"><div class="tile-title">${step?.title}</div>${
    step?.detail ? html`<div class="tile-detail">${step.detail}</div>` : ''
  }</div>
</li>`;
}

function log_text() {
  return wizard.log.slice(-LOG_SHOWN).join('\n');
}

function show_log_end(panel) {
  panel.textContent = log_text();
  panel.scrollTop = panel.scrollHeight;
}

export async function BuildStep(container, context, { report, follow }) {
  let shown = report && typeof report === 'object' ? report : {};
  let reads = 0; // only the answer of the latest read is drawn

  async function reread() {
    const mine = ++reads;
    let next = null;
    try {
      next = await invoke_command('setup_status');
    } catch {
      return; // the previous report stays
    }
    if (mine !== reads || !context.current()) return;
    shown = next && typeof next === 'object' ? next : shown;
    render();
  }

  function render() {
    if (!context.current()) return;
    const progress = shown.progress && typeof shown.progress === 'object' ? shown.progress : {};
    const steps = list(shown.steps);
    const running = progress.state === 'running';
    const finished = shown.complete === true && !running;
    const failed = progress.state === 'error';
    const message = typeof progress.message === 'string' ? progress.message : '';
    const title = finished ? translate('wiz.build.done') : failed ? translate('wiz.build.failed') : translate('wiz.build.title');
    const lead = failed
      ? message
      : finished
        ? translate('wiz.build.doneText')
        : message !== ''
          ? message
          : translate('wiz.build.lead');
    const percent = build_percent(progress, steps).toFixed(1);
    const state = finished ? 'finished' : failed ? 'failed' : running ? 'running' : 'stopped';
    const actions = [];
    if (running) {
      actions.push(html`<button class="btn" type="button" id="build-cancel">${translate('wiz.build.cancel')}</button>`);
    } else if (finished) {
      actions.push(
        html`<button class="btn primary" type="button" id="build-play">${icon('play')}<span>${translate('wiz.build.play')}</span></button>`,
      );
    } else {
      actions.push(html`<button class="btn" type="button" id="wiz-back">${translate('wiz.back')}</button>`);
      actions.push(
        html`<button class="btn primary" type="button" id="build-retry">${icon('rotate-cw')}<span>${translate(
          'wiz.build.retry',
        )}</span></button>`,
      );
    }
    draw(
      container,
      html`<div class="page wizard" id="build-step" data-state="${state}">
  <header class="page-head">
    <h1 id="build-title">${title}</h1>
    <p class="lead build-lead${failed ? ' problem' : ''}" id="build-lead">${lead}</p>
  </header>
  <div class="progress" role="progressbar" aria-valuemin="0" aria-valuemax="100" aria-valuenow="${percent}"><div class="progress-fill" id="build-bar"></div></div>
  <ol class="tile-group step-list" id="build-steps">${steps.map((step) => step_tile(step, running))}</ol>
  ${wizard.log_shown && html`<pre class="log-panel" id="build-log"></pre>`}
  <footer class="wizard-footer">
    <button class="btn quiet" type="button" id="build-toggle-log">${icon('scroll-text')}<span>${translate(
      wizard.log_shown ? 'wiz.build.hideLog' : 'wiz.build.showLog',
    )}</span></button>
    <button class="btn quiet" type="button" id="build-open-log">${icon('file-text')}<span>${translate('wiz.build.openLog')}</span></button>
    <span class="spacer"></span>
    ${actions}
  </footer>
</div>`,
    );
    container.querySelector('#build-bar').style.width = `${percent}%`;
    // Two columns, read down the first and then the second.
    container.querySelector('#build-steps').style.gridTemplateRows = `repeat(${Math.max(1, Math.ceil(steps.length / 2))}, auto)`;
    const panel = container.querySelector('#build-log');
    if (panel) show_log_end(panel);
    container.querySelector('#build-toggle-log').addEventListener('click', () => {
      wizard.log_shown = !wizard.log_shown;
      render();
    });
    container.querySelector('#build-open-log').addEventListener('click', () =>
      invoke_command('open_setup_log').catch((error) => show_toast(error_text(error), 'error')),
    );
    container.querySelector('#build-cancel')?.addEventListener('click', (event) => {
      event.currentTarget.disabled = true;
      invoke_command('cancel_setup').catch(() => {});
    });
    container.querySelector('#build-play')?.addEventListener('click', () => {
      set_wizard_step(null);
      context.go('home');
    });
    container.querySelector('#wiz-back')?.addEventListener('click', () => {
      set_wizard_step('options');
      context.go('home');
    });
    container.querySelector('#build-retry')?.addEventListener('click', on_retry);
  }

  async function on_retry(event) {
    event.currentTarget.disabled = true;
    try {
      await invoke_command('start_setup');
    } catch (error) {
      show_toast(error_text(error), 'error');
    }
    await reread();
    render();
  }

  function on_log(lines) {
    append_build_log(lines);
    const panel = context.current() ? container.querySelector('#build-log') : null;
    if (panel) show_log_end(panel);
  }

  let missed = false;
  for (const held of follow.attach({ setup: () => reread(), log: on_log })) {
    if (held.kind === 'log') append_build_log(held.payload);
    if (held.kind === 'setup') missed = true;
  }
  render();
  if (missed) await reread();
}

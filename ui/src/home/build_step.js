// The wizard's third step: the build's steps, progress and log, as the setup events report them.
// The step is drawn once; a new report changes in place only the texts, the bar, the step
// states and which footer buttons show, so a button under the pointer is never replaced while
// the build streams its progress.
import { invoke_command } from '../bridge.js';
import { draw } from '../draw.js';
import { error_text } from '../errors.js';
import { html } from '../html.js';
import { translate } from '../i18n.js';
import { icon } from '../icons.js';
import { show_toast } from '../toast.js';
import { set_titlebar_center } from '../titlebar.js';
import { step_pill } from './step_pill.js';
import { append_build_log, set_wizard_step, wizard } from './wizard.js';

const LOG_SHOWN = 300;
const LOG_REDRAW_MS = 100;

// Step states come from the back end, so they are looked up in a Map.
const BADGES = new Map([
  ['done', ['ok', 'check']],
  ['running', ['running', 'loader-circle']],
  ['paused', ['paused', 'circle-pause']],
  ['error', ['bad', 'x']],
]);

function list(value) {
  return Array.isArray(value) ? value : [];
}

function text(value) {
  return typeof value === 'string' ? value : '';
}

// The bar's share in percent: the progress counts, else the share of finished steps.
export function build_percent(progress, steps) {
  const done = Number(progress?.done) || 0;
  const total = Number(progress?.total) || 0;
  if (total > 0) return Math.min(100, (100 * done) / total);
  if (steps.length > 0) return (100 * steps.filter((step) => step?.state === 'done').length) / steps.length;
  return 0;
}

// What the step shows of a report.
export function build_view(report) {
  const shown = report && typeof report === 'object' ? report : {};
  const progress = shown.progress && typeof shown.progress === 'object' ? shown.progress : {};
  const steps = list(shown.steps);
  const running = progress.state === 'running';
  const finished = shown.complete === true && !running;
  const failed = progress.state === 'error';
  // A build stopped in an earlier run of the launcher has no message of this run: it is paused.
  const earlier = !running && !failed && !finished && progress.state !== 'cancelled' && steps.some((step) => step?.state !== 'todo');
  const message = text(progress.message) || (earlier ? translate('setup.pausedMsg') : '');
  return {
    state: finished ? 'finished' : failed ? 'failed' : running ? 'running' : 'stopped',
    running,
    finished,
    title: translate(finished ? 'wiz.build.done' : failed ? 'wiz.build.failed' : 'wiz.build.title'),
    lead: failed ? message : finished ? translate('wiz.build.doneText') : message !== '' ? message : translate('wiz.build.lead'),
    percent: build_percent(progress, steps).toFixed(1),
    steps: steps.map((step) => ({
      id: text(step?.id),
      title: text(step?.title),
      detail: text(step?.detail),
      state: typeof step?.state === 'string' ? step.state : 'todo',
    })),
  };
}

// A step is "running" only while the build job runs (a stopped one is "paused"); the spinner
// also waits for the report that says the job runs.
function badge_markup(state, building) {
  const [, name] = BADGES.get(state) ?? ['', 'circle'];
  return icon(name, state === 'running' && building ? 'spin' : '');
}

function step_tile(step, building) {
  const [badge] = BADGES.get(step.state) ?? [''];
  return html`<li class="tile compact build-step${step.state === 'todo' ? ' todo' : ''}" data-step="${step.id}" data-state="${step.state}">
  <span class="badge ${badge}">${badge_markup(step.state, building)}</span>
  <div class="tile-body"><div class="tile-title">${step.title}</div><div class="tile-detail"${
    step.detail ? '' : html` hidden`
  }>${step.detail}</div></div>
</li>`;
}

function set_text(element, value) {
  if (element.textContent !== value) element.textContent = value;
}

// Brings the end of the log panel into sight above the footer, which stays over the page.
function show_panel_end(panel) {
  panel.textContent = wizard.log.slice(-LOG_SHOWN).join('\n');
  panel.scrollTop = panel.scrollHeight;
}

// Scrolls the view until the panel's end is above the footer, which stays over the page, as
// far as its top stays in sight. Called when the panel opens and whenever it grows while its
// top is in sight, so new lines never slip under the footer.
function keep_above_footer(container, panel) {
  const view = document.getElementById('view');
  const footer = container.querySelector('.wizard-footer');
  if (!view || !footer || panel.hidden) return;
  const box = panel.getBoundingClientRect();
  const top = view.getBoundingClientRect().top;
  const hidden = box.bottom - footer.getBoundingClientRect().top;
  if (hidden > 0 && box.top >= top) view.scrollTop += Math.min(hidden + 8, box.top - top);
}

export async function BuildStep(container, context, { report, follow }) {
  let shown = report && typeof report === 'object' ? report : {};
  let reading = null; // the read on its way, if any
  let read_again = false; // an event came while it was on its way
  let cancelling = false;
  let log_frame = 0;
  let drawn_steps = '';
  let drawn_pill = null;

  // One read at a time; events that come meanwhile ask for one more read after it, so a
  // fast build costs at most one read on the way and the last report always wins. With
  // `toast_failure` (Try again), the next read that fails says so; otherwise a failed read
  // keeps the previous report.
  let toast_next_failure = false;
  function reread(toast_failure = false) {
    if (toast_failure) toast_next_failure = true;
    if (reading) {
      read_again = true;
      return reading;
    }
    reading = (async () => {
      do {
        read_again = false;
        const toast = toast_next_failure;
        toast_next_failure = false;
        let next = null;
        try {
          next = await invoke_command('setup_status');
        } catch (error) {
          if (toast) show_toast(error_text(error), 'error');
          continue;
        }
        if (!context.current()) return;
        if (next && typeof next === 'object') shown = next;
        update();
      } while ((read_again || toast_next_failure) && context.current());
    })().finally(() => {
      reading = null;
    });
    return reading;
  }

  function frame() {
    const view = build_view(shown);
    draw(
      container,
      html`<div class="page wizard" id="build-step" data-state="${view.state}">
  <header class="page-head">
    <h1 id="build-title"></h1>
    <p class="lead build-lead" id="build-lead"></p>
  </header>
  <div class="progress" role="progressbar" aria-valuemin="0" aria-valuemax="100"><div class="progress-fill scaled" id="build-bar"></div></div>
  <ol class="tile-group step-list" id="build-steps"></ol>
  <pre class="log-panel" id="build-log" hidden></pre>
  <footer class="wizard-footer">
    <button class="btn quiet" type="button" id="build-toggle-log">${icon('scroll-text')}<span id="build-toggle-label"></span></button>
    <button class="btn quiet" type="button" id="build-open-log">${icon('file-text')}<span>${translate('wiz.build.openLog')}</span></button>
    <span class="spacer"></span>
    <button class="btn" type="button" id="build-cancel" hidden>${translate('wiz.build.cancel')}</button>
    <button class="btn" type="button" id="wiz-back" hidden>${translate('wiz.back')}</button>
    <button class="btn primary" type="button" id="build-retry" hidden>${icon('rotate-cw')}<span>${translate('wiz.build.retry')}</span></button>
    <button class="btn primary" type="button" id="build-play" hidden>${icon('play')}<span>${translate('wiz.build.play')}</span></button>
  </footer>
</div>`,
    );
    container.querySelector('#build-toggle-log').addEventListener('click', () => {
      wizard.log_shown = !wizard.log_shown;
      show_log_state();
      if (wizard.log_shown) keep_above_footer(container, container.querySelector('#build-log'));
    });
    container.querySelector('#build-open-log').addEventListener('click', () =>
      invoke_command('open_setup_log').catch((error) => show_toast(error_text(error), 'error')),
    );
    container.querySelector('#build-cancel').addEventListener('click', (event) => {
      cancelling = true;
      event.currentTarget.disabled = true;
      invoke_command('cancel_setup').catch(() => {});
    });
    container.querySelector('#build-play').addEventListener('click', () => {
      set_wizard_step(null);
      context.go('home');
    });
    container.querySelector('#wiz-back').addEventListener('click', () => {
      set_wizard_step('options');
      context.go('home');
    });
    container.querySelector('#build-retry').addEventListener('click', on_retry);
    show_log_state();
    update();
  }

  function show_log_state() {
    const panel = container.querySelector('#build-log');
    panel.hidden = !wizard.log_shown;
    set_text(container.querySelector('#build-toggle-label'), translate(wizard.log_shown ? 'wiz.build.hideLog' : 'wiz.build.showLog'));
    if (wizard.log_shown) show_panel_end(panel);
  }

  function update_steps(view) {
    const list_element = container.querySelector('#build-steps');
    const shape = view.steps.map((step) => step.id).join('\n');
    if (shape !== drawn_steps || list_element.children.length !== view.steps.length) {
      drawn_steps = shape;
      draw(list_element, html`${view.steps.map((step) => step_tile(step, view.running))}`);
      // Two columns, read down the first and then the second.
      list_element.style.gridTemplateRows = `repeat(${Math.max(1, Math.ceil(view.steps.length / 2))}, auto)`;
      for (const [index, tile] of [...list_element.children].entries()) {
        tile.dataset.spinning = String(view.steps[index].state === 'running' && view.running);
      }
      return;
    }
    view.steps.forEach((step, index) => {
      const tile = list_element.children[index];
      set_text(tile.querySelector('.tile-title'), step.title);
      const detail = tile.querySelector('.tile-detail');
      set_text(detail, step.detail);
      detail.hidden = step.detail === '';
      const spinning = String(step.state === 'running' && view.running);
      if (tile.dataset.state === step.state && tile.dataset.spinning === spinning) return;
      // Only a step whose state changed gets a new badge.
      tile.dataset.state = step.state;
      tile.dataset.spinning = spinning;
      tile.classList.toggle('todo', step.state === 'todo');
      const badge = tile.querySelector('.badge');
      badge.className = `badge ${(BADGES.get(step.state) ?? [''])[0]}`;
      draw(badge, badge_markup(step.state, view.running));
    });
  }

  function update() {
    if (!context.current()) return;
    const view = build_view(shown);
    const step = container.querySelector('#build-step');
    if (!step) return;
    step.dataset.state = view.state;
    set_text(container.querySelector('#build-title'), view.title);
    const lead = container.querySelector('#build-lead');
    set_text(lead, view.lead);
    lead.classList.toggle('problem', view.state === 'failed');
    const bar = container.querySelector('.progress');
    if (bar.getAttribute('aria-valuenow') !== view.percent) {
      bar.setAttribute('aria-valuenow', view.percent);
      container.querySelector('#build-bar').style.transform = `scaleX(${Number(view.percent) / 100})`;
    }
    update_steps(view);
    if (!view.running) cancelling = false;
    const cancel = container.querySelector('#build-cancel');
    cancel.hidden = !view.running;
    cancel.disabled = cancelling;
    container.querySelector('#wiz-back').hidden = view.running || view.finished;
    container.querySelector('#build-retry').hidden = view.running || view.finished;
    container.querySelector('#build-play').hidden = !view.finished;
    if (drawn_pill !== view.finished) {
      drawn_pill = view.finished;
      set_titlebar_center(step_pill('build', { finished: view.finished }));
    }
  }

  async function on_retry(event) {
    const button = event.currentTarget;
    button.disabled = true;
    try {
      await invoke_command('start_setup');
    } catch (error) {
      show_toast(error_text(error), 'error');
    }
    await reread(true);
    button.disabled = false;
  }

  // Lines are kept as they come; the panel shows the newest at most every LOG_REDRAW_MS, in a
  // frame, however many batches arrive in between: a flood of lines costs a few layouts a
  // second, not one per batch.
  function on_log(lines) {
    append_build_log(lines);
    if (log_frame || !context.current()) return;
    log_frame = setTimeout(() => {
      requestAnimationFrame(() => {
        log_frame = 0;
        const panel = context.current() ? container.querySelector('#build-log') : null;
        if (!panel || panel.hidden) return;
        show_panel_end(panel);
        keep_above_footer(container, panel);
      });
    }, LOG_REDRAW_MS);
  }

  let missed = false;
  for (const held of follow.attach({ setup: () => reread(), log: on_log })) {
    if (held.kind === 'log') append_build_log(held.payload);
    if (held.kind === 'setup') missed = true;
  }
  frame();
  if (missed) await reread();
}

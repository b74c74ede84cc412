// The update page (the updates card: the release check, the notes, the self-update with its
// progress, cancel and restart, and the start-up check switch) and the About tab (the report
// card, the program's version and credits, the legal notice). Both read UpdateCheckState; the
// update itself runs in the back end, which the page polls while it runs.
import { invoke_command, shell_operation } from '../bridge.js';
import { draw } from '../draw.js';
import { error_text } from '../errors.js';
import { disabled_if } from '../files/file_page.js';
import { html, raw } from '../html.js';
import { translate, translate_first, translate_markup } from '../i18n.js';
import { icon } from '../icons.js';
import { translate_update_message } from '../messages.js';
import { show_toast } from '../toast.js';
import { UpdateCheckState, check_for_update, update_known } from '../update_check.js';
import { render_release_notes } from './release_notes.js';

const POLL_MS = 500;
const MIB = 1048576;

function status_of(state) {
  return state.status && typeof state.status === 'object' ? state.status : { state: 'idle' };
}

// Percent of the download, or null while the total is unknown.
function progress_value(status) {
  const done = Number(status.done) || 0;
  const total = Number(status.total) || 0;
  return total > 0 ? Math.min(100, Math.floor((100 * done) / total)) : null;
}

function progress_bar(status) {
  const value = progress_value(status);
  if (value === null) {
    return html`<div class="progress large indeterminate" id="update-progress" role="progressbar" aria-valuemin="0" aria-valuemax="100"><div class="progress-fill"></div></div>`;
  }
  return html`<div class="progress large" id="update-progress" role="progressbar" aria-valuemin="0" aria-valuemax="100" aria-valuenow="${value}"><div class="progress-fill" style="width: ${value}%"></div></div>`;
}

function rebuild_banner(status) {
  if (status.rebuild === true) {
    const reason = typeof status.rebuild_reason === 'string' ? status.rebuild_reason : '';
    const rest = translate('about.rebuildNeededRest').replace('{reason}', reason ? ` (${reason})` : '');
    return html`<div class="banner warn" id="update-rebuild">${icon('hammer')}<div class="banner-text"><b>${translate(
      'about.rebuildNeeded',
    )}</b>${rest}</div></div>`;
  }
  if (status.rebuild === false) {
    return html`<div class="banner ok" id="update-rebuild">${icon('circle-check')}<div class="banner-text">${translate(
      'about.rebuildNotNeeded',
    )}</div></div>`;
  }
  return '';
}

function release_block(state, status) {
  const check = state.check;
  const latest = check.latest;
  const size = Math.round((Number(latest.size) || 0) / MIB);
  const notes = typeof latest.notes === 'string' ? latest.notes : '';
  const page = typeof latest.page === 'string' ? latest.page : '';
  return html`<p class="update-available" id="update-available">${raw(
    translate_markup('about.available', { version: latest.version ?? '' }, { version: 'b' }),
  )} <span class="faint">${translate('about.availableMeta', { current: check.current ?? '', size })}</span></p>
${notes !== '' && html`<div class="release-notes" id="update-notes">${render_release_notes(notes)}</div>`}
${page !== '' && html`<p class="faint" id="update-release-page">${translate('about.fullNotes')} <span class="path-inline">${page}</span></p>`}
${status.state === 'error' &&
html`<div class="banner danger" id="update-error" role="alert">${icon('circle-x')}<div class="banner-text">${translate_update_message(
  status,
)}</div></div>`}
${latest.asset_url
  ? html`<p class="faint">${translate('about.downloadHint')}</p>
<div class="card-actions"><button class="btn primary" type="button" id="update-start">${icon('download')}<span>${translate(
      'about.updateTo',
      { version: latest.version ?? '' },
    )}</span></button></div>`
  : html`<div class="banner info" id="update-no-package">${icon('info')}<div class="banner-text">${translate(
      'about.noPackage',
    )}</div></div>`}`;
}

function one_line(state) {
  if (state.checking) return html`<p class="update-line" id="update-line">${icon('loader-circle', 'spin')} ${translate('about.checking')}</p>`;
  if (state.error) return html`<p class="update-line"><span class="chip danger" id="update-check-error">${state.error}</span></p>`;
  if (state.check) return html`<p class="update-line" id="update-line">${translate('about.latest', { version: state.check.current ?? '' })}</p>`;
  return html`<p class="update-line" id="update-line">${translate('about.notChecked')}</p>`;
}

// The card's content, first matching case. `form` tells which one, so that a change within
// the running form is made in place.
export function UpdatesCard(state, config) {
  const status = status_of(state);
  let form;
  let body;
  if (state.check && state.check.package === false) {
    form = 'checkout';
    body = html`<p class="update-line" id="update-checkout">${translate('about.checkout')}</p>`;
  } else if (status.state === 'done') {
    form = 'done';
    body = html`<div class="banner ok" id="update-done">${icon('circle-check')}<div class="banner-text">${translate_update_message(
      status,
    )}</div></div>
${rebuild_banner(status)}
<div class="card-actions"><button class="btn primary" type="button" id="update-restart">${icon('rotate-cw')}<span>${translate(
      'about.restartLauncher',
    )}</span></button></div>`;
  } else if (status.state === 'running') {
    form = 'running';
    body = html`<p class="faint" id="update-step">${translate_update_message(status)}</p>
${progress_bar(status)}
<div class="card-actions"><button class="btn quiet" type="button" id="update-cancel"${disabled_if(
      status.phase !== 'download',
    )}>${translate('common.cancel')}</button></div>`;
  } else if (update_known()) {
    form = 'release';
    body = release_block(state, status);
  } else {
    form = 'line';
    body = one_line(state);
  }
  const markup = html`<section class="card" id="update-card" data-form="${form}">
  <div class="card-head"><h2>${icon('circle-arrow-up')}<span>${translate('about.updates')}</span></h2></div>
  <div class="update-body" id="update-body">${body}</div>
  <div class="card-actions update-footer">
    <button class="btn quiet" type="button" id="update-check-now"${disabled_if(
      state.checking || status.state === 'running',
    )}>${icon('refresh-cw')}<span>${translate('about.checkNow')}</span></button>
    <label class="switch"><input type="checkbox" id="update-check-on-start"${
      config?.skip_update_check === true ? '' : html` checked`
    } /><span class="switch-track"></span><span class="switch-label">${translate('about.checkOnStart')}</span></label>
  </div>
</section>`;
  return { form, markup };
}

function about_content(version) {
  return html`<section class="hero" id="about-hero">
  <div class="hero-art"><img src="/icon.png" width="132" height="132" alt="" draggable="false" /></div>
  <h1 class="hero-title">${translate('about.title')}</h1>
  <p class="hero-text">${translate('about.intro')}</p>
</section>
<section class="card" id="reportcard">
  <div class="card-head"><h2>${icon('info')}<span>${translate('about.reportTitle')}</span></h2></div>
  <p class="faint">${translate('about.reportHint')}</p>
  <div class="card-actions">
    <button class="btn primary" type="button" id="about-report-start">${icon('file-text')}<span>${translate(
      'about.reportStart',
    )}</span></button>
    <button class="btn quiet" type="button" id="about-report-open">${icon('folder-open')}<span>${translate(
      'about.reportOpen',
    )}</span></button>
  </div>
</section>
<section class="card" id="about-program">
  <div class="card-head"><h2>${icon('package')}<span>${translate('brand.name')} ${translate('about.launcherWord')}</span></h2></div>
  <div class="settings-row"><span class="row-title">${translate('about.version')}</span><span id="about-version">${version}</span></div>
  <div class="settings-row"><span class="row-title">${translate('about.updates')}</span><span><button class="btn small" type="button" id="about-updates">${icon(
    'circle-arrow-up',
  )}<span>${translate('about.updatesOpen')}</span></button></span></div>
  <div class="settings-row"><span class="row-title">${translate('about.credits')}</span><span class="faint" id="about-credits">${translate(
    'about.creditsText',
  )}</span></div>
</section>
<div class="banner warn" id="about-legal">${icon('triangle-alert')}<div class="banner-text">${translate('about.legal')}</div></div>`;
}

function report_failure(error) {
  show_toast(error_text(error), 'error');
}

// The reports folder as the toast names it, with this system's separator: start_report answers
// the folder in the system's own form.
function reports_folder_name(answer) {
  const separator = /work([\\/])reports[\\/]*$/.exec(typeof answer === 'string' ? answer : '')?.[1] ?? '/';
  return `work${separator}reports`;
}

async function program_version() {
  try {
    const version = await shell_operation('app.version');
    return typeof version === 'string' && version !== '' ? version : 'dev';
  } catch {
    return 'dev';
  }
}

async function open_page(container, context, mode) {
  const version = await program_version();
  const config = await invoke_command('get_config');
  UpdateCheckState.status = await invoke_command('update_status');
  if (!context.current()) return;
  const gone = () => !context.current() || !container.isConnected;
  let shown = null;

  function draw_page() {
    if (gone()) return;
    const card = mode === 'update' ? UpdatesCard(UpdateCheckState, config) : null;
    shown = card?.form ?? null;
    draw(
      container,
      html`<div class="page" id="${mode === 'update' ? 'update-page' : 'about-page'}">${card ? card.markup : about_content(version)}</div>`,
    );
    wire();
  }

  // While the run goes on in one form, only its texts, bar and Cancel change. The About tab
  // shows nothing of the update.
  function refresh() {
    if (gone() || mode !== 'update') return;
    const status = status_of(UpdateCheckState);
    const step = container.querySelector('#update-step');
    const bar = container.querySelector('#update-progress');
    const cancel = container.querySelector('#update-cancel');
    const indeterminate = progress_value(status) === null;
    if (shown !== 'running' || status.state !== 'running' || !step || !bar || bar.classList.contains('indeterminate') !== indeterminate) {
      draw_page();
      return;
    }
    step.textContent = translate_update_message(status);
    if (!indeterminate) {
      const value = progress_value(status);
      bar.setAttribute('aria-valuenow', String(value));
      bar.querySelector('.progress-fill').style.width = `${value}%`;
    }
    if (cancel) cancel.disabled = status.phase !== 'download';
    const check_now = container.querySelector('#update-check-now');
    if (check_now) check_now.disabled = UpdateCheckState.checking || status.state === 'running';
  }

  async function read_status() {
    try {
      UpdateCheckState.status = await invoke_command('update_status');
    } catch {
      // The previous status stays.
    }
  }

  function wire() {
    if (mode === 'about') {
      container.querySelector('#about-report-start').addEventListener('click', async () => {
        try {
          const folder = await invoke_command('start_report');
          show_toast(
            translate_first([
              ['about.reportStartedIn', { folder: reports_folder_name(folder) }],
              ['about.reportStarted', {}],
            ]),
          );
        } catch (error) {
          report_failure(error);
        }
      });
      container.querySelector('#about-report-open').addEventListener('click', () =>
        invoke_command('open_reports_dir').catch(report_failure),
      );
      // The update page is reached from here in every state: the title-bar button only checks
      // while no update is known.
      container.querySelector('#about-updates').addEventListener('click', () => context.go('update'));
      return;
    }
    container.querySelector('#update-check-now').addEventListener('click', () => check_for_update());
    container.querySelector('#update-check-on-start').addEventListener('change', async (event) => {
      const on = event.target.checked;
      try {
        await invoke_command('save_config', { config: { ...config, skip_update_check: !on } });
        config.skip_update_check = !on;
      } catch (error) {
        event.target.checked = !on;
        report_failure(error);
      }
    });
    container.querySelector('#update-start')?.addEventListener('click', async () => {
      try {
        await invoke_command('start_update', { release: UpdateCheckState.check.latest });
        await read_status();
        draw_page();
      } catch (error) {
        report_failure(error);
      }
    });
    container.querySelector('#update-cancel')?.addEventListener('click', () => {
      invoke_command('cancel_update').catch(() => {});
    });
    container.querySelector('#update-restart')?.addEventListener('click', () =>
      invoke_command('restart_launcher').catch(report_failure),
    );
  }

  const timer = setInterval(async () => {
    if (gone()) {
      clearInterval(timer);
      return;
    }
    if (status_of(UpdateCheckState).state !== 'running') return;
    await read_status();
    refresh();
  }, POLL_MS);
  const listener = () => {
    if (gone()) {
      const at = UpdateCheckState.listeners.indexOf(listener);
      if (at >= 0) UpdateCheckState.listeners.splice(at, 1);
      return;
    }
    refresh();
  };
  UpdateCheckState.listeners.push(listener);
  draw_page();
}

export function UpdatePage(container, context) {
  return open_page(container, context, 'update');
}

export function AboutPage(container, context) {
  return open_page(container, context, 'about');
}

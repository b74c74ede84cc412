// The Settings tab: chosen keys of the game's drav.ini and controls.ini and of the launcher's
// own settings, the interface language, and the upscaler files with their downloads. Only
// changed fields are written; the launcher settings are read again right before they are
// stored, so a value changed elsewhere meanwhile is never written back.
import { invoke_command } from '../bridge.js';
import { draw } from '../draw.js';
import { error_text } from '../errors.js';
import { disabled_if } from '../files/file_page.js';
import { html } from '../html.js';
import { change_language, current_language, label_text, language_list, translate } from '../i18n.js';
import { icon } from '../icons.js';
import { show_toast } from '../toast.js';
import {
  SETTINGS_FIELDS,
  SETTINGS_SECTIONS,
  config_values,
  file_picker_start,
  hint_key,
  ini_values,
  read_field,
  settings_changes,
  stored_value,
} from './fields.js';
import { upscaler_panel } from './upscalers.js';

const RECHECK_DELAY_MS = 300;

async function read_game_settings() {
  try {
    const settings = await invoke_command('read_settings');
    return settings && typeof settings === 'object' ? settings : {};
  } catch {
    return {};
  }
}

// A path longer than its field shows its end, the file name, whenever the field is not being
// edited: the field is scrolled, its value is left as it is.
function show_path_end(input) {
  if (document.activeElement !== input) input.scrollLeft = input.scrollWidth;
}

export async function SettingsPage(container, context) {
  const [config, game] = await Promise.all([invoke_command('get_config'), invoke_command('game_status')]);
  const settings = await read_game_settings();
  if (!context.current()) return;

  const files = new Map([
    ['game', ini_values(settings.game)],
    ['controls', ini_values(settings.controls)],
    ['config', config_values(config)],
  ]);
  const controls_exist = settings.controls_exists === true;
  const writable = (field) => field.file !== 'controls' || controls_exist;
  const game_dir = typeof settings.game_dir === 'string' ? settings.game_dir : '';
  const game_running = game?.state === 'running';

  // Every field's value as opened, and as the user has it now.
  const opening = new Map(SETTINGS_FIELDS.map((field) => [field.id, read_field(field, stored_value(field, files), current_language())]));
  const values = new Map(opening);
  const by_id = new Map(SETTINGS_FIELDS.map((field) => [field.id, field]));
  const changed_fields = () =>
    SETTINGS_FIELDS.filter((field) => field.type !== 'language' && JSON.stringify(values.get(field.id)) !== JSON.stringify(opening.get(field.id)));

  const panel = upscaler_panel(context, () => container);
  let recheck_timer = null;
  let saving = false;

  function status_markup(field) {
    if (!field.status || !field.show_status(values.get(field.id))) return '';
    return html`<p class="files-status" id="files-status-${field.status}">${panel.line_text(field.status)}</p>
<div class="dl-card" id="dl-card-${field.status}" hidden></div>`;
  }

  function control(field) {
    const value = values.get(field.id);
    const off = disabled_if(!writable(field));
    const id = `set-${field.id}`;
    const label = translate(field.label);
    switch (field.type) {
      case 'select': {
        const options = field.options.map(
          (choice) => html`<option value="${choice.value}"${choice.value === value ? html` selected` : ''}>${label_text(choice.label)}</option>`,
        );
        // A stored value outside the options is shown, and kept.
        const extra = field.options.some((choice) => choice.value === String(value))
          ? ''
          : html`<option value="${value}" selected>${value}</option>`;
        return html`<select class="select" id="${id}" data-field="${field.id}" aria-label="${label}"${off}>${options}${extra}</select>`;
      }
      case 'toggle':
        return html`<button class="switch${value ? ' on' : ''}" type="button" role="switch" aria-checked="${value ? 'true' : 'false'}" id="${id}" data-field="${field.id}" aria-label="${label}"${off}><span class="switch-knob"></span><span class="switch-text">${translate(
          value ? 'common.on' : 'common.off',
        )}</span></button>`;
      case 'number':
        return html`<input class="input number" type="number" id="${id}" data-field="${field.id}" min="${field.min}" max="${field.max}" value="${value}" aria-label="${label}"${off} />`;
      case 'path':
        return html`<div class="path-control"><input class="input" type="text" spellcheck="false" id="${id}" data-field="${field.id}" value="${value}" placeholder="${translate(
          field.placeholder,
        )}" aria-label="${label}"${off} /><button class="btn small" type="button" id="browse-${field.id}" data-browse="${field.id}"${off}>${icon(
          'folder-open',
        )}<span>${translate('common.browse')}</span></button></div>`;
      case 'language':
        return html`<select class="select" id="${id}" data-field="${field.id}" aria-label="${label}">${language_list().map(
          (entry) => html`<option value="${entry.code}"${entry.code === value ? html` selected` : ''}>${entry.name}</option>`,
        )}</select>`;
      default:
        return html`<input class="input" type="text" spellcheck="false" id="${id}" data-field="${field.id}" value="${value}" placeholder="${translate(
          field.placeholder,
        )}" aria-label="${label}"${off} />`;
    }
  }

  function row(field) {
    const hint = hint_key(field);
    return html`<div class="settings-row" data-row="${field.id}">
  <div class="settings-label">
    <label class="row-title" for="set-${field.id}">${translate(field.label)}</label>
    ${hint ? html`<p class="row-meta">${translate(hint)}</p>` : ''}
  </div>
  <div class="settings-control">${control(field)}</div>
  ${status_markup(field)}
</div>`;
  }

  function save_bar_text(count) {
    if (count === 0) return translate('common.noChanges');
    return count === 1 ? translate('common.unsavedOne') : translate('common.unsavedMany', { count });
  }

  function refresh_save_bar() {
    if (!context.current()) return;
    const count = changed_fields().length;
    container.querySelector('#save-count').textContent = save_bar_text(count);
    for (const id of ['#settings-revert', '#settings-save']) container.querySelector(id).disabled = count === 0 || saving;
  }

  // Draws the page again with the values as they are now. The view keeps its scroll position,
  // the control that had the focus has it again, and the upscaler line and cards keep what
  // they showed until the new check answers, so nothing moves under the pointer.
  function render() {
    if (!context.current()) return;
    const view = document.getElementById('view');
    const scroll = view ? view.scrollTop : 0;
    const focused = container.contains(document.activeElement) ? document.activeElement.id : '';
    const fields_of = (section) => SETTINGS_FIELDS.filter((field) => section.fields.some((own) => own.id === field.id));
    draw(
      container,
      html`<div class="page settings-page" id="settings-page">
  <header class="page-head"><h1>${translate('settings.title')}</h1><p class="lead">${translate(
    'settings.introBefore',
  )}<code class="path-inline" id="settings-game-dir">${game_dir}</code>${translate('settings.introAfter')}</p></header>
  ${game_running ? html`<div class="banner warn" id="settings-running">${icon('triangle-alert')}<div class="banner-text">${translate('settings.gameRunning')}</div></div>` : ''}
  ${controls_exist ? '' : html`<div class="banner info" id="settings-no-controls">${icon('info')}<div class="banner-text">${translate(
    'settings.noControlsBefore',
  )}<code class="path-inline">${game_dir}</code>${translate('settings.noControlsAfter')}</div></div>`}
  ${SETTINGS_SECTIONS.map(
    (section) => html`<section class="card settings-card" data-section="${section.title}">
  <h2>${icon(section.icon)}<span>${translate(section.title)}</span></h2>
  ${fields_of(section).map(row)}
</section>`,
  )}
  <div class="save-bar" id="save-bar">
    <span class="save-count" id="save-count"></span>
    <span class="spacer"></span>
    <button class="btn quiet" type="button" id="settings-revert">${icon('undo-2')}<span>${translate('common.revert')}</span></button>
    <button class="btn primary" type="button" id="settings-save">${icon('save')}<span>${translate('common.save')}</span></button>
  </div>
</div>`,
    );
    wire();
    refresh_save_bar();
    panel.restore_cards();
    if (view) view.scrollTop = scroll;
    if (focused) document.getElementById(focused)?.focus({ preventScroll: true });
    panel.check();
  }

  function schedule_recheck() {
    clearTimeout(recheck_timer);
    recheck_timer = setTimeout(() => {
      if (context.current()) panel.check();
    }, RECHECK_DELAY_MS);
  }

  async function on_language(code) {
    let fresh;
    try {
      fresh = await invoke_command('get_config');
    } catch (error) {
      show_toast(error_text(error), 'error');
      render();
      return;
    }
    const stored = await change_language(code, {
      config: fresh,
      redraw: () => {
        values.set('lang', current_language());
        opening.set('lang', current_language());
        render();
      },
      relabel: () => context.shell(),
    });
    if (stored === null) render();
  }

  // A folder field picks a folder, starting in its current value; a file field a file, starting
  // in the current file's folder.
  async function on_browse(field) {
    const current = String(values.get(field.id) ?? '');
    const title = translate('common.choose', { label: translate(field.label) });
    let picked = null;
    try {
      picked =
        field.pick === 'file'
          ? await invoke_command('pick_file', { title, start: file_picker_start(current, game_dir) })
          : await invoke_command('pick_folder', { title, start: current === '' ? null : current });
    } catch (error) {
      show_toast(error_text(error), 'error');
      return;
    }
    if (typeof picked !== 'string' || !context.current()) return;
    values.set(field.id, picked);
    render();
  }

  function wire() {
    for (const element of container.querySelectorAll('[data-field]')) {
      const field = by_id.get(element.dataset.field);
      if (field.type === 'text' || field.type === 'number' || field.type === 'path') {
        element.addEventListener('input', () => {
          values.set(field.id, element.value);
          refresh_save_bar();
          if (field.status) schedule_recheck();
        });
        if (field.type === 'path') {
          show_path_end(element);
          // The browser scrolls a field back to its start once the focus has left it, after
          // the blur handlers have run.
          element.addEventListener('blur', () => setTimeout(() => show_path_end(element), 0));
        }
      } else if (field.type === 'toggle') {
        element.addEventListener('click', () => {
          values.set(field.id, !values.get(field.id));
          render();
        });
      } else if (field.type === 'language') {
        element.addEventListener('change', () => on_language(element.value));
      } else {
        element.addEventListener('change', () => {
          values.set(field.id, element.value);
          render();
        });
      }
    }
    for (const button of container.querySelectorAll('[data-browse]')) {
      button.addEventListener('click', () => on_browse(by_id.get(button.dataset.browse)));
    }
    container.querySelector('#settings-revert').addEventListener('click', () => {
      for (const [id, value] of opening) values.set(id, value);
      render();
    });
    container.querySelector('#settings-save').addEventListener('click', save_settings_page);
  }

  async function save_settings_page() {
    if (saving) return;
    saving = true;
    refresh_save_bar();
    try {
      const changed = changed_fields();
      const { edits } = settings_changes(changed, values, {});
      if (edits.length > 0) await invoke_command('write_settings', { edits });
      // The launcher settings as they are now, with the page's changes over them.
      const fresh = await invoke_command('get_config');
      const next = settings_changes(changed, values, fresh).config;
      if (JSON.stringify(next) !== JSON.stringify(fresh)) await invoke_command('save_config', { config: next });
    } catch (error) {
      saving = false;
      show_toast(error_text(error), 'error');
      refresh_save_bar();
      return;
    }
    saving = false;
    show_toast(translate('common.settingsSaved'), 'ok');
    if (context.current()) context.go('settings');
  }

  render();
}

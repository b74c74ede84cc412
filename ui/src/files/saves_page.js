// The saves page: the game's save files, the backups, and back up, restore, delete and import.
import { invoke_command } from '../bridge.js';
import { draw } from '../draw.js';
import { error_text } from '../errors.js';
import { format_size, format_time } from '../format.js';
import { html } from '../html.js';
import { translate } from '../i18n.js';
import { icon } from '../icons.js';
import { show_toast } from '../toast.js';
import { ConfirmDialog } from './confirm_dialog.js';
import { disabled_if, file_page, waiting_card } from './file_page.js';

export function save_file_label(name) {
  const text = String(name ?? '');
  const lower = text.toLowerCase();
  if (lower.startsWith('bfsgame')) {
    return translate(lower.replace('.sav', '').endsWith('a') ? 'files.save.auto' : 'files.save.main', { name: text });
  }
  if (lower.startsWith('bfssystem')) return translate('files.save.options', { name: text });
  return text;
}

function list(value) {
  return Array.isArray(value) ? value : [];
}

function open_folder(command) {
  invoke_command(command).catch((error) => show_toast(error_text(error), 'error'));
}

function saves_card(overview, busy) {
  const files = list(overview.files);
  const rows = files.length
    ? html`<ul class="row-list" id="save-files">${files.map(
        (file) => html`<li class="list-row save-row">
  <span class="tile-icon">${icon('file-text')}</span>
  <div class="row-body"><div class="row-title">${save_file_label(file?.name)}</div><div class="row-meta">${format_size(
    file?.size,
  )} · ${translate('files.changed', { time: format_time(file?.modified) })}</div></div>
</li>`,
      )}</ul>`
    : html`<p class="empty" id="no-saves">${translate('files.noSaves')}</p>`;
  const folder = String(overview.save_dir ?? '');
  return html`<section class="card" id="saves-card">
  <div class="card-head"><h2>${icon('save')}<span>${translate('files.yourSaves')}</span></h2><span class="card-path path" title="${folder}">${folder}</span></div>
  ${rows}
  <div class="card-actions">
    <button class="btn primary" type="button" id="saves-backup"${disabled_if(busy || files.length === 0)}>${icon(
      'archive',
    )}<span>${translate('files.backupNow')}</span></button>
    <button class="btn" type="button" id="saves-open">${icon('folder-open')}<span>${translate('files.openSaves')}</span></button>
    <button class="btn quiet" type="button" id="saves-import"${disabled_if(busy)}>${icon('folder-input')}<span>${translate(
      'files.import',
    )}</span></button>
  </div>
</section>`;
}

function backups_card(overview, busy) {
  const backups = list(overview.backups);
  const rows = backups.length
    ? html`<ul class="row-list" id="backups">${backups.map((backup) => {
        const id = String(backup?.id ?? '');
        const note = id.includes('before-restore') ? ` ${translate('files.beforeRestore')}` : '';
        return html`<li class="list-row backup-row" data-id="${id}">
  <span class="tile-icon">${icon('archive')}</span>
  <div class="row-body"><div class="row-title">${format_time(backup?.created)}</div><div class="row-meta">${translate(
    'files.backupMeta',
    { count: Number(backup?.files) || 0, size: format_size(backup?.size) },
  )}${note}</div></div>
  <div class="row-actions">
    <button class="btn small" type="button" data-restore="${id}"${disabled_if(busy)}>${icon('rotate-ccw')}<span>${translate(
      'files.restore',
    )}</span></button>
    <button class="btn small quiet" type="button" data-delete="${id}"${disabled_if(busy)}>${icon('trash')}<span>${translate(
      'files.delete',
    )}</span></button>
  </div>
</li>`;
      })}</ul>`
    : html`<p class="empty" id="no-backups">${translate('files.noBackups')}</p>`;
  return html`<section class="card" id="backups-card">
  <div class="card-head"><h2>${icon('archive')}<span>${translate('files.backupsTitle')}</span></h2>
    <button class="btn small quiet" type="button" id="backups-open">${icon('folder-open')}<span>${translate(
      'files.openBackups',
    )}</span></button></div>
  ${rows}
</section>`;
}

export async function SavesPage(container, context) {
  const page = file_page(context, { read: () => invoke_command('saves_overview'), render });

  function backup_of(id) {
    return list(page.data?.backups).find((backup) => String(backup?.id ?? '') === id);
  }

  function render() {
    if (!context.current()) return;
    const overview = page.data;
    draw(
      container,
      html`<div class="page" id="saves-page">
  <header class="page-head"><h1>${translate('files.savesTitle')}</h1><p class="lead">${translate('files.savesHint')}</p></header>
  ${overview ? html`${saves_card(overview, page.busy)}${backups_card(overview, page.busy)}` : waiting_card(page)}
</div>`,
    );
    if (!overview) return;
    container.querySelector('#saves-backup').addEventListener('click', () =>
      page.run(async () => {
        await invoke_command('backup_saves');
        show_toast(translate('files.backedUp'), 'ok');
      }),
    );
    container.querySelector('#saves-open').addEventListener('click', () => open_folder('open_saves_dir'));
    container.querySelector('#backups-open').addEventListener('click', () => open_folder('open_backups_dir'));
    container.querySelector('#saves-import').addEventListener('click', on_import);
    for (const button of container.querySelectorAll('[data-restore]')) {
      button.addEventListener('click', () => on_restore(button.dataset.restore));
    }
    for (const button of container.querySelectorAll('[data-delete]')) {
      button.addEventListener('click', () => on_delete(button.dataset.delete));
    }
  }

  async function on_import() {
    let path = null;
    try {
      path = await invoke_command('pick_folder', { title: translate('files.import'), start: null });
    } catch {
      path = null;
    }
    if (typeof path !== 'string') return;
    await page.run(async () => {
      const text = await invoke_command('import_saves', { path });
      show_toast(typeof text === 'string' ? text : String(text ?? ''));
    });
  }

  // Asks first; on yes runs the operation under the busy lock.
  async function confirmed(id, { title, text, action, danger }, operation) {
    const time = format_time(backup_of(id)?.created);
    const yes = await ConfirmDialog(translate(title), translate(text, { time }), translate(action), danger);
    if (yes) await page.run(operation);
  }

  const on_restore = (id) =>
    confirmed(id, { title: 'files.restoreTitle', text: 'files.restoreText', action: 'files.restore', danger: false }, async () => {
      await invoke_command('restore_saves', { id });
      show_toast(translate('files.restored'), 'ok');
    });

  const on_delete = (id) =>
    confirmed(id, { title: 'files.deleteTitle', text: 'files.deleteText', action: 'files.delete', danger: true }, () =>
      invoke_command('delete_save_backup', { id }),
    );

  render();
  await page.load();
}

// The wizard's first step: the build tools, the two folders, and the game files (a dump folder
// or a .nup package unpacked into one). The two pick buttons sit beside the game files' label,
// so the whole step shows above the footer at the window's default size.
import { invoke_command, shell_operation } from '../bridge.js';
import { draw } from '../draw.js';
import { error_text } from '../errors.js';
import { html } from '../html.js';
import { translate } from '../i18n.js';
import { icon } from '../icons.js';
import { whole_gigabytes } from '../format.js';
import { show_toast } from '../toast.js';
import { import_running, import_text, on_import_end, run_import } from './nup_import.js';
import { set_wizard_step } from './wizard.js';

const FOLDERS = [
  { which: 'game', icon: 'hard-drive', label: 'wiz.folders.game', hint: 'wiz.folders.gameHint' },
  { which: 'unpack', icon: 'file-archive', label: 'wiz.folders.unpack', hint: 'wiz.folders.unpackHint' },
];

function list(value) {
  return Array.isArray(value) ? value : [];
}

function tools_tile(tools) {
  if (tools.length === 0) {
    return html`<div class="tile compact" id="tools-tile" data-form="package">
  <span class="badge ok">${icon('package')}</span>
  <div class="tile-body"><div class="tile-title">${translate('wiz.files.pkgTitle')}</div><div class="tile-detail">${translate(
    'wiz.files.pkgText',
  )}</div></div>
</div>`;
  }
  const missing = tools.filter((tool) => tool?.ok !== true);
  if (missing.length === 0) {
    return html`<div class="tile compact" id="tools-tile" data-form="ok">
  <span class="badge ok">${icon('wrench')}</span>
  <div class="tile-body"><div class="tile-title">${translate('wiz.files.toolsOk')}</div><div class="tile-detail">${tools
    .map((tool) => String(tool?.name ?? ''))
    .join(' · ')}</div></div>
</div>`;
  }
  return html`<div class="tile warn" id="tools-tile" data-form="missing">
  <span class="badge warn">${icon('triangle-alert')}</span>
  <div class="tile-body"><div class="tile-title">${translate('wiz.files.toolsMissing')}</div>${missing.map(
    (tool) => html`<div class="tile-line missing-tool"><b>${tool?.name}</b>: ${tool?.hint}</div>`,
  )}</div>
</div>`;
}

function size_text(info) {
  const need = Number(info?.need) || 0;
  const known = typeof info?.free === 'number';
  let text = '';
  if (need > 0) text += translate('wiz.folders.needs', { size: whole_gigabytes(need) }) + ' · ';
  if (known) text += translate('wiz.folders.free', { size: whole_gigabytes(info.free) });
  const short = need > 0 && known && info.free < need;
  return html`<span class="folder-size${short ? ' short' : ''}">${text}</span>`;
}

function folders_block(folders, locked) {
  const rows = FOLDERS.map(({ which, icon: name, label, hint }) => {
    const info = folders?.[which] ?? {};
    const path = String(info.path ?? '');
    return html`<div class="tile compact folder-row" data-which="${which}">
  <span class="tile-icon" title="${translate(hint)}">${icon(name)}</span>
  <div class="tile-body">
    <div class="tile-title" title="${translate(hint)}">${translate(label)}</div>
    <div class="folder-line"><span class="path" title="${path}">${path}</span>${size_text(info)}</div>
  </div>
  <div class="tile-actions">
    <button class="btn small" type="button" data-change="${which}"${locked ? html` disabled` : ''}>${translate(
      'wiz.folders.change',
    )}</button>
    ${
      info.is_default !== true &&
      html`<button class="btn small quiet" type="button" data-reset="${which}"${locked ? html` disabled` : ''}>${translate(
        'wiz.folders.reset',
      )}</button>`
    }
  </div>
</div>`;
  });
  return html`<div class="section-label">${translate('wiz.folders.title')}</div>
<div class="tile-group" id="folders">${rows}</div>`;
}

function checks_line(chosen, dlc) {
  const checks = list(chosen?.checks).map(
    (check) =>
      html`<span class="check ${check?.ok === true ? 'ok' : 'bad'}"><span class="mark">${check?.ok === true ? '✓' : '✗'}</span> ${
        check?.label
      }</span>`,
  );
  const addon =
    dlc.length > 0
      ? html`<span class="check ok addon" id="addon-check"><span class="mark">✓</span> ${translate('wiz.files.addon')} ${dlc.join(
          ', ',
        )}</span>`
      : html`<span class="check bad addon" id="addon-check"><span class="mark">✗</span> ${translate('wiz.files.noAddon')}</span>`;
  return html`<div class="checks">${checks}${addon}</div>`;
}

function dump_tile(scan, unpacking) {
  if (unpacking) {
    return html`<div class="tile" id="dump-tile" data-form="unpacking">
  <span class="badge running">${icon('loader-circle', 'spin')}</span>
  <div class="tile-body"><div class="tile-title">${translate('wiz.files.unpacking')}</div><div class="tile-detail path" id="unpack-detail">${import_text()}</div></div>
</div>`;
  }
  if (scan?.chosen) {
    // "Ready" with its tick only when every check passed and the add-on is there; otherwise the
    // same checks say what is missing under a failure badge.
    const ready = list(scan.chosen.checks).every((check) => check?.ok === true) && list(scan.dlc).length > 0;
    return html`<div class="tile" id="dump-tile" data-form="${ready ? 'ready' : 'incomplete'}">
  <span class="badge ${ready ? 'ok' : 'bad'}">${icon(ready ? 'circle-check' : 'circle-x')}</span>
  <div class="tile-body"><div class="tile-title">${translate(ready ? 'wiz.files.ready' : 'wiz.files.notUsable')}</div><div class="tile-detail path" title="${
    scan.path
  }">${scan.path}</div>${checks_line(scan.chosen, list(scan.dlc))}</div>
</div>`;
  }
  if (scan) {
    return html`<div class="tile" id="dump-tile" data-form="unusable">
  <span class="badge bad">${icon('circle-x')}</span>
  <div class="tile-body"><div class="tile-title">${translate('wiz.files.notUsable')}</div><div class="tile-detail path" title="${
    scan.path
  }">${scan.path}</div>${list(scan.errors).map((error) => html`<div class="tile-line scan-error">${error}</div>`)}</div>
</div>`;
  }
  return html`<div class="tile compact" id="dump-tile" data-form="none">
  <span class="badge">${icon('folder-search')}</span>
  <div class="tile-body"><div class="tile-detail">${translate('wiz.files.none')}</div></div>
</div>`;
}

async function scan_of(path) {
  try {
    return await invoke_command('validate_dump', { path });
  } catch (error) {
    return { path, errors: [error_text(error)], candidates: [], chosen: null, dlc: [] };
  }
}

export async function FilesStep(container, context, { config, report }) {
  const tools = list(report?.tools);
  const state = { dump: typeof config.dump_dir === 'string' ? config.dump_dir : '', scan: null, folders: null };
  const [scan, folders] = await Promise.all([
    state.dump !== '' ? invoke_command('validate_dump', { path: state.dump }).catch(() => null) : null,
    invoke_command('get_folders').catch(() => null),
  ]);
  state.scan = scan;
  state.folders = folders;

  function can_go_on() {
    return (
      Boolean(state.scan?.chosen) &&
      list(state.scan.dlc).length > 0 &&
      tools.every((tool) => tool?.ok === true) &&
      !import_running()
    );
  }

  function render() {
    if (!context.current()) return;
    const unpacking = import_running();
    if (unpacking) on_import_end(took_import);
    const next = can_go_on();
    draw(
      container,
      html`<div class="page wizard" id="files-step">
  <header class="page-head"><h1>${translate('wiz.files.title')}</h1><p class="lead">${translate('wiz.files.lead')}</p></header>
  ${tools_tile(tools)}
  ${state.folders && folders_block(state.folders, unpacking)}
  <div class="section-head">
    <div class="section-label">${translate('wiz.files.dump')}</div>
    <div class="pick-row">
      <button class="btn small" type="button" id="pick-nup"${unpacking ? html` disabled` : ''}>${icon('file-archive')}<span>${translate(
        'wiz.files.pickNup',
      )}</span></button>
      <button class="btn small" type="button" id="pick-folder"${unpacking ? html` disabled` : ''}>${icon('folder')}<span>${translate(
        'wiz.files.pickFolder',
      )}</span></button>
    </div>
  </div>
  ${dump_tile(state.scan, unpacking)}
  <footer class="wizard-footer">
    <span class="footer-hint" id="files-hint">${!next && translate('wiz.files.hint')}</span>
    <button class="btn" type="button" id="wiz-back">${translate('wiz.back')}</button>
    <button class="btn primary" type="button" id="wiz-next"${next ? '' : html` disabled`}>${translate('wiz.next')}</button>
  </footer>
</div>`,
    );
    container.querySelector('#wiz-back').addEventListener('click', () => {
      set_wizard_step(null);
      context.go('home');
    });
    container.querySelector('#wiz-next').addEventListener('click', on_next);
    container.querySelector('#pick-folder').addEventListener('click', on_pick_folder);
    container.querySelector('#pick-nup').addEventListener('click', on_pick_nup);
    for (const button of container.querySelectorAll('[data-change]')) {
      button.addEventListener('click', () => on_change(button.dataset.change));
    }
    for (const button of container.querySelectorAll('[data-reset]')) {
      button.addEventListener('click', () => store_folder(button.dataset.reset, ''));
    }
  }

  async function on_next(event) {
    event.currentTarget.disabled = true;
    try {
      await invoke_command('save_dump', { path: state.dump });
    } catch (error) {
      show_toast(error_text(error), 'error');
      render();
      return;
    }
    set_wizard_step('options');
    if (context.current()) context.go('home');
  }

  async function store_folder(which, path) {
    try {
      state.folders = await invoke_command('set_folder', { which, path });
    } catch (error) {
      show_toast(error_text(error), 'error');
    }
    render();
  }

  async function on_change(which) {
    const folder = FOLDERS.find((entry) => entry.which === which);
    let path = null;
    try {
      path = await invoke_command('pick_folder', { title: translate(folder.label), start: null });
    } catch (error) {
      show_toast(error_text(error), 'error');
    }
    if (typeof path !== 'string' || !context.current()) return;
    if (which === 'game' && state.folders?.built === true) {
      let confirmed = false;
      try {
        confirmed = await shell_operation('dialog.message', {
          title: translate('wiz.folders.game'),
          text: translate('wiz.folders.moveWarn'),
          kind: 'ok_cancel',
        });
      } catch (error) {
        show_toast(error_text(error), 'error');
      }
      if (confirmed !== true) return;
    }
    await store_folder(which, path);
  }

  async function on_pick_folder() {
    let path = null;
    try {
      path = await invoke_command('pick_folder', {
        title: translate('wiz.files.pickFolder'),
        start: state.dump !== '' ? state.dump : null,
      });
    } catch (error) {
      show_toast(error_text(error), 'error');
    }
    if (typeof path !== 'string' || !context.current() || import_running()) return;
    state.dump = path;
    state.scan = await scan_of(path);
    render();
  }

  // The import's result, for whichever files step shows when it ends.
  async function took_import(folder) {
    if (!context.current()) return;
    if (folder !== null) {
      try {
        const scan = await invoke_command('validate_dump', { path: folder });
        state.dump = folder;
        state.scan = scan;
      } catch (error) {
        show_toast(error_text(error), 'error');
      }
    }
    render();
  }

  async function on_pick_nup() {
    let path = null;
    try {
      path = await invoke_command('pick_nup', { start: null });
    } catch (error) {
      show_toast(error_text(error), 'error');
    }
    if (typeof path !== 'string' || import_running()) return;
    on_import_end(took_import);
    await run_import(path, render);
  }

  render();
}

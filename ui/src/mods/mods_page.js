// The mods page: the mods of the game folder's mods folder in load order, reordered, switched on
// and off and configured in a working copy that Save sends whole. Every answer of the back end
// replaces the list and the working copy; the drawers that are open stay open.
import { invoke_command } from '../bridge.js';
import { draw } from '../draw.js';
import { error_text } from '../errors.js';
import { html } from '../html.js';
import { translate } from '../i18n.js';
import { icon } from '../icons.js';
import { show_toast } from '../toast.js';
import { ModCard } from './mod_card.js';
import { count_mod_changes, derive_working_copy, drop_onto, edited_conflicts, mods_of, move_by, save_payload } from './mods_state.js';

function head() {
  return html`<header class="page-head"><h1>${translate('mods.title')}</h1><p class="lead">${translate('mods.lead')}</p><p class="faint" id="mods-priority">${translate(
    'mods.priorityNote',
  )}</p></header>`;
}

function running_banner() {
  return html`<div class="banner info" id="mods-running" role="status">${icon('info')}<div class="banner-text">${translate(
    'mods.runningBanner',
  )}</div></div>`;
}

export async function ModsPage(container, context) {
  const page = {
    list: null,
    by_folder: new Map(), // the listed mods by folder; folder names come from outside, so a Map
    saved: null, // the working copy of the list as the back end sent it
    work: null,
    expanded: new Set(), // folders whose drawer is open, for the life of the page
    dragged: null,
    busy: false,
  };

  function load(list) {
    page.list = list && typeof list === 'object' ? list : { mods: [] };
    page.by_folder = new Map(mods_of(page.list).map((mod) => [String(mod?.folder ?? ''), mod]));
    page.saved = derive_working_copy(page.list);
    page.work = derive_working_copy(page.list);
    context.setModsRebuild?.(page.list.needs_rebuild === true);
  }

  function summary() {
    const enabled = page.work.order.filter((folder) => !page.work.disabled.has(folder)).length;
    const disabled = page.work.order.length - enabled;
    const label = page.work.order.length
      ? translate('mods.summaryChip', { enabled, disabled })
      : translate('mods.emptyChip');
    return html`<span class="chip${enabled > 0 ? ' ok' : ''}" id="mods-summary">${icon('package')}<span>${label}</span></span>`;
  }

  // Without changes the bar's room stays, hidden and out of reach: the bar then appears in it,
  // so showing it never moves the page or covers the last card's controls.
  function save_bar() {
    if (!page.work.order.length) return '';
    const count = count_mod_changes(page.saved, page.work);
    const shown = count > 0;
    const inert = html` tabindex="-1" disabled`;
    return html`<div class="save-bar${shown ? '' : ' mods-save-room'}"${shown ? html` id="mods-save-bar"` : html` aria-hidden="true"`}>
  <span class="save-bar-text"${shown && html` id="mods-unsaved"`}>${count > 1 ? translate('common.unsavedMany', { count }) : translate('common.unsavedOne')}</span>
  <span class="spacer"></span>
  <button class="btn" type="button"${shown ? html` id="mods-revert"` : inert}>${icon('undo-2')}<span>${translate('common.revert')}</span></button>
  <button class="btn primary" type="button"${shown ? html` id="mods-save"${page.busy ? html` disabled` : ''}` : inert}>${icon('save')}<span>${translate('common.save')}</span></button>
</div>`;
  }

  function cards() {
    const order = page.work.order;
    if (!order.length) {
      const folder = String(page.list.mods_dir ?? '');
      return html`<section class="card" id="mods-empty"><p>${translate('mods.emptyDesc')}</p><p class="path" title="${folder}">${folder}</p></section>`;
    }
    // The conflict lines follow the edited order and enabled set, not the last saved list.
    const conflicts = edited_conflicts(page.list, page.work);
    return html`<div class="mod-list" id="mod-list">${order.map((folder, i) =>
      ModCard(page.by_folder.get(folder), i, order.length, page.work, page.expanded, conflicts.get(folder) ?? []),
    )}</div>`;
  }

  function render(focus) {
    if (!context.current()) return;
    if (!page.list) {
      draw(
        container,
        html`<div class="page" id="mods-page">${head()}<section class="card loading-card" id="mods-loading">${icon(
          'loader-circle',
          'spin',
        )}<span>${translate('mods.loading')}</span></section></div>`,
      );
      return;
    }
    const rebuild = page.list.needs_rebuild === true;
    const modules = (Array.isArray(page.list.rebuild_modules) ? page.list.rebuild_modules : []).map(String).join(', ');
    draw(
      container,
      html`<div class="page" id="mods-page">
  ${head()}
  <div class="mods-toolbar">
    ${summary()}
    <span class="spacer"></span>
    <button class="btn primary" type="button" id="mods-add"${page.busy ? html` disabled` : ''}>${icon('plus')}<span>${translate('mods.addMod')}</span></button>
    <button class="btn" type="button" id="mods-refresh"${page.busy ? html` disabled` : ''}>${icon('refresh-cw')}<span>${translate('mods.refresh')}</span></button>
    <button class="btn" type="button" id="mods-open">${icon('folder-open')}<span>${translate('play.openModsFolder')}</span></button>
  </div>
  <div id="mods-running-slot">${page.list.game_running === true ? running_banner() : ''}</div>
  ${
    rebuild
      ? html`<div class="banner warn" id="mods-rebuild" role="alert">${icon('triangle-alert')}<div class="banner-text">${translate(
          'mods.rebuildBanner',
          { modules },
        )}</div><button class="btn primary small" type="button" id="mods-rebuild-now">${icon('hammer')}<span>${translate(
          'mods.rebuildNow',
        )}</span></button></div>`
      : ''
  }
  ${cards()}
  ${save_bar()}
</div>`,
    );
    if (focus) container.querySelector(`#${CSS.escape(focus)}`)?.focus();
  }

  // One command at a time; its answer, a list, replaces the list and the working copy.
  async function run(command, args, done) {
    if (page.busy) return;
    page.busy = true;
    render();
    try {
      const list = await invoke_command(command, args);
      if (context.current()) {
        load(list);
        if (done) show_toast(translate(done), 'ok');
      }
    } catch (error) {
      show_toast(error_text(error), 'error');
    }
    page.busy = false;
    render();
  }

  function edit(change, focus) {
    change();
    render(focus);
  }

  function folder_at(card) {
    return page.work.order[Number(card.dataset.mod)];
  }

  function mod_at(card) {
    const folder = folder_at(card);
    return { position: Number(card.dataset.mod), folder, mod: page.by_folder.get(folder) };
  }

  async function add_mod() {
    let path = null;
    try {
      path = await invoke_command('pick_folder', { title: translate('mods.pickModTitle'), start: null });
    } catch {
      path = null;
    }
    if (typeof path === 'string' && context.current()) await run('install_mod_folder', { sourcePath: path }, 'mods.added');
  }

  function open_folder(command, args) {
    invoke_command(command, args).catch((error) => show_toast(error_text(error), 'error'));
  }

  function on_click(event) {
    const target = event.target instanceof Element ? event.target.closest('button') : null;
    if (!target || target.disabled || !page.list) return;
    const id = target.id;
    if (id === 'mods-add') return add_mod();
    if (id === 'mods-refresh') return run('list_mods', {});
    if (id === 'mods-open') return open_folder('open_mods_dir');
    if (id === 'mods-rebuild-now') return context.go('setup');
    if (id === 'mods-revert') return edit(() => (page.work = derive_working_copy(page.list)));
    if (id === 'mods-save') return run('save_mods_state', { input: save_payload(page.work) }, 'mods.saved');
    const card = target.closest('[data-mod]');
    if (!card) return;
    const { position, folder } = mod_at(card);
    switch (target.dataset.action) {
      case 'up':
      case 'down': {
        const step = target.dataset.action === 'up' ? -1 : 1;
        const moved = position + step;
        return edit(() => (page.work.order = move_by(page.work.order, position, step)), `mod-${moved}-${target.dataset.action}`);
      }
      case 'open':
        return open_folder('open_mod_folder', { name: folder });
      case 'details':
        return edit(() => (page.expanded.has(folder) ? page.expanded.delete(folder) : page.expanded.add(folder)), target.id);
      default:
        return undefined;
    }
  }

  function on_change(event) {
    const input = event.target;
    if (!(input instanceof HTMLInputElement || input instanceof HTMLSelectElement) || !page.list) return;
    const card = input.closest('[data-mod]');
    if (!card) return;
    const { folder, mod } = mod_at(card);
    if (input.dataset.action === 'enable') {
      return edit(() => (input.checked ? page.work.disabled.delete(folder) : page.work.disabled.add(folder)), input.id);
    }
    if (input.dataset.option !== undefined) {
      const option = mod?.options?.[Number(input.dataset.option)];
      if (!option) return undefined;
      const values = page.work.choices.get(folder) ?? new Map();
      page.work.choices.set(folder, values);
      return edit(() => values.set(String(option.key ?? ''), option.kind === 'toggle' ? input.checked : input.value), input.id);
    }
    if (input.dataset.cheat !== undefined) {
      const cheat = mod?.cheats?.[Number(input.dataset.cheat)];
      if (!cheat) return undefined;
      const titles = page.work.cheats.get(folder) ?? new Set();
      page.work.cheats.set(folder, titles);
      const title = String(cheat.title ?? '');
      return edit(() => (input.checked ? titles.add(title) : titles.delete(title)), input.id);
    }
    return undefined;
  }

  // Drag and drop: the marks change classes only; a drop redraws.
  function clear_marks() {
    for (const card of container.querySelectorAll('.drop-before, .drop-after')) card.classList.remove('drop-before', 'drop-after');
  }

  function drop_after(card, event) {
    const box = card.getBoundingClientRect();
    return event.clientY >= box.top + box.height / 2;
  }

  function on_drag_start(event) {
    const card = event.target instanceof Element ? event.target.closest('[data-mod]') : null;
    if (!card || !page.list) return;
    page.dragged = folder_at(card);
    event.dataTransfer.setData('text/plain', page.dragged);
    event.dataTransfer.effectAllowed = 'move';
  }

  function on_drag_over(event) {
    const card = event.target instanceof Element ? event.target.closest('[data-mod]') : null;
    if (!card || page.dragged === null) return;
    event.preventDefault();
    event.dataTransfer.dropEffect = 'move';
    if (folder_at(card) === page.dragged) return;
    const after = drop_after(card, event);
    card.classList.toggle('drop-after', after);
    card.classList.toggle('drop-before', !after);
  }

  function on_drag_leave(event) {
    const card = event.target instanceof Element ? event.target.closest('[data-mod]') : null;
    if (card && !card.contains(event.relatedTarget)) card.classList.remove('drop-before', 'drop-after');
  }

  function on_drop(event) {
    const card = event.target instanceof Element ? event.target.closest('[data-mod]') : null;
    if (!card) return;
    event.preventDefault();
    const dragged = page.dragged;
    page.dragged = null;
    clear_marks();
    const folder = folder_at(card);
    if (dragged === null || dragged === folder) return;
    const after = drop_after(card, event);
    edit(() => (page.work.order = drop_onto(page.work.order, dragged, folder, after)));
  }

  function on_drag_end() {
    page.dragged = null;
    clear_marks();
  }

  // The running notice follows the game in place: the working copy and the controls stay.
  function on_status(status) {
    if (!page.list || !context.current()) return;
    page.list.game_running = status?.state === 'running';
    const slot = container.querySelector('#mods-running-slot');
    if (slot) draw(slot, page.list.game_running ? running_banner() : '');
  }

  container.addEventListener('click', on_click);
  container.addEventListener('change', on_change);
  container.addEventListener('dragstart', on_drag_start);
  container.addEventListener('dragover', on_drag_over);
  container.addEventListener('dragleave', on_drag_leave);
  container.addEventListener('drop', on_drop);
  container.addEventListener('dragend', on_drag_end);

  context.onStatus(on_status);
  render();
  try {
    load(await invoke_command('list_mods'));
  } catch (error) {
    if (!context.current()) return;
    draw(
      container,
      html`<div class="page" id="mods-page"><div class="banner danger" id="mods-failed" role="alert">${icon('circle-x')}<div class="banner-text">${error_text(
        error,
      )}</div></div></div>`,
    );
    return;
  }
  render();
}

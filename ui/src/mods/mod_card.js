// One mod's card: head with grip, enable box, name, meta line and buttons; the chips of what it
// provides; and, when opened, the drawer with its error, description, options, cheats and
// conflicts. Every text of the mod (its mod.json, option labels and hints, cheat titles, file
// paths) goes through the html tag; elements are named by their position, never by a mod's text.
import { html } from '../html.js';
import { translate } from '../i18n.js';
import { icon } from '../icons.js';
import { layer_path, list_of } from './mods_state.js';

function text(value) {
  return value === null || value === undefined ? '' : String(value);
}

export function display_name(mod) {
  const name = text(mod?.meta?.name);
  return name !== '' ? name : text(mod?.folder);
}

// `conflicts`: the mod's conflict lines for the edited order.
export function has_details(mod, conflicts) {
  return (
    text(mod?.meta_error) !== '' ||
    text(mod?.meta?.description) !== '' ||
    list_of(mod?.options).length > 0 ||
    list_of(mod?.cheats).length > 0 ||
    conflicts.length > 0 ||
    list_of(mod?.warnings).length > 0
  );
}

function meta_line(mod, position) {
  const parts = [];
  const name = text(mod?.meta?.name);
  if (name !== '' && name !== text(mod?.folder)) parts.push(text(mod?.folder));
  if (text(mod?.meta?.version) !== '') parts.push(`v${text(mod.meta.version)}`);
  if (text(mod?.meta?.author) !== '') parts.push(text(mod.meta.author));
  parts.push(`#${position + 1}`);
  return parts.join(' · ');
}

function chip(kind, label, name) {
  return html`<span class="chip${kind ? ` ${kind}` : ''}" data-chip="${name}">${label}</span>`;
}

function chips(mod, enabled, cheats_on, conflicts) {
  const caps = mod?.caps ?? {};
  const cheats = list_of(mod?.cheats);
  const out = [];
  if (caps.romfs === true) out.push(chip('ok', translate('mods.capRomfs'), 'romfs'));
  if (caps.archive === true) out.push(chip('', translate('mods.capArchive'), 'archive'));
  if (Number(caps.code_patches) > 0) out.push(chip('', translate('mods.capCodePatches', { count: Number(caps.code_patches) }), 'patches'));
  if (Number(caps.unmatched_patches) > 0)
    out.push(chip('danger', translate('mods.capUnmatched', { count: Number(caps.unmatched_patches) }), 'unmatched'));
  if (cheats.length > 0) out.push(chip('', translate('mods.capCheats', { active: cheats_on.size, total: cheats.length }), 'cheats'));
  if (mod?.pending_rebuild === true && enabled) out.push(chip('warn', translate('mods.capPendingRebuild'), 'rebuild'));
  if (mod?.version_mismatch === true && text(mod?.meta?.game) !== '')
    out.push(chip('danger', translate('mods.capWrongGame', { game: text(mod.meta.game) }), 'game'));
  if (conflicts.length > 0 && enabled) out.push(chip('warn', translate('mods.capConflicts', { count: conflicts.length }), 'conflicts'));
  const warnings = list_of(mod?.warnings);
  if (warnings.length > 0) out.push(chip('warn', translate('mods.capWarnings', { count: warnings.length }), 'warnings'));
  return out;
}

function option_field(position, index, option, value) {
  const path = layer_path(option, value);
  const hint = [text(option?.hint), path !== '' ? `→ ${path}` : ''].filter((part) => part !== '').join(' · ');
  const id = `mod-${position}-option-${index}`;
  const control =
    option?.kind === 'toggle'
      ? html`<label class="switch"><input type="checkbox" id="${id}" data-option="${index}"${value === true ? html` checked` : ''} /><span class="switch-track"></span><span class="switch-label">${translate(
          value === true ? 'common.on' : 'common.off',
        )}</span></label>`
      : html`<select class="select" id="${id}" data-option="${index}">${list_of(option?.choices).map(
          (choice) =>
            html`<option value="${text(choice?.id)}"${text(choice?.id) === value ? html` selected` : ''}>${text(choice?.label)}</option>`,
        )}</select>`;
  return html`<div class="mod-option" data-index="${index}">
  <div class="mod-option-text"><label class="mod-option-label" for="${id}">${text(option?.label)}</label>${
    option?.unsafe_path === true ? html` <span class="chip danger" data-chip="unsafe">${translate('mods.unsafePath')}</span>` : ''
  }${hint !== '' ? html`<div class="mod-option-hint">${hint}</div>` : ''}</div>
  ${control}
</div>`;
}

function cheat_groups(position, cheats, enabled_titles) {
  const files = [];
  for (const cheat of cheats) if (!files.includes(text(cheat?.file))) files.push(text(cheat?.file));
  return files.map(
    (file) => html`<div class="mod-cheats">
  <div class="section-label">${translate('mods.cheatsHeader', { file })}</div>
  ${cheats.map((cheat, index) =>
    text(cheat?.file) !== file
      ? ''
      : html`<label class="mod-cheat" data-index="${index}"><span class="switch"><input type="checkbox" id="mod-${position}-cheat-${index}" data-cheat="${index}"${
          enabled_titles.has(text(cheat?.title)) ? html` checked` : ''
        } /><span class="switch-track"></span></span><span class="mod-cheat-title">${text(cheat?.title)}</span>${
          cheat?.kind === 'code'
            ? html`<span class="chip warn">${translate('mods.cheatKindCode')}</span>`
            : html`<span class="chip">${translate('mods.cheatKindMem')}</span>`
        }</label>`,
  )}
</div>`,
  );
}

function conflict_lines(lines) {
  if (!lines.length) return '';
  return html`<div class="mod-conflicts">
  <div class="section-label">${translate('mods.conflictsHeader', { count: lines.length })}</div>
  <ul>${lines.map(
    (line) =>
      html`<li><code>${text(line?.path)}</code> — ${translate(line?.role === 'wins' ? 'mods.conflictWins' : 'mods.conflictLoses', {
        peer: text(line?.peer),
      })}</li>`,
  )}</ul>
</div>`;
}

function warning_banner(line) {
  return html`<div class="banner warn" role="alert">${icon('triangle-alert')}<div class="banner-text">${line}</div></div>`;
}

function drawer(mod, position, values, enabled_titles, conflicts) {
  const options = list_of(mod?.options);
  return html`<div class="mod-drawer" id="mod-${position}-drawer">
  ${text(mod?.meta_error) !== '' ? warning_banner(text(mod.meta_error)) : ''}
  ${list_of(mod?.warnings).map((line) => warning_banner(text(line)))}
  ${text(mod?.meta?.description) !== '' ? html`<p class="mod-description">${text(mod.meta.description)}</p>` : ''}
  ${options.length ? html`<div class="mod-options">${options.map((option, index) => option_field(position, index, option, values.get(text(option?.key))))}</div>` : ''}
  ${cheat_groups(position, list_of(mod?.cheats), enabled_titles)}
  ${conflict_lines(conflicts)}
</div>`;
}

function edge_class(mod, position, enabled) {
  if (!enabled) return 'disabled';
  if (mod?.pending_rebuild === true) return 'warn';
  return position === 0 ? 'first' : '';
}

// `mod` as listed; `position` and `count` in the edited order; `work` the working copy;
// `conflicts` the mod's conflict lines for the edited order and enabled set.
export function ModCard(mod, position, count, work, expanded, conflicts = []) {
  const folder = text(mod?.folder);
  const enabled = !work.disabled.has(folder);
  const enabled_titles = work.cheats.get(folder) ?? new Set();
  const values = work.choices.get(folder) ?? new Map();
  const details = has_details(mod, conflicts);
  const open = details && expanded.has(folder);
  const name = display_name(mod);
  const edge = edge_class(mod, position, enabled);
  return html`<article class="mod-card${edge ? ` ${edge}` : ''}" id="mod-${position}" data-mod="${position}" draggable="true">
  <div class="mod-head">
    <span class="mod-grip" title="${translate('mods.dragHint')}">${icon('grip-vertical')}</span>
    <input type="checkbox" class="mod-enable" id="mod-${position}-enable" data-action="enable" aria-label="${name}"${enabled ? html` checked` : ''} />
    <div class="mod-title">
      <div class="mod-name">${name}</div>
      <div class="mod-meta">${meta_line(mod, position)}</div>
    </div>
    <div class="mod-buttons">
      <button class="btn icon-small quiet" type="button" id="mod-${position}-up" data-action="up" title="${translate('mods.moveUp')}" aria-label="${translate(
        'mods.moveUp',
      )}"${position === 0 ? html` disabled` : ''}>${icon('chevron-up')}</button>
      <button class="btn icon-small quiet" type="button" id="mod-${position}-down" data-action="down" title="${translate(
        'mods.moveDown',
      )}" aria-label="${translate('mods.moveDown')}"${position === count - 1 ? html` disabled` : ''}>${icon('chevron-down')}</button>
      <button class="btn icon-small quiet" type="button" id="mod-${position}-open" data-action="open" title="${translate(
        'mods.openOneFolder',
      )}" aria-label="${translate('mods.openOneFolder')}">${icon('folder-open')}</button>
      ${
        details
          ? html`<button class="btn icon-small quiet" type="button" id="mod-${position}-details" data-action="details" title="${translate(
              'mods.toggleDetails',
            )}" aria-label="${translate('mods.toggleDetails')}" aria-expanded="${open ? 'true' : 'false'}">${icon(
              open ? 'chevron-down' : 'chevron-right',
            )}</button>`
          : ''
      }
    </div>
  </div>
  <div class="mod-chips">${chips(mod, enabled, enabled_titles, conflicts)}</div>
  ${open ? drawer(mod, position, values, enabled_titles, conflicts) : ''}
</article>`;
}

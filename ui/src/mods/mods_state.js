// The mods page's working copy: derived from the last list the back end sent, edited by the
// page, compared with a copy derived once from that list for the unsaved-change count and sent
// back whole on Save.
// Folder names, option keys and cheat titles come from outside, so they live in Maps and Sets.

export function list_of(value) {
  return Array.isArray(value) ? value : [];
}

export function mods_of(list) {
  return list_of(list?.mods);
}

function folder_of(mod) {
  return String(mod?.folder ?? '');
}

// The value an option holds in the working copy: a toggle as a boolean, a select as its id.
function option_value(option) {
  return option?.kind === 'toggle' ? option?.value === 'true' : String(option?.value ?? '');
}

export function derive_working_copy(list) {
  const mods = mods_of(list);
  const choices = new Map();
  const cheats = new Map();
  for (const mod of mods) {
    const folder = folder_of(mod);
    const options = list_of(mod?.options);
    if (options.length) choices.set(folder, new Map(options.map((o) => [String(o?.key ?? ''), option_value(o)])));
    cheats.set(folder, new Set(list_of(mod?.cheats).filter((c) => c?.enabled === true).map((c) => String(c?.title ?? ''))));
  }
  return {
    order: mods.map(folder_of),
    disabled: new Set(mods.filter((m) => m?.enabled === false).map(folder_of)),
    choices,
    cheats,
  };
}

function same_set(a, b) {
  if (a.size !== b.size) return false;
  for (const item of a) if (!b.has(item)) return false;
  return true;
}

// How far the working copy is from `base`, the working copy of the list as sent: the order counts
// once, then per mod its enabled state, each option whose value differs and its set of enabled cheats.
export function count_mod_changes(base, work) {
  if (!base || !work) return 0;
  let count = 0;
  if (base.order.length !== work.order.length || base.order.some((folder, i) => work.order[i] !== folder)) count += 1;
  for (const folder of base.order) {
    if (base.disabled.has(folder) !== work.disabled.has(folder)) count += 1;
    const options = base.choices.get(folder) ?? new Map();
    const edited = work.choices.get(folder) ?? new Map();
    for (const [key, value] of options) if (edited.get(key) !== value) count += 1;
    if (!same_set(base.cheats.get(folder) ?? new Set(), work.cheats.get(folder) ?? new Set())) count += 1;
  }
  return count;
}

// The save_mods_state input: every mod with options in `choices`, and only mods with at least one
// cheat on in `cheats_enabled`. Object.fromEntries makes own properties, so any name is safe.
export function save_payload(work) {
  return {
    order: [...work.order],
    disabled: work.order.filter((folder) => work.disabled.has(folder)),
    choices: Object.fromEntries([...work.choices].map(([folder, values]) => [folder, Object.fromEntries(values)])),
    cheats_enabled: Object.fromEntries(
      work.order.filter((folder) => (work.cheats.get(folder)?.size ?? 0) > 0).map((folder) => [folder, [...work.cheats.get(folder)]]),
    ),
  };
}

// Swaps the mod at `index` with its neighbour (`step` -1 or 1); nothing at either end.
export function move_by(order, index, step) {
  const target = index + step;
  if (index < 0 || index >= order.length || target < 0 || target >= order.length) return order;
  const next = [...order];
  [next[index], next[target]] = [next[target], next[index]];
  return next;
}

// The order with `dragged` taken out and put before `target`, or after it.
export function drop_onto(order, dragged, target, after) {
  if (dragged === target || !order.includes(dragged) || !order.includes(target)) return order;
  const next = order.filter((folder) => folder !== dragged);
  next.splice(next.indexOf(target) + (after ? 1 : 0), 0, dragged);
  return next;
}

// The layer an option points at with the value it has in the working copy; '' for none.
export function layer_path(option, value) {
  if (option?.kind === 'toggle') return value === true ? String(option?.path ?? '') : '';
  const choice = list_of(option?.choices).find((c) => String(c?.id ?? '') === value);
  const chosen = String(choice?.path ?? '');
  return chosen !== '' ? chosen : String(option?.path ?? '');
}

// Each mod's conflict lines for the edited order and enabled set, folder -> lines: of every path
// that two or more mods provide (the list's `providers`, enabled or not), the first enabled one
// in the edited order wins over each other enabled one. Paths come in the list's byte order;
// a mod keeps its first `keep` lines, as the back end does. Without `providers` (an older back
// end) each mod keeps the lines of the list.
export function edited_conflicts(list, work, keep = 64) {
  const lines = new Map(work.order.map((folder) => [folder, []]));
  if (!Array.isArray(list?.providers)) {
    for (const mod of mods_of(list)) lines.set(folder_of(mod), list_of(mod?.conflicts));
    return lines;
  }
  const position = new Map(work.order.map((folder, i) => [folder, i]));
  const note = (folder, line) => {
    const kept = lines.get(folder);
    if (kept && kept.length < keep) kept.push(line);
  };
  for (const shared of list.providers) {
    const path = String(shared?.path ?? '');
    const on = [...new Set(list_of(shared?.mods).map(String))].filter((folder) => position.has(folder) && !work.disabled.has(folder));
    if (on.length < 2) continue;
    on.sort((a, b) => position.get(a) - position.get(b));
    const [winner, ...losers] = on;
    for (const loser of losers) {
      note(winner, { path, role: 'wins', peer: loser });
      note(loser, { path, role: 'loses', peer: winner });
    }
  }
  return lines;
}

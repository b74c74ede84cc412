// The mods page's working copy: what it derives from a list, how it counts unsaved changes (a
// difference from the list, not a count of clicks), what Save sends, and the reorderings.

import test from 'node:test';
import assert from 'node:assert/strict';

import {
  count_mod_changes,
  derive_working_copy,
  drop_onto,
  layer_path,
  move_by,
  save_payload,
} from '../../ui/src/mods/mods_state.js';

const toggle = (key, value, path = '') => ({ key, kind: 'toggle', value, path, choices: [] });
const select = (key, value, choices, path = '') => ({ key, kind: 'select', value, path, choices });

const LIST = {
  mods: [
    {
      folder: 'A',
      enabled: true,
      options: [toggle('hd', 'true', 'hd'), select('tex', 'b', [{ id: 'a', path: 'tex/a' }, { id: 'b', path: '' }], 'tex/b')],
      cheats: [
        { title: 'Fly', enabled: true },
        { title: 'Run', enabled: false },
      ],
    },
    { folder: '__proto__', enabled: false, options: [], cheats: [] },
    { folder: 'C', enabled: true, options: [], cheats: [{ title: 'X', enabled: false }] },
  ],
};

const SAVED = derive_working_copy(LIST);

test('the working copy of a list', () => {
  const work = derive_working_copy(LIST);
  assert.deepEqual(work.order, ['A', '__proto__', 'C']);
  assert.deepEqual([...work.disabled], ['__proto__']);
  assert.deepEqual([...work.choices.get('A')], [
    ['hd', true],
    ['tex', 'b'],
  ]);
  assert.equal(work.choices.has('C'), false);
  assert.deepEqual([...work.cheats.get('A')], ['Fly']);
  assert.equal(count_mod_changes(SAVED, work), 0);
  assert.equal(count_mod_changes(null, work), 0);
});

test('each kind of edit counts once, and undoing it counts nothing', () => {
  const work = derive_working_copy(LIST);
  work.order = move_by(work.order, 0, 1);
  work.order = move_by(work.order, 2, 1); // at the end: nothing
  assert.equal(count_mod_changes(SAVED, work), 1);
  work.order = move_by(work.order, 1, -1);
  assert.equal(count_mod_changes(SAVED, work), 0);

  work.disabled.delete('__proto__');
  work.disabled.add('C');
  work.choices.get('A').set('hd', false);
  work.choices.get('A').set('tex', 'a');
  work.cheats.get('A').add('Run');
  work.cheats.get('C').add('X');
  work.order = ['C', 'A', '__proto__'];
  assert.equal(count_mod_changes(SAVED, work), 1 + 2 + 2 + 2);
  work.cheats.get('A').delete('Run');
  assert.equal(count_mod_changes(SAVED, work), 1 + 2 + 2 + 1);
});

test('the save payload', () => {
  const work = derive_working_copy(LIST);
  work.disabled.add('C');
  const payload = save_payload(work);
  assert.deepEqual(payload.order, ['A', '__proto__', 'C']);
  assert.deepEqual(payload.disabled, ['__proto__', 'C']);
  assert.equal(JSON.stringify(payload.choices), '{"A":{"hd":true,"tex":"b"}}');
  assert.equal(JSON.stringify(payload.cheats_enabled), '{"A":["Fly"]}');
  work.cheats.get('A').clear();
  assert.equal(JSON.stringify(save_payload(work).cheats_enabled), '{}');
  // A folder named __proto__ is a member like any other.
  work.cheats.get('__proto__').add('t');
  assert.equal(JSON.stringify(save_payload(work).cheats_enabled), '{"__proto__":["t"]}');
});

test('drag and drop', () => {
  const order = ['a', 'b', 'c'];
  assert.deepEqual(drop_onto(order, 'a', 'c', true), ['b', 'c', 'a']);
  assert.deepEqual(drop_onto(order, 'a', 'c', false), ['b', 'a', 'c']);
  assert.deepEqual(drop_onto(order, 'c', 'a', false), ['c', 'a', 'b']);
  assert.deepEqual(drop_onto(order, 'b', 'b', true), order);
  assert.deepEqual(drop_onto(order, 'x', 'b', true), order);
});

test('the layer an option points at', () => {
  const [hd, tex] = LIST.mods[0].options;
  assert.equal(layer_path(hd, true), 'hd');
  assert.equal(layer_path(hd, false), '');
  assert.equal(layer_path(tex, 'a'), 'tex/a');
  assert.equal(layer_path(tex, 'b'), 'tex/b'); // the choice has no path: the option's own
});

test('a card shows the chips its mod earns, and a disabled mod never the rebuild or conflict ones', async () => {
  const { ModCard } = await import('../../ui/src/mods/mod_card.js');
  const mod = {
    folder: 'M',
    enabled: true,
    meta: { name: 'M', game: '9.9' },
    version_mismatch: true,
    pending_rebuild: true,
    caps: { romfs: true, archive: true, code_patches: 2, unmatched_patches: 1 },
    cheats: [{ title: 'c', kind: 'code', enabled: true, file: 'f.txt' }],
    conflict_count: 3,
    conflicts: [],
    options: [],
  };
  // The page hands each card its conflict lines for the edited order.
  const lines = ['a', 'b', 'c'].map((path) => ({ path, role: 'wins', peer: 'N' }));
  const chips = (work) => [...String(ModCard(mod, 0, 1, work, new Set(), lines)).matchAll(/data-chip="(\w+)"/g)].map((m) => m[1]);
  const work = derive_working_copy({ mods: [mod] });
  assert.deepEqual(chips(work), ['romfs', 'archive', 'patches', 'unmatched', 'cheats', 'rebuild', 'game', 'conflicts']);
  work.disabled.add('M');
  assert.deepEqual(chips(work), ['romfs', 'archive', 'patches', 'unmatched', 'cheats', 'game']);
});

// The mods page on real mod folders: cards in load order with their chips, the drawers with
// options and cheats, reordering by buttons and by drag and drop with a count of the changes
// that differ from the list, a save read back from the state files, the notice while the game
// runs, the rebuild prompt, installing a mod, and texts of mod.json that hold markup. While the
// order or the enabled set is edited, the conflict lines follow the edit; the save bar never
// covers the last card; a folder name drav.ini cannot store is said in its card.
import assert from 'node:assert/strict';
import { mkdir, readFile, rm, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { describe, test } from 'node:test';

import { asked_dialogs, script_dialogs } from './support/launcher.mjs';
import { emit_event, toast_with } from './support/page_helpers.mjs';
import { use_page } from './support/session.mjs';

const MAIN_ID = '00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff';
const PROBE = `<img src=x onerror="window.__probe_ran=1">`;
const EVIL = `Evil"<i>`;

async function write(file, text) {
  await mkdir(path.dirname(file), { recursive: true });
  await writeFile(file, text);
}

// The game's main module: "NSO0", a text segment of 0x200000 bytes, the id at 0x40.
function main_module() {
  const bytes = Buffer.alloc(96);
  bytes.write('NSO0', 0, 'latin1');
  bytes.writeUInt32LE(0x100, 0x14);
  bytes.writeUInt32LE(0x1fff00, 0x18);
  Buffer.from(MAIN_ID, 'hex').copy(bytes, 0x40);
  return bytes;
}

async function make_mods(mods) {
  await write(
    path.join(mods, 'Alpha', 'mod.json'),
    JSON.stringify({
      name: 'Alpha Pack',
      version: '1.2',
      author: 'Ann',
      description: 'Sharper everything.',
      options: {
        hd: { label: 'HD textures', hint: 'Needs memory', path: 'hd', default: true },
        tex: { label: 'Texture set', values: { a: { label: 'Set A', path: 'tex/a' }, b: { label: 'Set B' } } },
      },
    }),
  );
  await write(path.join(mods, 'Alpha', 'romfs', 'Data', 'shared.bin'), 'alpha');
  await mkdir(path.join(mods, 'Alpha', 'hd'), { recursive: true });
  await write(path.join(mods, 'Beta', 'romfs', 'data', 'SHARED.bin'), 'beta');
  await write(
    path.join(mods, 'Beta', 'cheats', `${MAIN_ID.slice(0, 16)}.txt`),
    '[Infinite HP]\n04000000 00123456 00000063\n[Moon jump]\n20000000\n',
  );
  await write(
    path.join(mods, EVIL, 'mod.json'),
    JSON.stringify({
      name: PROBE,
      description: `<script>window.__probe_ran=2</script>`,
      game: '9.9.9',
      options: { x: { label: '<b>bold</b>', hint: `"><img src=x onerror="window.__probe_ran=3">`, path: '../up' } },
    }),
  );
  await write(path.join(mods, EVIL, 'cheats', `${MAIN_ID.slice(0, 20)}.txt`), `[<svg onload="window.__probe_ran=4">]\n20000000\n`);
}

// The mods page of a release package whose play folder `fill` prepares (given its path).
function mods_page_session(fill) {
  return use_page({
    layout: 'release',
    env: { TAVO_LAUNCHER_PAGE: 'mods' },
    prepare: async (launcher) => {
      await fill(launcher.exe_dir);
      await launcher.write_settings({});
    },
    ready: '#mod-list',
  });
}

describe('mods page', () => {
  let play;
  const session = mods_page_session(async (folder) => {
    play = folder;
    await write(path.join(play, 'exefs', 'main'), main_module());
    await make_mods(path.join(play, 'mods'));
  });
  const page = () => session.page;
  const mods = () => path.join(play, 'mods');
  const names = () => page().locator('#mod-list .mod-name').allTextContents();
  const unsaved = async () => ((await page().locator('#mods-unsaved').count()) ? page().locator('#mods-unsaved').textContent() : null);
  const chips = (i) => page().locator(`#mod-${i} .mod-chips .chip`).evaluateAll((list) => list.map((c) => [c.dataset.chip, c.textContent]));

  test('lists the mods in load order with what each provides', async () => {
    assert.deepEqual(await names(), ['Alpha Pack', 'Beta', PROBE]);
    assert.equal(await page().locator('#mods-summary').textContent(), '3 enabled · 0 disabled');
    assert.equal(await page().locator('#mod-0 .mod-meta').textContent(), 'Alpha · v1.2 · Ann · #1');
    assert.equal(await page().locator('#mod-1 .mod-meta').textContent(), '#2');
    assert.deepEqual(await chips(0), [
      ['romfs', 'RomFS'],
      ['conflicts', '1 conflict(s)'],
    ]);
    assert.deepEqual(await chips(1), [
      ['romfs', 'RomFS'],
      ['cheats', 'Cheats: 0/2'],
      ['conflicts', '1 conflict(s)'],
    ]);
    assert.deepEqual(await chips(2), [
      ['cheats', 'Cheats: 0/1'],
      ['game', 'Game mismatch: 9.9.9'],
    ]);
    assert.match(await page().locator('#mod-0').getAttribute('class'), /\bfirst\b/);
    assert.equal(await page().locator('#mod-0-up').isDisabled(), true);
    assert.equal(await page().locator('#mod-2-down').isDisabled(), true);
    assert.equal(await page().locator('#mods-save-bar').count(), 0);
  });

  test('a drawer shows options, cheats and conflicts', async () => {
    await page().click('#mod-0-details');
    const drawer = page().locator('#mod-0-drawer');
    await drawer.waitFor();
    assert.equal(await drawer.locator('.mod-description').textContent(), 'Sharper everything.');
    const options = await drawer
      .locator('.mod-option')
      .evaluateAll((list) => list.map((o) => [o.querySelector('.mod-option-label').textContent, o.querySelector('.mod-option-hint')?.textContent ?? '']));
    assert.deepEqual(options, [
      ['HD textures', 'Needs memory · → hd'],
      ['Texture set', '→ tex/a'],
    ]);
    assert.equal(await drawer.locator('.switch-label').textContent(), 'On');
    assert.equal(await drawer.locator('.mod-conflicts li').textContent(), 'data/shared.bin — Wins over Beta');
    await page().click('#mod-1-details');
    const cheats = await page()
      .locator('#mod-1-drawer .mod-cheat')
      .evaluateAll((list) => list.map((c) => [c.querySelector('.mod-cheat-title').textContent, c.querySelector('.chip').textContent]));
    assert.deepEqual(cheats, [
      ['Infinite HP', 'Code'],
      ['Moon jump', 'Memory'],
    ]);
    assert.equal(await page().locator('#mod-1-drawer .section-label').first().textContent(), `Cheats (${MAIN_ID.slice(0, 16)}.txt)`);
  });

  test('texts from mod.json are shown as text, never as markup', async () => {
    await page().click('#mod-2-details');
    const drawer = page().locator('#mod-2-drawer');
    await drawer.waitFor();
    assert.equal(await page().locator('#mod-2 .mod-name').textContent(), PROBE);
    assert.equal(await page().locator('#mod-2 .mod-meta').textContent(), `${EVIL} · #3`);
    assert.equal(await drawer.locator('.mod-description').textContent(), '<script>window.__probe_ran=2</script>');
    assert.equal(await drawer.locator('.mod-option-label').textContent(), '<b>bold</b>');
    assert.equal(await drawer.locator('[data-chip="unsafe"]').textContent(), 'Unsafe path');
    // A toggle that is off names no layer.
    assert.equal(await drawer.locator('.mod-option-hint').textContent(), `"><img src=x onerror="window.__probe_ran=3">`);
    assert.equal(await drawer.locator('.mod-cheat-title').textContent(), `<svg onload="window.__probe_ran=4">`);
    assert.equal(await page().locator('#mod-2-enable').getAttribute('aria-label'), PROBE);
    assert.equal(await page().locator('#mods-page img, #mods-page script, #mods-page svg:not(.lucide), #mods-page b, #mods-page i').count(), 0);
    assert.equal(await page().evaluate(() => window.__probe_ran), undefined);
  });

  test('the unsaved count is a difference from the list, not a count of clicks', async () => {
    await page().click('#mod-0-down');
    assert.deepEqual(await names(), ['Beta', 'Alpha Pack', PROBE]);
    assert.equal(await unsaved(), '1 unsaved change');
    assert.equal(await page().evaluate(() => document.activeElement.id), 'mod-1-down');
    await page().click('#mod-1-up');
    assert.deepEqual(await names(), ['Alpha Pack', 'Beta', PROBE]);
    assert.equal(await unsaved(), null);
  });

  test('a card dropped on the lower half of the last card moves to the end', async () => {
    // Tall enough for both cards with their drawers open: a drag that has to scroll to reach its
    // target starts from whatever the scroll brought under the pointer.
    await page().setViewportSize({ width: 980, height: 1400 });
    const last = await page().locator('#mod-2').boundingBox();
    await page().dragAndDrop('#mod-0 .mod-grip', '#mod-2', { targetPosition: { x: 40, y: last.height - 8 } });
    await page().waitForFunction(() => document.querySelector('#mod-2 .mod-name')?.textContent === 'Alpha Pack');
    assert.deepEqual(await names(), ['Beta', PROBE, 'Alpha Pack']);
    assert.equal(await page().locator('.drop-before, .drop-after').count(), 0);
    await page().click('#mods-revert');
    assert.deepEqual(await names(), ['Alpha Pack', 'Beta', PROBE]);
    assert.equal(await unsaved(), null);
    await page().setViewportSize({ width: 980, height: 660 });
  });

  test('the notice while the game runs keeps the edits', async () => {
    await page().click('#mod-2-enable');
    assert.equal(await unsaved(), '1 unsaved change');
    await emit_event(session.launcher, 'game-status', { state: 'running', code: null, crashed: false, files: [], message: '' });
    await page().locator('#mods-running').waitFor();
    assert.equal(await unsaved(), '1 unsaved change');
    assert.equal(await page().locator('#mod-2-enable').isChecked(), false);
    await emit_event(session.launcher, 'game-status', { state: 'exited', code: 0, crashed: false, files: [], message: '' });
    await page().locator('#mods-running').waitFor({ state: 'detached' });
  });

  test('Save stores the edits, and the list read back from disk shows them', async () => {
    // Edits so far: the evil mod off. Now Beta first, Alpha's HD off and its second set, a cheat on.
    await page().click('#mod-1-up');
    await page().locator('#mod-1-drawer').waitFor(); // Alpha, now second, keeps its drawer open
    await page().click('#mod-1-drawer .mod-option .switch');
    await page().selectOption('#mod-1-option-1', 'b');
    await page().click('#mod-0-drawer .mod-cheat >> nth=0');
    assert.equal(await unsaved(), '5 unsaved changes');
    await page().click('#mods-save');
    assert.match(await toast_with(page(), 'Mod settings saved.'), /\bok\b/);
    await page().locator('#mods-save-bar').waitFor({ state: 'detached' });
    assert.deepEqual(await names(), ['Beta', 'Alpha Pack', PROBE]);
    assert.equal(await page().locator('#mods-summary').textContent(), '2 enabled · 1 disabled');
    assert.match(await page().locator('#mod-2').getAttribute('class'), /\bdisabled\b/);
    assert.deepEqual(
      (await chips(2)).map(([name]) => name),
      ['cheats', 'game'],
    );

    const drav = await readFile(path.join(play, 'drav.ini'), 'utf8');
    assert.equal(drav, `[mods]\r\norder = Beta,Alpha,${EVIL}\r\ndisabled = ${EVIL}\r\npending_rebuild = Beta\r\n`);
    assert.deepEqual(JSON.parse(await readFile(path.join(mods(), '.mod_choices.json'), 'utf8')), {
      Alpha: { hd: false, tex: 'b' },
      [EVIL]: { x: false },
    });
    assert.equal(
      await readFile(path.join(mods(), '.cheats_enabled.tsv'), 'utf8'),
      '# Auto-generated by ZQ4 DO2 Launcher. Format: <mod_folder>\\t<cheat_title>\nBeta\tInfinite HP\n',
    );
    // The enabled code cheat is a new patch for main: the page asks for a rebuild.
    await page().locator('#mods-rebuild').waitFor();
    assert.equal(
      await page().locator('#mods-rebuild .banner-text').textContent(),
      'Code patches changed (main). Affected mods stay held off until Setup rebuilds them.',
    );
    assert.deepEqual((await chips(0)).map(([name]) => name), ['romfs', 'cheats', 'rebuild', 'conflicts']);
  });

  test('Run Setup now opens the wizard at its files step', async () => {
    await page().click('#mods-rebuild-now');
    await page().locator('#files-step').waitFor();
    await page().reload();
    await page().locator('#mod-list').waitFor();
  });

  test('Add mod installs the picked folder', async () => {
    const pick = path.join(play, '..', 'incoming', 'Gamma');
    await write(path.join(pick, 'romfs', 'g.bin'), 'g');
    const earlier = (await asked_dialogs(session.launcher)).length;
    await script_dialogs(session.launcher, [pick]);
    await page().click('#mods-add');
    assert.match(await toast_with(page(), 'Mod installed.'), /\bok\b/);
    // The picker is given no start.
    const [picker] = (await asked_dialogs(session.launcher, earlier + 1)).slice(earlier);
    assert.deepEqual(picker, { kind: 'folder', title: 'Choose a mod folder', start: null, filters: [] });
    await page().locator('#mod-3 .mod-name', { hasText: 'Gamma' }).waitFor();
    assert.equal(await readFile(path.join(mods(), 'Gamma', 'romfs', 'g.bin'), 'utf8'), 'g');

    await script_dialogs(session.launcher, [pick]);
    await page().click('#mods-add');
    await toast_with(page(), `A mod named 'Gamma' already exists in ${mods()}.`);
  });

  test('a list that cannot be read replaces the page with its reason', async () => {
    await rm(path.join(play, 'tools', 'python', 'python.exe'));
    await page().click('.panel-tabs [data-tab="clean"]');
    await page().click('.panel-tabs [data-tab="mods"]');
    await page().locator('#mods-failed').waitFor();
    assert.match(await page().locator('#mods-failed .banner-text').textContent(), /^The repository was not found\./);
  });
});

describe('mods page while the order is edited', () => {
  let play;
  const session = mods_page_session(async (folder) => {
    play = folder;
    const mods = path.join(play, 'mods');
    // A, B and C all provide x.bin; C is off. D to F make the page longer than the window, and
    // drav.ini cannot store the last one's name.
    for (const name of ['A', 'B', 'C']) await write(path.join(mods, name, 'romfs', 'x.bin'), name);
    for (const name of ['D', 'E', 'F']) await write(path.join(mods, name, 'mod.json'), JSON.stringify({ description: `About ${name}.` }));
    await mkdir(path.join(mods, 'Z,1'));
    await write(path.join(play, 'drav.ini'), '[mods]\r\ndisabled = C\r\n');
  });
  const page = () => session.page;
  const lines = (i) => page().locator(`#mod-${i}-drawer .mod-conflicts li`).allTextContents();
  const conflict_chip = async (i) => {
    const chip = page().locator(`#mod-${i} [data-chip="conflicts"]`);
    return (await chip.count()) ? chip.textContent() : null;
  };

  test('conflict lines and chips follow the edited order and enabled set before Save', async () => {
    for (const i of [0, 1]) {
      await page().click(`#mod-${i}-details`);
      await page().locator(`#mod-${i}-drawer`).waitFor();
    }
    assert.deepEqual(await lines(0), ['x.bin — Wins over B']);
    assert.deepEqual(await lines(1), ['x.bin — Overridden by A']);
    // C, off, has nothing to show.
    assert.equal(await page().locator('#mod-2-details').count(), 0);

    await page().click('#mod-1-up'); // B first
    assert.deepEqual(await lines(0), ['x.bin — Wins over A']);
    assert.deepEqual(await lines(1), ['x.bin — Overridden by B']);
    await page().click('#mod-2-enable'); // C on: it has conflicts to show now
    await page().click('#mod-2-details');
    assert.deepEqual(await lines(0), ['x.bin — Wins over A', 'x.bin — Wins over C']);
    assert.deepEqual(await lines(2), ['x.bin — Overridden by B']);
    assert.equal(await conflict_chip(0), '2 conflict(s)');
    assert.equal(await conflict_chip(2), '1 conflict(s)');
    await page().click('#mod-0-enable'); // B off: A, now the first enabled, wins
    assert.deepEqual(await lines(1), ['x.bin — Wins over C']);
    assert.deepEqual(await lines(2), ['x.bin — Overridden by A']);
    assert.equal(await conflict_chip(0), null);

    await page().click('#mods-revert');
    assert.deepEqual(await lines(0), ['x.bin — Wins over B']);
    assert.deepEqual(await lines(1), ['x.bin — Overridden by A']);
    assert.equal(await conflict_chip(2), null);
  });

  test('the save bar never covers the last card: its details toggle takes the click', async () => {
    const drav = await readFile(path.join(play, 'drav.ini'), 'utf8');
    await page().evaluate(() => {
      const view = document.querySelector('#view');
      view.scrollTop = view.scrollHeight;
    });
    // Scrolled to the bottom, an edit on the last card shows the bar; the pointer then goes to
    // the card's details toggle, where it was before the bar appeared.
    const toggle = await page().locator('#mod-6-details').boundingBox();
    await page().click('#mod-5-enable');
    await page().locator('#mods-save-bar').waitFor();
    assert.deepEqual(await page().locator('#mod-6-details').boundingBox(), toggle);
    await page().mouse.click(toggle.x + toggle.width / 2, toggle.y + toggle.height / 2);
    await page().locator('#mod-6-drawer').waitFor();
    assert.equal(await page().locator('#mods-unsaved').textContent(), '1 unsaved change');
    assert.equal(await readFile(path.join(play, 'drav.ini'), 'utf8'), drav);
  });

  test("a name drav.ini cannot store is said in the mod's card", async () => {
    assert.equal(await page().locator('#mod-6 [data-chip="warnings"]').textContent(), '1 warning(s)');
    assert.equal(
      await page().locator('#mod-6-drawer .banner-text').textContent(),
      "drav.ini cannot store this folder's name, which holds a comma: the mod stays enabled and comes after the mods " +
        'in the saved order. Rename the folder to change that.',
    );
  });
});

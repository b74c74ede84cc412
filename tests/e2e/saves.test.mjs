// The saves page on real save folders: back up, restore (refused, then accepted), delete and
// import, each asked first where the page asks, and the lists read again after each.
import assert from 'node:assert/strict';
import { mkdir, readFile, readdir, rm, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { describe, test } from 'node:test';

import { make_dump, write_supported_builds } from './support/fixtures.mjs';
import { asked_dialogs, script_dialogs } from './support/launcher.mjs';
import { calls_after_answers, count_calls, toast_with } from './support/page_helpers.mjs';
import { use_scenarios } from './support/scenarios.mjs';
import { use_page } from './support/session.mjs';

const USER = 'user-0001';

describe('saves page', () => {
  const scenarios = use_scenarios();
  const dump = path.join(scenarios.folder, 'dump');
  const incoming = path.join(scenarios.folder, 'incoming');
  let account;
  const session = use_page({
    layout: 'release',
    env: { ...scenarios.env, TAVO_LAUNCHER_PAGE: 'saves' },
    prepare: async (launcher) => {
      account = path.join(launcher.exe_dir, 'save', 'account', USER);
      await mkdir(account, { recursive: true });
      await writeFile(path.join(account, 'bfsgame00.sav'), 'slot one');
      await writeFile(path.join(account, 'bfsgame00a.sav'), 'auto');
      await writeFile(path.join(account, 'bfssystem.sav'), 'options');
      await write_supported_builds(launcher.exe_dir);
      await make_dump(dump);
      await mkdir(path.join(incoming, 'old pc'), { recursive: true });
      await writeFile(path.join(incoming, 'old pc', 'bfsgame01.SAV'), 'from elsewhere');
      await launcher.write_settings({ dump_dir: dump });
    },
    ready: '#saves-card',
  });
  const page = () => session.page;
  const backup_rows = () =>
    page()
      .locator('#backups .backup-row')
      .evaluateAll((list) => list.map((row) => [row.dataset.id, row.querySelector('.row-meta').textContent]));
  const backups_folder = () => path.join(session.launcher.exe_dir, 'save-backups');

  test('lists the save files by kind, and no backups yet', async () => {
    const rows = await page().locator('#save-files .row-title').allTextContents();
    assert.deepEqual(rows, ['Game save (bfsgame00.sav)', 'Autosave (bfsgame00a.sav)', 'System and options (bfssystem.sav)']);
    assert.match(await page().locator('#save-files .row-meta').first().textContent(), /^1 KB · changed .+/);
    assert.equal(await page().locator('#no-backups').textContent(), 'No backups yet.');
    assert.equal(await page().locator('#saves-card .card-path').textContent(), path.join(session.launcher.exe_dir, 'save'));
  });

  test('Back up now makes a backup and lists it', async () => {
    await page().click('#saves-backup');
    assert.match(await toast_with(page(), 'Saves backed up.'), /\bok\b/);
    await page().locator('#backups .backup-row').first().waitFor();
    const rows = await backup_rows();
    assert.equal(rows.length, 1);
    assert.equal(rows[0][1], '3 file(s), 1 KB');
    assert.deepEqual(await readdir(backups_folder()), [rows[0][0]]);
  });

  test('a refused restore changes nothing', async () => {
    await writeFile(path.join(account, 'bfsgame00.sav'), 'changed since');
    await page().click('#backups [data-restore]');
    const dialog = page().locator('#confirm-dialog');
    await dialog.waitFor();
    assert.equal(await dialog.getAttribute('role'), 'dialog');
    assert.equal(await page().locator('#confirm-title').textContent(), 'Restore this backup?');
    assert.match(await page().locator('#confirm-text').textContent(), /^Your saves are replaced by the backup from .+\. Your current saves/);
    assert.equal(await page().evaluate(() => document.activeElement.id), 'confirm-cancel');
    await page().click('#confirm-cancel');
    assert.equal(await dialog.count(), 0);
    await page().click('#backups [data-restore]');
    await dialog.waitFor();
    await page().keyboard.press('Escape');
    assert.equal(await dialog.count(), 0);
    assert.equal((await backup_rows()).length, 1);
    assert.equal(await readFile(path.join(account, 'bfsgame00.sav'), 'utf8'), 'changed since');
  });

  test('an accepted restore puts the backup back and keeps the saves it replaced', async () => {
    await page().click('#backups [data-restore]');
    await page().click('#confirm-ok');
    assert.match(await toast_with(page(), 'Backup restored.'), /\bok\b/);
    await page().waitForFunction(() => document.querySelectorAll('#backups .backup-row').length === 2);
    const rows = await backup_rows();
    assert.match(rows[0][0], /-before-restore$/);
    assert.equal(rows[0][1], '3 file(s), 1 KB (made automatically before a restore)');
    assert.equal(await readFile(path.join(account, 'bfsgame00.sav'), 'utf8'), 'slot one');
  });

  test('Delete asks as a danger and removes the backup', async () => {
    const [first] = await backup_rows();
    await page().click(`#backups [data-delete="${first[0]}"]`);
    await page().locator('#confirm-dialog').waitFor();
    assert.equal(await page().locator('#confirm-title').textContent(), 'Delete this backup?');
    assert.match(await page().locator('#confirm-ok').getAttribute('class'), /\bdanger\b/);
    await page().click('#confirm-ok');
    await page().waitForFunction(() => document.querySelectorAll('#backups .backup-row').length === 1);
    assert.equal((await readdir(backups_folder())).includes(first[0]), false);
  });

  test('Import copies .sav files from a picked folder and shows the back end’s sentence', async () => {
    const earlier = (await asked_dialogs(session.launcher)).length;
    await script_dialogs(session.launcher, [incoming]);
    await page().click('#saves-import');
    await toast_with(page(), /^1 of 1 save file\(s\) copied into .+account \(restart the game to see them\)$/);
    // The picker is given no start.
    const [picker] = (await asked_dialogs(session.launcher, earlier + 1)).slice(earlier);
    assert.deepEqual(picker, { kind: 'folder', title: 'Import saves', start: null, filters: [] });
    await page().locator('#save-files .row-title', { hasText: 'bfsgame01.SAV' }).waitFor();
    assert.equal(await readFile(path.join(account, 'bfsgame01.SAV'), 'utf8'), 'from elsewhere');
  });

  test('without save files, Back up now is disabled', async () => {
    await rm(path.join(session.launcher.exe_dir, 'save'), { recursive: true, force: true });
    await page().click('#tb-saves');
    await page().locator('#build-hero').waitFor();
    await page().click('#tb-saves');
    await page().locator('#no-saves').waitFor();
    assert.equal(await page().locator('#saves-backup').isDisabled(), true);
    assert.equal(await page().locator('#saves-import').isDisabled(), false);
  });
});

// A repository checkout as the demo makes one: the game keeps its saves in the play folder,
// import fills it, and the saves page reads and backs up the same folder. Opening a folder goes
// through a stand-in xdg-open on PATH, which fails with its own words once told to.
describe('saves page in a repository checkout', () => {
  const scenarios = use_scenarios();
  const dump = path.join(scenarios.folder, 'dump');
  const incoming = path.join(scenarios.folder, 'incoming');
  const bin = path.join(scenarios.folder, 'bin');
  const opened = path.join(scenarios.folder, 'opened.txt');
  const refuse = path.join(scenarios.folder, 'refuse');
  const session = use_page({
    layout: 'repo',
    env: { ...scenarios.env, TAVO_LAUNCHER_PAGE: 'saves', PATH: `${bin}:${process.env.PATH}` },
    prepare: async (launcher) => {
      await mkdir(bin, { recursive: true });
      await writeFile(
        path.join(bin, 'xdg-open'),
        [
          '#!/bin/sh',
          `printf '%s\\n' "$1" >> '${opened}'`,
          `if [ -e '${refuse}' ]; then echo "xdg-open: no method available for opening '$1'" >&2; exit 3; fi`,
          'exit 0',
          '',
        ].join('\n'),
        { mode: 0o755 },
      );
      await write_supported_builds(launcher.install);
      await make_dump(dump);
      await mkdir(path.join(incoming, 'switch'), { recursive: true });
      for (const name of ['bfsgame00.sav', 'bfsgame00a.sav', 'bfssystem.sav'])
        await writeFile(path.join(incoming, 'switch', name), `from elsewhere: ${name}`);
      await launcher.write_settings({ dump_dir: dump });
    },
    before_load: (page) => count_calls(page),
    ready: '#saves-card',
  });
  const page = () => session.page;
  const play = () => path.join(session.launcher.install, 'work', 'play');

  test('imported saves are listed, and Back up now backs them up', async () => {
    await page().locator('#no-saves').waitFor();
    assert.equal(await page().locator('#saves-backup').isDisabled(), true);
    assert.equal(await page().locator('#saves-card .card-path').textContent(), path.join(play(), 'save'));

    await script_dialogs(session.launcher, [incoming]);
    await page().click('#saves-import');
    await toast_with(page(), `3 of 3 save file(s) copied into ${path.join(play(), 'save', 'account')} (restart the game to see them)`);
    await page().locator('#save-files').waitFor();
    const rows = await page().locator('#save-files .row-title').allTextContents();
    assert.deepEqual(rows, ['Game save (bfsgame00.sav)', 'Autosave (bfsgame00a.sav)', 'System and options (bfssystem.sav)']);

    await page().click('#saves-backup');
    assert.match(await toast_with(page(), 'Saves backed up.'), /\bok\b/);
    await page().locator('#backups .backup-row').first().waitFor();
    const [id] = await page().locator('#backups .backup-row').evaluateAll((list) => list.map((row) => row.dataset.id));
    const [user] = await readdir(path.join(play(), 'save', 'account'));
    assert.equal(
      await readFile(path.join(play(), 'save-backups', id, 'account', user, 'bfsgame00.sav'), 'utf8'),
      'from elsewhere: bfsgame00.sav',
    );
  });

  test('Open the saves folder opens the user’s save folder, and says why when the system cannot', async () => {
    const user_folder = path.join(play(), 'save', 'account', (await readdir(path.join(play(), 'save', 'account')))[0]);
    await page().click('#saves-open');
    await calls_after_answers(page(), '/ipc/open_saves_dir', 1);
    assert.equal(await readFile(opened, 'utf8'), `${user_folder}\n`);
    assert.deepEqual(await toast_texts_of_kind(page(), 'error'), []);

    await writeFile(refuse, '');
    await page().click('#saves-open');
    const shown = await toast_with(page(), `Could not open ${user_folder}: xdg-open: no method available for opening '${user_folder}'`);
    assert.match(shown, /\berror\b/);
  });
});

// The texts of the toasts of one kind shown now.
function toast_texts_of_kind(page, kind) {
  return page.locator(`#toast .toast.${kind}`).allTextContents();
}

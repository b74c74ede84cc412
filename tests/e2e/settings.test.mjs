// The Settings tab on a real release package: the fields as drav.ini, controls.ini and the
// launcher settings hold them, what a save writes, Browse on folder and file fields, a redraw
// that leaves the page where it was, every control reachable above the save bar, the DLSS
// status line with its download card, the confirmation that lists the manifest, a cancelled
// download, a card that goes once the files are there, a download followed to its end against
// the stand-in vendor server, and a download refused while the game runs.
import assert from 'node:assert/strict';
import { chmod, copyFile, mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { make_dump, write_supported_builds } from './support/fixtures.mjs';
import { asked_dialogs, invoke, script_dialogs } from './support/launcher.mjs';
import { count_calls, page_until, toast_with } from './support/page_helpers.mjs';
import { use_scenarios } from './support/scenarios.mjs';
import { use_page } from './support/session.mjs';
import { serve_streamline_archive, start_vendor_server, write_download_checks } from './support/vendor.mjs';

const STANDINS = fileURLToPath(new URL('../standins/', import.meta.url));

const save_count = (page) => page.locator('#save-count').textContent();

const streamline_of = (session) => path.join(session.launcher.exe_dir, 'upscalers', 'streamline');

// The streamline files the file check needs for DLSS and its frame generation.
const STREAMLINE_FILES = [
  'sl.interposer.dll', 'sl.common.dll', 'sl.dlss.dll', 'nvngx_dlss.dll', 'sl.dlss_g.dll', 'sl.reflex.dll',
  'sl.pcl.dll', 'nvngx_dlssg.dll', 'NvLowLatencyVk.dll',
];

describe('settings fields', () => {
  const session = use_page({
    layout: 'release',
    env: { TAVO_LAUNCHER_PAGE: 'settings' },
    prepare: async (launcher) => {
      await writeFile(
        path.join(launcher.exe_dir, 'drav.ini'),
        '; hand comment\r\n[am]\r\nresolution = 1600x900\r\n[audio]\r\nchannels = 4\r\n',
      );
      await launcher.write_settings({ jobs: 8 });
    },
    ready: '#settings-page',
  });
  const page = () => session.page;
  const ini = () => readFile(path.join(session.launcher.exe_dir, 'drav.ini'), 'utf8');

  test('opens with the stored values, an outside value kept as an option, and controls.ini missing', async () => {
    assert.equal(await page().locator('.panel-tab.active').textContent(), 'Settings');
    assert.equal(await page().locator('#set-resolution').inputValue(), '1600x900');
    assert.equal(await page().locator('#set-resolution option:checked').textContent(), '1600x900');
    assert.equal(await page().locator('#set-audio_channels').inputValue(), '2');
    assert.equal(await page().locator('#set-jobs').inputValue(), '8');
    assert.equal(await page().locator('#settings-game-dir').textContent(), session.launcher.exe_dir);
    assert.ok(await page().locator('#settings-no-controls').isVisible());
    assert.equal(await page().locator('#set-audio_device').isDisabled(), true);
    assert.equal(await page().locator('#set-lang').isDisabled(), false);
    assert.equal(await page().locator('#settings-running').count(), 0);
    assert.equal(await save_count(page()), 'No changes');
    assert.equal(await page().locator('#settings-save').isDisabled(), true);
    assert.equal(await page().locator('#settings-revert').isDisabled(), true);
  });

  test('the DLSS status line follows the upscaler choice', async () => {
    await page().locator('#files-status-dlss').filter({ hasText: 'DLSS: not found' }).waitFor();
    assert.ok(await page().locator('#dl-card-dlss [data-get="dlss"]').isVisible());
    await page().selectOption('#set-vt_upscaler', 'fsr1');
    assert.equal(await page().locator('#files-status-dlss').count(), 0);
    assert.equal(await page().locator('#dl-card-dlss').count(), 0);
    await page().selectOption('#set-vt_upscaler', 'dlss');
    await page().locator('#dl-card-dlss [data-get="dlss"]').waitFor();
    await page().click('#settings-revert');
    assert.equal(await save_count(page()), 'No changes');
  });

  test('a save writes only the changed fields, clamped and cleaned, over settings read afresh', async () => {
    await page().fill('#set-out_latency', '300');
    await page().fill('#set-jobs', '-3');
    await page().fill('#set-log_path', '  C:\\Games\\logs\\drav.log  ');
    await page().click('#set-minimize_on_play');
    assert.equal(await page().locator('#set-minimize_on_play').textContent(), 'On');
    assert.equal(await save_count(page()), '4 unsaved changes');
    // Changed elsewhere while the page is open: the save keeps it.
    await session.launcher.write_settings({ jobs: 8, dump_dir: '/elsewhere' });
    await page().click('#settings-save');
    assert.match(await toast_with(page(), 'Settings saved.'), /\bok\b/);
    await page().locator('#settings-page').waitFor();
    const text = await ini();
    assert.match(text, /^; hand comment\r\n/);
    assert.match(text, /resolution = 1600x900\r\n/);
    assert.match(text, /channels = 4\r\n/);
    assert.match(text, /out_latency_ms = 200\r\n/);
    assert.match(text, /path = C:\/Games\/logs\/drav\.log\r\n/);
    const stored = JSON.parse(await session.launcher.read_settings());
    assert.equal(stored.jobs, 0);
    assert.equal(stored.minimize_on_play, true);
    assert.equal(stored.dump_dir, '/elsewhere');
    await page().locator('#set-out_latency[value="200"]').waitFor();
    assert.equal(await save_count(page()), 'No changes');
  });

  test('picking another language redraws at once and is no unsaved change', async () => {
    await page().fill('#set-out_latency', '50');
    await page().selectOption('#set-lang', 'zh');
    await page().locator('#settings-page h1', { hasText: '设置' }).waitFor();
    assert.equal(await page().locator('#set-out_latency').inputValue(), '50');
    assert.equal(await save_count(page()), '1 项更改未保存');
    // The tabs around the page follow the language too.
    await page().locator('.panel-tabs [data-tab="mods"]', { hasText: '模组' }).waitFor();
    await page().locator('#panel-back span', { hasText: '返回' }).waitFor();
    assert.equal(JSON.parse(await session.launcher.read_settings()).lang, 'zh');
    assert.match(await ini(), /ui_language = zh\r\n/);
    await page().selectOption('#set-lang', 'en');
    await page().locator('#settings-page h1', { hasText: 'Settings' }).waitFor();
    await page().click('#settings-revert');
  });

  test('Browse on a file field picks a file from the current file’s folder; a folder field a folder from its value', async () => {
    const game_dir = session.launcher.exe_dir;
    const logs = path.join(game_dir, 'logs');
    await mkdir(logs, { recursive: true });
    const earlier = (await asked_dialogs(session.launcher)).length;
    await script_dialogs(session.launcher, [path.join(game_dir, 'my-controls.ini'), path.join(logs, 'game.log'), null, null, null]);
    // controls.ini is relative to the game folder, where the game reads it.
    await page().click('#browse-controls');
    await page().locator('#set-controls').and(page().locator(`[value="${path.join(game_dir, 'my-controls.ini')}"]`)).waitFor();
    await page().fill('#set-log_path', `${logs}/drav.log`);
    await page().click('#browse-log_path');
    await page().locator('#set-log_path').and(page().locator(`[value="${path.join(logs, 'game.log')}"]`)).waitFor();
    await page().click('#browse-game_dir');
    await asked_dialogs(session.launcher, earlier + 3);
    await page().fill('#set-game_dir', logs);
    await page().click('#browse-game_dir');
    await page().click('#browse-controls');
    const asked = (await asked_dialogs(session.launcher, earlier + 5)).slice(earlier);
    assert.deepEqual(asked, [
      { kind: 'file', title: 'Choose: Controls file', start: game_dir, filters: [] },
      { kind: 'file', title: 'Choose: Log file', start: logs, filters: [] },
      // A folder field passes its value as it stands, none when it is empty.
      { kind: 'folder', title: 'Choose: Run folder', start: null, filters: [] },
      { kind: 'folder', title: 'Choose: Run folder', start: logs, filters: [] },
      // A picked file opens its own folder next time.
      { kind: 'file', title: 'Choose: Controls file', start: game_dir, filters: [] },
    ]);
    assert.equal(await save_count(page()), '3 unsaved changes');
    await page().click('#settings-revert');
  });

  test('a path longer than its field shows its file name, and stays exact and editable', async () => {
    const long = path.join(session.launcher.exe_dir, 'logs', 'a-folder-with-a-rather-long-name-for-the-logs', 'game-log.txt');
    const field = page().locator('#set-log_path');
    // How much of the value the field shows: its end is in sight when scrolled to the end.
    const shown = () =>
      field.evaluate((input) => ({
        value: input.value,
        overflows: input.scrollWidth > input.clientWidth,
        end_in_sight: input.scrollLeft + input.clientWidth >= input.scrollWidth - 1,
      }));
    await script_dialogs(session.launcher, [long]);
    await page().click('#browse-log_path');
    await field.and(page().locator(`[value="${long}"]`)).waitFor();
    assert.deepEqual(await shown(), { value: long, overflows: true, end_in_sight: true });
    // Edited at its end, then left: the new end comes back in sight.
    await field.click();
    await page().keyboard.press('Home');
    assert.equal((await shown()).end_in_sight, false, 'the field shows its start while the caret is there');
    await page().keyboard.press('End');
    await page().keyboard.type('.old');
    await page().locator('#settings-page h1').click();
    await page_until(
      page(),
      () => {
        const input = document.getElementById('set-log_path');
        return input.scrollLeft + input.clientWidth >= input.scrollWidth - 1;
      },
      'the end of the edited path in sight',
    );
    assert.deepEqual(await shown(), { value: `${long}.old`, overflows: true, end_in_sight: true });
    // A redraw of the page (a switch) shows it the same way.
    const was = await page().locator('#set-minimize_on_play').getAttribute('aria-checked');
    await page().click('#set-minimize_on_play');
    await page().locator(`#set-minimize_on_play[aria-checked="${was === 'true' ? 'false' : 'true'}"]`).waitFor();
    assert.deepEqual(await shown(), { value: `${long}.old`, overflows: true, end_in_sight: true });
    assert.equal(await save_count(page()), '2 unsaved changes');
    await page().click('#settings-revert');
  });

  test('a change redraws the page where it was: the scroll, the focus and the upscaler line and card stay', async () => {
    await page().locator('#files-status-dlss').filter({ hasText: 'DLSS: not found' }).waitFor();
    await page().locator('#dl-card-dlss [data-get="dlss"]').waitFor();
    const view = page().locator('#view');
    await view.evaluate((element) => {
      element.scrollTop = element.scrollHeight;
    });
    // Whatever the upscaler line and card show from now on is noted.
    await page().evaluate(() => {
      const seen = (window.__upscaler = []);
      const look = () => {
        const line = document.getElementById('files-status-dlss');
        const card = document.getElementById('dl-card-dlss');
        seen.push([line?.textContent, card ? card.hidden : null, card?.dataset.form]);
      };
      new MutationObserver(look).observe(document.getElementById('view'), { subtree: true, childList: true, attributes: true, characterData: true });
    });
    const before = await view.evaluate((element) => element.scrollTop);
    const box = await page().locator('#set-minimize_on_play').boundingBox();
    const at = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
    const checks = await page().evaluate(() => performance.getEntriesByType('resource').length);
    const was = await page().locator('#set-minimize_on_play').getAttribute('aria-checked');
    await page().mouse.click(at.x, at.y);
    await page().locator(`#set-minimize_on_play[aria-checked="${was === 'true' ? 'false' : 'true'}"]`).waitFor();
    // The file check the redraw started has answered.
    await page_until(
      page(),
      (count) => performance.getEntriesByType('resource').slice(count).filter((entry) => entry.name.endsWith('/ipc/dlss_download_status')).length > 0,
      'the file check after the redraw',
      { arg: checks },
    );
    const after = await page().evaluate(
      ({ x, y }) => ({
        scroll: document.getElementById('view').scrollTop,
        under_pointer: document.elementFromPoint(x, y)?.closest('button')?.id,
        focused: document.activeElement?.id,
        seen: window.__upscaler,
      }),
      at,
    );
    assert.ok(after.seen.length > 0, 'the redraw was seen');
    const shown = [...new Set(after.seen.map(([line, hidden, form]) => `${line.split(':')[1]} / hidden ${hidden} / ${form}`))];
    assert.deepEqual(
      { scroll: after.scroll, under_pointer: after.under_pointer, focused: after.focused, shown },
      { scroll: before, under_pointer: 'set-minimize_on_play', focused: 'set-minimize_on_play', shown: [' not found, the Streamline files not found in ' + streamline_of(session) + '. DLSS frame generation / hidden false / offer'] },
    );
    await page().click('#settings-revert');
  });

  test('every control is reached with the keyboard above the save bar, and the last one is clicked', async () => {
    await page().fill('#set-out_latency', '60'); // the bar counts a change, as when the user edits
    await page().locator('#view').evaluate((element) => {
      element.scrollTop = 0;
    });
    await page().focus('#set-resolution');
    const covered = [];
    for (let step = 0; step < 60; step += 1) {
      const where = await page().evaluate(() => {
        const focused = document.activeElement;
        if (!focused || focused.closest('#save-bar') || !focused.closest('#settings-page')) return null;
        const box = focused.getBoundingClientRect();
        const bar = document.getElementById('save-bar').getBoundingClientRect();
        const view = document.getElementById('view').getBoundingClientRect();
        const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
        return { id: focused.id || focused.dataset.get || focused.tagName, clear: box.bottom <= bar.top && box.top >= view.top, hit: focused.contains(hit) };
      });
      if (where === null) break;
      if (!where.clear || !where.hit) covered.push(where.id);
      await page().keyboard.press('Tab');
    }
    assert.deepEqual(covered, []);
    await page().locator('#view').evaluate((element) => {
      element.scrollTop = element.scrollHeight;
    });
    await page().click('#set-minimize_on_play', { trial: true });
    await page().click('#settings-revert');
  });
});

describe('upscaler downloads', () => {
  const env = { TAVO_LAUNCHER_PAGE: 'settings' };
  let served;
  let server;
  let archive;
  before(async () => {
    served = await mkdtemp(path.join(os.tmpdir(), 'tavo-e2e-vendor-'));
    // Padded, so that progress shows while the held half waits.
    archive = await serve_streamline_archive(served, ['--pad', String(3 * 1024 * 1024)]);
    await write_download_checks(path.join(served, 'downloads.json'), { dlss: [archive] });
    server = await start_vendor_server(served, ['.zip']);
    Object.assign(env, {
      TAVO_TEST_WEB_BASE: server.origin,
      TAVO_TEST_RAW_BASE: server.origin,
      TAVO_TEST_DOWNLOADS: path.join(served, 'downloads.json'),
    });
  });
  after(async () => {
    await server?.stop();
    await rm(served, { recursive: true, force: true });
  });
  const session = use_page({ layout: 'release', env, ready: '#files-status-dlss' });
  const page = () => session.page;
  const streamline = () => path.join(session.launcher.exe_dir, 'upscalers', 'streamline');

  test('the confirmation lists the manifest; Cancel fetches nothing', async () => {
    await page().locator('#files-status-dlss').filter({ hasText: 'not found' }).waitFor();
    assert.equal(
      await page().locator('#files-status-dlss').textContent(),
      `DLSS: not found, the Streamline files not found in ${streamline()}. ` +
        `DLSS frame generation: not found, the Streamline frame generation files not found in ${streamline()}.`,
    );
    // The size in the unit the dialog and the progress use.
    assert.equal(await page().locator('[data-get="dlss"]').textContent(), 'Download from NVIDIA (263.2 MiB)');
    await page().click('[data-get="dlss"]');
    const dialog = page().locator('#download-dialog');
    await dialog.waitFor();
    assert.equal(await dialog.getAttribute('aria-modal'), 'true');
    assert.equal(await page().locator('#download-title').textContent(), 'Download the DLSS files?');
    assert.equal(
      await page().locator('#download-repo').textContent(),
      `${server.origin}/NVIDIA-RTX/Streamline/releases/tag/v2.14.16`,
    );
    assert.equal(await page().locator('#download-dest').textContent(), streamline());
    assert.match(await dialog.textContent(), /Files to download and verify \(1\)/);
    const asset = page().locator('.download-asset');
    assert.equal(await asset.count(), 1);
    assert.equal(await asset.locator('.asset-name').textContent(), 'streamline-sdk-v2.14.16.zip');
    assert.equal(await asset.locator('.asset-size').textContent(), `${(archive.size / 1048576).toFixed(1)} MiB`);
    assert.equal(
      await asset.locator('.asset-url').textContent(),
      `${server.origin}/NVIDIA-RTX/Streamline/releases/download/v2.14.16/streamline-sdk-v2.14.16.zip`,
    );
    assert.equal(await asset.locator('.asset-sha').textContent(), archive.sha256);
    assert.equal(await page().evaluate(() => document.activeElement.id), 'download-cancel');
    await page().keyboard.press('Escape');
    assert.equal(await dialog.count(), 0);
    assert.deepEqual(await server.requests(), []);
  });

  test('a download the user cancels says so as news, not as a failure', async () => {
    await page().click('[data-get="dlss"]');
    await page().click('#download-accept');
    await page().locator('[data-cancel="dlss"]').waitFor();
    await page().click('[data-cancel="dlss"]');
    const note = page().locator('#dl-card-dlss[data-form="offer"] .dl-note');
    await note.waitFor();
    assert.equal(await note.textContent(), 'Download cancelled.');
    assert.equal(await page().locator('#dl-card-dlss .dl-error, #dl-card-dlss [role="alert"]').count(), 0);
    assert.equal((await invoke(session.launcher, 'dlss_download_status')).message, 'Download cancelled.');
  });

  test('once the files are there the card goes, also after a download that did not finish', async () => {
    await mkdir(streamline(), { recursive: true });
    for (const name of STREAMLINE_FILES) await writeFile(path.join(streamline(), name), 'placed by hand');
    // A change draws the page again, which checks the files again.
    await page().selectOption('#set-vt_upscaler', 'dlss');
    await page().locator('#files-status-dlss').filter({ hasText: 'DLSS frame generation: found' }).waitFor();
    await page().locator('#dl-card-dlss').waitFor({ state: 'hidden' });
    assert.equal((await invoke(session.launcher, 'dlss_download_status')).state, 'error');
    await rm(streamline(), { recursive: true, force: true });
    await page().selectOption('#set-vt_upscaler', 'console');
    await page().locator('#dl-card-dlss [data-get="dlss"]').waitFor();
  });

  test('after Agree the card follows the download to its end', async () => {
    await page().click('[data-get="dlss"]');
    await page().click('#download-accept');
    const message = page().locator('#dl-card-dlss .dl-message');
    await message.filter({ hasText: /^Downloading NVIDIA Streamline 2\.14\.16 \([1-9]\d* of 3 MiB\)$/ }).waitFor();
    assert.ok(await page().locator('[data-cancel="dlss"]').isVisible());
    await server.release();
    assert.match(await toast_with(page(), 'DLSS files installed. Restart the game if it is running.'), /\bok\b/);
    await page().locator('#files-status-dlss').filter({ hasText: 'DLSS frame generation: found' }).waitFor();
    assert.equal(
      await page().locator('#files-status-dlss').textContent(),
      `DLSS: found (${streamline()}). DLSS frame generation: found (${streamline()}).`,
    );
    // The card is redrawn after the file check's line, once the download's status has been read.
    await page().locator('#dl-card-dlss').waitFor({ state: 'hidden' });
    assert.equal(await readFile(path.join(streamline(), 'sl.interposer.dll'), 'utf8'), 'stand-in of bin/x64/sl.interposer.dll\n');
  });
});

describe('a download while the game runs', () => {
  const scenarios = use_scenarios();
  const hold = path.join(scenarios.folder, 'playing');
  const session = use_page({
    layout: 'release',
    env: scenarios.env,
    prepare: async (launcher) => {
      const play = launcher.exe_dir;
      await write_supported_builds(play);
      await make_dump(path.join(play, 'dump'));
      await launcher.write_settings({ dump_dir: path.join(play, 'dump') });
      await copyFile(path.join(STANDINS, 'tavo_game.py'), path.join(play, 'tavo.exe'));
      await chmod(path.join(play, 'tavo.exe'), 0o755);
      await mkdir(path.join(play, 'setup'), { recursive: true });
      await writeFile(path.join(play, 'setup', 'status.json'), '{"state": "done"}');
      await writeFile(hold, '');
      scenarios.game({ hold });
      await invoke(launcher, 'play');
    },
  });
  after(() => rm(hold, { force: true }));

  test('is refused with its sentence', async () => {
    const page = session.page;
    await page.click('#tb-settings');
    await page.locator('#settings-running').waitFor();
    assert.equal(
      await page.locator('#settings-running').textContent(),
      'The game is running. Changes take effect the next time it starts, and the game may change controls.ini meanwhile.',
    );
    await page.click('[data-get="dlss"]');
    await page.click('#download-accept');
    assert.match(
      await toast_with(page, 'The game is running. Close it first: it keeps the DLSS files open.'),
      /\berror\b/,
    );
  });
});

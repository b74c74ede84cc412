// A first start, walked like a user: the build hero, the game-files step (a dump folder from
// the picker, then a .nup package unpacked with its progress), the options, the build, and the
// ready screen following the game until it exits.
import assert from 'node:assert/strict';
import { readFile, rm, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { describe, test } from 'node:test';

import { ADDON_ID, make_dump, make_nup, release_with_dump, write_supported_builds } from './support/fixtures.mjs';
import { asked_dialogs, invoke, script_dialogs } from './support/launcher.mjs';
import { page_until, record_data, toast_with } from './support/page_helpers.mjs';
import { use_scenarios } from './support/scenarios.mjs';
import { use_page } from './support/session.mjs';

describe('first start', () => {
  const scenarios = use_scenarios();
  const files = path.join(scenarios.folder, 'files');
  const dump = path.join(files, 'dump');
  const nup = path.join(files, 'game.nup');
  const session = use_page({
    layout: 'release',
    env: scenarios.env,
    prepare: release_with_dump(dump, { settings: {}, then: () => make_nup(nup) }),
    ready: '#build-hero',
  });
  const page = () => session.page;

  test('the build hero leads to the game-files step', async () => {
    assert.equal(await page().locator('#build-hero h1').textContent(), 'Build your game');
    await page().click('#build-start');
    await page().locator('#files-step').waitFor();
    assert.equal(await page().locator('#tools-tile').getAttribute('data-form'), 'package');
    assert.equal(await page().locator('#dump-tile').getAttribute('data-form'), 'none');
    assert.equal(await page().locator('#wiz-next').isDisabled(), true);
    assert.equal(await page().locator('#files-hint').textContent(), 'Pick a supported dump with its add-on to go on.');
    const folders = await invoke(session.launcher, 'get_folders');
    const rows = await page()
      .locator('.folder-row')
      .evaluateAll((list) => list.map((row) => [row.dataset.which, row.querySelector('.path').textContent]));
    assert.deepEqual(rows, [
      ['game', folders.game.path],
      ['unpack', folders.unpack.path],
    ]);
    assert.match(await page().locator('.folder-row[data-which="game"] .folder-size').textContent(), /^needs 3 GB · \d+ GB free$/);
  });

  test('a dump folder from the picker is checked and shown with its add-on', async () => {
    await script_dialogs(session.launcher, [dump]);
    await page().click('#pick-folder');
    await page().locator('#dump-tile[data-form="ready"]').waitFor();
    const checks = await page().locator('#dump-tile .check').allTextContents();
    assert.ok(checks.includes('✓ exefs/main is decrypted'), checks.join(' | '));
    assert.ok(checks.includes('✓ supported version (1.0.2)'), checks.join(' | '));
    assert.equal(checks.at(-1), `✓ Add-on ${ADDON_ID}`);
    assert.equal(await page().locator('#wiz-next').isDisabled(), false);
    assert.equal(await page().locator('#files-hint').textContent(), '');
    const [picker] = await asked_dialogs(session.launcher);
    assert.deepEqual(picker, { kind: 'folder', title: 'Choose a dump folder', start: null, filters: [] });
  });

  test('the pick buttons show whole above the footer, at the window’s size and larger', async () => {
    const seen = [];
    for (const size of [{ width: 980, height: 660 }, { width: 1280, height: 800 }]) {
      await page().setViewportSize(size);
      seen.push(
        await page().evaluate(() => {
          const view = document.getElementById('view').getBoundingClientRect();
          const footer = document.querySelector('#files-step .wizard-footer').getBoundingClientRect();
          return ['pick-nup', 'pick-folder'].map((id) => {
            const box = document.getElementById(id).getBoundingClientRect();
            const hit = document.elementFromPoint(box.left + box.width / 2, box.bottom - 2);
            return [id, box.top >= view.top && box.bottom <= footer.top, hit?.closest('button')?.id];
          });
        }),
      );
    }
    await page().setViewportSize({ width: 980, height: 660 });
    const whole = [
      ['pick-nup', true, 'pick-nup'],
      ['pick-folder', true, 'pick-folder'],
    ];
    assert.deepEqual(seen, [whole, whole]);
  });

  test('a .nup package is unpacked with its progress shown in place', async () => {
    await page().evaluate(() => {
      window.__progress = [];
      new MutationObserver(() => {
        const detail = document.getElementById('unpack-detail');
        if (detail && window.__progress.at(-1) !== detail.textContent) window.__progress.push(detail.textContent);
      }).observe(document.getElementById('view'), { subtree: true, childList: true, characterData: true });
    });
    // The tile shows "ready" for the dump folder already: what counts is that it leaves it.
    const forms = await record_data(page(), 'dump-tile', 'form');
    await script_dialogs(session.launcher, [nup]);
    await page().click('#pick-nup');
    const seen = {
      forms: await forms.until((list) => list.includes('unpacking') && list.at(-1) !== 'unpacking', 'the unpacking and its end'),
      progress: await page().evaluate(() => window.__progress),
    };
    assert.deepEqual(seen.forms, ['ready', 'unpacking', 'ready']);
    assert.equal(seen.progress[0], nup, 'the package path shows until the first progress event');
    // Each event: the whole percentage, two blanks and the file about to be written (none at the end).
    const steps = seen.progress.slice(1);
    assert.ok(steps.some((text) => /^\d{1,2}%  part\d\d\.bin$/.test(text)), steps.join(' | '));
    for (const text of steps) assert.match(text, /^(\d{1,2}%  [a-z0-9]+(\.bin)?|100%  )$/);
    const folders = await invoke(session.launcher, 'get_folders');
    assert.equal(await page().locator('#dump-tile .tile-detail').first().textContent(), folders.unpack.path);
    const [, picker] = await asked_dialogs(session.launcher);
    assert.deepEqual(picker, { kind: 'file', title: 'Choose your .nup package', start: null, filters: [{ name: 'NUP package', extensions: ['nup'] }] });
  });

  test('Next stores the dump; the options step shows what Build will write', async () => {
    await page().click('#wiz-next');
    await page().locator('#options-step').waitFor();
    const settings = JSON.parse(await session.launcher.read_settings());
    assert.equal(settings.dump_dir, (await invoke(session.launcher, 'get_folders')).unpack.path);
    const values = await page().evaluate(() =>
      ['opt-streamline', 'opt-upscaler', 'opt-dlss_model', 'opt-vsync'].map((id) => {
        const element = document.getElementById(id);
        return element.type === 'checkbox' ? element.checked : element.value;
      }),
    );
    assert.deepEqual(values, [true, 'console', 'K', 'mailbox']);
  });

  test('Build stores the options, and the build step follows the build to its end', async () => {
    // The engine writes once the build step shows, which keeps the lines that come from then on.
    const gate = scenarios.gate();
    scenarios.engine({ actions: [gate.action, { lines: 3, text: 'compiling unit {}' }, { build: true }] });
    await page().selectOption('#opt-upscaler', 'dlss');
    await page().selectOption('#opt-vsync', 'fifo');
    await page().uncheck('#opt-streamline');
    await page().click('#wiz-build');
    await page().locator('#build-step').waitFor();
    await gate.open();
    await page().click('#build-toggle-log');
    await page().locator('#build-step[data-state="finished"]').waitFor({ timeout: 60000 });
    assert.equal(await page().locator('#build-title').textContent(), 'The game is built');
    assert.equal(await page().locator('#build-lead').textContent(), 'Everything is ready. Press Play to start the game.');
    const steps = await page().locator('#build-steps .build-step').evaluateAll((list) => list.map((li) => li.dataset.state));
    assert.deepEqual(steps, Array(7).fill('done'));
    assert.equal(await page().locator('#build-step .progress').getAttribute('aria-valuenow'), '100.0');
    await page_until(page(), () => document.getElementById('build-log').textContent.includes('compiling unit 3'), 'the engine’s lines in the log');
    assert.match(await page().locator('#build-log').textContent(), /compiling unit 1\ncompiling unit 2\ncompiling unit 3/);

    assert.equal(JSON.parse(await session.launcher.read_settings()).no_streamline, true);
    const game = (await invoke(session.launcher, 'read_settings')).game;
    assert.deepEqual(
      [game['vastel.upscaler'], game['vastel.dlss_model'], game['vastel.vsync']],
      ['dlss', 'K', 'fifo'],
    );
  });

  test('Play on the finished build opens the ready screen, which follows the game to its exit', async () => {
    // The game plays until the test lets it end.
    const playing = path.join(scenarios.folder, 'playing');
    await writeFile(playing, '');
    scenarios.game({ hold: playing, exit: 3 });
    await page().click('#build-play');
    await page().locator('#ready').waitFor();
    assert.equal(await page().locator('#tb-center').innerHTML(), '');
    assert.equal(await page().locator('#ready .hero-text').textContent(), 'TAVO DO2 was built on this PC from your own copy of the game.');
    await page().click('#ready-play');
    await page().locator('#ready[data-state="running"]').waitFor();
    assert.equal(await page().locator('#ready-play').isDisabled(), true);
    assert.equal(await page().locator('#ready-play').textContent(), 'Game running…');
    await rm(playing);
    await page().locator('#ready[data-state="exited"]').waitFor({ timeout: 30000 });
    assert.equal(await page().locator('#ready .hero-text').textContent(), 'tavo.exe exited with code 3 (0x00000003).');
    assert.equal(await page().locator('#ready-play').isDisabled(), false);
    const overview = await invoke(session.launcher, 'get_overview');
    const recorded = JSON.parse(await readFile(path.join(overview.game_dir, 'standin-game.json'), 'utf8'));
    assert.equal(recorded.cwd, overview.game_dir);
  });

  test('the crash line points to Report a problem, and goes once the game is built again', async () => {
    const report = page().locator('#ready-crash-report');
    assert.equal(await report.textContent(), 'To tell the developers, record a report with the game’s logs: Report a problem');
    assert.equal(await page().locator('#home-report').count(), 1, 'the report link shows once, on the crash line');
    assert.equal(await report.locator('#home-report').count(), 1);
    // Built again, the old build's crash no longer speaks for the game.
    scenarios.engine({ actions: [{ build: true }] });
    await page().click('#ready-rebuild');
    await page().click('#wiz-next');
    await page().click('#wiz-build');
    await page().locator('#build-step[data-state="finished"]').waitFor({ timeout: 60000 });
    await page().click('#build-play');
    await page().locator('#ready').waitFor();
    assert.equal(await page().locator('#ready .hero-text').textContent(), 'TAVO DO2 was built on this PC from your own copy of the game.');
    assert.equal(await page().locator('#ready-crash-report').count(), 0);
    assert.equal(await page().locator('#ready .hero-links #home-report').count(), 1);
  });
});

describe('game files that cannot be used', () => {
  const scenarios = use_scenarios();
  const no_addon = path.join(scenarios.folder, 'no-addon');
  const other_version = path.join(scenarios.folder, 'other-version');
  const session = use_page({
    layout: 'release',
    env: { TAVO_LAUNCHER_PAGE: 'files' },
    prepare: async (launcher) => {
      await write_supported_builds(launcher.exe_dir);
      await make_dump(no_addon, { addon: false });
      await make_dump(other_version, { build_id: 'FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF' });
      await launcher.write_settings({});
    },
    ready: '#files-step',
  });
  const page = () => session.page;

  test('a supported dump without the add-on says so, is not shown as ready, and keeps Next disabled', async () => {
    await script_dialogs(session.launcher, [no_addon]);
    await page().click('#pick-folder');
    await page().locator('#dump-tile[data-form="incomplete"]').waitFor();
    assert.equal(await page().locator('#dump-tile .tile-title').textContent(), 'These game files cannot be used');
    assert.equal(await page().locator('#dump-tile .badge').getAttribute('class'), 'badge bad');
    const checks = await page().locator('#dump-tile .check').allTextContents();
    assert.ok(checks.includes('✓ supported version (1.0.2)'), checks.join(' | '));
    assert.equal(
      await page().locator('#addon-check').textContent(),
      `✗ The required add-on (${ADDON_ID}) is missing: the dump has no dlc/ folder with it.`,
    );
    assert.equal(await page().locator('#wiz-next').isDisabled(), true);
  });

  test('another version of the game shows the scan’s message, and Next stays disabled', async () => {
    await script_dialogs(session.launcher, [other_version]);
    await page().click('#pick-folder');
    await page().locator('#dump-tile[data-form="unusable"]').waitFor();
    assert.equal(await page().locator('#dump-tile .tile-title').textContent(), 'These game files cannot be used');
    assert.deepEqual(await page().locator('#dump-tile .scan-error').allTextContents(), [
      'These game files are a different version from the one this recomp supports. Dump the supported update.',
    ]);
    assert.equal(await page().locator('#wiz-next').isDisabled(), true);
    const [, second] = await asked_dialogs(session.launcher, 2);
    assert.equal(second.start, no_addon, 'the picker opens at the dump shown before');
  });

  test('a damaged .nup shows the unpacker’s text and leaves the dump as it was', async () => {
    const damaged = path.join(scenarios.folder, 'damaged.nup');
    await writeFile(damaged, Buffer.alloc(100));
    const forms = await record_data(page(), 'dump-tile', 'form');
    await script_dialogs(session.launcher, [damaged]);
    await page().click('#pick-nup');
    assert.match(await toast_with(page(), 'This file is too small to be a .nup package.'), /\berror\b/);
    // The tile showed the unusable version before: the unpacking must come and go.
    assert.deepEqual(
      await forms.until((list) => list.includes('unpacking') && list.at(-1) !== 'unpacking', 'the unpacking and its end'),
      ['unusable', 'unpacking', 'unusable'],
    );
    assert.equal(await page().locator('#pick-nup').isDisabled(), false);
  });

  test('a folder the back end refuses shows its text, and the row stays', async () => {
    const before = await page().locator('.folder-row[data-which="unpack"] .path').textContent();
    await script_dialogs(session.launcher, ['relative/folder']);
    await page().click('[data-change="unpack"]');
    assert.match(await toast_with(page(), 'Choose a full folder path.'), /\berror\b/);
    assert.equal(await page().locator('.folder-row[data-which="unpack"] .path').textContent(), before);
  });

  test('Back leaves the wizard', async () => {
    await page().click('#wiz-back');
    await page().locator('#build-hero').waitFor();
    assert.equal(await page().locator('#tb-center').innerHTML(), '');
  });
});

describe('folder sizes', () => {
  const GiB = 2 ** 30;
  const session = use_page({
    layout: 'release',
    env: { TAVO_LAUNCHER_PAGE: 'files' },
    // The volume's free space is the machine's; the sizes are given here as the back end reports them.
    before_load: (page) =>
      page.route('**/ipc/get_folders', (route) =>
        route.fulfill({
          status: 200,
          contentType: 'application/json',
          body: JSON.stringify({
            game: { path: 'D:/Games/TAVO', is_default: true, free: 2.5 * GiB, need: 3 * GiB },
            unpack: { path: 'E:/Unpack/tavo-nup', is_default: false, free: null, need: 0 },
            built: false,
          }),
        }),
      ),
    ready: '#folders',
  });

  test('a folder with less space than it needs shows both sizes, whole, in red', async () => {
    const rows = await session.page.locator('.folder-row').evaluateAll((list) =>
      list.map((row) => {
        const size = row.querySelector('.folder-size');
        return [row.dataset.which, size.textContent, size.classList.contains('short'), row.querySelectorAll('[data-reset]').length];
      }),
    );
    assert.deepEqual(rows, [
      ['game', 'needs 3 GB · 3 GB free', true, 0],
      ['unpack', '', false, 1],
    ]);
  });
});

describe('a repository checkout without its build tools', () => {
  const scenarios = use_scenarios();
  const dump = path.join(scenarios.folder, 'dump');
  const session = use_page({
    layout: 'repo',
    env: { TAVO_LAUNCHER_PAGE: 'files', PATH: '/usr/bin:/bin' },
    prepare: async (launcher) => {
      await write_supported_builds(launcher.install);
      await make_dump(dump);
      await launcher.write_settings({ dump_dir: dump });
    },
    ready: '#dump-tile[data-form="ready"]',
  });

  test('lists each missing tool with its hint and keeps Next disabled', async () => {
    const tile = session.page.locator('#tools-tile');
    assert.equal(await tile.getAttribute('data-form'), 'missing');
    assert.equal(await tile.locator('.tile-title').textContent(), 'Some build tools are missing');
    const lines = await tile.locator('.missing-tool').allTextContents();
    assert.ok(
      lines.some((line) => line.startsWith('LLVM (clang-cl): LLVM 23 or newer from ')),
      lines.join(' | '),
    );
    assert.equal(await tile.locator('.missing-tool b').first().textContent(), lines[0].split(':')[0]);
    assert.equal(await session.page.locator('#wiz-next').isDisabled(), true);
  });
});

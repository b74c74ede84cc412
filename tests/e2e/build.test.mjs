// The build step against the stand-in engine: a failing build shows the engine's own error
// text, a cancelled build pauses and resumes, and a build that runs brings the home view back
// to the build step.
import assert from 'node:assert/strict';
import { mkdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { describe, test } from 'node:test';

import { release_with_dump } from './support/fixtures.mjs';
import { asked_dialogs, invoke, script_dialogs } from './support/launcher.mjs';
import { calls_after_answers, count_calls, page_until, toast_with, until } from './support/page_helpers.mjs';
import { use_scenarios } from './support/scenarios.mjs';
import { use_page } from './support/session.mjs';

describe('build step', () => {
  const scenarios = use_scenarios();
  const dump = path.join(scenarios.folder, 'dump');
  const session = use_page({
    layout: 'release',
    env: scenarios.env,
    prepare: release_with_dump(dump),
    before_load: count_calls,
    ready: '#build-hero',
  });
  const page = () => session.page;
  const state = (value, timeout = 60000) => page().locator(`#build-step[data-state="${value}"]`).waitFor({ timeout });

  test('the stored dump leads through the files step to the options', async () => {
    await page().click('#build-start');
    await page().locator('#dump-tile[data-form="ready"]').waitFor();
    await page().click('#wiz-next');
    await page().locator('#options-step').waitFor();
  });

  test('a failing build shows the engine’s error text as text', async () => {
    // The engine fails once the build step has read its first report, so that what it writes
    // reaches the step (lines that come while another page shows are dropped).
    const gate = scenarios.gate();
    scenarios.engine({
      actions: [
        { step: 'tools', state: 'running' },
        gate.action,
        { error: 'The recompiler stopped: <b>subsdk0</b> is damaged.\nDump it again.' },
      ],
      exit: 2,
    });
    await page().click('#wiz-build');
    await state('running');
    await gate.open();
    await state('failed');
    assert.equal(await page().locator('#build-title').textContent(), 'The build did not finish');
    assert.equal(
      await page().locator('#build-lead').textContent(),
      'The recompiler stopped: <b>subsdk0</b> is damaged.\nDump it again.',
    );
    assert.equal(await page().locator('#build-lead b').count(), 0);
    assert.deepEqual(await page().locator('.wizard-footer .btn:not([hidden])').evaluateAll((list) => list.map((b) => b.id)), [
      'build-toggle-log',
      'build-open-log',
      'wiz-back',
      'build-retry',
    ]);
    const steps = await page().locator('#build-steps .build-step').evaluateAll((list) => list.map((li) => li.dataset.state));
    assert.equal(steps[0], 'error', 'the build failed on the engine’s first step');
    assert.equal(await page().locator('#build-steps .spin').count(), 0);
  });

  test('the log panel shows what the engine wrote while the step showed', async () => {
    await page().click('#build-toggle-log');
    assert.equal(await page().locator('#build-toggle-log').textContent(), 'Hide details');
    // The last lines may reach the page just after the report that ended the build.
    await page_until(page(), () => document.getElementById('build-log').textContent.includes('error: The recompiler stopped'), 'the engine’s error in the log');
    assert.match(await page().locator('#build-log').textContent(), /error: The recompiler stopped: <b>subsdk0<\/b> is damaged\./);
  });

  test('a running build can be cancelled, and Try again resumes it', async () => {
    scenarios.engine({
      actions: [{ step: 'tools', state: 'done' }, { progress: [1, 7, 'Getting the compiler'] }, { hang: true }],
    });
    await page().click('#build-retry');
    await state('running');
    await page().waitForFunction(() => document.getElementById('build-lead').textContent === 'Getting the compiler');
    assert.equal(await page().locator('#build-step .progress').getAttribute('aria-valuenow'), '14.3');
    // The bar is painted at that share of its track (once its animation has ended).
    await page().waitForFunction(() => {
      const track = document.querySelector('#build-step .progress').getBoundingClientRect().width;
      return Math.abs(document.getElementById('build-bar').getBoundingClientRect().width / track - 0.143) < 0.005;
    });
    assert.equal(await page().locator('#build-cancel').isVisible(), true);
    assert.equal(await page().locator('#build-retry').isVisible(), false);

    // A reloaded page comes back to the running build by itself.
    await page().reload();
    await state('running');

    await page().click('#build-cancel');
    await state('stopped');
    assert.equal(await page().locator('#build-title').textContent(), 'Building the game');
    assert.equal(await page().locator('#build-lead').textContent(), 'Paused. Set up continues where it stopped.');

    scenarios.engine({ actions: [{ build: true }] });
    await page().click('#build-retry');
    await state('finished');
    assert.equal(await page().locator('#build-title').textContent(), 'The game is built');
  });

  test('once the game is built, a new game folder is asked for first; Cancel keeps the old one', async () => {
    await page().click('#build-play');
    await page().locator('#ready').waitFor();
    await page().click('#ready-rebuild');
    await page().locator('#files-step').waitFor();
    const before = await page().locator('.folder-row[data-which="game"] .path').textContent();
    assert.match(await page().locator('.folder-row[data-which="game"] .folder-size').textContent(), /^\d+ GB free$/);
    const earlier = (await asked_dialogs(session.launcher)).length;
    await script_dialogs(session.launcher, [path.join(scenarios.folder, 'elsewhere'), false]);
    await page().click('[data-change="game"]');
    const asked = await asked_dialogs(session.launcher, earlier + 2);
    // Once the page has handled the Cancel, it has asked for no new folder.
    const calls = await calls_after_answers(page(), '/shell/dialog.message', 1);
    assert.equal(calls.includes('/ipc/set_folder'), false, calls.join(' '));
    // The picker is given no start: the shell opens it where it starts a picker without one.
    assert.deepEqual(asked.at(-2), { kind: 'folder', title: 'Game folder', start: null, filters: [] });
    assert.deepEqual(asked.at(-1), {
      kind: 'ok_cancel',
      title: 'Game folder',
      text: 'The game is already built in the current game folder. With a new folder, Build makes it again there; the old folder (and its saves) stays where it is. Change it?',
    });
    assert.equal(await page().locator('.folder-row[data-which="game"] .path').textContent(), before);
    assert.equal(JSON.parse(await session.launcher.read_settings()).game_dir, '');
  });

  test('Back from a stopped build returns to the options', async () => {
    scenarios.engine({ actions: [{ step: 'link', state: 'failed' }, { error: 'stopped' }], exit: 1 });
    await page().click('#wiz-next');
    await page().locator('#options-step').waitFor();
    await page().click('#wiz-build');
    await state('failed');
    await page().click('#wiz-back');
    await page().locator('#options-step').waitFor();
  });
});

describe('a build that streams as fast as it can', () => {
  const scenarios = use_scenarios();
  const dump = path.join(scenarios.folder, 'dump');
  const session = use_page({
    layout: 'release',
    env: { ...scenarios.env, TAVO_LAUNCHER_PAGE: 'options' },
    prepare: release_with_dump(dump),
    ready: '#options-step',
  });
  const page = () => session.page;

  test('the step changes in place, the log stays in sight, and Cancel lands', async () => {
    scenarios.engine({
      actions: [
        { step: 'tools', state: 'done' },
        { step: 'ingest', state: 'running' },
        { progress_flood: null, message: 'Reading the game files', log_every: 50 },
      ],
    });
    await page().click('#wiz-build');
    await page().locator('#build-step[data-state="running"]').waitFor({ timeout: 60000 });
    await page_until(page(), () => document.getElementById('build-lead').textContent === 'Reading the game files', 'the streamed progress');
    // The parts of the step as drawn now; each must still be the same element at the end.
    await page().evaluate(() => {
      const ids = ['build-cancel', 'build-toggle-log', 'build-open-log', 'build-steps', 'build-log'];
      window.__parts = Object.fromEntries(ids.map((id) => [id, document.getElementById(id)]));
      window.__spinner = document.querySelector('#build-steps [data-step="ingest"] svg');
      window.__values = new Set();
      new MutationObserver(() => window.__values.add(document.querySelector('#build-step .progress').getAttribute('aria-valuenow'))).observe(
        document.querySelector('#build-step .progress'),
        { attributes: true },
      );
    });
    await page_until(page(), () => window.__values.size >= 3, 'the bar moving with the stream');

    await page().click('#build-toggle-log');
    await page_until(page(), () => document.getElementById('build-log').textContent.includes('streamed'), 'log lines in the panel');
    const sight = await page().evaluate(() => {
      const panel = document.getElementById('build-log').getBoundingClientRect();
      const footer = document.querySelector('#build-step .wizard-footer').getBoundingClientRect();
      const view = document.getElementById('view').getBoundingClientRect();
      return { top: panel.top >= view.top, above_footer: panel.bottom <= footer.top + 1, height: panel.height };
    });
    assert.deepEqual(sight, { top: true, above_footer: true, height: sight.height });
    assert.ok(sight.height > 50, `the panel shows lines (${sight.height} px)`);

    await page().click('#build-cancel');
    await page().locator('#build-step[data-state="stopped"]').waitFor({ timeout: 60000 });
    assert.equal(await page().locator('#build-lead').textContent(), 'Paused. Set up continues where it stopped.');
    const kept = await page().evaluate(() => ({
      parts: Object.entries(window.__parts)
        .filter(([id, element]) => document.getElementById(id) !== element)
        .map(([id]) => id),
      spinner: document.querySelector('#build-steps [data-step="ingest"] svg')?.classList.contains('spin'),
      state: document.querySelector('#build-steps [data-step="ingest"]').dataset.state,
      badge: document.querySelector('#build-steps [data-step="ingest"] svg')?.dataset.lucide,
      was_spinning: window.__spinner.classList.contains('spin'),
    }));
    assert.deepEqual(kept, { parts: [], spinner: false, state: 'paused', badge: 'circle-pause', was_spinning: true });
    assert.equal(await page().locator('#build-retry').isVisible(), true);
  });
});

describe('a build stopped before the launcher was started again', () => {
  const scenarios = use_scenarios();
  const dump = path.join(scenarios.folder, 'dump');
  const session = use_page({
    layout: 'release',
    env: scenarios.env,
    // What an engine ended with the window leaves behind.
    prepare: release_with_dump(dump, {
      then: async (launcher) => {
        await mkdir(path.join(launcher.exe_dir, 'setup'), { recursive: true });
        await writeFile(
          path.join(launcher.exe_dir, 'setup', 'status.json'),
          JSON.stringify({ state: 'running', step: 'ingest', steps: [{ name: 'tools', state: 'done' }, { name: 'doctor', state: 'done' }, { name: 'ingest', state: 'running' }] }),
        );
      },
    }),
    ready: '#view > :is(#build-step, #build-hero)',
  });
  const page = () => session.page;

  test('opens at the paused build step, and Try again goes on from there', async () => {
    assert.equal(await page().locator('#build-hero').count(), 0, 'not the first-build hero');
    assert.equal(await page().locator('#build-step').getAttribute('data-state'), 'stopped');
    assert.equal(await page().locator('#build-lead').textContent(), 'Paused. Set up continues where it stopped.');
    const steps = await page()
      .locator('#build-steps .build-step')
      .evaluateAll((list) => list.map((li) => [li.dataset.step, li.dataset.state, li.querySelector('svg').classList.contains('spin')]));
    assert.deepEqual(steps.slice(0, 4), [
      ['tools', 'done', false],
      ['doctor', 'done', false],
      ['ingest', 'paused', false],
      ['lift', 'todo', false],
    ]);
    assert.equal(await page().locator('#build-retry').isVisible(), true);

    // Try again whose status cannot be read again says so.
    scenarios.engine({ actions: [{ hang: true }] });
    await page().route('**/ipc/setup_status', (route) => route.fulfill({ status: 400, contentType: 'text/plain', body: 'The status broke.' }));
    await page().click('#build-retry');
    assert.match(await toast_with(page(), 'The status broke.'), /\berror\b/);
    await page().unroute('**/ipc/setup_status');
    await invoke(session.launcher, 'cancel_setup');
    // The page looks the same before and after (its reads failed meanwhile): wait for the back
    // end to have stopped the job, and for the button to be given back.
    await until(async () => (await invoke(session.launcher, 'setup_status')).progress.state === 'cancelled', 'the cancelled job', 60000);
    await page().locator('#build-retry:not([disabled])').waitFor({ timeout: 60000 });

    scenarios.engine({ actions: [{ build: true }] });
    await page().click('#build-retry');
    await page().locator('#build-step[data-state="finished"]').waitFor({ timeout: 60000 });
    // The pill's last step shows its check once the build is done.
    assert.equal(await page().locator('#tb-center [data-step="build"] .pill-num').textContent(), '✓');
  });
});

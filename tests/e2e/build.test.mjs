// The build step against the stand-in engine: a failing build shows the engine's own error
// text, a cancelled build pauses and resumes, and a build that runs brings the home view back
// to the build step.
import assert from 'node:assert/strict';
import path from 'node:path';
import { describe, test } from 'node:test';

import { make_dump, write_supported_builds } from './support/fixtures.mjs';
import { asked_dialogs, script_dialogs } from './support/launcher.mjs';
import { calls_after_answers, count_calls } from './support/page_helpers.mjs';
import { use_scenarios } from './support/scenarios.mjs';
import { use_page } from './support/session.mjs';

describe('build step', () => {
  const scenarios = use_scenarios();
  const dump = path.join(scenarios.folder, 'dump');
  const session = use_page({
    layout: 'release',
    env: scenarios.env,
    prepare: async (launcher) => {
      await write_supported_builds(launcher.exe_dir);
      await make_dump(dump);
      await launcher.write_settings({ dump_dir: dump });
    },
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
    scenarios.engine({
      actions: [{ step: 'tools', state: 'running' }, { error: 'The recompiler stopped: <b>subsdk0</b> is damaged.\nDump it again.' }],
      exit: 2,
    });
    await page().click('#wiz-build');
    await state('failed');
    assert.equal(await page().locator('#build-title').textContent(), 'The build did not finish');
    assert.equal(
      await page().locator('#build-lead').textContent(),
      'The recompiler stopped: <b>subsdk0</b> is damaged.\nDump it again.',
    );
    assert.equal(await page().locator('#build-lead b').count(), 0);
    assert.deepEqual(await page().locator('.wizard-footer .btn').evaluateAll((list) => list.map((b) => b.id)), [
      'build-toggle-log',
      'build-open-log',
      'wiz-back',
      'build-retry',
    ]);
    const steps = await page().locator('#build-steps .build-step').evaluateAll((list) => list.map((li) => li.dataset.state));
    assert.equal(steps[0], 'running', 'the engine stopped on its first step');
  });

  test('the log panel shows what the engine wrote while the step showed', async () => {
    await page().click('#build-toggle-log');
    assert.equal(await page().locator('#build-toggle-log').textContent(), 'Hide details');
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
    assert.equal(await page().locator('#build-cancel').isVisible(), true);
    assert.equal(await page().locator('#build-retry').count(), 0);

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

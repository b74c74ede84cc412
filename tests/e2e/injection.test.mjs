// Texts from the back end that hold markup (a dump folder's name, a folder the user chose)
// are shown as text: nothing they hold becomes an element, and no handler in them ever runs.
import assert from 'node:assert/strict';
import path from 'node:path';
import { describe, test } from 'node:test';

import { make_dump, write_supported_builds } from './support/fixtures.mjs';
import { script_dialogs } from './support/launcher.mjs';
import { use_scenarios } from './support/scenarios.mjs';
import { use_page } from './support/session.mjs';

const PROBE = `<img src=x onerror=window.__probe_ran=1>"'&`;

describe('markup in paths', () => {
  const scenarios = use_scenarios();
  const dump = path.join(scenarios.folder, PROBE);
  const session = use_page({
    layout: 'release',
    env: { TAVO_LAUNCHER_PAGE: 'files' },
    prepare: async (launcher) => {
      await write_supported_builds(launcher.exe_dir);
      await make_dump(dump);
      await launcher.write_settings({});
    },
    ready: '#files-step',
  });
  const page = () => session.page;

  // No element came from the texts, so no handler of theirs can run.
  async function nothing_ran() {
    assert.equal(await page().locator('#view img').count(), 0);
    assert.equal(await page().evaluate(() => window.__probe_ran === undefined), true);
  }

  test('a dump folder named with markup shows its name as text', async () => {
    await script_dialogs(session.launcher, [dump]);
    await page().click('#pick-folder');
    await page().locator('#dump-tile[data-form="ready"]').waitFor();
    const detail = page().locator('#dump-tile .tile-detail').first();
    assert.equal(await detail.textContent(), dump);
    assert.equal(await detail.getAttribute('title'), dump);
    await nothing_ran();
  });

  test('an unusable folder named with markup shows its name and the scan’s error as text', async () => {
    const missing = path.join(scenarios.folder, `${PROBE} missing`);
    await script_dialogs(session.launcher, [missing]);
    await page().click('#pick-folder');
    await page().locator('#dump-tile[data-form="unusable"]').waitFor();
    assert.equal(await page().locator('#dump-tile .tile-detail').textContent(), missing);
    assert.equal(await page().locator('#dump-tile .scan-error').textContent(), 'That folder does not exist or cannot be read.');
    await nothing_ran();
  });

  test('a game folder named with markup shows in its row as text', async () => {
    const folder = path.join(scenarios.folder, `${PROBE} game`);
    await script_dialogs(session.launcher, [folder]);
    await page().click('[data-change="game"]');
    await page().locator('.folder-row[data-which="game"] [data-reset]').waitFor();
    const row = page().locator('.folder-row[data-which="game"] .path');
    assert.equal(await row.textContent(), folder);
    assert.equal(await row.getAttribute('title'), folder);
    await nothing_ran();
    await page().click('.folder-row[data-which="game"] [data-reset]');
    await page().locator('.folder-row[data-which="game"] [data-reset]').waitFor({ state: 'detached' });
  });
});

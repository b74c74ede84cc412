// The demo that scripts/demo.sh starts the launcher on, walked to its end both ways: from its
// dump folder, then again from its .nup package, which carries the add-on too.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, describe, test } from 'node:test';

import { invoke, script_dialogs } from './support/launcher.mjs';
import { record_data } from './support/page_helpers.mjs';
import { use_page } from './support/session.mjs';

const ROOT = fileURLToPath(new URL('../../', import.meta.url));
const BUILD = 60000; // a paced demo build takes about ten seconds

// Makes the demo in a folder of its own and answers the environment it gives the launcher.
function make_demo() {
  const folder = path.join(mkdtempSync(path.join(os.tmpdir(), 'tavo-e2e-demo-')), 'demo');
  const out = execFileSync(
    'bash',
    ['-c', 'eval "$("$0" "$1")"; printf "%s\\n%s\\n%s" "$XDG_CONFIG_HOME" "$ZQ4_ENV" "$DEMO_PROGRAM_FILES_X86"', path.join(ROOT, 'scripts/make-demo.sh'), folder],
    { encoding: 'utf8', env: { ...process.env, TAVO_DEMO_NUP: process.env.TAVO_DEMO_NUP ?? '' } },
  );
  const [config, env_script, programs] = out.split('\n');
  return { folder, env: { XDG_CONFIG_HOME: config, ZQ4_ENV: env_script, 'ProgramFiles(x86)': programs } };
}

describe('the demo', () => {
  const demo = make_demo();
  after(() => rmSync(path.dirname(demo.folder), { recursive: true, force: true }));
  const session = use_page({ env: demo.env, ready: '#build-hero' });
  const page = () => session.page;

  async function build_to_the_end() {
    await page().click('#wiz-next');
    await page().locator('#options-step').waitFor();
    await page().click('#wiz-build');
    await page().locator('#build-step[data-state="finished"]').waitFor({ timeout: BUILD });
    assert.equal(await page().locator('#build-title').textContent(), 'The game is built');
    await page().click('#build-play');
    await page().locator('#ready').waitFor();
  }

  test('from its dump folder: every check passes, and the build ends at the ready screen', async () => {
    await page().click('#build-start');
    await page().locator('#dump-tile[data-form="ready"]').waitFor();
    assert.equal(await page().locator('#tools-tile').getAttribute('data-form'), 'ok');
    assert.equal(await page().locator('#dump-tile .tile-detail').first().textContent(), path.join(demo.folder, 'dump'));
    assert.equal(await page().locator('#wiz-next').isDisabled(), false);
    await build_to_the_end();
  });

  test('from its .nup package: unpacked with its add-on, ready, and built again', async () => {
    await page().click('#ready-rebuild');
    await page().locator('#files-step').waitFor();
    const forms = await record_data(page(), 'dump-tile', 'form', 60000);
    await script_dialogs(session.launcher, [path.join(demo.folder, 'game.nup')]);
    await page().click('#pick-nup');
    const seen = await forms.until((list) => list.includes('unpacking') && list.at(-1) !== 'unpacking', 'the unpacking and its end');
    assert.deepEqual(seen, ['ready', 'unpacking', 'ready']);
    assert.equal(await page().locator('#addon-check').textContent(), '✓ Add-on 0100F2C0115B7001');
    assert.equal(
      await page().locator('#dump-tile .tile-detail').first().textContent(),
      path.join(demo.folder, 'checkout', 'game', 'nup_dump'),
    );
    assert.equal(await page().locator('#wiz-next').isDisabled(), false);
    await build_to_the_end();
    // Built again from the start for the new dump, not finished at once from the last build.
    const log = (await invoke(session.launcher, 'setup_status')).log;
    const run = log.slice(log.findLastIndex((line) => line.startsWith('> ')));
    assert.ok(run.some((line) => line.includes('lifting function block')), run.join('\n'));
  });
});

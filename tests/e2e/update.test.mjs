// The update page against a loopback release list and real package downloads: the release
// with its notes (a markup probe among them shown as text), the whole self-update with its
// rebuild verdict and the restart, a cancelled and a damaged download, a checkout, a release
// without a package, a failed check and the start-up check switch.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { after, describe, test } from 'node:test';

import { exists } from './support/fixtures.mjs';
import { DEFAULT_SETTINGS, invoke } from './support/launcher.mjs';
import { toast_with, until } from './support/page_helpers.mjs';
import { RELEASES_PATH, package_zip, release_object, start_release_server } from './support/release_server.mjs';
import { use_page } from './support/session.mjs';

const settings = (fields) => JSON.stringify({ ...DEFAULT_SETTINGS, ...fields });
const list = (...releases) => ({ status: 200, type: 'application/json', body: JSON.stringify(releases) });

const NOTES = [
  'Thanks to everyone who tested the previews.',
  '',
  "## What's new",
  '- Faster **builds** with `ninja`',
  '- <img src=x onerror="window.__probe = 1"> stays text',
  'See [the docs](https://example.test/docs) for more.',
  '',
  '### Fixes',
  '* The log keeps its colours',
].join('\r\n');

const servers = await Promise.all([1, 2, 3, 4].map(() => start_release_server()));
after(() => Promise.all(servers.map((server) => server.close())));

// The text of an element, or '' while there is none.
async function text_of(locator) {
  return (await locator.count()) ? ((await locator.first().textContent()) ?? '') : '';
}

// Check now, waited for until its answer has been drawn: the button is disabled while the
// check runs (before its request goes out) and enabled again only by the drawing of the answer.
async function check_now(page) {
  await Promise.all([page.waitForResponse((r) => r.url().endsWith('/ipc/check_update')), page.click('#update-check-now')]);
  await page.locator('#update-check-now:not([disabled])').waitFor({ timeout: 30000 });
}

describe('an update offered by the start-up check', () => {
  const server = servers[0];
  const bytes = package_zip({ top: 'tavo-do2-recomp-0.2.0/' });
  server.set('/dl/pkg.zip', { body: bytes });
  server.set(RELEASES_PATH, list(release_object(server, { bytes, body: NOTES })));
  const session = use_page({ layout: 'release', settings: settings({ skip_update_check: false }), env: server.env });
  const page = () => session.page;

  test('marks the update button, which opens the update page with the release', async () => {
    await page().locator('#tb-update.has-update').waitFor();
    await page().click('#tb-update');
    await page().locator('#update-available').waitFor();
    assert.equal(await page().locator('#update-available').textContent(), 'Version 0.2.0 is available (you have 0.1.4, download 0 MiB)');
    assert.equal(await page().locator('#update-available b').textContent(), '0.2.0');
    assert.equal(await page().locator('#panel-back').count(), 1);
    assert.equal(await page().locator('.panel-tabs [data-tab]').count(), 0);
    assert.equal(await page().locator('#update-start').textContent(), 'Update to 0.2.0');
    assert.equal(
      await page().locator('#update-release-page').textContent(),
      'Full release notes: https://github.com/Vantor512/tavo-do2-recomp/releases/tag/v0.2.0',
    );
  });

  test('shows the notes from their "What\'s new" heading, every text from outside as text', async () => {
    const notes = page().locator('#update-notes');
    assert.equal(
      await notes.innerHTML(),
      '<p><b>What\'s new</b></p><ul><li>Faster <b>builds</b> with <code>ninja</code></li>' +
        '<li>&lt;img src=x onerror="window.__probe = 1"&gt; stays text</li></ul>' +
        '<p>See the docs for more.</p><p><b>Fixes</b></p><ul><li>The log keeps its colours</li></ul>',
    );
    assert.equal(await notes.locator('img, a').count(), 0);
    assert.equal(await page().evaluate(() => window.__probe), undefined);
  });

  test('Update downloads, installs and judges the rebuild, then offers the restart', async () => {
    await page().click('#update-start');
    await page().locator('#update-done').waitFor({ timeout: 60000 });
    assert.equal(await page().locator('#update-done').textContent(), 'Version 0.2.0 is installed. Restart the launcher to use it.');
    assert.equal(
      await page().locator('#update-rebuild').textContent(),
      'Set up has to run again after the restart: this version changes the game build (tavo.exe is not built yet). Your saves and settings are kept.',
    );
    const install = session.launcher.exe_dir;
    assert.equal(await readFile(path.join(install, 'runtime', 'zq4_rt.dll'), 'utf8'), 'new runtime');
    assert.ok(await exists(path.join(install, 'update', 'old', 'tools', 'python', 'python.exe')));
    assert.equal(await exists(path.join(install, 'update', 'stage')), false);
    assert.equal(server.hits('/dl/pkg.zip'), 1);
    assert.equal(await page().locator('#update-check-now').isDisabled(), false);
  });

  test('Restart starts the installed launcher in its folder and ends this one', async () => {
    await page().click('#update-restart');
    assert.deepEqual(await session.launcher.exited, { code: 0, signal: null });
    const note = path.join(session.launcher.exe_dir, 'restarted.txt');
    await until(() => exists(note), 'the new launcher to start', 30000);
    assert.equal(await readFile(note, 'utf8'), 'started\n');
  });
});

describe('a cancelled and a damaged download', () => {
  const server = servers[1];
  const slow = package_zip({ extra: [{ name: 'padding.bin', data: Buffer.alloc(400 * 1024, 7) }] });
  server.set('/dl/slow.zip', { body: slow, slow: true });
  server.set(RELEASES_PATH, list(release_object(server, { bytes: slow, path: '/dl/slow.zip' })));
  const session = use_page({
    layout: 'release',
    settings: settings({}),
    env: { ...server.env, TAVO_LAUNCHER_PAGE: 'update' },
    ready: '#update-card',
  });
  const page = () => session.page;

  test('before a check the card says so; Check now finds the release', async () => {
    assert.equal(await page().locator('#update-line').textContent(), 'Not checked yet.');
    await check_now(page());
    await page().locator('#update-start').waitFor();
  });

  test('the download shows its progress in place, and Cancel stops it', async () => {
    await page().click('#update-start');
    const step = page().locator('#update-step');
    await step.waitFor();
    await until(async () => /^Downloading tavo-do2-recomp-0\.2\.0-linux\.zip \(0 of 0 MiB\)$/.test(await step.textContent()), 'progress', 30000);
    const cancel = await page().locator('#update-cancel').elementHandle();
    assert.equal(await cancel.isEnabled(), true);
    assert.equal(await page().locator('#update-check-now').isDisabled(), true);
    const bar = page().locator('#update-progress');
    await until(async () => Number(await bar.getAttribute('aria-valuenow')) >= 2, 'the bar to move', 30000);
    assert.equal(await cancel.evaluate((button) => button.isConnected), true, 'the Cancel button stays the same element');

    await assert.rejects(invoke(session.launcher, 'play'), /The launcher is being updated\. Wait until the update has finished\./);
    await assert.rejects(invoke(session.launcher, 'start_setup'), /The launcher is being updated\./);

    await cancel.click();
    await page().locator('#update-error').waitFor();
    assert.equal(await page().locator('#update-error').textContent(), 'Update cancelled.');
    assert.equal(await page().locator('#update-start').isEnabled(), true);
    assert.equal(await exists(path.join(session.launcher.exe_dir, 'update', 'package.zip.part')), false);
  });

  test('a download that does not match its checksum is named damaged', async () => {
    const bytes = package_zip();
    server.set('/dl/pkg.zip', { body: bytes });
    server.set(RELEASES_PATH, list(release_object(server, { bytes, digest: `sha256:${'0'.repeat(64)}` })));
    await check_now(page());
    await page().click('#update-start');
    const error = page().locator('#update-error');
    await until(async () => /^The download is damaged/.test(await text_of(error)), 'the damaged download', 30000);
    assert.match(await error.textContent(), /^The download is damaged \(SHA-256 [0-9a-f]{64}, expected 0{64}\)\. Try again\.$/);
    assert.equal(await page().locator('#update-start').isEnabled(), true);
  });

  test('a refused start is an error toast', async () => {
    await page().route('**/ipc/start_update', (route) =>
      route.fulfill({ status: 400, contentType: 'text/plain', body: 'Setup is running. Wait for it or pause it first.' }),
    );
    await page().click('#update-start');
    assert.match(await toast_with(page(), 'Setup is running. Wait for it or pause it first.'), /\berror\b/);
    await page().unroute('**/ipc/start_update');
  });
});

describe('a repository checkout', () => {
  const server = servers[2];
  const bytes = package_zip();
  server.set(RELEASES_PATH, list(release_object(server, { bytes })));
  const session = use_page({ layout: 'repo', settings: settings({}), env: { ...server.env, TAVO_LAUNCHER_PAGE: 'update' }, ready: '#update-card' });

  test('says to update with git and offers no update, whatever the list holds', async () => {
    await check_now(session.page);
    assert.equal(await session.page.locator('#update-checkout').textContent(), 'This launcher runs in a checkout of the repository: update it with git.');
    assert.equal(await session.page.locator('#update-start').count(), 0);
    const check = await invoke(session.launcher, 'check_update');
    await assert.rejects(invoke(session.launcher, 'start_update', { release: check.latest }), /Updates are for the release package\. In a checkout, use git\./);
  });
});

describe('a failed check, a release without a package, and the start-up check switch', () => {
  const server = servers[3];
  server.set(RELEASES_PATH, { status: 404, type: 'application/json', body: '{"message":"Not Found"}' });
  const session = use_page({
    layout: 'release',
    settings: settings({ skip_update_check: true }),
    env: { ...server.env, TAVO_LAUNCHER_PAGE: 'update' },
    ready: '#update-card',
  });
  const page = () => session.page;

  test('a failed check shows its error in a red chip', async () => {
    await check_now(page());
    const chip = page().locator('#update-check-error');
    assert.match(await chip.textContent(), /^Could not reach GitHub: curl: \(22\) The requested URL returned error: 404/);
    assert.match(await chip.getAttribute('class'), /\bdanger\b/);
  });

  test('a release without a package for this system says so instead of offering it', async () => {
    server.set(RELEASES_PATH, list(release_object(server, {})));
    await check_now(page());
    assert.equal(
      await page().locator('#update-no-package').textContent(),
      'This release has no package for this system yet, so the launcher cannot install it. Watch its release page.',
    );
    assert.equal(await page().locator('#update-start').count(), 0);
  });

  test('the switch stores whether to check at start', async () => {
    const box = page().locator('#update-check-on-start');
    assert.equal(await box.isChecked(), false);
    await box.check();
    await until(async () => JSON.parse(await session.launcher.read_settings()).skip_update_check === false, 'the setting', 30000);
    await box.uncheck();
    await until(async () => JSON.parse(await session.launcher.read_settings()).skip_update_check === true, 'the setting', 30000);
  });
});

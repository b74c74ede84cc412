// The router and the title bar's page buttons: which view each press opens, the start page,
// the start-up update check, and the event slots that navigation empties.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { emit_event, page_until, toast_with, until } from './support/page_helpers.mjs';
import { use_page } from './support/session.mjs';

const asked_update = (requests) => requests.filter((url) => url.endsWith('/ipc/check_update')).length;

function settings(fields) {
  return JSON.stringify({
    repo_dir: '',
    dump_dir: '',
    game_dir: '',
    jobs: 0,
    minimize_on_play: false,
    skip_update_check: false,
    runner: '',
    lang: '',
    no_streamline: false,
    unpack_dir: '',
    ...fields,
  });
}

describe('title bar buttons', () => {
  const requests = [];
  const session = use_page({ settings: settings({}), on_request: (url) => requests.push(url) });

  test('with no start page and the check on, start-up asks for updates once', async () => {
    // The check starts after the first view is drawn: wait for it to be asked, then to end.
    await until(() => asked_update(requests) >= 1, 'the start-up update check');
    await session.page.waitForFunction(() => !document.getElementById('tb-update').classList.contains('spin-icon'));
    assert.equal(asked_update(requests), 1);
  });

  test('the update button checks again and shows why the check failed', async () => {
    await session.page.click('#tb-update');
    // The test shell's release list is a closed port.
    assert.match(await toast_with(session.page, 'Could not reach GitHub: '), /\berror\b/);
    assert.equal(asked_update(requests), 2);
    assert.ok(await session.page.locator('#no-repo').isVisible(), 'the view stays home');
    assert.equal(await session.page.locator('#tb-update').getAttribute('title'), 'Check for updates');
  });

  test('the saves button opens the saves page with Back only, and pressed again returns home', async () => {
    await session.page.click('#tb-saves');
    await session.page.locator('#saves-page').waitFor();
    assert.equal(await session.page.locator('#panel-back').textContent(), 'Back');
    assert.equal(await session.page.locator('.panel-tabs [data-tab]').count(), 0);
    assert.equal(await session.page.locator('#tb-center').innerHTML(), '');
    await session.page.click('#tb-saves');
    await session.page.locator('#no-repo').waitFor();
  });

  test('Back on a panel returns home', async () => {
    await session.page.click('#tb-saves');
    await session.page.locator('#saves-page').waitFor();
    await session.page.click('#panel-back');
    await session.page.locator('#no-repo').waitFor();
  });
});

// The tabs of the panel in order, as [tab, active].
const panel_tabs = (page) =>
  page.locator('.panel-tabs [data-tab]').evaluateAll((list) => list.map((b) => [b.dataset.tab, b.classList.contains('active')]));

describe('every view leads to its page', () => {
  const session = use_page({ settings: settings({ skip_update_check: true }), ready: '#no-repo' });
  const page = () => session.page;

  test('Open Settings on the no-repository hero opens the settings tab with its page', async () => {
    await page().click('#no-repo-settings');
    await page().locator('.panel-tabs').waitFor();
    assert.deepEqual(await panel_tabs(page()), [
      ['settings', true],
      ['mods', false],
      ['clean', false],
      ['about', false],
    ]);
    assert.equal(await page().locator('#no-repo').count(), 0, 'not home');
    await page().locator('#panel-body #settings-page').waitFor();
  });

  test('each tab leads to its own page', async () => {
    const pages = { mods: '#mods-page', about: '#reportcard', clean: '#clean-page', settings: '#settings-page' };
    for (const [tab, root] of Object.entries(pages)) {
      await page().click(`.panel-tabs [data-tab="${tab}"]`);
      await page().locator(`.panel-tabs [data-tab="${tab}"].active`).waitFor();
      await page().locator(`#panel-body ${root}`).waitFor();
    }
    await page().click('#panel-back');
    await page().locator('#no-repo').waitFor();
  });

  test('the settings button from home opens the settings tab', async () => {
    await page().click('#tb-settings');
    await page().locator('.panel-tabs [data-tab="settings"].active').waitFor();
    await page().click('#tb-settings');
    await page().locator('#no-repo').waitFor();
  });

  test('without a repository the saves page says why instead of loading for ever', async () => {
    await page().click('#tb-saves');
    const banner = page().locator('#saves-page #files-failed');
    await banner.waitFor();
    assert.match(await banner.textContent(), /^The repository was not found\./);
    assert.equal(await page().locator('#files-loading').count(), 0);
  });
});

describe('start page update', () => {
  const session = use_page({ settings: settings({}), env: { TAVO_LAUNCHER_PAGE: 'update' }, ready: '#panel-back' });

  test('shows the update page as a Back-only panel, not home', async () => {
    assert.equal(await session.page.locator('.panel-tabs [data-tab]').count(), 0);
    await session.page.locator('#panel-body #update-card').waitFor();
    assert.equal(await session.page.locator('#no-repo').count(), 0);
  });
});

describe('report a problem', () => {
  const session = use_page({ settings: settings({ skip_update_check: true }), layout: 'release', ready: '#build-hero' });

  test('the build hero’s link opens the About tab', async () => {
    await session.page.click('#home-report');
    await session.page.locator('.panel-tabs [data-tab="about"].active').waitFor();
    assert.equal(await session.page.locator('#build-hero').count(), 0);
  });
});

describe('start page clean', () => {
  const requests = [];
  const session = use_page({
    settings: settings({}),
    env: { TAVO_LAUNCHER_PAGE: 'clean' },
    on_request: (url) => requests.push(url),
    ready: '#clean-page',
  });

  test('opens the clean-up tab among the four tabs, without the start-up check', async () => {
    const tabs = await session.page
      .locator('.panel-tabs button')
      .evaluateAll((list) => list.map((b) => [b.id || b.dataset.tab, b.textContent.trim(), b.classList.contains('active')]));
    assert.deepEqual(tabs, [
      ['panel-back', 'Back', false],
      ['settings', 'Settings', false],
      ['mods', 'Mods', false],
      ['clean', 'Clean up', true],
      ['about', 'About', false],
    ]);
    assert.equal(asked_update(requests), 0);
  });

  test('the settings button on a panel tab returns home', async () => {
    await session.page.click('#tb-settings');
    await session.page.locator('#no-repo').waitFor();
    assert.equal(await session.page.locator('.panel-tabs').count(), 0);
  });
});

describe('start page build', () => {
  const requests = [];
  const session = use_page({
    settings: settings({}),
    layout: 'release',
    env: { TAVO_LAUNCHER_PAGE: 'build' },
    on_request: (url) => requests.push(url),
    ready: '#build-step',
  });

  test('opens the wizard at its build step, with the step pill, and no update check', async () => {
    const pill = await session.page
      .locator('#tb-center .pill-step')
      .evaluateAll((list) => list.map((li) => [li.dataset.step, li.className.split(' ').pop(), li.querySelector('.pill-num').textContent]));
    assert.deepEqual(pill, [
      ['files', 'done', '✓'],
      ['options', 'done', '✓'],
      ['build', 'active', '3'],
    ]);
    assert.equal(asked_update(requests), 0);
  });

  test('log lines reach the build step only while it shows', async () => {
    await session.page.click('#build-toggle-log');
    await session.page.locator('#build-log').waitFor();
    await emit_event(session.launcher, 'setup-log', ['first line', '<b>second</b> line']);
    await session.page.waitForFunction(() => document.getElementById('build-log').textContent.includes('second'));
    await session.page.click('#tb-saves');
    await session.page.locator('#saves-page').waitFor();
    // A listener of the test's own hears each event as the page does; once it has heard this
    // one, the page has dropped it too.
    await session.page.evaluate(async () => {
      window.__heard = [];
      await window.__TAVO__.listen('setup-log', (lines) => window.__heard.push(...lines));
    });
    await emit_event(session.launcher, 'setup-log', ['dropped while away']);
    await page_until(session.page, () => window.__heard.includes('dropped while away'), 'the event reached the page');
    await session.page.click('#panel-back');
    await session.page.locator('#build-log').waitFor();
    await emit_event(session.launcher, 'setup-log', ['after coming back']);
    await session.page.waitForFunction(() => document.getElementById('build-log').textContent.includes('coming back'));
    assert.equal(
      await session.page.locator('#build-log').textContent(),
      ['first line', '<b>second</b> line', 'after coming back'].join('\n'),
    );
    assert.equal(await session.page.locator('#build-log b').count(), 0);
  });
});

describe('a start page that names no view', () => {
  const requests = [];
  const session = use_page({
    settings: settings({}),
    env: { TAVO_LAUNCHER_PAGE: 'nowhere' },
    on_request: (url) => requests.push(url),
  });

  test('shows home and still suppresses the start-up check', async () => {
    await session.page.locator('#no-repo').waitFor();
    assert.equal(asked_update(requests), 0);
  });
});

describe('a known update', () => {
  const session = use_page({
    settings: settings({}),
    // The release check is not the page's: its answer is given here, as the back end would.
    before_load: (page) =>
      page.route('**/ipc/check_update', (route) =>
        route.fulfill({
          status: 200,
          contentType: 'application/json',
          body: JSON.stringify({ current: '0.1.4', latest: { version: '0.2.0' }, newer: true, package: true }),
        }),
      ),
  });

  test('marks the update button and names the version in its tooltip', async () => {
    await session.page.locator('#tb-update.has-update').waitFor();
    assert.equal(await session.page.locator('#tb-update').getAttribute('title'), 'Update to 0.2.0');
    assert.equal(await session.page.locator('#tb-update').getAttribute('class'), 'tb-btn has-update');
  });
});

describe('a home view whose reading fails', () => {
  const session = use_page({ settings: settings({ skip_update_check: true }) });

  test('shows the error in a danger banner and a toast, and the title bar still works', async () => {
    await session.page.route('**/ipc/get_overview', (route) =>
      route.fulfill({ status: 400, contentType: 'text/plain', body: 'The overview broke: <b>C:/x</b>' }),
    );
    await session.page.click('#tb-saves');
    await session.page.locator('#saves-page').waitFor();
    await session.page.click('#tb-saves');
    // The saves page shows its own failure banner until home replaces it: wait for home's.
    const banner = session.page.locator('#view .banner.danger', { hasText: 'The overview broke:' });
    await banner.waitFor();
    assert.equal(await banner.textContent(), 'The overview broke: <b>C:/x</b>');
    assert.equal(await banner.locator('b').count(), 0);
    assert.match(await toast_with(session.page, 'The overview broke:'), /\berror\b/);
    await session.page.unroute('**/ipc/get_overview');
    await session.page.click('#tb-saves');
    await session.page.locator('#saves-page').waitFor();
  });
});

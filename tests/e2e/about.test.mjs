// The About tab: its texts and the program's version (or "dev" when the shell cannot tell),
// the report card's two buttons on a release package, the way to the update page while no
// update is known, and the home screen's way to the report card.
import assert from 'node:assert/strict';
import { chmod, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { after, describe, test } from 'node:test';

import { exists } from './support/fixtures.mjs';
import { DEFAULT_SETTINGS } from './support/launcher.mjs';
import { page_until, toast_with, until } from './support/page_helpers.mjs';
import { use_page } from './support/session.mjs';

// The file manager is a stand-in that notes what it was asked to open.
const bin = await mkdtemp(path.join(os.tmpdir(), 'tavo-about-bin-'));
const opened = path.join(bin, 'opened.txt');
await writeFile(path.join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s' "$1" > '${opened}'\n`);
await chmod(path.join(bin, 'xdg-open'), 0o755);
after(() => rm(bin, { recursive: true, force: true }));

describe('the About tab', () => {
  const session = use_page({
    layout: 'release',
    env: { TAVO_LAUNCHER_PAGE: 'about', PATH: `${bin}:${process.env.PATH}` },
    ready: '#about-page',
  });
  const page = () => session.page;

  test('is the active tab and shows the program, its version, credits and the legal notice', async () => {
    const active = await page().locator('.panel-tab.active').textContent();
    assert.equal(active, 'About');
    assert.equal(await page().locator('#about-hero .hero-title').textContent(), 'About');
    assert.match(await page().locator('#about-hero .hero-text').textContent(), /static recompilation/);
    assert.equal(await page().locator('#about-program h2').textContent(), 'TAVO DO2 recomp launcher');
    assert.equal(await page().locator('#about-version').textContent(), '0.1.4');
    assert.match(await page().locator('#about-credits').textContent(), /^Built on /);
    assert.match(await page().locator('#about-legal').textContent(), /^You need your own, legally dumped copy/);
    assert.match(await page().locator('#about-legal').getAttribute('class'), /\bwarn\b/);
  });

  test('Record a report refuses before the game is built, then starts the report', async () => {
    await page().click('#about-report-start');
    assert.match(await toast_with(page(), 'The game is not built yet: press Set up first, then record the report.'), /\berror\b/);
    await writeFile(path.join(session.launcher.exe_dir, 'tavo.exe'), 'built');
    await page().click('#about-report-start');
    // The reports folder with this system's separator.
    const started = `The game is starting. Play until the problem shows, then close it - the zip appears in work${path.sep}reports.`;
    assert.equal(await toast_with(page(), started), 'toast');
    await until(() => exists(path.join(session.launcher.exe_dir, 'work', 'reports', 'standin-report.json')), 'report.py');
  });

  test('Open the reports folder hands the folder to the file manager', async () => {
    await page().click('#about-report-open');
    await until(() => exists(opened), 'the file manager');
    assert.equal(await readFile(opened, 'utf8'), path.join(session.launcher.exe_dir, 'work', 'reports'));
  });
});

describe('the update page from the About tab, while no update is known', () => {
  const session = use_page({
    layout: 'release',
    settings: JSON.stringify({ ...DEFAULT_SETTINGS, skip_update_check: false }),
    env: { TAVO_LAUNCHER_PAGE: 'about' },
    ready: '#about-page',
  });
  const page = () => session.page;

  test('opens from the Updates row, where the start-up check is turned off', async () => {
    assert.equal(await page().locator('#about-updates').textContent(), 'Open the update page');
    await page().click('#about-updates');
    await page().locator('#update-page').waitFor();
    // The check runs against a closed port: no update is known.
    await page().click('#update-check-now');
    await page().locator('#update-check-error').waitFor({ timeout: 30000 });
    assert.equal(await page().locator('#tb-update.has-update').count(), 0);
    await page().uncheck('#update-check-on-start');
    await until(async () => JSON.parse(await session.launcher.read_settings()).skip_update_check === true, 'the switch stored');
  });
});

describe('the About tab when the shell cannot tell the version', () => {
  const session = use_page({
    env: { TAVO_LAUNCHER_PAGE: 'about' },
    before_load: (page) =>
      page.route('**/shell/app.version', (route) => route.fulfill({ status: 400, contentType: 'text/plain', body: 'no version' })),
    ready: '#about-page',
  });

  test('shows "dev"', async () => {
    assert.equal(await session.page.locator('#about-version').textContent(), 'dev');
  });
});

// The report card is scrolled to the top of the view; the row with Back stays on screen, so a
// click where Back is drawn reaches it (at the window's default size and a larger one).
for (const viewport of [
  { width: 980, height: 660 },
  { width: 1280, height: 800 },
]) {
  describe(`the way from home to the report card at ${viewport.width} x ${viewport.height}`, () => {
    const session = use_page({ layout: 'release', ready: '#home-report', viewport });

    test('opens the About tab at the report card, and Back stays in reach', async () => {
      const page = session.page;
      await page.click('#home-report');
      await page.locator('#reportcard.focus-flash').waitFor();
      assert.equal(await page.locator('.panel-tab.active').textContent(), 'About');
      // The scroll comes to rest with the card's top where it was scrolled to, or with the view
      // at its end when the page is too short for that.
      await page_until(
        page,
        () => {
          const view = document.getElementById('view');
          const card = document.getElementById('reportcard').getBoundingClientRect();
          const stop = view.getBoundingClientRect().top + parseFloat(getComputedStyle(view).scrollPaddingTop || '0');
          return Math.abs(card.top - stop) < 2 || view.scrollTop >= view.scrollHeight - view.clientHeight - 1;
        },
        'the report card scrolled into view',
      );
      const spot = await page.evaluate(() => {
        const card = document.getElementById('reportcard').getBoundingClientRect();
        const back = document.getElementById('panel-back').getBoundingClientRect();
        const x = back.left + back.width / 2;
        const y = back.top + back.height / 2;
        return { x, y, card_top: card.top, back_bottom: back.bottom, hit: Boolean(document.elementFromPoint(x, y)?.closest('#panel-back')) };
      });
      assert.ok(spot.hit, `Back is covered or off screen: ${JSON.stringify(spot)}`);
      assert.ok(spot.card_top >= spot.back_bottom, `the card's top is under the row: ${JSON.stringify(spot)}`);
      assert.ok(await page.evaluate(() => document.getElementById('view').scrollTop > 0), 'the view scrolled to the card');
      await page.mouse.click(spot.x, spot.y);
      await page.locator('#build-hero').waitFor();
    });
  });
}

// Long texts from the back end wrap inside their card and the window, also where they have no
// blank to break at: a failed release check with the parser's words in the update card's chip
// and in the title bar's toast, and a game folder whose name is one long word in the settings
// page's upscaler line, in its download card's error and in an error toast.
import assert from 'node:assert/strict';
import { mkdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, describe, test } from 'node:test';

import { DEFAULT_SETTINGS } from './support/launcher.mjs';
import { toast_with } from './support/page_helpers.mjs';
import { RELEASES_PATH, start_release_server } from './support/release_server.mjs';
import { use_page } from './support/session.mjs';

const WORD = 'x'.repeat(200);

// Where each element lies against the card around it and the window: whether it stays inside
// both, and whether its own text runs out of it.
function fits(page, selectors, card) {
  return page.evaluate(
    ([selectors, card]) =>
      selectors.map((selector) => {
        const element = document.querySelector(selector);
        if (!element) return [selector, 'not shown'];
        const box = element.getBoundingClientRect();
        const frame = (card ? element.closest(card) : element).getBoundingClientRect();
        const inside = box.left >= frame.left && box.right <= frame.right + 0.5 && frame.right <= window.innerWidth;
        return [selector, inside && element.scrollWidth <= element.clientWidth + 1 ? 'fits' : `runs out (${Math.round(box.right)} px)`];
      }),
    [selectors, card],
  );
}

const server = await start_release_server();
after(() => server.close());

describe('a failed release check with a long word in its text', () => {
  // A JSON text that never ends: the parser's message quotes what it read.
  server.set(RELEASES_PATH, { status: 200, type: 'application/json', body: `"${WORD}\u0001` });
  const session = use_page({
    layout: 'release',
    settings: JSON.stringify({ ...DEFAULT_SETTINGS, skip_update_check: true }),
    env: server.env,
  });
  const page = () => session.page;

  test('wraps in the title bar’s toast and in the update card’s chip', async () => {
    await page().click('#tb-update');
    assert.match(await toast_with(page(), WORD, 30000), /\berror\b/);
    assert.deepEqual(await fits(page(), ['#toast .toast.error'], null), [['#toast .toast.error', 'fits']]);
    await page().click('#tb-settings');
    await page().click('[data-tab="about"]');
    await page().click('#about-updates');
    const chip = page().locator('#update-check-error');
    await chip.waitFor();
    assert.ok((await chip.textContent()).includes(WORD));
    assert.deepEqual(await fits(page(), ['#update-check-error'], '#update-card'), [['#update-check-error', 'fits']]);
    assert.equal(await page().locator('#view').evaluate((view) => view.scrollWidth <= view.clientWidth), true);
  });
});

describe('a game folder whose name is one long word', () => {
  const session = use_page({
    layout: 'release',
    env: { TAVO_LAUNCHER_PAGE: 'settings' },
    prepare: async (launcher) => {
      const play = path.join(launcher.config_home, WORD);
      // The download cannot make its work folder where the files go; the settings cannot be
      // written either.
      await mkdir(path.join(play, 'upscalers'), { recursive: true });
      await writeFile(path.join(play, 'upscalers', 'streamline'), 'a file, not a folder');
      await mkdir(path.join(play, 'drav.ini'), { recursive: true });
      await launcher.write_settings({ game_dir: play });
    },
    ready: '#dl-card-dlss [data-get="dlss"]',
  });
  const page = () => session.page;

  test('wraps in the upscaler line, the download card’s error and an error toast', async () => {
    await page().click('[data-get="dlss"]');
    await page().click('#download-accept');
    const error = page().locator('#dl-card-dlss .dl-error');
    await error.waitFor({ timeout: 30000 });
    assert.ok((await error.textContent()).includes(WORD));
    assert.ok((await page().locator('#files-status-dlss').textContent()).includes(WORD));
    assert.deepEqual(await fits(page(), ['#files-status-dlss', '#dl-card-dlss', '#dl-card-dlss .dl-error'], '.settings-card'), [
      ['#files-status-dlss', 'fits'],
      ['#dl-card-dlss', 'fits'],
      ['#dl-card-dlss .dl-error', 'fits'],
    ]);

    await page().fill('#set-out_latency', '40');
    await page().click('#settings-save');
    await page().locator('#toast .toast.error', { hasText: WORD }).waitFor();
    assert.deepEqual(await fits(page(), ['#toast .toast.error'], null), [['#toast .toast.error', 'fits']]);
    assert.equal(await page().locator('#view').evaluate((view) => view.scrollWidth <= view.clientWidth), true);
  });
});

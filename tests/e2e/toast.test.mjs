// Toasts: a notice stays three and a half seconds, an error seven. The notice comes from the
// update button with a release check answered here; the error from a window operation after
// the shell was closed. The page's clock is driven by the test.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { DEFAULT_SETTINGS } from './support/launcher.mjs';
import { use_page } from './support/session.mjs';

describe('toasts', () => {
  // Paused, so that only the test moves the page's timers.
  // No start-up check: the button's own check is the one answered here.
  const session = use_page({
    settings: JSON.stringify(DEFAULT_SETTINGS),
    before_load: async (page) => {
      await page.clock.install({ time: new Date('2030-01-01T00:00:00Z') });
      await page.clock.pauseAt(new Date('2030-01-01T00:00:01Z'));
    },
  });

  test('a notice without a kind stays 3.5 s', async () => {
    await session.page.route('**/ipc/check_update', (route) =>
      route.fulfill({
        status: 200,
        contentType: 'application/json',
        body: JSON.stringify({ current: '0.1.4', latest: { version: '0.1.4' }, newer: false, package: false }),
      }),
    );
    await session.page.click('#tb-update');
    const toast = session.page.locator('#toast .toast');
    await toast.waitFor();
    assert.equal(await toast.textContent(), 'This launcher runs in a checkout of the repository: update it with git.');
    assert.equal(await toast.getAttribute('class'), 'toast');
    await session.page.clock.runFor(3490);
    assert.equal(await toast.count(), 1, 'still shown just before 3.5 s');
    await session.page.clock.runFor(20);
    assert.equal(await toast.count(), 0, 'gone after 3.5 s');
  });

  test('an unanswered window operation shows an error toast for 7 s', async () => {
    await session.page.click('#tb-close');
    assert.deepEqual(await session.launcher.exited, { code: 0, signal: null });
    await session.page.click('#tb-min');
    const toast = session.page.locator('#toast .toast.error');
    await toast.waitFor();
    assert.match(await toast.textContent(), /^The launcher's shell did not answer: /);
    await session.page.clock.runFor(6990);
    assert.equal(await toast.count(), 1, 'still shown just before 7 s');
    await session.page.clock.runFor(20);
    assert.equal(await toast.count(), 0, 'gone after 7 s');
  });
});

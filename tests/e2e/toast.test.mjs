// A failed window operation shows its text as an error toast, which stays seven seconds.
// The shell is made to fail by closing it first; the page's clock is driven by the test.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { open_browser } from './support/browser.mjs';
import { start_launcher } from './support/launcher.mjs';

describe('toasts', () => {
  let launcher;
  let browser;
  let page;

  before(async () => {
    launcher = await start_launcher();
    browser = await open_browser();
    const context = await browser.newContext({ viewport: { width: 980, height: 660 } });
    page = await context.newPage();
    await page.clock.install({ time: new Date('2030-01-01T00:00:00Z') });
    await page.clock.pauseAt(new Date('2030-01-01T00:00:01Z'));
    await page.goto(launcher.page_url);
    await page.locator('#config-card').waitFor();
  });

  after(async () => {
    await browser?.close();
    await launcher?.stop();
  });

  test('an unanswered window operation shows an error toast for 7 s', async () => {
    await page.click('#tb-close');
    assert.deepEqual(await launcher.exited, { code: 0, signal: null });
    await page.click('#tb-min');
    const toast = page.locator('#toast .toast.error');
    await toast.waitFor();
    assert.match(await toast.textContent(), /^The launcher's shell did not answer: /);
    await page.clock.runFor(6990);
    assert.equal(await toast.count(), 1, 'still shown just before 7 s');
    await page.clock.runFor(20);
    assert.equal(await toast.count(), 0, 'gone after 7 s');
  });
});

// The title bar's buttons and drag region reach the shell's window; operations outside the
// window's permissions are refused; the message box answers from the test script; closing the
// window ends the program.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { request, window_ops_when } from './support/launcher.mjs';
import { use_page } from './support/session.mjs';

async function rejection(page, operation, args) {
  return page.evaluate(
    async ([op, a]) => {
      try {
        return { resolved: await window.__TAVO__.shell(op, a) };
      } catch (error) {
        return { type: typeof error, text: error };
      }
    },
    [operation, args],
  );
}

describe('window operations', () => {
  const session = use_page();

  test('the minimise button minimises and does not start a drag', async () => {
    await session.page.click('#tb-min');
    assert.deepEqual(await window_ops_when(session.launcher, (ops) => ops.length >= 1), ['minimize']);
    assert.equal(await session.page.evaluate(() => window.__TAVO__.shell('window.is_minimized')), true);
  });

  test('pressing the drag region drags, a double click toggles maximisation', async () => {
    await session.page.locator('#tb-name').dispatchEvent('mousedown', { button: 0, detail: 1 });
    await window_ops_when(session.launcher, (ops) => ops.length >= 2);
    await session.page.dblclick('#tb-name');
    const ops = await window_ops_when(session.launcher, (list) => list.length >= 4);
    assert.deepEqual(ops, ['minimize', 'start_dragging', 'start_dragging', 'toggle_maximize']);
    const state = await session.page.evaluate(async () => ({
      maximized: await window.__TAVO__.shell('window.is_maximized'),
      size: await window.__TAVO__.shell('window.inner_size'),
      title: await window.__TAVO__.shell('window.title'),
      version: await window.__TAVO__.shell('app.version'),
    }));
    assert.deepEqual(state, {
      maximized: true,
      size: { width: 1920, height: 1080 },
      title: 'TAVO DO2 recomp launcher',
      version: '0.1.4',
    });
  });

  test('operations outside the granted list are refused with the permission error', async () => {
    for (const operation of ['window.set_size', 'window.hide', 'dialog.open']) {
      assert.deepEqual(await rejection(session.page, operation, { width: 10, height: 10 }), {
        type: 'string',
        text: `${operation} not allowed on window "main": the window has no permission for this operation`,
      });
    }
    assert.deepEqual(await rejection(session.page, 'window.fly'), {
      type: 'string',
      text: 'shell operation window.fly not found',
    });
    const ops = await window_ops_when(session.launcher, () => true);
    assert.equal(ops.length, 4, 'a refused operation records nothing');
  });

  test('the message box answers from the script, then Cancel when it runs out', async () => {
    const queued = await request(session.launcher, 'POST', '/test/dialogs', { body: { answers: [true, false] } });
    assert.equal(queued.status, 200);
    const answers = await session.page.evaluate(async () => {
      const ask = (text) => window.__TAVO__.shell('dialog.message', { title: 'Game files', text, kind: 'ok_cancel' });
      return [await ask('first'), await ask('second'), await ask('third')];
    });
    assert.deepEqual(answers, [true, false, false]);
    const plain = await session.page.evaluate(() => window.__TAVO__.shell('dialog.message', { text: 'note' }));
    assert.equal(plain, false);
    const asked = JSON.parse((await request(session.launcher, 'GET', '/test/dialogs')).body.toString());
    assert.deepEqual(asked, [
      { kind: 'ok_cancel', title: 'Game files', text: 'first' },
      { kind: 'ok_cancel', title: 'Game files', text: 'second' },
      { kind: 'ok_cancel', title: 'Game files', text: 'third' },
      { kind: 'ok', title: '', text: 'note' },
    ]);
    assert.deepEqual(await rejection(session.page, 'dialog.message', { text: 'x', kind: 'yes_no' }), {
      type: 'string',
      text: 'invalid args for dialog.message: `kind` must be "ok" or "ok_cancel"',
    });
  });

  test('the close button closes the window and ends the program', async () => {
    await session.page.click('#tb-close');
    const ended = await Promise.race([
      session.launcher.exited,
      new Promise((resolve) => setTimeout(() => resolve('still running'), 20000).unref()),
    ]);
    assert.deepEqual(ended, { code: 0, signal: null });
  });
});

// Events from the back end reach the page's listeners through the bridge, only while they
// listen.
import assert from 'node:assert/strict';
import { before, describe, test } from 'node:test';

import { open_event_stream, request } from './support/launcher.mjs';
import { use_page } from './support/session.mjs';

function emit(launcher, event, payload) {
  return request(launcher, 'POST', '/shell/event.emit', { body: { event, payload } });
}

async function received(page, count, timeout_ms = 10000) {
  try {
    await page.waitForFunction((n) => window.__seen.length >= n, count, { timeout: timeout_ms });
  } catch (error) {
    const seen = await page.evaluate(() => window.__seen);
    throw new Error(`the listeners got ${seen.length} of ${count} events within ${timeout_ms} ms: ${JSON.stringify(seen)}`, { cause: error });
  }
  return page.evaluate(() => window.__seen);
}

describe('events', () => {
  const session = use_page();
  before(() =>
    session.page.evaluate(() => {
      window.__seen = [];
    }),
  );

  test('a listener receives the payload of its event and no other', async () => {
    // Emitted before the listener below exists (the page's own shell already listens to this
    // event, so it is on its way to the page): it must not reach the new listener.
    await emit(session.launcher, 'setup-status', { dropped: true });
    await session.page.evaluate(async () => {
      window.__stop_status = await window.__TAVO__.listen('setup-status', (p) => window.__seen.push(['status', p]));
      window.__stop_log = await window.__TAVO__.listen('setup-log', (p) => window.__seen.push(['log', p]));
    });
    await emit(session.launcher, 'game-status', { state: 'running' });
    await emit(session.launcher, 'setup-status', { state: 'running', step: 'build', done: 1, total: 4, message: 'a "b" <c>' });
    await emit(session.launcher, 'setup-log', ['line one', 'line\ntwo']);
    assert.deepEqual(await received(session.page, 2), [
      ['status', { state: 'running', step: 'build', done: 1, total: 4, message: 'a "b" <c>' }],
      ['log', ['line one', 'line\ntwo']],
    ]);
  });

  test('after unlisten the event is no longer delivered', async () => {
    await session.page.evaluate(() => window.__stop_status());
    // Events arrive in order: a delivered status would come before the log line.
    await emit(session.launcher, 'setup-status', { state: 'done' });
    await emit(session.launcher, 'setup-log', ['three']);
    const seen = await received(session.page, 3);
    assert.deepEqual(seen.slice(2), [['log', ['three']]]);
  });

  test('a plain event-stream client receives every event', async () => {
    const stream = open_event_stream(session.launcher);
    try {
      assert.equal((await stream.ready).status, 200);
      const first = await stream.next();
      assert.equal(first.event, '__stream');
      await emit(session.launcher, 'game-status', { state: 'exited', code: 3 });
      await emit(session.launcher, 'nup-progress', { done: 1, total: 2, file: 'a' });
      assert.deepEqual([await stream.next(), await stream.next()], [
        { event: 'game-status', data: { state: 'exited', code: 3 } },
        { event: 'nup-progress', data: { done: 1, total: 2, file: 'a' } },
      ]);
    } finally {
      await stream.close();
    }
  });

  test('a subscription with a marker puts it between what was emitted before and after', async () => {
    const stream = open_event_stream(session.launcher);
    try {
      await stream.ready;
      const first = await stream.next();
      await emit(session.launcher, 'setup-log', ['before']);
      const listened = await request(session.launcher, 'POST', '/shell/event.listen', {
        body: { stream: first.data, event: 'setup-log', marker: 7 },
      });
      assert.equal(listened.status, 200, listened.body.toString());
      await emit(session.launcher, 'setup-log', ['after']);
      await emit(session.launcher, 'game-status', { state: 'idle' }); // no longer on this stream
      await emit(session.launcher, 'setup-log', ['last']);
      assert.deepEqual([await stream.next(), await stream.next(), await stream.next(), await stream.next()], [
        { event: 'setup-log', data: ['before'] },
        { event: '__listening', data: 7 },
        { event: 'setup-log', data: ['after'] },
        { event: 'setup-log', data: ['last'] },
      ]);
    } finally {
      await stream.close();
    }
  });

  test('the event stream needs the token', async () => {
    const stream = open_event_stream(session.launcher, { token: null });
    assert.equal((await stream.ready).status, 403);
    await stream.close();
  });
});

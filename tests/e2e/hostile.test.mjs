// The test shell against its own clients: bodies nested without end, more event streams and
// slow or half-sent requests than it has threads for, oversized bodies and settings files.
// None of them may stop it from answering the next command.
import assert from 'node:assert/strict';
import net from 'node:net';
import { after, before, describe, test } from 'node:test';

import { DEFAULT_SETTINGS, invoke, open_event_stream, request, start_launcher } from './support/launcher.mjs';

const DEEP = 100000;

// A raw connection on which the test writes what it likes; `closed` resolves when the shell
// drops it.
function raw_connection(launcher) {
  const socket = net.connect({ host: '127.0.0.1', port: launcher.port });
  socket.on('error', () => {});
  socket.on('data', () => {});
  const closed = new Promise((resolve) => socket.once('close', resolve));
  const connected = new Promise((resolve) => socket.once('connect', resolve));
  return { socket, closed, connected };
}

// A chunked POST of `bytes` bytes, answered by its status.
function chunked_post(launcher, target, bytes) {
  return new Promise((resolve, reject) => {
    const { socket } = raw_connection(launcher);
    let answer = '';
    socket.on('data', (chunk) => {
      answer += chunk.toString();
      const status = /^HTTP\/1\.1 (\d{3})/.exec(answer);
      if (status) {
        socket.destroy();
        resolve(Number(status[1]));
      }
    });
    socket.once('close', () => reject(new Error(`closed without an answer: ${answer}`)));
    socket.write(
      `POST ${target} HTTP/1.1\r\nHost: 127.0.0.1:${launcher.port}\r\nX-Launcher-Token: ${launcher.token}\r\n` +
        'Transfer-Encoding: chunked\r\nContent-Type: application/json\r\n\r\n',
    );
    const chunk = Buffer.alloc(1 << 20, 'x');
    let sent = 0;
    const more = () => {
      while (sent < bytes) {
        sent += chunk.length;
        socket.write(`${chunk.length.toString(16)}\r\n`);
        socket.write(chunk);
        if (!socket.write('\r\n')) {
          socket.once('drain', more);
          return;
        }
      }
      socket.write('0\r\n\r\n');
    };
    more();
  });
}

describe('hostile clients of the http shell', () => {
  let launcher;

  before(async () => {
    launcher = await start_launcher();
  });

  after(async () => {
    await launcher?.stop();
  });

  test('bodies nested 100,000 deep are refused and the shell goes on', async () => {
    const deep = '['.repeat(DEEP) + ']'.repeat(DEEP);
    const dialogs = await request(launcher, 'POST', '/test/dialogs', { body: `{"answers":[${deep}]}` });
    assert.equal(dialogs.status, 400);
    const emitted = await request(launcher, 'POST', '/shell/event.emit', { body: `{"event":"x","payload":${deep}}` });
    assert.equal(emitted.status, 400);
    assert.equal(emitted.body.toString(), 'invalid args for event.emit: the arguments must be a JSON object');
    const command = await request(launcher, 'POST', '/ipc/save_config', { body: `{"config":${deep}}` });
    assert.deepEqual(
      [command.status, command.body.toString()],
      [400, 'invalid args `config` for command `save_config`: the arguments nest deeper than 256 levels'],
    );
    assert.equal((await invoke(launcher, 'get_config')).lang, '');
  });

  test('open event streams do not take the threads that answer commands', async () => {
    const streams = [];
    for (let i = 0; i < 40; i += 1) streams.push(open_event_stream(launcher));
    for (const stream of streams) {
      assert.equal((await stream.ready).status, 200);
      assert.equal((await stream.next(20000)).event, '__stream');
    }
    assert.deepEqual(await invoke(launcher, 'get_config'), { ...DEFAULT_SETTINGS, skip_update_check: false });
    // Past the streams the shell keeps, another is refused instead of waiting.
    const more = [];
    for (let i = 0; i < 30; i += 1) more.push(open_event_stream(launcher));
    const statuses = await Promise.all(more.map(async (s) => (await s.ready).status));
    assert.equal(statuses.filter((s) => s === 200).length, 64 - 40);
    assert.ok(statuses.every((s) => s === 200 || s === 503), statuses.join());
    assert.equal((await invoke(launcher, 'get_config')).jobs, 0);
    await Promise.all([...streams, ...more].map((s) => s.close()));
  });

  test('slow and half-sent requests do not hold back a command', async () => {
    // Each sends a byte of its body now and then, so none times out while the command runs.
    const slow = [];
    for (let i = 0; i < 100; i += 1) {
      const connection = raw_connection(launcher);
      await connection.connected;
      connection.socket.write(
        `POST /ipc/get_config HTTP/1.1\r\nHost: 127.0.0.1:${launcher.port}\r\nX-Launcher-Token: ${launcher.token}\r\n` +
          'Content-Length: 1000\r\n\r\n{',
      );
      slow.push(connection);
    }
    const trickle = setInterval(() => {
      for (const { socket } of slow) socket.write(' ');
    }, 1000);
    try {
      const answered = await invoke(launcher, 'get_config');
      assert.equal(answered.jobs, 0);
    } finally {
      clearInterval(trickle);
      for (const { socket } of slow) socket.destroy();
    }
  });

  test('a chunked body larger than 16 MiB is refused', async () => {
    assert.equal(await chunked_post(launcher, '/ipc/get_config', 20 << 20), 413);
    assert.equal(await chunked_post(launcher, '/test/dialogs', 20 << 20), 413);
    assert.equal((await invoke(launcher, 'get_config')).jobs, 0);
  });
});

describe('an oversized settings file', () => {
  let launcher;

  before(async () => {
    // Valid JSON, far larger than a settings file is: read as the defaults, quickly.
    const big = JSON.stringify({ ...DEFAULT_SETTINGS, lang: 'zh', padding: 'p'.repeat(50 << 20) });
    launcher = await start_launcher({ settings: big });
  });

  after(async () => {
    await launcher?.stop();
  });

  test('reads as the defaults', async () => {
    const config = await invoke(launcher, 'get_config');
    assert.equal(config.lang, '');
    assert.equal(config.skip_update_check, false);
  });
});

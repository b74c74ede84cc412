// The test shell's HTTP surface without a browser: who is refused, what an unknown name gets,
// and the files it serves with their security policy.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { after, before, describe, test } from 'node:test';

import { request, start_launcher } from './support/launcher.mjs';

// The stored policy; the window shell's form adds its IPC origin, 131 characters in all.
const CSP_BASE =
  "default-src 'self'; img-src 'self' data:; media-src 'self'; style-src 'self' 'unsafe-inline'; connect-src ipc:";

const GUARDED = [
  ['POST', '/ipc/get_config'],
  ['POST', '/shell/app.version'],
  ['GET', '/events'],
  ['GET', '/test/window-ops'],
  ['GET', '/test/dialogs'],
  ['POST', '/test/dialogs'],
];

describe('http surface', () => {
  let launcher;
  let page;

  before(async () => {
    launcher = await start_launcher();
    page = await request(launcher, 'GET', `/?token=${launcher.token}`, { token: null });
  });

  after(async () => {
    await launcher?.stop();
  });

  test('requests without the token, or with a wrong one, are refused', async () => {
    const wrong = launcher.token.replace(/^./, (c) => (c === 'a' ? 'b' : 'a'));
    for (const [method, target] of GUARDED) {
      for (const token of [null, wrong, launcher.token.slice(0, 10)]) {
        const answer = await request(launcher, method, target, { token, body: method === 'POST' ? {} : undefined });
        assert.equal(answer.status, 403, `${method} ${target} with token ${token}`);
      }
    }
    const settings = await request(launcher, 'POST', '/ipc/get_config', { token: null, body: {} });
    assert.equal(settings.body.toString(), "This request does not carry the launcher's token.");
  });

  test('the token is also taken from the address, for the event stream', async () => {
    const answer = await request(launcher, 'GET', `/test/window-ops?token=${launcher.token}`, { token: null });
    assert.deepEqual([answer.status, answer.body.toString()], [200, '[]']);
  });

  test('a Host that is not a loopback name with our port is refused', async () => {
    const port = launcher.port;
    for (const host of [`evil.example:${port}`, `127.0.0.1:${port + 1}`, '127.0.0.1', `127.0.0.2:${port}`, `localhost.evil:${port}`]) {
      for (const [method, target] of [['GET', '/'], ['POST', '/ipc/get_config']]) {
        const answer = await request(launcher, method, target, { host, body: method === 'POST' ? {} : undefined });
        assert.equal(answer.status, 403, `${method} ${target} with Host ${host}`);
      }
    }
    for (const host of [`127.0.0.1:${port}`, `localhost:${port}`, `LocalHost:${port}`, `[::1]:${port}`]) {
      const answer = await request(launcher, 'POST', '/ipc/get_config', { host, body: {} });
      assert.equal(answer.status, 200, `Host ${host}`);
    }
  });

  test('an unknown command or shell operation gets 404 with its not-found text', async () => {
    for (const [target, text] of [
      ['/ipc/nope', 'command nope not found'],
      ['/ipc/Get_config', 'command Get_config not found'],
      ['/ipc/get_config%20', 'command get_config  not found'],
      ['/shell/window.fly', 'shell operation window.fly not found'],
    ]) {
      const answer = await request(launcher, 'POST', target, { body: {} });
      assert.deepEqual([answer.status, answer.type, answer.body.toString()], [404, 'text/plain; charset=utf-8', text]);
    }
  });

  test('a command answers compact JSON, a refusal plain text', async () => {
    const ok = await request(launcher, 'POST', '/ipc/get_config', { body: { state: 1 } });
    assert.equal(ok.status, 200);
    assert.equal(ok.type, 'application/json');
    assert.match(ok.body.toString(), /^\{"repo_dir":"","dump_dir":"",/);
    const refused = await request(launcher, 'POST', '/ipc/save_config', { body: 'not json' });
    assert.equal(refused.status, 400);
    assert.equal(refused.type, 'text/plain; charset=utf-8');
    assert.equal(
      refused.body.toString(),
      'invalid args `config` for command `save_config`: command save_config expected a value for key config but the IPC call used a bytes payload',
    );
    const forbidden = await request(launcher, 'POST', '/shell/window.set_size', { body: {} });
    assert.deepEqual(
      [forbidden.status, forbidden.body.toString()],
      [403, 'window.set_size not allowed on window "main": the window has no permission for this operation'],
    );
  });

  test('the page carries the security policy with its origin and the module script hash', async () => {
    assert.equal(page.status, 200);
    assert.equal(page.type, 'text/html');
    assert.equal(`${CSP_BASE} http://ipc.localhost`.length, 131);
    const html = page.body.toString();
    const script = /<script type="module" src="(\/assets\/index-[A-Za-z0-9_-]+\.js)"><\/script>/.exec(html)[1];
    const served = await request(launcher, 'GET', script, { token: null });
    assert.equal(served.type, 'text/javascript');
    const hash = createHash('sha256').update(served.body).digest('base64');
    const policy = page.headers['content-security-policy'];
    assert.equal(policy, `${CSP_BASE} ${launcher.origin}; script-src 'self' 'sha256-${hash}'`);
    assert.equal(`'sha256-${hash}'`.length, 53);
    assert.equal(served.headers['content-security-policy'], policy);
  });

  test('the page has no inline script and loads the bridge before its module script', async () => {
    const scripts = [...page.body.toString().matchAll(/<script([^>]*)>([\s\S]*?)<\/script>/g)].map((m) => ({
      attrs: m[1].trim(),
      body: m[2],
    }));
    assert.equal(scripts.length, 2);
    assert.equal(scripts[0].attrs, 'src="/__shell/bridge.js"');
    assert.match(scripts[1].attrs, /^type="module" src="\/assets\/index-[A-Za-z0-9_-]+\.js"$/);
    assert.ok(scripts.every((s) => s.body === ''));
    const bridge = await request(launcher, 'GET', '/__shell/bridge.js', { token: null });
    assert.deepEqual([bridge.status, bridge.type], [200, 'text/javascript']);
    assert.ok(!bridge.body.toString().includes(launcher.token), 'the bridge does not hand out the token');
  });

  test('the embedded files are served with their types', async () => {
    const html = page.body.toString();
    const style = /<link rel="stylesheet" href="(\/assets\/index-[A-Za-z0-9_-]+\.css)"/.exec(html)[1];
    const css = await request(launcher, 'GET', style, { token: null });
    assert.deepEqual([css.status, css.type], [200, 'text/css']);
    assert.match(css.body.toString(), /--color-bg: ?#0d1020/);
    const icon = await request(launcher, 'GET', '/icon.png', { token: null });
    assert.deepEqual([icon.status, icon.type], [200, 'image/png']);
    // PNG header: width and height in IHDR, then bit depth 8 and colour type 6 (RGBA).
    assert.deepEqual([icon.body.readUInt32BE(16), icon.body.readUInt32BE(20), icon.body[24], icon.body[25]], [1024, 1024, 8, 6]);
    const same = await request(launcher, 'GET', '/index.html', { token: null });
    assert.equal(same.body.toString(), html);
    const missing = await request(launcher, 'GET', '/assets/nothing.js', { token: null });
    assert.equal(missing.status, 404);
  });

  test('scripted dialog answers must be paths, null or booleans', async () => {
    for (const body of [{ answers: [1] }, { answers: 'yes' }, {}, 'not json']) {
      const answer = await request(launcher, 'POST', '/test/dialogs', { body });
      assert.equal(answer.status, 400, JSON.stringify(body));
    }
    const ok = await request(launcher, 'POST', '/test/dialogs', { body: { answers: ['/tmp/x', null, true] } });
    assert.equal(ok.status, 200);
  });
});

// Starts tavo-launcher-http for one test file: its own settings folder, its own port and token.
import { execFileSync, spawn } from 'node:child_process';
import { mkdtemp, mkdir, readFile, rm, writeFile } from 'node:fs/promises';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';

export const IDENTIFIER = 'io.github.tavo-recomp.do2launcher';
export const DEFAULT_SETTINGS = {
  repo_dir: '',
  dump_dir: '',
  game_dir: '',
  jobs: 0,
  minimize_on_play: false,
  skip_update_check: true,
  runner: '',
  lang: '',
  no_streamline: false,
  unpack_dir: '',
};
// The code-hosting service is never reached from a test: unless a test names its own loopback
// server, every address points at a closed port.
const CLOSED_BASE = 'http://127.0.0.1:1';
const HOSTING_ENV = { TAVO_TEST_API_BASE: CLOSED_BASE, TAVO_TEST_WEB_BASE: CLOSED_BASE, TAVO_TEST_RAW_BASE: CLOSED_BASE };
const FIRST_LINE = /^listening (http:\/\/127\.0\.0\.1:(\d+)) token ([0-9a-f]{64})$/;

function binary() {
  const found = process.env.TAVO_LAUNCHER_HTTP;
  if (!found) throw new Error('TAVO_LAUNCHER_HTTP must name the tavo-launcher-http binary (ctest sets it)');
  return found;
}

const STANDINS = fileURLToPath(new URL('../../standins/', import.meta.url));

// A release package or a repository checkout in `folder`, with a copy of the test shell in it
// (the launcher finds its install by its own path). Answers the copy's path.
function lay_out(mode, folder) {
  const exe_dir = execFileSync('python3', [path.join(STANDINS, 'make_layout.py'), mode, folder, '--launcher', binary()], {
    encoding: 'utf8',
  }).trim();
  return path.join(exe_dir, path.basename(binary()));
}

// `settings`: text written to launcher.json before the start, if given. `layout`: "release" or
// "repo" to run the shell from an installation made for the test (its folder is `install`);
// without it the shell runs where it was built and finds no repository. `env`: more variables.
export async function start_launcher({ settings, layout, env = {} } = {}) {
  const config_home = await mkdtemp(path.join(os.tmpdir(), 'tavo-e2e-'));
  const settings_dir = path.join(config_home, IDENTIFIER);
  const settings_path = path.join(settings_dir, 'launcher.json');
  if (settings !== undefined) {
    await mkdir(settings_dir, { recursive: true });
    await writeFile(settings_path, settings);
  }
  const install = layout ? path.join(config_home, 'install') : null;
  const program = layout ? lay_out(layout, install) : binary();
  const child = spawn(program, [], {
    env: { ...process.env, ...HOSTING_ENV, XDG_CONFIG_HOME: config_home, ...env },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  const lines = readline.createInterface({ input: child.stdout });
  const first = await Promise.race([
    new Promise((resolve) => lines.once('line', resolve)),
    exited.then((how) => {
      throw new Error(`tavo-launcher-http ended before it listened (${JSON.stringify(how)})`);
    }),
    new Promise((_, reject) => setTimeout(() => reject(new Error('no first line within 30 s')), 30000).unref()),
  ]);
  const match = FIRST_LINE.exec(first);
  if (!match) throw new Error(`unexpected first line: ${first}`);
  const [, origin, port, token] = match;
  return {
    origin,
    port: Number(port),
    token,
    page_url: `${origin}/?token=${token}`,
    config_home,
    install,
    exe_dir: layout ? path.dirname(program) : null,
    settings_path,
    exited,
    read_settings: () => readFile(settings_path, 'utf8'),
    // launcher.json with the defaults and `fields` over them; every command reads it afresh.
    async write_settings(fields) {
      await mkdir(settings_dir, { recursive: true });
      await writeFile(settings_path, JSON.stringify({ ...DEFAULT_SETTINGS, ...fields }, null, 2));
    },
    async stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
      await exited;
      await rm(config_home, { recursive: true, force: true });
    },
  };
}

// A raw request, so that tests can send any Host header or none of the token.
// Resolves to { status, type, body }.
export function request(launcher, method, target, { body, token = launcher.token, host, headers = {} } = {}) {
  const all = { ...headers };
  if (token) all['X-Launcher-Token'] = token;
  if (host) all.Host = host;
  const data = body === undefined ? undefined : typeof body === 'string' ? body : JSON.stringify(body);
  if (data !== undefined) all['Content-Length'] = Buffer.byteLength(data);
  else if (method === 'POST') all['Content-Length'] = 0;
  return new Promise((resolve, reject) => {
    const req = http.request(
      { host: '127.0.0.1', port: launcher.port, method, path: target, headers: all },
      (res) => {
        const chunks = [];
        res.on('data', (c) => chunks.push(c));
        res.on('end', () =>
          resolve({ status: res.statusCode, type: res.headers['content-type'], headers: res.headers, body: Buffer.concat(chunks) }),
        );
      },
    );
    req.on('error', reject);
    if (data !== undefined) req.write(data);
    req.end();
  });
}

// Calls a command as the page would; resolves to its result, rejects with its error text.
export async function invoke(launcher, command, args = {}) {
  const answer = await request(launcher, 'POST', `/ipc/${command}`, { body: args });
  const text = answer.body.toString();
  if (answer.status !== 200) throw new Error(`${command}: ${text}`);
  return text === '' ? null : JSON.parse(text);
}

// Queues answers for the native dialogs (picker paths, null, true / false for message boxes).
export async function script_dialogs(launcher, answers) {
  const answer = await request(launcher, 'POST', '/test/dialogs', { body: { answers } });
  if (answer.status !== 200) throw new Error(`dialog script refused: ${answer.body}`);
}

// Polls `read` until `done` holds for what it answers; fails after `timeout_ms`, naming `what`.
async function poll(read, done, what, timeout_ms) {
  const deadline = Date.now() + timeout_ms;
  for (;;) {
    const value = await read();
    if (done(value)) return value;
    if (Date.now() > deadline) throw new Error(`${what} within ${timeout_ms} ms; last seen: ${JSON.stringify(value)}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

// The dialogs the shell answered so far, oldest first; with `count`, once there are that many.
export function asked_dialogs(launcher, count = 0, timeout_ms = 15000) {
  return poll(
    async () => JSON.parse((await request(launcher, 'GET', '/test/dialogs')).body.toString()),
    (asked) => asked.length >= count,
    `the shell was not asked ${count} dialog(s)`,
    timeout_ms,
  );
}

// The window operations the shell recorded, once `predicate` holds (they arrive asynchronously).
export function window_ops_when(launcher, predicate, timeout_ms = 15000) {
  return poll(
    async () => JSON.parse((await request(launcher, 'GET', '/test/window-ops')).body.toString()),
    predicate,
    'the window operations did not reach the awaited state',
    timeout_ms,
  );
}

// A plain Server-Sent Events client on /events. `next()` resolves to the next message as
// { event, data } (data parsed as JSON), or rejects after `timeout_ms`.
export function open_event_stream(launcher, { token = launcher.token } = {}) {
  const messages = [];
  const waiters = [];
  let buffer = '';
  const settle = () => {
    while (messages.length && waiters.length) waiters.shift()(messages.shift());
  };
  const ready = new Promise((resolve, reject) => {
    const query = token ? `?token=${token}` : '';
    const req = http.get({ host: '127.0.0.1', port: launcher.port, path: `/events${query}` }, (res) => {
      resolve({ req, status: res.statusCode });
      res.setEncoding('utf8');
      res.on('data', (chunk) => {
        buffer += chunk;
        let end;
        while ((end = buffer.indexOf('\n\n')) >= 0) {
          const block = buffer.slice(0, end);
          buffer = buffer.slice(end + 2);
          const fields = Object.fromEntries(
            block
              .split('\n')
              .filter((line) => !line.startsWith(':'))
              .map((line) => [line.slice(0, line.indexOf(':')), line.slice(line.indexOf(':') + 2)]),
          );
          if (fields.event) messages.push({ event: fields.event, data: JSON.parse(fields.data) });
        }
        settle();
      });
    });
    req.on('error', reject);
  });
  return {
    ready,
    next(timeout_ms = 10000) {
      return new Promise((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error(`no event on the stream within ${timeout_ms} ms`)), timeout_ms);
        waiters.push((message) => {
          clearTimeout(timer);
          resolve(message);
        });
        settle();
      });
    },
    async close() {
      (await ready).req.destroy();
    },
  };
}

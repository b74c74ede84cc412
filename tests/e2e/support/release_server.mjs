// A loopback stand-in of the code-hosting service for the update tests: the release list and
// the package downloads, each path with a fixed answer, or a body sent slowly so a download can
// be cancelled. The launcher reaches it through TAVO_TEST_API_BASE and TAVO_TEST_WEB_BASE.
import { createHash } from 'node:crypto';
import http from 'node:http';

import { make_zip } from './zip.mjs';

export const RELEASES_PATH = '/repos/Vantor512/tavo-do2-recomp/releases';

export async function start_release_server() {
  const routes = new Map();
  const hits = new Map();
  const sockets = new Set();
  const server = http.createServer((request, response) => {
    const path = new URL(request.url, 'http://x').pathname;
    hits.set(path, (hits.get(path) ?? 0) + 1);
    const route = routes.get(path);
    if (!route) {
      response.writeHead(404, { 'Content-Type': 'text/plain' });
      response.end('not found');
      return;
    }
    const body = Buffer.isBuffer(route.body) ? route.body : Buffer.from(route.body);
    response.writeHead(route.status ?? 200, { 'Content-Type': route.type ?? 'application/octet-stream', 'Content-Length': body.length });
    if (!route.slow) {
      response.end(body);
      return;
    }
    // 1 KiB every 100 ms until the client goes.
    let sent = 0;
    const timer = setInterval(() => {
      if (response.destroyed || sent >= body.length) {
        clearInterval(timer);
        if (!response.destroyed) response.end();
        return;
      }
      response.write(body.subarray(sent, sent + 1024));
      sent += 1024;
    }, 100);
    response.on('close', () => clearInterval(timer));
  });
  server.on('connection', (socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const base = `http://127.0.0.1:${server.address().port}`;
  return {
    base,
    env: { TAVO_TEST_API_BASE: base, TAVO_TEST_WEB_BASE: base },
    set(path, route) {
      routes.set(path, route);
    },
    hits: (path) => hits.get(path) ?? 0,
    async close() {
      for (const socket of sockets) socket.destroy();
      await new Promise((resolve) => server.close(resolve));
    },
  };
}

export const sha256_hex = (bytes) => createHash('sha256').update(bytes).digest('hex');

// A package as the release offers it: the four package files (the launcher a script that notes
// its start in its working folder) and a zq4 source file.
export function package_zip({ top = '', extra = [] } = {}) {
  return make_zip([
    { name: `${top}tavo-launcher`, data: '#!/bin/sh\necho started > restarted.txt\n', mode: 0o100755 },
    { name: `${top}runtime/zq4_rt.dll`, data: 'new runtime' },
    { name: `${top}engine/tavo_setup.py`, data: '# new engine\n' },
    { name: `${top}tools/python/python.exe`, data: 'new python' },
    { name: `${top}zq4/recomp/hooks.txt`, data: 'hooks' },
    ...extra,
  ]);
}

// One release object of the API offering `bytes` at `path` of the server.
export function release_object(server, { tag = 'v0.2.0', bytes, path = '/dl/pkg.zip', body = '', digest } = {}) {
  const assets = bytes
    ? [
        { name: 'tavo-do2-recomp-0.2.0-src.zip', browser_download_url: `${server.base}/dl/src.zip`, size: 1, digest: 'sha256:00' },
        {
          name: 'tavo-do2-recomp-0.2.0-linux.zip',
          browser_download_url: `${server.base}${path}`,
          size: bytes.length,
          digest: digest ?? `sha256:${sha256_hex(bytes)}`,
        },
      ]
    : [];
  return {
    tag_name: tag,
    name: `Launcher ${tag}`,
    body,
    html_url: `https://github.com/Vantor512/tavo-do2-recomp/releases/tag/${tag}`,
    draft: false,
    assets,
  };
}

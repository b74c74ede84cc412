// The stand-in vendor server (tests/standins/vendor_server.py) for the upscaler downloads:
// archives written by its zip command, served from a folder on loopback, and the
// TAVO_TEST_DOWNLOADS file that makes the launcher expect exactly those files.
import { execFileSync, spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import http from 'node:http';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';

const SCRIPT = fileURLToPath(new URL('../../standins/vendor_server.py', import.meta.url));

export const STREAMLINE_ARCHIVE = 'NVIDIA-RTX/Streamline/releases/download/v2.14.16/streamline-sdk-v2.14.16.zip';

// Writes a stand-in Streamline archive below `root` where the launcher asks for it; answers its
// row for TAVO_TEST_DOWNLOADS.
export async function serve_streamline_archive(root, options = []) {
  const file = path.join(root, STREAMLINE_ARCHIVE);
  await mkdir(path.dirname(file), { recursive: true });
  execFileSync('python3', [SCRIPT, 'zip', file, ...options]);
  const bytes = await readFile(file);
  return { name: path.basename(file), size: bytes.length, sha256: createHash('sha256').update(bytes).digest('hex') };
}

export async function write_download_checks(file, checks) {
  await writeFile(file, JSON.stringify(checks));
}

function get(origin, target) {
  return new Promise((resolve, reject) => {
    http
      .get(`${origin}${target}`, (res) => {
        const chunks = [];
        res.on('data', (c) => chunks.push(c));
        res.on('end', () => resolve(Buffer.concat(chunks).toString()));
      })
      .on('error', reject);
  });
}

// Serves `root`; files whose address ends with a `holds` suffix are sent half until release().
export async function start_vendor_server(root, holds = []) {
  const child = spawn('python3', [SCRIPT, 'serve', root, ...holds.flatMap((suffix) => ['--hold', suffix])], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const first = await new Promise((resolve, reject) => {
    readline.createInterface({ input: child.stdout }).once('line', resolve);
    child.once('exit', (code) => reject(new Error(`the vendor server ended (${code})`)));
  });
  const origin = /^listening (http:\/\/127\.0\.0\.1:\d+)$/.exec(first)?.[1];
  if (!origin) throw new Error(`unexpected first line: ${first}`);
  return {
    origin,
    release: () => get(origin, '/__release'),
    requests: async () => JSON.parse(await get(origin, '/__requests')),
    stop: async () => {
      if (child.exitCode !== null) return;
      const ended = new Promise((resolve) => child.once('exit', resolve));
      child.kill('SIGTERM');
      await ended;
    },
  };
}

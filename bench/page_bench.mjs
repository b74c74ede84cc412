// The build page while a build streams: 1,000 progress events and 100,000 log lines over a
// build of about ten seconds, with the log panel open. While it runs, a real click (pointer
// down and up) lands on the step's title every 250 ms; the benchmark reports
// how long each click waited before its handler ran, and how much of the page's main thread
// the build cost (Chromium's task time per second of build).
//
//   node bench/page_bench.mjs [seconds] [progress events] [log lines]
//
// Needs TAVO_LAUNCHER_HTTP (the test shell, as ctest sets it) and Debian's chromium; the
// `page_bench` build target runs it. It is a measurement, not a test: it prints its figures and
// ends with 1 only when a click waited 100 ms or more, or the page used a CPU-second or more per
// second of build.
import { mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { open_browser, open_page } from '../tests/e2e/support/browser.mjs';
import { release_with_dump } from '../tests/e2e/support/fixtures.mjs';
import { start_launcher } from '../tests/e2e/support/launcher.mjs';
import { use_scenarios_in } from '../tests/e2e/support/scenarios.mjs';

const seconds = Number(process.argv[2] ?? 10);
const progress = Number(process.argv[3] ?? 1000);
const lines = Number(process.argv[4] ?? 100000);

const work = mkdtempSync(path.join(os.tmpdir(), 'tavo-page-bench-'));
const scenarios = use_scenarios_in(work);
scenarios.engine({ actions: [{ step: 'tools', state: 'done' }, { stream: { progress, lines, seconds, message: 'Reading the game files' } }, { build: true }] });
const dump = path.join(work, 'dump');
const launcher = await start_launcher({ layout: 'release', env: { ...scenarios.env, TAVO_LAUNCHER_PAGE: 'options' } });
const browser = await open_browser();
let failed = false;
try {
  await release_with_dump(dump)(launcher);
  const { page } = await open_page(browser, launcher, { ready: '#options-step' });
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  const metrics = async () => Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));
  const task_time = async () => (await metrics()).TaskDuration;

  // Each click's wait: from the input event's creation to its handler, on the page's clock.
  await page.evaluate(() => {
    window.__waits = [];
    document.addEventListener('click', (event) => {
      if (event.target.closest?.('#build-title')) window.__waits.push(performance.now() - event.timeStamp);
    }, true);
  });

  await page.click('#wiz-build');
  await page.locator('#build-step[data-state="running"]').waitFor({ timeout: 60000 });
  await page.click('#build-toggle-log');
  const began = Date.now();
  const before = await metrics();
  const cpu_before = before.TaskDuration;
  let clicks = 0;
  while ((await page.locator('#build-step').getAttribute('data-state')) === 'running') {
    const box = await page.locator('#build-title').boundingBox();
    if (box) {
      await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
      clicks += 1;
    }
    await new Promise((r) => setTimeout(r, 250));
  }
  const wall = (Date.now() - began) / 1000;
  const after_metrics = await metrics();
  const cpu = after_metrics.TaskDuration - cpu_before;
  const share = (name) => (after_metrics[name] - before[name]).toFixed(2);
  const waits = (await page.evaluate(() => window.__waits)).sort((a, b) => a - b);
  const state = await page.locator('#build-step').getAttribute('data-state');
  const at = (share) => waits[Math.min(waits.length - 1, Math.floor(share * waits.length))] ?? NaN;
  console.log(`build: ${progress} progress events, ${lines} log lines, ${wall.toFixed(1)} s, ended ${state}`);
  console.log(`clicks: ${clicks} pressed, ${waits.length} handled; wait median ${at(0.5).toFixed(1)} ms, 95% ${at(0.95).toFixed(1)} ms, most ${(waits.at(-1) ?? NaN).toFixed(1)} ms`);
  console.log(`page main thread: ${cpu.toFixed(2)} s of tasks, ${(cpu / wall).toFixed(3)} CPU-seconds per second of build`);
  console.log(`  of which script ${share('ScriptDuration')} s, layout ${share('LayoutDuration')} s, style ${share('RecalcStyleDuration')} s`);
  failed = waits.length !== clicks || !(waits.at(-1) < 100) || !(cpu / wall < 1);
} finally {
  await browser.close();
  await launcher.stop();
  rmSync(work, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);

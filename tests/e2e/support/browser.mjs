// Debian's chromium, driven by playwright-core; no browser is ever downloaded.
import { existsSync } from 'node:fs';
import { createRequire } from 'node:module';

// playwright-core is a dev dependency of the front end.
const require = createRequire(new URL('../../../ui/package.json', import.meta.url));
const { chromium } = require('playwright-core');

const CHROMIUM = process.env.CHROMIUM_PATH || '/usr/bin/chromium';

// TAVO_E2E_CPU_THROTTLE=N runs every page N times slower (Chromium's CPU throttling), so that
// a test that counts on the page being quicker than the back end or a stand-in fails here too.
function cpu_throttle() {
  const text = process.env.TAVO_E2E_CPU_THROTTLE;
  if (text === undefined || text === '') return 1;
  const rate = Number(text);
  if (!Number.isFinite(rate) || rate < 1) throw new Error(`TAVO_E2E_CPU_THROTTLE must be a number of at least 1, not "${text}"`);
  return rate;
}

// The machine has no network beyond loopback; keep the browser from trying.
const FLAGS = [
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
  '--disable-quic',
  '--disable-gpu',
];

export async function open_browser() {
  if (!existsSync(CHROMIUM)) throw new Error(`chromium not found at ${CHROMIUM} (apt-get install chromium)`);
  return chromium.launch({ executablePath: CHROMIUM, headless: true, args: FLAGS });
}

// A page in the window's size with the launcher's page loaded and its first view drawn.
// `on_request` hears every URL the page asks for; `before_load` gets the page before it loads;
// `ready` is what the first view shows once drawn; `viewport` overrides the window's size.
export async function open_page(
  browser,
  launcher,
  { on_request, before_load, ready = '#view > *', viewport = { width: 980, height: 660 } } = {},
) {
  const context = await browser.newContext({ viewport });
  const page = await context.newPage();
  const rate = cpu_throttle();
  // The session stays open with the page: the rate holds through its reloads.
  if (rate > 1) await (await context.newCDPSession(page)).send('Emulation.setCPUThrottlingRate', { rate });
  const problems = [];
  page.on('pageerror', (error) => problems.push(error.message));
  if (on_request) page.on('request', (request) => on_request(request.url()));
  if (before_load) await before_load(page);
  await page.goto(launcher.page_url);
  await page.locator(ready).first().waitFor();
  return { page, context, problems };
}

// The page in a real browser against the test shell: title bar, icons, the first view, the
// bridge's command calls and the page's own limits.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { use_page } from './support/session.mjs';

// Texts with markup characters: the view must show them, not interpret them.
const SEEDED = {
  repo_dir: 'C:/games/<b>repo</b>',
  dump_dir: 'D:/dump "one"',
  game_dir: "it's & <here>",
  jobs: 6,
  minimize_on_play: true,
  skip_update_check: false,
  runner: '',
  lang: '',
  no_streamline: true,
  unpack_dir: '',
};
const KEYS = Object.keys(SEEDED);

describe('page shell', () => {
  const requested = [];
  const session = use_page({ settings: JSON.stringify(SEEDED, null, 2), on_request: (url) => requested.push(url) });

  test('the page opens with its title bar, five buttons and their tooltips', async () => {
    assert.equal(await session.page.title(), 'TAVO DO2 recomp launcher');
    assert.equal(await session.page.locator('html').getAttribute('lang'), 'en');
    assert.equal(await session.page.locator('html').getAttribute('data-theme'), 'dark');
    assert.equal(await session.page.locator('#tb-name').textContent(), 'TAVO DO2 recomp');
    const buttons = await session.page
      .locator('#titlebar button')
      .evaluateAll((list) => list.map((b) => [b.id, b.title, b.getAttribute('aria-label')]));
    assert.deepEqual(buttons, [
      ['tb-update', 'Check for updates', 'Check for updates'],
      ['tb-saves', 'Saves', 'Saves'],
      ['tb-settings', 'Settings', 'Settings'],
      ['tb-min', 'Minimise', 'Minimise'],
      ['tb-close', 'Close', 'Close'],
    ]);
    const ids = buttons.map(([id]) => id);
    for (const id of ids) assert.ok(await session.page.locator(`#${id}`).isVisible(), `${id} is visible`);
    const brand = await session.page.locator('.tb-brand img').evaluate((img) => ({
      src: new URL(img.src).pathname,
      width: img.getBoundingClientRect().width,
      height: img.getBoundingClientRect().height,
      natural: img.naturalWidth,
    }));
    assert.deepEqual(brand, { src: '/icon.png', width: 28, height: 28, natural: 1024 });
  });

  test('the frame has curved corners on a transparent page', async () => {
    const look = await session.page.evaluate(() => ({
      radius: getComputedStyle(document.getElementById('app')).borderTopLeftRadius,
      body: getComputedStyle(document.body).backgroundColor,
      titlebar: document.getElementById('titlebar').getBoundingClientRect().height,
      drag: document.getElementById('titlebar').hasAttribute('data-drag-region'),
    }));
    assert.deepEqual(look, { radius: '12px', body: 'rgba(0, 0, 0, 0)', titlebar: 64, drag: true });
  });

  test('icons are drawn as inline SVG', async () => {
    assert.equal(await session.page.locator('i[data-lucide]').count(), 0, 'no placeholder is left');
    const drawn = await session.page
      .locator('#titlebar button')
      .evaluateAll((buttons) => buttons.map((b) => b.querySelector('svg')?.getAttribute('data-lucide') ?? null));
    assert.deepEqual(drawn, ['circle-arrow-up', 'save', 'settings', 'minus', 'x']);
    assert.ok((await session.page.locator('#titlebar svg path, #titlebar svg line, #titlebar svg circle').count()) >= 5);
  });

  test('without a repository the view asks for one, and the configured text stays plain', async () => {
    const hero = session.page.locator('#view #no-repo');
    assert.equal(await hero.locator('h1').textContent(), 'Repository not found');
    assert.equal(await hero.locator('#no-repo-settings').textContent(), 'Open Settings');
    assert.equal(await session.page.locator('#tb-center').innerHTML(), '', 'no step pill without a wizard step');
    assert.equal(await session.page.locator('#view b, #view here').count(), 0, 'no markup came from the settings');
  });

  test('a get_config / save_config round trip through the bridge writes launcher.json', async () => {
    const reread = await session.page.evaluate(async () => {
      const config = await window.__TAVO__.invoke('get_config');
      config.jobs = 12;
      config.runner = 'proton "9"';
      config.lang = '';
      const saved = await window.__TAVO__.invoke('save_config', { config });
      return { saved, config: await window.__TAVO__.invoke('get_config') };
    });
    assert.equal(reread.saved, null);
    assert.deepEqual(Object.keys(reread.config), KEYS);
    assert.equal(
      await session.launcher.read_settings(),
      [
        '{',
        '  "repo_dir": "C:/games/<b>repo</b>",',
        '  "dump_dir": "D:/dump \\"one\\"",',
        `  "game_dir": "it's & <here>",`,
        '  "jobs": 12,',
        '  "minimize_on_play": true,',
        '  "skip_update_check": false,',
        '  "runner": "proton \\"9\\"",',
        '  "lang": "",',
        '  "no_streamline": true,',
        '  "unpack_dir": ""',
        '}',
      ].join('\n'),
    );
    assert.equal(reread.config.runner, 'proton "9"');
  });

  test('a refused call rejects with the back end text and changes nothing', async () => {
    const before_text = await session.launcher.read_settings();
    const refusals = await session.page.evaluate(async () => {
      const reason = async (call) => {
        try {
          await call();
          return null;
        } catch (error) {
          return { type: typeof error, text: error };
        }
      };
      return {
        bad_jobs: await reason(() => window.__TAVO__.invoke('save_config', { config: { jobs: -1 } })),
        missing: await reason(() => window.__TAVO__.invoke('save_config', {})),
        unknown: await reason(() => window.__TAVO__.invoke('Get_config')),
      };
    });
    assert.equal(refusals.bad_jobs.type, 'string');
    assert.match(refusals.bad_jobs.text, /^invalid args `config` for command `save_config`: .*jobs/);
    assert.equal(
      refusals.missing.text,
      'invalid args `config` for command `save_config`: command save_config missing required key config',
    );
    assert.deepEqual(refusals.unknown, { type: 'string', text: 'command Get_config not found' });
    assert.equal(await session.launcher.read_settings(), before_text);
  });

  test('the security policy is enforced by the browser', async () => {
    const outcome = await session.page.evaluate(async () => {
      const violated = [];
      const both = new Promise((resolve) =>
        document.addEventListener('securitypolicyviolation', (e) => {
          violated.push(e.effectiveDirective);
          if (violated.length === 2) resolve();
        }),
      );
      const inline = document.createElement('script');
      inline.textContent = 'window.__inline_ran = true;';
      document.head.append(inline);
      let foreign = 'allowed';
      try {
        // no-cors: without the policy this would resolve with an opaque answer.
        await fetch(`http://localhost:${location.port}/`, { mode: 'no-cors' });
      } catch {
        foreign = 'blocked';
      }
      // The reports come as their own tasks; a bound says what was missing.
      await Promise.race([both, new Promise((r) => setTimeout(r, 10000))]);
      return { inline: window.__inline_ran === true, foreign, violated: violated.sort() };
    });
    assert.deepEqual(outcome, { inline: false, foreign: 'blocked', violated: ['connect-src', 'script-src-elem'] });
  });

  test('the page keeps nothing in the browser and asks only its own shell', async () => {
    const stored = await session.page.evaluate(() => ({ local: localStorage.length, session: sessionStorage.length }));
    assert.deepEqual(stored, { local: 0, session: 0 });
    assert.deepEqual(await session.context.cookies(), []);
    // The policy test above tried localhost on purpose; the page itself asked nothing else.
    const probe = `http://localhost:${session.launcher.port}/`;
    const foreign = requested.filter((url) => !url.startsWith(session.launcher.origin + '/') && url !== probe);
    assert.deepEqual(foreign, []);
    assert.deepEqual(session.problems, []);
  });
});

// The page's language: Chinese from the settings, a language pack beside the launcher that
// lacks keys (they show in English), a pack whose texts hold markup (shown as text), and a pack
// written before some texts took other values (`locales/de.json`), whose texts still read right.
import assert from 'node:assert/strict';
import { readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { describe, test } from 'node:test';

import { write_language_pack } from './support/fixtures.mjs';
import { toast_with } from './support/page_helpers.mjs';
import { use_page } from './support/session.mjs';

const PROBE = '<img src="/nothing.png" onerror="window.__probe_ran = true">';

describe('Chinese', () => {
  const session = use_page({
    layout: 'release',
    prepare: (launcher) => launcher.write_settings({ lang: 'zh' }),
    ready: '#build-hero',
  });

  test('the page and the shell speak Chinese, with the CJK fonts', async () => {
    const page = session.page;
    assert.equal(await page.locator('#build-hero h1').textContent(), '构建你的游戏');
    assert.equal(await page.locator('#build-start').textContent(), '开始');
    assert.equal(await page.title(), 'TAVO DO2 recomp 启动器');
    assert.equal(await page.locator('#tb-settings').getAttribute('title'), '设置');
    const root = await page.evaluate(() => ({
      lang: document.documentElement.lang,
      cjk: document.documentElement.classList.contains('cjk'),
      font: getComputedStyle(document.body).fontFamily,
    }));
    assert.equal(root.lang, 'zh');
    assert.equal(root.cjk, true);
    assert.match(root.font, /Noto Sans CJK SC/);
  });

  test('the untranslated saves page shows in English', async () => {
    await session.page.click('#tb-saves');
    await session.page.locator('#saves-page').waitFor();
    assert.equal(await session.page.locator('#saves-page h1').textContent(), 'Saves');
    assert.equal(await session.page.locator('#panel-back').textContent(), '返回');
    // The update button's texts are untranslated too.
    assert.equal(await session.page.locator('#tb-update').getAttribute('title'), 'Check for updates');
  });
});

describe('a language pack with missing keys and markup in a text', () => {
  const session = use_page({
    layout: 'release',
    prepare: async (launcher) => {
      await write_language_pack(launcher.exe_dir, {
        code: 'fr',
        name: 'Français',
        strings: { 'home.build.title': 'Construisez votre jeu', 'home.build.button': `${PROBE}Commencer` },
      });
      await launcher.write_settings({ lang: 'fr' });
    },
    ready: '#build-hero',
  });

  test('its keys show in its language, every other key in English', async () => {
    const page = session.page;
    assert.equal(await page.locator('#build-hero h1').textContent(), 'Construisez votre jeu');
    assert.equal(await page.locator('#build-hero .hero-text').textContent(), (await english_text()).text);
    assert.equal(await page.locator('#tb-saves').getAttribute('title'), 'Saves');
    const root = await page.evaluate(() => ({
      lang: document.documentElement.lang,
      cjk: document.documentElement.classList.contains('cjk'),
      text: getComputedStyle(document.body).fontFamily,
      code: getComputedStyle(document.documentElement).getPropertyValue('--font-mono'),
    }));
    assert.deepEqual([root.lang, root.cjk], ['fr', false]);
    // Without the CJK class too, a path in another script finds a face after the Latin ones.
    for (const stack of [root.text, root.code]) {
      assert.match(stack, /^"(Segoe UI Variable Text|Cascadia Mono)".*"Noto Sans (Mono )?CJK SC".*(sans-serif|monospace)$/, stack);
    }
  });

  test('markup in a pack text is shown as text and never runs', async () => {
    const page = session.page;
    assert.equal(await page.locator('#build-start').textContent(), `${PROBE}Commencer`);
    // No element came from the text, so no handler of it can run.
    assert.equal(await page.locator('#view img').count(), 1, 'only the hero picture');
    assert.equal(await page.evaluate(() => window.__probe_ran === true), false);
  });
});

describe('a pack whose code is Japanese', () => {
  const session = use_page({
    layout: 'release',
    prepare: async (launcher) => {
      await write_language_pack(launcher.exe_dir, { code: 'ja', name: '日本語', strings: { 'home.build.title': 'ゲームをビルド' } });
      await launcher.write_settings({ lang: 'ja' });
    },
    ready: '#build-hero',
  });

  test('switches the CJK font stacks on', async () => {
    assert.equal(await session.page.locator('#build-hero h1').textContent(), 'ゲームをビルド');
    assert.equal(await session.page.evaluate(() => document.documentElement.classList.contains('cjk')), true);
  });
});

describe('a pack written for the texts as they first were', () => {
  const session = use_page({
    layout: 'release',
    env: { TAVO_LAUNCHER_PAGE: 'settings' },
    prepare: async (launcher) => {
      await write_language_pack(launcher.exe_dir, JSON.parse(await readFile(new URL('./locales/de.json', import.meta.url), 'utf8')));
      await launcher.write_settings({ lang: 'de' });
    },
    ready: '#settings-page',
  });
  const page = () => session.page;

  test('the download button and its dialog fill the pack\'s texts with the values they name', async () => {
    // {size}: the whole download in MB, as the pack's text expects.
    await page().locator('[data-get="dlss"]').waitFor();
    assert.equal(await page().locator('[data-get="dlss"]').textContent(), 'Von NVIDIA laden (276 MB)');
    assert.match(await page().locator('#dl-card-dlss .dl-hint').textContent(), /^Holt NVIDIAs Streamline 2\.14\.16 von GitHub/);
  });

  test('the report toast shows the pack\'s text as written', async () => {
    await page().click('.panel-tabs [data-tab="about"]');
    await page().locator('#about-page').waitFor();
    await writeFile(path.join(session.launcher.exe_dir, 'tavo.exe'), 'built');
    await page().click('#about-report-start');
    const text = 'Das Spiel startet. Spiele, bis der Fehler auftritt, und schließe es dann - die ZIP-Datei erscheint in work\\reports.';
    assert.equal(await toast_with(page(), text), 'toast');
  });
});

async function english_text() {
  const { default: en } = await import('../../ui/src/strings/en.js');
  return { text: en.strings['home.build.text'] };
}

// The page's language state: lookup with its fallbacks and placeholders,
// switching between built-in tables and language packs, start-up and the
// language change of the settings page, each against a fake back end.

import test from 'node:test';
import assert from 'node:assert/strict';

import * as page_i18n from '../../ui/src/i18n.js';
import { create_i18n } from '../../ui/src/i18n.js';
import en from '../../ui/src/strings/en.js';
import zh from '../../ui/src/strings/zh.js';

// Answers commands from `handlers`; a handler that throws a string stands for
// the back end's error text.
function fake_backend(handlers = {}) {
  const calls = [];
  const invoke_command = async (name, args) => {
    calls.push([name, args]);
    if (!Object.hasOwn(handlers, name)) throw `unexpected command ${name}`;
    return handlers[name](args);
  };
  return { calls, invoke_command, names: () => calls.map(([name]) => name) };
}

function fake_document() {
  const classes = new Set();
  const root = {
    lang: 'en',
    classList: { add: (c) => classes.add(c), remove: (c) => classes.delete(c), contains: (c) => classes.has(c) },
  };
  return { documentElement: root };
}

const PACKS = {
  ja: { code: 'ja', name: '日本語', strings: { 'nav.mods': 'モッド', 'common.choose': '選択: {label}' } },
  de: { code: 'de', name: 'Deutsch', strings: { 'nav.mods': 'Mods (de)' } },
};

// A language state with the given packs listed and readable.
function setup({ packs = PACKS, handlers = {}, config = { lang: '' } } = {}) {
  const backend = fake_backend({
    get_config: () => config,
    list_locales: () => Object.values(packs).map(({ code, name }) => ({ code, name })),
    read_locale: ({ code }) => {
      if (!Object.hasOwn(packs, code)) throw `no pack ${code}`;
      return JSON.parse(JSON.stringify(packs[code]));
    },
    ...handlers,
  });
  const document = fake_document();
  const errors = [];
  const i18n = create_i18n({ invoke_command: backend.invoke_command, document, on_error: (t) => errors.push(t) });
  return { i18n, backend, document, errors, html: document.documentElement };
}

test('lookup falls back from the current table to English to the key', async () => {
  const { i18n } = setup();
  await i18n.init_locales(null, 'zh');
  assert.equal(i18n.translate('nav.mods'), zh.strings['nav.mods']);
  assert.equal(i18n.translate('files.rescan'), en.strings['files.rescan'], 'zh has no files.* keys');
  assert.equal(i18n.translate('nav.checkUpdate'), 'Check for updates');
  assert.equal(i18n.translate('no.such.key'), 'no.such.key');
  assert.equal(i18n.translate('no.such {n} {m}', { n: 3 }), 'no.such 3 {m}');

  await i18n.switch_locale('ja');
  assert.equal(i18n.translate('nav.mods'), 'モッド');
  assert.equal(i18n.translate('nav.settings'), 'Settings', 'a key the pack lacks shows in English');
});

test('placeholders are filled from the parameters the text names', () => {
  const { i18n } = setup();
  const cases = [
    ['common.unsavedMany', { count: 4 }, '4 unsaved changes'],
    ['common.unsavedMany', { count: 0 }, '0 unsaved changes'],
    ['mods.capCheats', { active: 1 }, 'Cheats: 1/{total}'],
    ['files.cleaned', { size: '3.0 GB', extra: 'x' }, '3.0 GB freed.'],
    ['files.cleaned', undefined, '{size} freed.'],
    ['files.cleaned', {}, '{size} freed.'],
    ['files.cleaned', { size: '$& $1' }, '$& $1 freed.'],
    ['{a} {a} {b-c} {} { a }', { a: 'x', 'b-c': 'y' }, 'x x {b-c} {} { a }'],
    ['{__proto__} {constructor} {toString}', {}, '{__proto__} {constructor} {toString}'],
    ['{__proto__}', JSON.parse('{"__proto__": "own"}'), 'own'],
    ['{hasOwnProperty}', Object.create({ hasOwnProperty: 'inherited' }), '{hasOwnProperty}'],
  ];
  for (const [key, params, expected] of cases) {
    assert.equal(i18n.translate(key, params), expected, `${key} ${JSON.stringify(params)}`);
  }
});

test('keys are own entries only, also for keys a language pack brings', async () => {
  const pack = JSON.parse('{"code": "xx", "name": "X", "strings": {"__proto__": "proto text", "nav.mods": 7, "nav.saves": "S"}}');
  const { i18n } = setup({ packs: { xx: pack } });
  for (const key of ['__proto__', 'constructor', 'toString', 'hasOwnProperty']) {
    assert.equal(i18n.translate(key), key);
  }
  await i18n.init_locales(null, 'xx');
  assert.equal(i18n.translate('__proto__'), 'proto text');
  assert.equal(i18n.translate('nav.mods'), 'Mods', 'a value that is no text is dropped');
  assert.equal(i18n.translate('nav.saves'), 'S');
  assert.equal({}.polluted, undefined);
  assert.equal(Object.getPrototypeOf({}), Object.prototype);
});

test('a text moved to a new key: a pack that has only the older key keeps its text and values', async () => {
  const choices = [
    ['settings.files.dlssDownload', { size: '263.2 MiB' }],
    ['settings.files.dlssGet', { size: 276 }],
  ];
  const packs = {
    old: { code: 'old', name: 'Old', strings: { 'settings.files.dlssGet': 'Von NVIDIA laden ({size} MB)' } },
    both: {
      code: 'both',
      name: 'Both',
      strings: { 'settings.files.dlssGet': 'alt ({size} MB)', 'settings.files.dlssDownload': 'neu ({size})' },
    },
    none: { code: 'none', name: 'None', strings: { 'nav.mods': 'M' } },
  };
  const { i18n } = setup({ packs });
  await i18n.init_locales(null, 'en');
  const cases = [
    ['en', 'Download from NVIDIA (263.2 MiB)'],
    ['zh', '从 NVIDIA 下载（263.2 MiB）'],
    ['old', 'Von NVIDIA laden (276 MB)'],
    ['both', 'neu (263.2 MiB)'],
    ['none', 'Download from NVIDIA (263.2 MiB)'],
  ];
  for (const [code, expected] of cases) {
    await i18n.switch_locale(code);
    assert.equal(i18n.translate_first(choices), expected, code);
  }
});

test('label_text looks up labels with a dot and shows the rest as they are', () => {
  const { i18n } = setup();
  assert.equal(i18n.label_text('wiz.opt.model.k'), en.strings['wiz.opt.model.k']);
  assert.equal(i18n.label_text('no.such'), 'no.such');
  for (const label of ['720p', 'J', 'Bilinear', 'AMD FSR 1', '2160p (4K)']) {
    assert.equal(i18n.label_text(label), label);
  }
});

test('switching to a built-in table needs no back end and marks the page', async () => {
  const { i18n, backend, html } = setup();
  const order = [];
  await i18n.switch_locale('zh', () => order.push(i18n.translate('nav.mods')));
  assert.deepEqual(order, [zh.strings['nav.mods']], 'after runs once the language is in place');
  assert.equal(i18n.current_language(), 'zh');
  assert.equal(html.lang, 'zh-CN');
  assert.equal(html.classList.contains('cjk'), true);
  assert.deepEqual(backend.calls, []);

  await i18n.switch_locale('en');
  assert.equal(html.lang, 'en');
  assert.equal(html.classList.contains('cjk'), false);
});

test('switching to a pack reads it; CJK packs switch the CJK fonts on', async () => {
  const packs = { ...PACKS, 'KO-kr': { code: 'KO-kr', name: '한국어', strings: { 'nav.mods': '모드' } } };
  const { i18n, backend, html } = setup({ packs });
  await i18n.init_locales(null, 'en');
  const cases = [
    ['ja', 'モッド', true],
    ['KO-kr', '모드', true],
    ['de', 'Mods (de)', false],
  ];
  for (const [code, text, cjk] of cases) {
    await i18n.switch_locale(code);
    assert.equal(i18n.current_language(), code);
    assert.equal(i18n.translate('nav.mods'), text);
    assert.equal(html.lang, code);
    assert.equal(html.classList.contains('cjk'), cjk, code);
  }
  assert.deepEqual(
    backend.calls.filter(([name]) => name === 'read_locale').map(([, args]) => args),
    [{ code: 'ja' }, { code: 'KO-kr' }, { code: 'de' }],
  );
});

test('a code not in the list gives English without asking for a pack', async () => {
  const { i18n, backend, html } = setup();
  await i18n.init_locales(null, 'zh');
  await i18n.switch_locale('fr');
  assert.equal(i18n.current_language(), 'en');
  assert.equal(html.lang, 'en');
  assert.equal(html.classList.contains('cjk'), false);
  assert.equal(backend.names().includes('read_locale'), false);
});

test('a pack that cannot be read, or has no strings, shows English', async () => {
  const cases = [
    ['read fails', () => { throw 'not JSON: expected value at line 1 column 1'; }],
    ['no strings', () => ({ code: 'ja', name: '日本語' })],
    ['strings not an object', () => ({ code: 'ja', strings: ['x'] })],
  ];
  for (const [label, read_locale] of cases) {
    const { i18n, html } = setup({ handlers: { read_locale } });
    await i18n.init_locales(null, 'ja');
    assert.equal(i18n.current_language(), 'ja', label);
    assert.equal(i18n.translate('nav.mods'), 'Mods', label);
    assert.equal(html.classList.contains('cjk'), true, label);
  }
});

test('a slow pack answer does not override a later switch', async () => {
  let answer;
  const { i18n, html } = setup({
    handlers: { read_locale: () => new Promise((resolve) => { answer = resolve; }) },
  });
  await i18n.init_locales(null, 'en');
  const slow = i18n.switch_locale('ja');
  await i18n.switch_locale('zh');
  answer(PACKS.ja);
  await slow;
  assert.equal(i18n.current_language(), 'zh');
  assert.equal(i18n.translate('nav.mods'), zh.strings['nav.mods']);
  assert.equal(html.lang, 'zh-CN');
});

test('start-up takes the language from the settings, asking get_config when none is given', async () => {
  const cases = [
    ['given', 'zh', { get_config: () => ({ lang: 'ja' }) }, 'zh', false],
    ['from get_config', '', { get_config: () => ({ lang: 'ja' }) }, 'ja', true],
    ['undefined asks too', undefined, { get_config: () => ({ lang: 'de' }) }, 'de', true],
    ['get_config empty', '', { get_config: () => ({ lang: '' }) }, 'en', true],
    ['get_config fails', '', { get_config: () => { throw 'cannot read launcher.json'; } }, 'en', true],
    ['unknown language', 'pt', {}, 'en', false],
  ];
  for (const [label, lang, handlers, expected, asked] of cases) {
    const { i18n, backend } = setup({ handlers });
    let after = 0;
    await i18n.init_locales(() => after++, lang);
    assert.equal(i18n.current_language(), expected, label);
    assert.equal(backend.names().includes('get_config'), asked, label);
    assert.equal(after, 1, label);
  }
});

test('start-up appends the packs that are neither built in nor listed already', async () => {
  const listed = [
    { code: 'de', name: 'Deutsch' },
    { code: 'en', name: 'English pack' },
    { code: 'zh', name: 'Chinese pack' },
    { code: 'ja', name: '' },
    { code: 'de', name: 'Deutsch again' },
  ];
  const { i18n } = setup({ handlers: { list_locales: () => listed } });
  await i18n.init_locales(null, 'en');
  assert.deepEqual(i18n.language_list(), [
    { code: 'en', name: 'English' },
    { code: 'zh', name: '中文' },
    { code: 'de', name: 'Deutsch' },
    { code: 'ja', name: 'ja' },
  ]);
  i18n.language_list().push({ code: 'xx', name: 'X' });
  assert.equal(i18n.language_list().length, 4, 'the list handed out is a copy');
});

test('start-up without packs keeps the built-in languages', async () => {
  const { i18n } = setup({ handlers: { list_locales: () => { throw 'listing failed'; } } });
  await i18n.init_locales(null, 'ja');
  assert.deepEqual(i18n.language_list().map((entry) => entry.code), ['en', 'zh']);
  assert.equal(i18n.current_language(), 'en');
});

test('changing the language stores it, tells the game and redraws in the new language', async () => {
  const config = { repo_dir: 'C:/r', dump_dir: 'D:/dump', jobs: 4, lang: 'en', skip_update_check: true };
  const cases = [
    ['zh', 'zh'],
    ['ja', 'auto'],
  ];
  for (const [code, ui_language] of cases) {
    const { i18n, backend, html } = setup({ handlers: { save_config: () => null, write_settings: () => null } });
    await i18n.init_locales(null, 'en');
    backend.calls.length = 0;
    const seen = [];
    const stored = await i18n.change_language(code, {
      config,
      redraw: (next) => seen.push(['redraw', next.lang, i18n.current_language(), html.lang]),
      relabel: () => seen.push(['relabel', i18n.translate('nav.mods')]),
    });
    assert.deepEqual(stored, { ...config, lang: code });
    assert.deepEqual(backend.calls.slice(0, 2), [
      ['save_config', { config: { ...config, lang: code } }],
      ['write_settings', { edits: [{ file: 'game', section: 'gfx', key: 'ui_language', value: ui_language }] }],
    ]);
    const mods = code === 'zh' ? zh.strings['nav.mods'] : PACKS.ja.strings['nav.mods'];
    assert.deepEqual(seen, [['redraw', code, code, code === 'zh' ? 'zh-CN' : code], ['relabel', mods]]);
    assert.equal(config.lang, 'en', 'the caller\'s record is not changed');
  }
});

test('changing back to English tells the game auto', async () => {
  const { i18n, backend } = setup({ handlers: { save_config: () => null, write_settings: () => null } });
  await i18n.init_locales(null, 'zh');
  await i18n.change_language('en', { config: { lang: 'zh' } });
  assert.deepEqual(backend.calls.find(([name]) => name === 'write_settings')[1].edits[0].value, 'auto');
  assert.equal(i18n.current_language(), 'en');
});

test('picking the current language does nothing', async () => {
  const { i18n, backend } = setup();
  await i18n.init_locales(null, 'zh');
  backend.calls.length = 0;
  let hooks = 0;
  const result = await i18n.change_language('zh', { config: { lang: 'zh' }, redraw: () => hooks++, relabel: () => hooks++ });
  assert.equal(result, null);
  assert.deepEqual(backend.calls, []);
  assert.equal(hooks, 0);
});

test('a failing save shows its text and keeps the old language', async () => {
  const cases = [
    ['a text', () => { throw 'cannot write C:/x/launcher.json: Access is denied. (os error 5)'; },
      'cannot write C:/x/launcher.json: Access is denied. (os error 5)'],
    ['an Error', () => { throw new Error('disk full'); }, 'disk full'],
  ];
  for (const [label, save_config, shown] of cases) {
    const { i18n, backend, errors, html } = setup({ handlers: { save_config, write_settings: () => null } });
    await i18n.init_locales(null, 'en');
    let hooks = 0;
    const result = await i18n.change_language('zh', { config: { lang: 'en' }, redraw: () => hooks++, relabel: () => hooks++ });
    assert.equal(result, null, label);
    assert.deepEqual(errors, [shown], label);
    assert.equal(backend.names().includes('write_settings'), false, label);
    assert.equal(i18n.current_language(), 'en', label);
    assert.equal(html.lang, 'en', label);
    assert.equal(hooks, 0, label);
  }
});

test('a failing write_settings does not stop the language change', async () => {
  const { i18n, errors } = setup({
    handlers: { save_config: () => null, write_settings: () => { throw 'cannot write drav.ini'; } },
  });
  await i18n.init_locales(null, 'en');
  let redrawn = false;
  await i18n.change_language('zh', { config: { lang: 'en' }, redraw: () => { redrawn = true; } });
  assert.equal(i18n.current_language(), 'zh');
  assert.equal(redrawn, true);
  assert.deepEqual(errors, []);
});

test('a change without the settings as last read is refused before anything is stored', async () => {
  const { i18n, backend } = setup({ handlers: { save_config: () => null } });
  await assert.rejects(i18n.change_language('zh', {}), TypeError);
  assert.equal(backend.names().includes('save_config'), false);
});

test('translate_markup escapes the text and the values apart', async () => {
  const { i18n } = setup();
  assert.equal(
    i18n.translate_markup('about.available', { version: '<1.2 & "x">' }, { version: 'b' }),
    'Version <b>&lt;1.2 &amp; &quot;x&quot;&gt;</b> is available',
  );
  assert.equal(i18n.translate_markup('a<b {v} {w}', { v: "'" }), 'a&lt;b &#39; {w}');
  assert.equal(i18n.translate_markup('{v}', { v: 'x' }, { v: 'script' }), 'x', 'only plain text elements wrap');
  await i18n.init_locales(null, 'zh');
  assert.equal(
    i18n.translate_markup('about.available', { version: '2.0' }, { version: 'b' }),
    '版本 <b>2.0</b> 现已推出',
  );
});

test('the page instance is wired once and shared by the named exports', async () => {
  const backend = fake_backend({ list_locales: () => [{ code: 'ja', name: '日本語' }], read_locale: () => PACKS.ja });
  const document = fake_document();
  page_i18n.configure_i18n({ invoke_command: backend.invoke_command, document });
  await page_i18n.init_locales(null, 'ja');
  assert.equal(page_i18n.current_language(), 'ja');
  assert.equal(page_i18n.translate('common.choose', { label: 'X' }), '選択: X');
  assert.equal(page_i18n.label_text('nav.mods'), 'モッド');
  assert.equal(document.documentElement.lang, 'ja');
  assert.deepEqual(page_i18n.language_list().map((entry) => entry.code), ['en', 'zh', 'ja']);
  await page_i18n.switch_locale('en');
  assert.equal(page_i18n.translate('nav.mods'), 'Mods');
});

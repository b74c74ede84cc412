// The page's own text helpers: sizes, save-file labels, the markup template, and the back-end
// messages the page recognises and shows in its language.

import test from 'node:test';
import assert from 'node:assert/strict';

import { format_size, format_time } from '../../ui/src/format.js';
import { html, raw } from '../../ui/src/html.js';
import { switch_locale } from '../../ui/src/i18n.js';
import {
  translate_backend_message,
  translate_update_message,
  translate_upscaler_detail,
} from '../../ui/src/messages.js';
import { save_file_label } from '../../ui/src/files/saves_page.js';
import zh from '../../ui/src/strings/zh.js';

test('format_size', () => {
  for (const [bytes, text] of [
    [0, '0 KB'],
    [1, '1 KB'],
    [1536, '2 KB'],
    [1048575, '1024 KB'],
    [1572864, '1.5 MB'],
    [3221225472, '3.0 GB'],
    [undefined, '0 KB'],
  ]) {
    assert.equal(format_size(bytes), text, `${bytes} bytes`);
  }
});

test('format_time gives nothing for zero or a missing time', () => {
  assert.equal(format_time(0), '');
  assert.equal(format_time(undefined), '');
  assert.notEqual(format_time(1766300000), '');
  // Two moments of one minute read apart.
  assert.notEqual(format_time(1766300000), format_time(1766300007));
});

test('save_file_label', () => {
  for (const [name, text] of [
    ['bfsgame00a.sav', 'Autosave (bfsgame00a.sav)'],
    ['BFSGAME01A.SAV', 'Autosave (BFSGAME01A.SAV)'],
    ['bfsgame00.sav', 'Game save (bfsgame00.sav)'],
    ['bfsgame00.sav.bak', 'Game save (bfsgame00.sav.bak)'],
    ['bfssystem.sav', 'System and options (bfssystem.sav)'],
    ['notes.txt', 'notes.txt'],
  ]) {
    assert.equal(save_file_label(name), text, name);
  }
});

test('html escapes every interpolated value, and only Markup passes as it is', () => {
  const value = `<img src=x onerror="a('b')">&`;
  assert.equal(
    String(html`<p title="${value}">${value}${raw('<b>ok</b>')}${[value, html`<i>${value}</i>`]}${null}${false}</p>`),
    '<p title="&lt;img src=x onerror=&quot;a(&#39;b&#39;)&quot;&gt;&amp;">&lt;img src=x onerror=&quot;a(&#39;b&#39;)&quot;&gt;&amp;' +
      '<b>ok</b>&lt;img src=x onerror=&quot;a(&#39;b&#39;)&quot;&gt;&amp;<i>&lt;img src=x onerror=&quot;a(&#39;b&#39;)&quot;&gt;&amp;</i></p>',
  );
});

// The Chinese text of a key with its placeholders filled.
function zh_text(key, params = {}) {
  return zh.strings[key].replace(/\{(\w+)\}/g, (whole, word) => (word in params ? String(params[word]) : whole));
}

test('back-end messages the page recognises, in Chinese', async () => {
  await switch_locale('zh');
  try {
    for (const [text, expected] of [
      ['No folder chosen yet.', zh_text('setup.err.noFolder')],
      ['Setup finished. Press Play.', zh_text('setup.doneMsg')],
      ['Paused. Set up continues where it stopped.', zh_text('setup.pausedMsg')],
      ['precompiling GPU pipeline cache', zh_text('setup.progress.precompiling')],
      ['prefill: 12 block(s) collected', zh_text('setup.progress.prefill', { count: 12 })],
      ['prefill: 12 block(s) collected!', 'prefill: 12 block(s) collected!'],
      ['No folder chosen yet. ', 'No folder chosen yet. '],
      ['Something else', 'Something else'],
    ]) {
      assert.equal(translate_backend_message(text), expected, text);
    }
    for (const [message, expected] of [
      ['Update cancelled.', zh_text('about.cancelled')],
      ['Unpacking', zh_text('about.step.unpacking')],
      ['Downloading tavo-0.2.0.zip (3 of 40 MiB)', zh_text('about.step.downloading', { asset: 'tavo-0.2.0.zip', done: 3, total: 40 })],
      ['Version 0.2.0 is installed. Restart the launcher to use it.', zh_text('about.installed', { version: '0.2.0' })],
      ['Downloading x (a of 2 MiB)', 'Downloading x (a of 2 MiB)'],
      [undefined, ''],
    ]) {
      assert.equal(translate_update_message({ message }), expected, message);
    }
  } finally {
    await switch_locale('en');
  }
});

test('upscaler file details split where the check wrote them', async () => {
  await switch_locale('zh');
  try {
    assert.equal(
      translate_upscaler_detail('C:/up lacks x lacks a.dll, b.dll'),
      zh_text('settings.files.lacks', { path: 'C:/up lacks x', files: 'a.dll, b.dll' }),
    );
    assert.equal(
      translate_upscaler_detail('the Streamline files not found in A not found in B'),
      zh_text('settings.files.missingIn', { what: zh.strings['settings.files.whatStreamline'], dirs: 'A not found in B' }),
    );
    assert.equal(
      translate_upscaler_detail('other.dll not found in A'),
      zh_text('settings.files.missingIn', { what: 'other.dll', dirs: 'A' }),
    );
    assert.equal(translate_upscaler_detail('found'), 'found');
  } finally {
    await switch_locale('en');
  }
});

// The settings page's rules: how each kind of field reads its stored text and what it writes,
// what a save sends, where a file field's picker opens, and the upscaler lines and sizes it
// shows.

import test from 'node:test';
import assert from 'node:assert/strict';

import {
  SETTINGS_FIELDS,
  config_values,
  file_picker_start,
  hint_key,
  read_field,
  settings_changes,
  stored_value,
  written_value,
} from '../../ui/src/settings/fields.js';
import { asset_size } from '../../ui/src/settings/download_dialog.js';
import { DOWNLOAD_KINDS, card_wanted, download_button_text, status_line_text } from '../../ui/src/settings/upscalers.js';
import en from '../../ui/src/strings/en.js';

const field = (id) => SETTINGS_FIELDS.find((f) => f.id === id);

test('the table: files, keys and a hint key for every field but one', () => {
  assert.deepEqual(
    SETTINGS_FIELDS.map((f) => [f.id, f.file]),
    [
      ['resolution', 'game'],
      ['operation_mode', 'game'],
      ['vt_upscaler', 'game'],
      ['vt_model', 'game'],
      ['vt_filter', 'game'],
      ['vt_vsync', 'game'],
      ['audio_device', 'controls'],
      ['audio_channels', 'game'],
      ['out_latency', 'game'],
      ['controls', 'game'],
      ['log_path', 'game'],
      ['game_lang', 'game'],
      ['lang', 'config'],
      ['repo_dir', 'config'],
      ['game_dir', 'config'],
      ['jobs', 'config'],
      ['minimize_on_play', 'config'],
    ],
  );
  for (const f of SETTINGS_FIELDS) {
    assert.ok(en.strings[f.label], `${f.id} label`);
    const hint = hint_key(f);
    if (f.id === 'minimize_on_play') assert.equal(hint, null);
    else assert.ok(en.strings[hint], `${f.id} hint ${hint}`);
    for (const choice of f.options ?? []) {
      if (choice.label.includes('.')) assert.ok(en.strings[choice.label], choice.label);
    }
    if (f.placeholder) assert.ok(en.strings[f.placeholder], f.placeholder);
  }
});

test('stored values and how each kind reads them', () => {
  const files = new Map([
    ['game', new Map([['audio.channels', ' 6 '], ['am.resolution', '1600x900']])],
    ['controls', new Map()],
    ['config', config_values({ jobs: 0, minimize_on_play: true, repo_dir: 'C:/r' })],
  ]);
  assert.equal(read_field(field('audio_channels'), stored_value(field('audio_channels'), files)), '6');
  assert.equal(read_field(field('audio_channels'), '4'), '2');
  assert.equal(read_field(field('resolution'), stored_value(field('resolution'), files)), '1600x900');
  assert.equal(stored_value(field('vt_vsync'), files), 'mailbox'); // the default
  assert.equal(stored_value(field('audio_device'), files), 'default');
  assert.equal(stored_value(field('jobs'), files), '0');
  assert.equal(stored_value(field('repo_dir'), files), 'C:/r');
  for (const [text, on] of [
    ['1', true],
    [' YES ', true],
    ['on', true],
    ['true', true],
    ['0', false],
    ['2', false],
  ]) {
    assert.equal(read_field(field('minimize_on_play'), text), on, text);
  }
  assert.equal(read_field(field('lang'), '', 'zh'), 'zh');
});

test('written values', () => {
  for (const [id, value, written] of [
    ['out_latency', '300', '200'],
    ['out_latency', 'abc', '5'],
    ['out_latency', '12.7', '12'],
    ['jobs', '-3', '0'],
    ['jobs', '8', '8'],
    ['controls', '  C:\\Games\\controls.ini  ', 'C:/Games/controls.ini'],
    ['audio_device', '  hdmi ', 'hdmi'],
    ['minimize_on_play', true, '1'],
    ['minimize_on_play', false, '0'],
    ['resolution', '1600x900', '1600x900'],
    ['lang', 'zh', null],
  ]) {
    assert.equal(written_value(field(id), value), written, `${id} ${JSON.stringify(value)}`);
  }
});

test('a save sends the ini edits in table order and the launcher keys typed', () => {
  const changed = ['minimize_on_play', 'out_latency', 'jobs', 'game_dir', 'resolution'].map(field);
  changed.sort((a, b) => SETTINGS_FIELDS.indexOf(a) - SETTINGS_FIELDS.indexOf(b));
  const values = new Map([
    ['minimize_on_play', true],
    ['out_latency', '999'],
    ['jobs', 'x'],
    ['game_dir', ' D:\\play\\ '],
    ['resolution', '1280x720'],
  ]);
  const fresh = { repo_dir: 'kept', jobs: 4, minimize_on_play: false, game_dir: '', lang: 'zh' };
  const { edits, config } = settings_changes(changed, values, fresh);
  assert.deepEqual(edits, [
    { file: 'game', section: 'am', key: 'resolution', value: '1280x720' },
    { file: 'game', section: 'audio', key: 'out_latency_ms', value: '200' },
  ]);
  assert.deepEqual(config, { repo_dir: 'kept', jobs: 0, minimize_on_play: true, game_dir: 'D:/play/', lang: 'zh' });
});

test('a file field’s picker opens where its file is, relative ones in the game folder', () => {
  assert.deepEqual(
    SETTINGS_FIELDS.filter((f) => f.pick === 'file').map((f) => f.id),
    ['controls', 'log_path'],
  );
  const cases = [
    ['controls.ini', '/games/tavo', '/games/tavo/controls.ini'],
    ['cfg\\pad.ini', 'C:/Games/TAVO/', 'C:/Games/TAVO/cfg/pad.ini'],
    ['  /var/log/drav.log ', '/games/tavo', '/var/log/drav.log'],
    ['D:\\logs\\drav.log', '/games/tavo', 'D:/logs/drav.log'],
    ['', '/games/tavo', '/games/tavo'],
    ['drav.log', '', null],
  ];
  for (const [value, game_dir, start] of cases) assert.equal(file_picker_start(value, game_dir), start, value);
});

test('upscaler lines, cards and sizes', () => {
  const files = {
    dlss: { found: true, detail: 'C:/g/upscalers/streamline' },
    dlss_framegen: { found: false, detail: 'C:/g/upscalers/streamline lacks sl.pcl.dll' },
    fsr_upscaling: { found: true, detail: 'x' },
    fsr_framegen: { found: true, detail: 'x' },
  };
  assert.equal(
    status_line_text('dlss', files),
    'DLSS: found (C:/g/upscalers/streamline). DLSS frame generation: not found, C:/g/upscalers/streamline lacks sl.pcl.dll.',
  );
  assert.equal(card_wanted('dlss', files), true);
  assert.equal(card_wanted('fsr', files), false);
  assert.equal(card_wanted('dlss', { ...files, dlss_framegen: { found: true, detail: 'y' } }), false);
  assert.equal(asset_size(276016170), '263.2 MiB');
  assert.equal(asset_size(1048576), '1.0 MiB');
  assert.equal(asset_size(1115), '1.1 KiB');
  // The buttons name each whole download in the unit of the dialog and the progress; the kinds'
  // texts get {size} as the whole number of MB that their keys have always taken.
  assert.deepEqual(
    [...DOWNLOAD_KINDS.values()].map((kind) => download_button_text(kind)),
    ['Download from NVIDIA (263.2 MiB)', 'Download from AMD (43.5 MiB)'],
  );
  assert.deepEqual(
    [...DOWNLOAD_KINDS.values()].map((kind) => kind.params),
    [
      { version: '2.14.16', size: 276 },
      { version: '2.4.0 / 1.1.4', size: 46 },
    ],
  );
});

// The settings page's table of fields and the rules for reading and writing each kind. Every
// field knows its file (`game` drav.ini, `controls` controls.ini, `config` the launcher
// settings), its section and key, its default and its control.

const option = (value, label) => ({ value, label });

const GAME_LANGUAGES = [
  ['SimplifiedChinese', 'settings.gameLang.simplifiedChinese'],
  ['TraditionalChinese', 'settings.gameLang.traditionalChinese'],
  ['AmericanEnglish', 'settings.gameLang.americanEnglish'],
  ['BritishEnglish', 'settings.gameLang.britishEnglish'],
  ['Japanese', 'settings.gameLang.japanese'],
  ['French', 'settings.gameLang.french'],
  ['German', 'settings.gameLang.german'],
  ['Italian', 'settings.gameLang.italian'],
  ['Spanish', 'settings.gameLang.spanish'],
  ['LatinAmericanSpanish', 'settings.gameLang.latinSpanish'],
  ['Korean', 'settings.gameLang.korean'],
  ['auto', 'settings.gameLang.auto'],
];

export const SETTINGS_SECTIONS = [
  {
    title: 'settings.sec.picture',
    icon: 'monitor',
    file: 'game',
    fields: [
      {
        id: 'resolution',
        type: 'select',
        label: 'settings.resolution.label',
        sec: 'am',
        key: 'resolution',
        def: '1920x1080',
        options: [
          option('', 'settings.resolution.auto'),
          option('1280x720', '720p'),
          option('1920x1080', '1080p'),
          option('2560x1440', '1440p'),
          option('3840x2160', '2160p (4K)'),
        ],
      },
      {
        id: 'operation_mode',
        type: 'select',
        label: 'settings.opMode.label',
        sec: 'am',
        key: 'operation_mode',
        def: 'docked',
        options: [option('docked', 'settings.opMode.docked'), option('handheld', 'settings.opMode.handheld')],
      },
      {
        id: 'vt_upscaler',
        type: 'select',
        label: 'settings.vtUpscaler.label',
        sec: 'vastel',
        key: 'upscaler',
        def: 'console',
        options: [
          option('console', 'settings.vtUpscaler.console'),
          option('dlss', 'settings.vtUpscaler.dlss'),
          option('fsr1', 'settings.vtUpscaler.fsr1'),
          option('off', 'settings.vtUpscaler.off'),
        ],
        status: 'dlss',
        show_status: (value) => value === 'console' || value === 'dlss',
      },
      {
        id: 'vt_model',
        type: 'select',
        label: 'settings.vtModel.label',
        sec: 'vastel',
        key: 'dlss_model',
        def: 'K',
        options: [
          option('K', 'settings.vtModel.k'),
          option('J', 'J'),
          option('L', 'L'),
          option('M', 'M'),
          option('default', 'settings.vtModel.default'),
        ],
      },
      {
        id: 'vt_filter',
        type: 'select',
        label: 'settings.vtFilter.label',
        sec: 'vastel',
        key: 'window_filter',
        def: 'bilinear',
        options: [
          option('bilinear', 'Bilinear'),
          option('bicubic', 'Bicubic'),
          option('lanczos', 'Lanczos'),
          option('fsr', 'AMD FSR 1'),
          option('sgsr', 'Snapdragon GSR'),
          option('area', 'Area'),
        ],
      },
      {
        id: 'vt_vsync',
        type: 'select',
        label: 'settings.vtVsync.label',
        sec: 'vastel',
        key: 'vsync',
        def: 'mailbox',
        options: [
          option('mailbox', 'settings.vtVsync.mailbox'),
          option('fifo', 'settings.vtVsync.fifo'),
          option('immediate', 'settings.vtVsync.immediate'),
        ],
      },
    ],
  },
  {
    title: 'settings.sec.sound',
    icon: 'volume-2',
    file: 'game',
    fields: [
      {
        id: 'audio_device',
        type: 'text',
        label: 'settings.audioDevice.label',
        file: 'controls',
        sec: 'audio',
        key: 'device',
        def: 'default',
        placeholder: 'settings.audioDevice.placeholder',
      },
      {
        id: 'audio_channels',
        type: 'select',
        label: 'settings.audioChannels.label',
        sec: 'audio',
        key: 'channels',
        def: '2',
        options: [option('2', 'settings.audioChannels.stereo'), option('6', 'settings.audioChannels.surround51')],
        normalize: (value) => (String(value).trim() === '6' ? '6' : '2'),
      },
      {
        id: 'out_latency',
        type: 'number',
        label: 'settings.audioLatency.label',
        sec: 'audio',
        key: 'out_latency_ms',
        def: '30',
        min: 5,
        max: 200,
      },
    ],
  },
  {
    title: 'settings.sec.input',
    icon: 'folder',
    file: 'game',
    fields: [
      {
        id: 'controls',
        type: 'path',
        label: 'settings.controls.label',
        sec: 'play',
        key: 'controls',
        def: 'controls.ini',
        placeholder: 'settings.controls.placeholder',
        pick: 'file',
      },
      {
        id: 'log_path',
        type: 'path',
        label: 'settings.logPath.label',
        sec: 'log',
        key: 'path',
        def: 'drav.log',
        placeholder: 'settings.logPath.placeholder',
        pick: 'file',
      },
      {
        id: 'game_lang',
        type: 'select',
        label: 'settings.gameLang.label',
        sec: 'system',
        key: 'language',
        def: 'auto',
        options: GAME_LANGUAGES.map(([value, label]) => option(value, label)),
      },
    ],
  },
  {
    title: 'settings.sec.launcher',
    icon: 'wrench',
    file: 'config',
    fields: [
      { id: 'lang', type: 'language', label: 'settings.lang.label' },
      { id: 'repo_dir', type: 'path', label: 'settings.repoDir.label', key: 'repo_dir', def: '', placeholder: 'settings.repoDir.placeholder' },
      { id: 'game_dir', type: 'path', label: 'settings.gameDir.label', key: 'game_dir', def: '', placeholder: 'settings.gameDir.placeholder' },
      { id: 'jobs', type: 'number', label: 'settings.jobs.label', key: 'jobs', def: '0', min: 0, max: 256 },
      { id: 'minimize_on_play', type: 'toggle', label: 'settings.minimizeOnPlay.label', key: 'minimize_on_play', def: '0', no_hint: true },
    ],
  },
];

// Every field in table order, with its file resolved.
export const SETTINGS_FIELDS = SETTINGS_SECTIONS.flatMap((section) =>
  section.fields.map((field) => ({ ...field, file: field.file ?? section.file })),
);

// The hint key: the label's family with `hint` as its last part; none for minimize_on_play.
export function hint_key(field) {
  return field.no_hint ? null : field.label.replace(/\.label$/, '.hint');
}

// The launcher settings as the fields read them: texts by key.
export function config_values(config) {
  const values = new Map();
  const text = (value) => (typeof value === 'string' ? value : '');
  values.set('repo_dir', text(config?.repo_dir));
  values.set('game_dir', text(config?.game_dir));
  values.set('jobs', Number.isInteger(config?.jobs) && config.jobs !== 0 ? String(config.jobs) : '0');
  values.set('minimize_on_play', config?.minimize_on_play === true ? '1' : '0');
  return values;
}

// A read_settings map ({"section.key": text}) as a Map; keys come from a file.
export function ini_values(map) {
  if (!map || typeof map !== 'object') return new Map();
  return new Map(Object.entries(map).filter(([, value]) => typeof value === 'string'));
}

// The field's stored text: its file's entry, else its default. `files` maps a file id to a Map.
export function stored_value(field, files) {
  const map = files.get(field.file) ?? new Map();
  const name = field.file === 'config' ? field.key : `${field.sec}.${field.key}`;
  return map.has(name) ? map.get(name) : field.def;
}

const TRUE_WORDS = new Set(['1', 'true', 'yes', 'on']);

// The control's value of a stored text.
export function read_field(field, stored, language) {
  switch (field.type) {
    case 'select':
      return field.normalize ? field.normalize(stored) : stored;
    case 'toggle':
      return TRUE_WORDS.has(String(stored).trim().toLowerCase());
    case 'language':
      return language;
    default:
      return String(stored ?? '');
  }
}

// The whole number at the start of a text (nothing usable is 0), clamped to [min, max].
export function whole_number(text, min, max) {
  const match = /^\s*([+-]?\d+)/.exec(String(text ?? ''));
  const value = match ? Number.parseInt(match[1], 10) : 0;
  return String(Math.min(max, Math.max(min, value)));
}

// The text a field writes for a control value; null for the language, which is stored when it
// is picked.
export function written_value(field, value) {
  switch (field.type) {
    case 'toggle':
      return value ? '1' : '0';
    case 'path':
      return String(value ?? '').trim().replace(/\\/g, '/');
    case 'text':
      return String(value ?? '').trim();
    case 'number':
      return whole_number(value, field.min, field.max);
    case 'language':
      return null;
    default:
      return String(value ?? '');
  }
}

// Where the file picker of a file field opens: the value's own path, a relative one taken from
// the game folder (where the game reads it), or the game folder for an empty value; the back
// end opens the folder that path lies in.
export function file_picker_start(value, game_dir) {
  const path = String(value ?? '').trim().replace(/\\/g, '/');
  const folder = String(game_dir ?? '').replace(/\\/g, '/').replace(/\/+$/, '');
  if (/^(\/|[A-Za-z]:\/)/.test(path)) return path;
  if (folder === '') return null;
  return path === '' ? folder : `${folder}/${path}`;
}

// What saving the changed fields sends: the ini edits in table order, and the launcher
// settings `config` with the changed keys set.
export function settings_changes(changed, values, config) {
  const edits = [];
  const next = { ...config };
  for (const field of changed) {
    const written = written_value(field, values.get(field.id));
    if (written === null) continue;
    if (field.file !== 'config') {
      edits.push({ file: field.file, section: field.sec, key: field.key, value: written });
    } else if (field.key === 'minimize_on_play') {
      next.minimize_on_play = written === '1';
    } else if (field.key === 'jobs') {
      next.jobs = Number.parseInt(written, 10) || 0;
    } else {
      next[field.key] = written;
    }
  }
  return { edits, config: next };
}

// The shape of the built-in string tables: every key the screens use is in
// English, Chinese has all but the untranslated families, the texts the page
// depends on read exactly as agreed, and translations keep their placeholders.
// Language packs are written against the agreed keys, so each of those keeps
// the placeholders it has always taken; a text that needs other values has a
// key of its own.

import test from 'node:test';
import assert from 'node:assert/strict';

import en from '../../ui/src/strings/en.js';
import zh from '../../ui/src/strings/zh.js';

const expand = (prefix, parts) => parts.map((part) => `${prefix}.${part}`);
const CLEAN_IDS = ['build', 'nup', 'logs', 'downloads', 'leftovers', 'shaders'];

// The agreed keys that language packs translate, by family, with the number each
// family has.
const FAMILIES = {
  'window, brand, shell, nav': [12, [
    'window.title', 'brand.name', 'shell.back', 'shell.minimize', 'shell.close', 'nav.mods',
    'nav.settings', 'nav.about', 'nav.saves', 'nav.checkUpdate', 'nav.upToDate', 'nav.clean',
  ]],
  home: [14, [
    'home.noRepo.title', 'home.noRepo.text', 'home.openSettings', 'home.build.title',
    'home.build.text', 'home.build.button', 'home.build.sub', 'home.ready.title', 'home.ready.text',
    'home.ready.play', 'home.ready.running', 'home.ready.rebuild', 'home.ready.folder', 'home.report',
  ]],
  wiz: [63, [
    'wiz.step.files', 'wiz.step.options', 'wiz.step.build', 'wiz.back', 'wiz.next',
    'wiz.files.title', 'wiz.files.lead', 'wiz.files.pkgTitle', 'wiz.files.pkgText',
    'wiz.files.toolsOk', 'wiz.files.toolsMissing', 'wiz.files.dump', 'wiz.files.unpacking',
    'wiz.files.ready', 'wiz.folders.title', 'wiz.folders.game', 'wiz.folders.gameHint',
    'wiz.folders.unpack', 'wiz.folders.unpackHint', 'wiz.folders.change', 'wiz.folders.reset',
    'wiz.folders.free', 'wiz.folders.needs', 'wiz.folders.moveWarn', 'wiz.files.addon',
    'wiz.files.noAddon', 'wiz.files.notUsable', 'wiz.files.none', 'wiz.files.pickNup',
    'wiz.files.pickFolder', 'wiz.files.hint', 'wiz.opt.title', 'wiz.opt.lead', 'wiz.opt.sl.title',
    'wiz.opt.sl.text', 'wiz.opt.up.title', 'wiz.opt.up.text', 'wiz.opt.up.console',
    'wiz.opt.up.dlss', 'wiz.opt.up.fsr1', 'wiz.opt.up.off', 'wiz.opt.model.title',
    'wiz.opt.model.text', 'wiz.opt.model.k', 'wiz.opt.model.default', 'wiz.opt.vsync.title',
    'wiz.opt.vsync.text', 'wiz.opt.vsync.mailbox', 'wiz.opt.vsync.fifo', 'wiz.opt.vsync.immediate',
    'wiz.opt.later', 'wiz.opt.build', 'wiz.build.title', 'wiz.build.lead', 'wiz.build.done',
    'wiz.build.doneText', 'wiz.build.failed', 'wiz.build.showLog', 'wiz.build.hideLog',
    'wiz.build.openLog', 'wiz.build.cancel', 'wiz.build.retry', 'wiz.build.play',
  ]],
  'mods, plus play.openModsFolder': [36, [
    'mods.title', 'mods.lead', 'mods.priorityNote', 'mods.loading', 'mods.summaryChip',
    'mods.emptyChip', 'mods.addMod', 'mods.pickModTitle', 'mods.added', 'mods.refresh',
    'mods.emptyDesc', 'mods.runningBanner', 'mods.rebuildBanner', 'mods.rebuildNow',
    'mods.dragHint', 'mods.moveUp', 'mods.moveDown', 'mods.openOneFolder', 'mods.toggleDetails',
    'mods.capRomfs', 'mods.capArchive', 'mods.capCodePatches', 'mods.capUnmatched',
    'mods.capCheats', 'mods.capPendingRebuild', 'mods.capWrongGame', 'mods.capConflicts',
    'mods.unsafePath', 'mods.cheatsHeader', 'mods.cheatKindMem', 'mods.cheatKindCode',
    'mods.conflictsHeader', 'mods.conflictWins', 'mods.conflictLoses', 'mods.saved',
    'play.openModsFolder',
  ]],
  settings: [106, [
    'settings.title', 'settings.introBefore', 'settings.introAfter', 'settings.gameRunning',
    'settings.noControlsBefore', 'settings.noControlsAfter',
    ...expand('settings.sec', ['picture', 'sound', 'input', 'launcher']),
    ...expand('settings.resolution', ['label', 'auto', 'hint']),
    ...expand('settings.opMode', ['label', 'docked', 'handheld', 'hint']),
    ...expand('settings.vtUpscaler', ['label', 'hint', 'console', 'dlss', 'fsr1', 'off']),
    ...expand('settings.vtModel', ['label', 'hint', 'k', 'default']),
    ...expand('settings.vtFilter', ['label', 'hint']),
    ...expand('settings.vtVsync', ['label', 'hint', 'mailbox', 'fifo', 'immediate']),
    ...expand('settings.audioDevice', ['label', 'placeholder', 'hint']),
    ...expand('settings.audioChannels', ['label', 'stereo', 'surround51', 'hint']),
    ...expand('settings.audioLatency', ['label', 'hint']),
    ...expand('settings.controls', ['label', 'placeholder', 'hint']),
    ...expand('settings.logPath', ['label', 'placeholder', 'hint']),
    ...expand('settings.gameLang', [
      'label', 'hint', 'auto', 'americanEnglish', 'britishEnglish', 'japanese', 'french', 'german',
      'italian', 'spanish', 'latinSpanish', 'korean', 'simplifiedChinese', 'traditionalChinese',
    ]),
    ...expand('settings.lang', ['label', 'hint']),
    ...expand('settings.repoDir', ['label', 'placeholder', 'hint']),
    ...expand('settings.gameDir', ['label', 'placeholder', 'hint']),
    ...expand('settings.jobs', ['label', 'hint']),
    'settings.minimizeOnPlay.label',
    ...expand('settings.files', [
      'checking', 'found', 'notFound', 'upscaling', 'frameGen', 'dlss', 'dlssFrameGen', 'dlssGet',
      'dlssGetHint', 'dlssGetCancel', 'dlssGetDone', 'dlssConfirmTitle', 'dlssConfirm', 'fsrGet',
      'fsrGetHint', 'fsrGetDone', 'fsrConfirmTitle', 'fsrConfirm', 'confirmSafety', 'confirmRepo',
      'confirmDest', 'confirmAssets', 'confirmUrl', 'confirmSha', 'confirmAccept', 'confirmCancel',
      'lacks', 'missingIn', 'whatUpscaler', 'whatFfx', 'whatStreamline', 'whatStreamlineFg',
    ]),
  ]],
  files: [51, [
    'files.loading', 'files.savesTitle', 'files.yourSaves', 'files.savesHint', 'files.save.main',
    'files.save.auto', 'files.save.options', 'files.changed', 'files.noSaves', 'files.backupNow',
    'files.openSaves', 'files.import', 'files.backupsTitle', 'files.noBackups', 'files.backupMeta',
    'files.beforeRestore', 'files.restore', 'files.delete', 'files.openBackups', 'files.backedUp',
    'files.restoreTitle', 'files.restoreText', 'files.restored', 'files.deleteTitle',
    'files.deleteText', 'files.cleanTitle', 'files.cleanHint', 'files.cleanNothing',
    'files.cleanRun', 'files.cleanGo', 'files.cleanConfirm', 'files.cleaned', 'files.rescan',
    ...CLEAN_IDS.flatMap((id) => [`files.clean.${id}`, `files.cleanHint.${id}`, `files.cleanBlocked.${id}`]),
  ]],
  about: [38, [
    'about.step.installing', 'about.step.checkingRebuild', 'about.step.downloading',
    'about.step.verifying', 'about.step.unpacking', 'about.installed', 'about.cancelled',
    'about.launcherWord', 'about.title', 'about.intro', 'about.updates', 'about.checkout',
    'about.rebuildNeeded', 'about.rebuildNeededRest', 'about.rebuildNotNeeded',
    'about.restartLauncher', 'about.available', 'about.availableMeta', 'about.fullNotes',
    'about.noPackage', 'about.downloadHint', 'about.updateTo', 'about.checkNow',
    'about.checkOnStart', 'about.checking', 'about.latest', 'about.notChecked', 'about.version',
    'about.licence', 'about.builtWith', 'about.credits', 'about.creditsText', 'about.reportTitle',
    'about.reportHint', 'about.reportStart', 'about.reportOpen', 'about.reportStarted', 'about.legal',
  ]],
  common: [11, [
    'common.on', 'common.off', 'common.browse', 'common.save', 'common.revert', 'common.cancel',
    'common.noChanges', 'common.unsavedOne', 'common.unsavedMany', 'common.settingsSaved',
    'common.choose',
  ]],
  setup: [9, [
    'setup.progress.precompiling', 'setup.progress.prefill', 'setup.err.noFolder',
    'setup.err.unreadable', 'setup.err.noExefs', 'setup.err.differentVersion',
    'setup.err.noUsableFiles', 'setup.doneMsg', 'setup.pausedMsg',
  ]],
};

const PACK_KEYS = Object.values(FAMILIES).flatMap(([, keys]) => keys);

// Keys the screens came to use beyond those: new texts, and texts that took other placeholders
// (the download buttons name the size with its unit, the report toast this system's folder).
const ADDED_KEYS = [
  'home.ready.crashHint', 'settings.files.dlCancelled', 'settings.files.dlssDownload',
  'settings.files.fsrDownload', 'about.updatesOpen', 'about.reportStartedIn',
];

const USED_KEYS = [...PACK_KEYS, ...ADDED_KEYS];

// Shown in English in Chinese: the saves and clean-up pages, the folder rows
// of the game-files step and the update button's two texts.
const untranslated = (key) =>
  key.startsWith('files.') || key.startsWith('wiz.folders.') || key === 'nav.checkUpdate' || key === 'nav.upToDate';

// The agreed English texts of the keys whose wording the page relies on, word for word.
const AGREED_ENGLISH = {
  'window.title': 'TAVO DO2 recomp launcher',
  'brand.name': 'TAVO DO2 recomp',
  'about.available': 'Version {version} is available',
  'about.availableMeta': '(you have {current}, download {size} MiB)',
  'about.installed': 'Version {version} is installed. Restart the launcher to use it.',
  'about.latest': 'You have the latest version ({version}).',
  'about.rebuildNeeded': 'Set up has to run again',
  'about.rebuildNeededRest':
    ' after the restart: this version changes the game build{reason}. Your saves and settings are kept.',
  'about.rebuildNotNeeded': 'You do not need to run Set up again. Your saves and settings are kept.',
  'about.step.downloading': 'Downloading {asset} ({done} of {total} MiB)',
  'about.step.installing': 'Installing',
  'about.step.checkingRebuild': 'Checking whether the game has to be built again',
  'about.step.verifying': 'Checking the download',
  'about.step.unpacking': 'Unpacking',
  'about.cancelled': 'Update cancelled.',
  'about.updateTo': 'Update to {version}',
  'about.checkout': 'This launcher runs in a checkout of the repository: update it with git.',
  'about.noPackage':
    'This release has no package for this system yet, so the launcher cannot install it. Watch its release page.',
  'about.notChecked': 'Not checked yet.',
  'about.reportStarted':
    'The game is starting. Play until the problem shows, then close it - the zip appears in work\\reports.',
  'nav.checkUpdate': 'Check for updates',
  'nav.upToDate': 'You have the latest version.',
  'common.choose': 'Choose: {label}',
  'common.noChanges': 'No changes',
  'common.unsavedOne': '1 unsaved change',
  'common.unsavedMany': '{count} unsaved changes',
  'common.settingsSaved': 'Settings saved.',
  'files.backupMeta': '{count} file(s), {size}',
  'files.changed': 'changed {time}',
  'files.save.main': 'Game save ({name})',
  'files.save.auto': 'Autosave ({name})',
  'files.save.options': 'System and options ({name})',
  'files.beforeRestore': '(made automatically before a restore)',
  'files.backedUp': 'Saves backed up.',
  'files.restoreTitle': 'Restore this backup?',
  'files.restoreText':
    'Your saves are replaced by the backup from {time}. Your current saves are backed up first, so you can go back.',
  'files.restored': 'Backup restored. Your previous saves are kept as a backup.',
  'files.deleteTitle': 'Delete this backup?',
  'files.deleteText': 'The backup from {time} is deleted for good. Your current saves are not touched.',
  'files.cleanRun': 'Remove selected ({size})',
  'files.cleanConfirm': 'Remove {names}? This cannot be undone.',
  'files.cleanGo': 'Remove',
  'files.cleaned': '{size} freed.',
  'files.cleanBlocked.nup': 'In use: the game reads its data from this folder.',
  ...Object.fromEntries(
    CLEAN_IDS.filter((id) => id !== 'nup').map((id) => [`files.cleanBlocked.${id}`, 'In use.']),
  ),
  'mods.summaryChip': '{enabled} enabled · {disabled} disabled',
  'mods.capCodePatches': 'Code patches: {count}',
  'mods.capUnmatched': 'Unmatched patch: {count}',
  'mods.capCheats': 'Cheats: {active}/{total}',
  'mods.capWrongGame': 'Game mismatch: {game}',
  'mods.capConflicts': '{count} conflict(s)',
  'mods.cheatsHeader': 'Cheats ({file})',
  'mods.conflictsHeader': 'Conflicts ({count})',
  'mods.conflictWins': 'Wins over {peer}',
  'mods.conflictLoses': 'Overridden by {peer}',
  'mods.rebuildBanner':
    'Code patches changed ({modules}). Affected mods stay held off until Setup rebuilds them.',
  'mods.added': 'Mod installed.',
  'mods.saved': 'Mod settings saved.',
  'settings.files.found': 'found ({detail})',
  'settings.files.notFound': 'not found, {detail}',
  'settings.files.lacks': '{path} lacks {files}',
  'settings.files.missingIn': '{what} not found in {dirs}',
  'settings.files.dlssGet': 'Download from NVIDIA ({size} MB)',
  'settings.files.fsrGet': 'Download from AMD ({size} MB)',
  'settings.files.dlssGetHint':
    "Fetches NVIDIA's Streamline {version} release from GitHub, checks it, and keeps only the DLSS, frame generation and Reflex files (with NVIDIA's licences) in upscalers/streamline.",
  'settings.files.confirmAssets': 'Files to download and verify ({count})',
  'settings.files.dlssGetDone': 'DLSS files installed. Restart the game if it is running.',
  'settings.files.fsrGetDone': 'AMD FidelityFX files installed. Restart the game if it is running.',
  'setup.progress.prefill': 'Collecting the missing resources… ({count} block(s) so far)',
  'wiz.files.hint': 'Pick a supported dump with its add-on to go on.',
  'wiz.folders.free': '{size} GB free',
  'wiz.folders.needs': 'needs {size} GB',
  'wiz.folders.moveWarn':
    'The game is already built in the current game folder. With a new folder, Build makes it again there; the old folder (and its saves) stays where it is. Change it?',
  // Back-end texts that the page recognises; in English they read the same.
  'setup.err.noFolder': 'No folder chosen yet.',
  'setup.err.unreadable': 'That folder does not exist or cannot be read.',
  'setup.err.noExefs':
    'This folder has no exefs/ folder, and no base/ or updates/ folder holding one. Pick the folder of your dump that contains exefs/ and romfs/.',
  'setup.err.differentVersion':
    'These game files are a different version from the one this recomp supports. Dump the supported update.',
  'setup.err.noUsableFiles':
    'No usable game files found. The folder needs exefs/ (main, sdk, subsdk0, subsdk1, subsdk2, rtld, decrypted) and romfs/.',
  'setup.doneMsg': 'Setup finished. Press Play.',
  'setup.pausedMsg': 'Paused. Set up continues where it stopped.',
  'settings.files.whatUpscaler': 'amd_fidelityfx_upscaler_vk.dll',
  'settings.files.whatFfx': 'amd_fidelityfx_vk.dll (FidelityFX SDK v1.1.4)',
  'settings.files.whatStreamline': 'the Streamline files',
  'settings.files.whatStreamlineFg': 'the Streamline frame generation files',
};

// English texts of the added keys that the page relies on.
const ADDED_ENGLISH = {
  'settings.files.dlCancelled': 'Download cancelled.',
  'settings.files.dlssDownload': 'Download from NVIDIA ({size})',
  'settings.files.fsrDownload': 'Download from AMD ({size})',
  'about.reportStartedIn':
    'The game is starting. Play until the problem shows, then close it - the zip appears in {folder}.',
};

// The placeholders a pack key is filled with: those of its agreed English text, {version} and
// {size} (a whole number of MB) for the texts of the upscaler downloads, none for any other.
const DOWNLOAD_TEXT_KEYS = new Set(
  ['dlss', 'fsr'].flatMap((kind) =>
    ['Get', 'GetHint', 'GetDone', 'ConfirmTitle', 'Confirm'].map((part) => `settings.files.${kind}${part}`),
  ),
);

// Chinese texts that rightly read as in English: names, file names, units.
const SAME_IN_CHINESE = new Set([
  'brand.name', 'wiz.opt.sl.title', 'wiz.opt.up.dlss', 'wiz.opt.up.fsr1', 'mods.capRomfs',
  'settings.vtUpscaler.dlss', 'settings.vtUpscaler.fsr1', 'settings.audioDevice.placeholder',
  'settings.controls.placeholder', 'settings.logPath.placeholder', 'settings.files.dlss',
  'settings.files.confirmSha', 'settings.files.whatUpscaler',
]);

const own = (table, key) => Object.prototype.hasOwnProperty.call(table.strings, key);
const placeholders = (text) => [...text.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort();

test('the key list has the agreed number of keys per family', () => {
  for (const [family, [count, keys]] of Object.entries(FAMILIES)) {
    assert.equal(keys.length, count, family);
  }
  assert.equal(PACK_KEYS.length, 340);
  assert.equal(new Set(USED_KEYS).size, USED_KEYS.length, 'a key is listed twice');
});

test('the built-in tables name themselves', () => {
  assert.deepEqual([en.code, en.name], ['en', 'English']);
  assert.deepEqual([zh.code, zh.name], ['zh', '中文']);
});

test('English holds every key the screens use, as non-empty text', () => {
  const missing = USED_KEYS.filter((key) => !own(en, key));
  assert.deepEqual(missing, []);
  for (const key of USED_KEYS) {
    assert.equal(typeof en.strings[key], 'string', key);
    assert.notEqual(en.strings[key].trim(), '', key);
  }
});

test('English texts read exactly as agreed', () => {
  for (const [key, text] of Object.entries({ ...AGREED_ENGLISH, ...ADDED_ENGLISH })) {
    assert.equal(en.strings[key], text, key);
  }
});

test('every agreed key keeps the placeholders it takes, in English and in Chinese', () => {
  for (const key of PACK_KEYS) {
    for (const table of [en, zh]) {
      if (!own(table, key)) continue;
      const found = placeholders(table.strings[key]);
      const where = `${table.code} ${key}`;
      if (Object.hasOwn(AGREED_ENGLISH, key)) assert.deepEqual(found, placeholders(AGREED_ENGLISH[key]), where);
      else if (DOWNLOAD_TEXT_KEYS.has(key)) assert.deepEqual(found.filter((word) => word !== 'version' && word !== 'size'), [], where);
      else assert.deepEqual(found, [], where);
    }
  }
});

test('Chinese lacks exactly the untranslated families', () => {
  const expected_missing = USED_KEYS.filter(untranslated);
  const missing = USED_KEYS.filter((key) => !own(zh, key));
  assert.deepEqual(missing, expected_missing);
  assert.deepEqual(Object.keys(zh.strings).filter(untranslated), []);
  assert.deepEqual(Object.keys(zh.strings).filter((key) => !own(en, key)), [], 'Chinese keys unknown to English');
});

test('Chinese texts are translated and keep the English placeholders', () => {
  for (const [key, text] of Object.entries(zh.strings)) {
    assert.equal(typeof text, 'string', key);
    assert.notEqual(text.trim(), '', key);
    assert.deepEqual(placeholders(text), placeholders(en.strings[key]), key);
    if (!SAME_IN_CHINESE.has(key)) assert.notEqual(text, en.strings[key], `${key} is not translated`);
  }
});

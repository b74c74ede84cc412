// Back-end texts are English sentences. A few of them are recognised word for word, or by a
// pattern over the whole text, and shown in the page's language; every other text is shown as
// the back end wrote it.
import { translate } from './i18n.js';

const MESSAGE_KEYS = new Map([
  ['No folder chosen yet.', 'setup.err.noFolder'],
  ['That folder does not exist or cannot be read.', 'setup.err.unreadable'],
  [
    'This folder has no exefs/ folder, and no base/ or updates/ folder holding one. Pick the folder of your dump that contains exefs/ and romfs/.',
    'setup.err.noExefs',
  ],
  [
    'These game files are a different version from the one this recomp supports. Dump the supported update.',
    'setup.err.differentVersion',
  ],
  [
    'No usable game files found. The folder needs exefs/ (main, sdk, subsdk0, subsdk1, subsdk2, rtld, decrypted) and romfs/.',
    'setup.err.noUsableFiles',
  ],
  ['Setup finished. Press Play.', 'setup.doneMsg'],
  ['Paused. Set up continues where it stopped.', 'setup.pausedMsg'],
  ['Update cancelled.', 'about.cancelled'],
  ['Installing', 'about.step.installing'],
  ['Checking whether the game has to be built again', 'about.step.checkingRebuild'],
  ['Checking the download', 'about.step.verifying'],
  ['Unpacking', 'about.step.unpacking'],
  ['precompiling GPU pipeline cache', 'setup.progress.precompiling'],
]);

const PREFILL = /^prefill: (\d+) block\(s\) collected$/;
const DOWNLOADING = /^Downloading (.+) \((\d+) of (\d+) MiB\)$/;
const INSTALLED = /^Version (.+) is installed\. Restart the launcher to use it\.$/;

// Greedy first part: the split is at the last " lacks ". Lazy: at the first " not found in ".
const LACKS = /^(.+) lacks (.+)$/;
const MISSING_IN = /^(.+?) not found in (.+)$/;

const UPSCALER_FILE_NAMES = new Map([
  ['amd_fidelityfx_upscaler_vk.dll', 'settings.files.whatUpscaler'],
  ['amd_fidelityfx_vk.dll (FidelityFX SDK v1.1.4)', 'settings.files.whatFfx'],
  ['the Streamline files', 'settings.files.whatStreamline'],
  ['the Streamline frame generation files', 'settings.files.whatStreamlineFg'],
]);

export function translate_backend_message(text) {
  const message = typeof text === 'string' ? text : String(text ?? '');
  const key = MESSAGE_KEYS.get(message);
  if (key) return translate(key);
  const prefill = PREFILL.exec(message);
  if (prefill) return translate('setup.progress.prefill', { count: prefill[1] });
  return message;
}

export function translate_update_message(status) {
  const message = typeof status?.message === 'string' ? status.message : '';
  const known = translate_backend_message(message);
  if (known !== message) return known;
  const downloading = DOWNLOADING.exec(message);
  if (downloading) {
    const [, asset, done, total] = downloading;
    return translate('about.step.downloading', { asset, done, total });
  }
  const installed = INSTALLED.exec(message);
  if (installed) return translate('about.installed', { version: installed[1] });
  return message;
}

export function translate_upscaler_detail(detail) {
  const text = typeof detail === 'string' ? detail : String(detail ?? '');
  const lacks = LACKS.exec(text);
  if (lacks) return translate('settings.files.lacks', { path: lacks[1], files: lacks[2] });
  const missing = MISSING_IN.exec(text);
  if (missing) {
    const key = UPSCALER_FILE_NAMES.get(missing[1]);
    return translate('settings.files.missingIn', { what: key ? translate(key) : missing[1], dirs: missing[2] });
  }
  return text;
}

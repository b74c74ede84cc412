// The .nup import runs for minutes and outlives the files step that started it: the back end
// would let a second import unpack into the same folder, so the page keeps one import at a time
// and any files step shown meanwhile shows its progress and takes its result.
import { invoke_command, listen_event } from '../bridge.js';
import { error_text } from '../errors.js';
import { show_toast } from '../toast.js';

const job = {
  active: false,
  text: '',
  on_end: null, // the files step showing now: (unpack folder or null) -> nothing
};

export function import_running() {
  return job.active;
}

export function import_text() {
  return job.text;
}

// The files step that is showing takes the import's result when it ends.
export function on_import_end(handler) {
  job.on_end = handler;
}

function progress_text(payload) {
  const done = Number(payload?.done) || 0;
  const total = Number(payload?.total) || 0;
  const percent = Math.floor((100 * done) / Math.max(1, total));
  const file = typeof payload?.file === 'string' ? payload.file : '';
  return `${percent}%  ${file}`;
}

// Unpacks `path`; `redraw` is called once the import is under way. Resolves when it has ended.
export async function run_import(path, redraw) {
  if (job.active) return;
  job.active = true;
  job.text = path;
  redraw();
  let stop = null;
  let folder = null;
  try {
    stop = await listen_event('nup-progress', (payload) => {
      job.text = progress_text(payload);
      const detail = document.getElementById('unpack-detail');
      if (detail) detail.textContent = job.text;
    });
    folder = await invoke_command('import_nup', { path });
    if (typeof folder !== 'string') folder = null;
  } catch (error) {
    show_toast(error_text(error), 'error');
    folder = null;
  }
  stop?.();
  job.active = false;
  job.text = '';
  const end = job.on_end;
  job.on_end = null;
  await end?.(folder);
}

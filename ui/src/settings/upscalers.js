// The settings page's upscaler files: the status lines of the file check, the download cards
// after them, the confirmed start of a download and the polling of its status.
import { invoke_command } from '../bridge.js';
import { draw } from '../draw.js';
import { error_text } from '../errors.js';
import { html } from '../html.js';
import { translate, translate_first } from '../i18n.js';
import { icon } from '../icons.js';
import { translate_upscaler_detail } from '../messages.js';
import { show_toast } from '../toast.js';
import { DownloadConfirmDialog, asset_size } from './download_dialog.js';

// The whole download of each kind.
const DLSS_BYTES = 276016170;
const FSR_BYTES = 45574197;

// The kind's texts take `params`, whose {size} is a whole number of MB (10^6 bytes), as their
// keys always have; the button (`button`, {size}: the size in the unit the dialog and the
// progress use) falls back to the older `pack_button` for a language pack that has only that.
function download_kind(kind, keys, version, bytes) {
  return {
    kind,
    ...keys,
    params: { version, size: Math.round(bytes / 1e6) },
    button_params: { size: asset_size(bytes) },
  };
}

export const DOWNLOAD_KINDS = new Map([
  [
    'dlss',
    download_kind(
      'dlss',
      {
        button: 'settings.files.dlssDownload',
        pack_button: 'settings.files.dlssGet',
        hint: 'settings.files.dlssGetHint',
        done: 'settings.files.dlssGetDone',
        title: 'settings.files.dlssConfirmTitle',
        text: 'settings.files.dlssConfirm',
      },
      '2.14.16',
      DLSS_BYTES,
    ),
  ],
  [
    'fsr',
    download_kind(
      'fsr',
      {
        button: 'settings.files.fsrDownload',
        pack_button: 'settings.files.fsrGet',
        hint: 'settings.files.fsrGetHint',
        done: 'settings.files.fsrGetDone',
        title: 'settings.files.fsrConfirmTitle',
        text: 'settings.files.fsrConfirm',
      },
      '2.4.0 / 1.1.4',
      FSR_BYTES,
    ),
  ],
]);

// The Download button's label.
export function download_button_text(definition) {
  return translate_first([
    [definition.button, definition.button_params],
    [definition.pack_button, definition.params],
  ]);
}

export const POLL_MS = 400;

// The back end's sentence for a download the user cancelled: news, not a failure.
const CANCELLED = 'Download cancelled.';

// The checks each status line shows, with their names.
const STATUS_LINES = new Map([
  [
    'dlss',
    [
      ['settings.files.dlss', 'dlss'],
      ['settings.files.dlssFrameGen', 'dlss_framegen'],
    ],
  ],
  [
    'fsr',
    [
      ['settings.files.upscaling', 'fsr_upscaling'],
      ['settings.files.frameGen', 'fsr_framegen'],
    ],
  ],
]);

function check_text(name, check) {
  const detail = typeof check?.detail === 'string' ? check.detail : '';
  const result =
    check?.found === true
      ? translate('settings.files.found', { detail })
      : translate('settings.files.notFound', { detail: translate_upscaler_detail(detail) });
  return `${translate(name)}: ${result}.`;
}

// "DLSS: found (…). DLSS frame generation: not found, …."
export function status_line_text(kind, files) {
  return STATUS_LINES.get(kind)
    .map(([name, id]) => check_text(name, files?.[id]))
    .join(' ');
}

// Whether a kind's download is offered after this file check.
export function card_wanted(kind, files) {
  if (kind === 'dlss') return files?.dlss_framegen?.found !== true;
  return files?.fsr_upscaling?.found !== true || files?.fsr_framegen?.found !== true;
}

// One poll per kind for the whole page life, whichever settings page started it: a page opened
// again takes over the poll that runs.
const polls = new Map();

export function poll_download(kind, owner) {
  const running = polls.get(kind);
  if (running) {
    running.owner = owner;
    if (running.timer !== null) {
      clearTimeout(running.timer);
      running.timer = null;
      tick(kind, running);
    }
    return;
  }
  const poll = { owner, timer: null };
  polls.set(kind, poll);
  tick(kind, poll);
}

async function tick(kind, poll) {
  let status;
  try {
    status = await invoke_command(`${kind}_download_status`);
  } catch {
    polls.delete(kind);
    return;
  }
  const state = status?.state;
  if (state === 'running') {
    poll.owner.update_card(kind, status);
    poll.timer = setTimeout(() => {
      poll.timer = null;
      tick(kind, poll);
    }, POLL_MS);
    return;
  }
  polls.delete(kind);
  if (state === 'done') {
    show_toast(translate(DOWNLOAD_KINDS.get(kind).done), 'ok');
    poll.owner.check();
  } else if (state === 'error') {
    poll.owner.update_card(kind, status);
  }
}

// The status lines and cards of one settings page. `context.current()` says whether the page
// still shows; `root()` is its container.
export function upscaler_panel(context, root) {
  let turn = 0;
  let files = null;
  const wanted = new Map([
    ['dlss', false],
    ['fsr', false],
  ]);
  // The status each card was last drawn for, so a page drawn again shows the card as it was.
  const drawn = new Map();
  const shown = (selector) => (context.current() ? root().querySelector(selector) : null);

  function offer_markup(kind, definition, error) {
    const note =
      error === CANCELLED
        ? html`<p class="dl-note">${translate('settings.files.dlCancelled')}</p>`
        : error
          ? html`<p class="dl-error" role="alert">${error}</p>`
          : '';
    return html`<button class="btn small" type="button" data-get="${kind}">${icon('download')}<span>${download_button_text(
      definition,
    )}</span></button>
<p class="dl-hint">${translate(definition.hint, definition.params)}</p>
${note}`;
  }

  const panel = {
    // The status line's text as last known, for a page drawn again.
    line_text(kind) {
      return files ? status_line_text(kind, files) : translate('settings.files.checking');
    },

    // After the page was drawn again: each card in the form it had.
    restore_cards() {
      for (const [kind, status] of drawn) panel.update_card(kind, status);
    },

    async check() {
      const mine = ++turn;
      let answer;
      try {
        answer = await invoke_command('upscaler_files', { fsrDir: '', dlssDir: '' });
      } catch {
        return;
      }
      if (mine !== turn || !context.current()) return;
      files = answer;
      for (const kind of STATUS_LINES.keys()) {
        const line = shown(`#files-status-${kind}`);
        if (line) line.textContent = status_line_text(kind, files);
      }
      for (const kind of DOWNLOAD_KINDS.keys()) {
        let status = null;
        try {
          status = await invoke_command(`${kind}_download_status`);
        } catch {
          status = null;
        }
        if (mine !== turn) return;
        wanted.set(kind, card_wanted(kind, files));
        if (status?.state === 'running') poll_download(kind, panel);
        else panel.update_card(kind, status);
      }
    },

    // Draws the card for a status: running, offered (with the last error), or gone when the
    // files are there. A card in the same form only has its message changed, so its button
    // stays under the pointer.
    update_card(kind, status) {
      drawn.set(kind, status);
      const card = shown(`#dl-card-${kind}`);
      if (!card) return;
      const definition = DOWNLOAD_KINDS.get(kind);
      const state = status?.state;
      const message = typeof status?.message === 'string' ? status.message : '';
      if (state === 'running') {
        if (card.dataset.form === 'running') {
          card.querySelector('.dl-message').textContent = message;
          return;
        }
        card.dataset.form = 'running';
        card.hidden = false;
        draw(
          card,
          html`<p class="dl-message">${message}</p>
<button class="btn small" type="button" data-cancel="${kind}">${icon('x')}<span>${translate('settings.files.dlssGetCancel')}</span></button>`,
        );
        card.querySelector('[data-cancel]').addEventListener('click', () => {
          invoke_command(`cancel_${kind}_download`).catch(() => {});
        });
        return;
      }
      if (!wanted.get(kind)) {
        card.dataset.form = '';
        card.hidden = true;
        card.replaceChildren();
        return;
      }
      const error = state === 'error' ? message : '';
      if (card.dataset.form === 'offer' && card.dataset.error === error) return;
      card.dataset.form = 'offer';
      card.dataset.error = error;
      card.hidden = false;
      draw(card, offer_markup(kind, definition, error));
      card.querySelector('[data-get]').addEventListener('click', () => panel.start(kind));
    },

    async start(kind) {
      const definition = DOWNLOAD_KINDS.get(kind);
      let manifest;
      try {
        manifest = await invoke_command('upscaler_download_manifest', { kind });
      } catch (error) {
        show_toast(error_text(error), 'error');
        return;
      }
      if (!(await DownloadConfirmDialog(definition, manifest))) return;
      try {
        await invoke_command(`start_${kind}_download`, { confirmed: true });
      } catch (error) {
        show_toast(error_text(error), 'error');
        return;
      }
      poll_download(kind, panel);
    },
  };
  return panel;
}

// The clean-up page: the six kinds of data the launcher or the game can make again, with their
// sizes, removed on request.
import { invoke_command } from '../bridge.js';
import { draw } from '../draw.js';
import { format_size } from '../format.js';
import { html } from '../html.js';
import { translate } from '../i18n.js';
import { icon } from '../icons.js';
import { show_toast } from '../toast.js';
import { ConfirmDialog } from './confirm_dialog.js';
import { disabled_if, file_page, waiting_card } from './file_page.js';

export const CLEAN_CATEGORIES = ['build', 'nup', 'logs', 'downloads', 'leftovers', 'shaders'];

function is_blocked(item) {
  return item?.blocked !== null && item?.blocked !== undefined;
}

export async function CleanUpPage(container, context) {
  let picked = []; // category ids, in the order they were ticked
  // The back end's list by id; ids come from outside, so a Map.
  const items = () => new Map((Array.isArray(page.data) ? page.data : []).map((item) => [String(item?.id), item]));

  const page = file_page(context, {
    read: () => invoke_command('clean_scan'),
    after_read: () => {
      const listed = items();
      picked = picked.filter((id) => listed.has(id) && !is_blocked(listed.get(id)));
    },
    render,
  });

  function render() {
    if (!context.current()) return;
    if (!page.data) {
      draw(container, html`<div class="page" id="clean-page">${head()}${waiting_card(page)}</div>`);
      return;
    }
    const listed = items();
    const shown = CLEAN_CATEGORIES.filter((id) => listed.has(id));
    const total = picked.reduce((sum, id) => sum + (Number(listed.get(id)?.bytes) || 0), 0);
    const rows = shown.length
      ? html`<ul class="row-list" id="clean-list">${shown.map((id) => {
          const item = listed.get(id);
          const blocked = is_blocked(item);
          const explanation = translate(blocked ? `files.cleanBlocked.${id}` : `files.cleanHint.${id}`);
          return html`<li class="list-row clean-row${blocked ? ' blocked' : ''}" data-id="${id}" title="${explanation}">
  <label class="clean-pick">
    <input type="checkbox" data-pick="${id}"${picked.includes(id) ? html` checked` : ''}${disabled_if(blocked || page.busy)} />
    <div class="row-body"><div class="row-title">${translate(`files.clean.${id}`)}</div><div class="row-meta one-line">${explanation}</div></div>
  </label>
  <span class="row-size">${format_size(item?.bytes)}</span>
</li>`;
        })}</ul>`
      : html`<p class="empty" id="clean-nothing">${translate('files.cleanNothing')}</p>`;
    draw(
      container,
      html`<div class="page" id="clean-page">
  ${head()}
  <section class="card" id="clean-card">
    ${rows}
    <div class="card-actions">
      <button class="btn primary" type="button" id="clean-run"${disabled_if(page.busy || picked.length === 0)}>${icon(
        'trash',
      )}<span>${translate('files.cleanRun', { size: format_size(total) })}</span></button>
      <button class="btn quiet" type="button" id="clean-rescan"${disabled_if(page.busy)}>${icon('refresh-cw')}<span>${translate(
        'files.rescan',
      )}</span></button>
    </div>
  </section>
</div>`,
    );
    for (const box of container.querySelectorAll('[data-pick]')) {
      box.addEventListener('change', () => {
        const id = box.dataset.pick;
        picked = box.checked ? [...picked.filter((other) => other !== id), id] : picked.filter((other) => other !== id);
        render();
      });
    }
    container.querySelector('#clean-run').addEventListener('click', on_remove);
    container.querySelector('#clean-rescan').addEventListener('click', () => page.run(async () => {}));
  }

  function head() {
    return html`<header class="page-head"><h1>${translate('files.cleanTitle')}</h1><p class="lead">${translate(
      'files.cleanHint',
    )}</p></header>`;
  }

  async function on_remove() {
    const ids = [...picked];
    const names = ids.map((id) => translate(`files.clean.${id}`)).join(', ');
    const yes = await ConfirmDialog(
      translate('files.cleanTitle'),
      translate('files.cleanConfirm', { names }),
      translate('files.cleanGo'),
      true,
    );
    if (!yes) return;
    await page.run(async () => {
      const freed = await invoke_command('clean_run', { ids });
      picked = [];
      show_toast(translate('files.cleaned', { size: format_size(freed) }), 'ok');
    });
  }

  render();
  await page.load();
}

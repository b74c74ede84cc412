// The in-page confirmation before a restore, a delete or a removal: a modal over the whole
// window that answers yes or no. One at a time: asking while one is open answers no.
import { draw } from '../draw.js';
import { html } from '../html.js';
import { translate } from '../i18n.js';
import { icon } from '../icons.js';

let open = false;

export function ConfirmDialog(title, text, action_label, danger = false) {
  if (open) return Promise.resolve(false);
  open = true;
  return new Promise((resolve) => {
    const backdrop = document.createElement('div');
    backdrop.className = 'modal-backdrop';
    draw(
      backdrop,
      html`<div class="modal" role="dialog" aria-modal="true" aria-labelledby="confirm-title" aria-describedby="confirm-text" id="confirm-dialog">
  <div class="modal-head">
    <span class="modal-icon${danger ? ' danger' : ''}">${icon(danger ? 'triangle-alert' : 'circle-question-mark')}</span>
    <h2 id="confirm-title">${title}</h2>
  </div>
  <div class="modal-body"><p id="confirm-text">${text}</p></div>
  <div class="modal-actions">
    <button class="btn" type="button" id="confirm-cancel">${translate('common.cancel')}</button>
    <button class="btn ${danger ? 'danger' : 'primary'}" type="button" id="confirm-ok">${action_label}</button>
  </div>
</div>`,
    );
    const answer = (yes) => {
      document.removeEventListener('keydown', on_key, true);
      backdrop.remove();
      open = false;
      resolve(yes);
    };
    const on_key = (event) => {
      if (event.key === 'Escape') {
        event.preventDefault();
        answer(false);
      }
    };
    backdrop.addEventListener('mousedown', (event) => {
      if (event.target === backdrop) answer(false);
    });
    backdrop.querySelector('#confirm-cancel').addEventListener('click', () => answer(false));
    backdrop.querySelector('#confirm-ok').addEventListener('click', () => answer(true));
    document.addEventListener('keydown', on_key, true);
    document.body.append(backdrop);
    backdrop.querySelector('#confirm-cancel').focus();
  });
}

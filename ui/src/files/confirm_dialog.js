// The in-page confirmation before a restore, a delete or a removal.
import { html } from '../html.js';
import { translate } from '../i18n.js';
import { icon } from '../icons.js';
import { ask_modal } from '../modal.js';

export function ConfirmDialog(title, text, action_label, danger = false) {
  return ask_modal(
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
    { cancel_id: 'confirm-cancel', ok_id: 'confirm-ok' },
  );
}

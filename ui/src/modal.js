// A modal over the whole window that answers yes or no: the in-page confirmations and the
// download confirmation. One at a time: asking while one is open answers no at once.
import { draw } from './draw.js';

let open = false;

// `markup` is the dialog itself (role dialog, modal); `cancel_id` and `ok_id` name its two
// buttons. Cancel, Escape and a press on the backdrop answer no; focus starts on Cancel.
export function ask_modal(markup, { cancel_id, ok_id }) {
  if (open) return Promise.resolve(false);
  open = true;
  return new Promise((resolve) => {
    const backdrop = document.createElement('div');
    backdrop.className = 'modal-backdrop';
    draw(backdrop, markup);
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
    backdrop.querySelector(`#${cancel_id}`).addEventListener('click', () => answer(false));
    backdrop.querySelector(`#${ok_id}`).addEventListener('click', () => answer(true));
    document.addEventListener('keydown', on_key, true);
    document.body.append(backdrop);
    backdrop.querySelector(`#${cancel_id}`).focus();
  });
}

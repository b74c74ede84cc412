// What the saves and clean-up pages share: a list read from the back end after opening and
// after every operation, operations one at a time under a busy lock, and the loading card.
import { error_text } from '../errors.js';
import { html } from '../html.js';
import { translate } from '../i18n.js';
import { icon } from '../icons.js';
import { show_toast } from '../toast.js';

// `read` asks the back end for the list; `render` draws the page (it checks that the page is
// still showing); `after_read` adjusts the page's own state to a fresh list.
export function file_page(context, { read, render, after_read }) {
  const page = { data: null, busy: false };

  page.load = async () => {
    try {
      page.data = await read();
      after_read?.(page.data);
    } catch (error) {
      show_toast(error_text(error), 'error');
    }
    if (context.current()) render();
  };

  page.run = async (operation) => {
    if (page.busy) return;
    page.busy = true;
    if (context.current()) render();
    try {
      await operation();
    } catch (error) {
      show_toast(error_text(error), 'error');
    }
    page.busy = false;
    await page.load();
  };

  return page;
}

export function loading_card() {
  return html`<section class="card loading-card" id="files-loading">${icon('loader-circle', 'spin')}<span>${translate(
    'files.loading',
  )}</span></section>`;
}

// ` disabled` when `flag` holds, for buttons built as markup.
export function disabled_if(flag) {
  return flag ? html` disabled` : '';
}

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
  // `failed`: why the list could not be read when there is none yet to show.
  const page = { data: null, busy: false, failed: '' };

  page.load = async () => {
    try {
      page.data = await read();
      page.failed = '';
      after_read?.(page.data);
    } catch (error) {
      show_toast(error_text(error), 'error');
      if (!page.data) page.failed = error_text(error);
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

// Before the first list: a spinner while it is on its way, or why it could not be read (a
// spinner that never ends would say it still might come).
export function waiting_card(page) {
  if (page.failed) {
    return html`<div class="banner danger" role="alert" id="files-failed">${icon('circle-x')}<div class="banner-text">${page.failed}</div></div>`;
  }
  return html`<section class="card loading-card" id="files-loading">${icon('loader-circle', 'spin')}<span>${translate(
    'files.loading',
  )}</span></section>`;
}

// ` disabled` when `flag` holds, for buttons built as markup.
export function disabled_if(flag) {
  return flag ? html` disabled` : '';
}

// The page's own title bar on the frameless window: the window buttons, the page buttons, the
// drag region and the labels.
import { shell_operation } from './bridge.js';
import { error_text } from './errors.js';
import { draw } from './draw.js';
import { translate } from './i18n.js';
import { show_toast } from './toast.js';
import { update_button_label } from './update_check.js';

// One operation after the other, so that a drag and the double click's maximise reach the
// window in the order they were made.
let window_queue = Promise.resolve();

function window_operation(name) {
  window_queue = window_queue
    .then(() => shell_operation(name))
    .catch((error) => show_toast(error_text(error), 'error'));
}

// A press on the drag region (not on a button) moves the window; the second press of a double
// click toggles maximisation instead, as a system title bar does.
function on_drag_press(event) {
  if (event.button !== 0) return;
  const target = event.target instanceof Element ? event.target : null;
  if (!target || target.closest('button') || !target.closest('[data-drag-region]')) return;
  event.preventDefault();
  window_operation(event.detail === 2 ? 'window.toggle_maximize' : 'window.start_dragging');
}

// `actions` holds the handlers of the page's own buttons (update, saves, settings).
export function wire_titlebar(actions = {}) {
  const titlebar = document.getElementById('titlebar');
  titlebar.addEventListener('mousedown', on_drag_press);
  document.getElementById('tb-min').addEventListener('click', () => window_operation('window.minimize'));
  document.getElementById('tb-close').addEventListener('click', () => window_operation('window.close'));
  for (const [id, action] of [
    ['tb-update', actions.update],
    ['tb-saves', actions.saves],
    ['tb-settings', actions.settings],
  ]) {
    if (action) document.getElementById(id).addEventListener('click', action);
  }
}

function label(id, text) {
  const button = document.getElementById(id);
  if (!button) return;
  button.title = text;
  button.setAttribute('aria-label', text);
}

// The window title, the brand and the tooltips in the current language.
export function relabel_shell() {
  document.title = translate('window.title');
  document.getElementById('tb-name').textContent = translate('brand.name');
  label('tb-settings', translate('nav.settings'));
  label('tb-saves', translate('nav.saves'));
  label('tb-update', update_button_label());
  label('tb-min', translate('shell.minimize'));
  label('tb-close', translate('shell.close'));
}

// The middle of the title bar: the wizard's step pill, or nothing.
export function set_titlebar_center(markup) {
  const center = document.getElementById('tb-center');
  if (center) draw(center, markup || '');
}

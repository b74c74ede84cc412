// The page's own title bar on the frameless window: the window buttons and the drag region.
import { shell_operation } from './bridge.js';
import { error_text } from './errors.js';
import { show_toast } from './toast.js';

function window_operation(name) {
  shell_operation(name).catch((error) => show_toast(error_text(error), 'error'));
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

// `actions` holds the handlers of the page's own buttons (update, saves, settings); a missing
// one leaves its button without an action.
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

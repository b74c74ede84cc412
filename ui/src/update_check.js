// The state of the launcher's update check, shared by the title bar's update button and the
// update page. Listeners run after every change.
import { invoke_command } from './bridge.js';
import { error_text } from './errors.js';
import { translate } from './i18n.js';

export const UpdateCheckState = {
  check: null,
  checking: false,
  error: '',
  status: { state: 'idle' },
  listeners: [],
};

function notify() {
  for (const listener of [...UpdateCheckState.listeners]) {
    try {
      listener(UpdateCheckState);
    } catch (error) {
      console.error(error);
    }
  }
}

export function update_known() {
  const check = UpdateCheckState.check;
  return Boolean(check && check.package && check.newer && check.latest);
}

export async function check_for_update() {
  if (UpdateCheckState.checking) return;
  UpdateCheckState.checking = true;
  UpdateCheckState.error = '';
  notify();
  try {
    UpdateCheckState.check = await invoke_command('check_update');
  } catch (error) {
    UpdateCheckState.error = error_text(error);
  }
  UpdateCheckState.checking = false;
  notify();
}

// The update button's tooltip.
export function update_button_label() {
  if (update_known()) return translate('about.updateTo', { version: UpdateCheckState.check.latest.version ?? '' });
  return translate('nav.checkUpdate');
}

export function refresh_update_button() {
  const button = document.getElementById('tb-update');
  if (!button) return;
  button.classList.toggle('has-update', update_known());
  button.classList.toggle('spin-icon', UpdateCheckState.checking);
  const label = update_button_label();
  button.title = label;
  button.setAttribute('aria-label', label);
}

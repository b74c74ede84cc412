// Start-up of the page: the title bar, then the first view.
import { invoke_command } from './bridge.js';
import { config_card } from './config_card.js';
import { error_text } from './errors.js';
import { refresh_icons } from './icons.js';
import { show_toast } from './toast.js';
import { wire_titlebar } from './titlebar.js';

async function read_config() {
  try {
    return await invoke_command('get_config');
  } catch (error) {
    show_toast(error_text(error), 'error');
    return {};
  }
}

export async function start_shell() {
  wire_titlebar();
  refresh_icons();
  const config = await read_config();
  const view = document.getElementById('view');
  view.innerHTML = `<div class="page">${config_card(config)}</div>`;
  refresh_icons(view);
}

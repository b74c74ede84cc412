// Start-up of the page: the title bar, the event slots, the settings and the start page, the
// languages, then the first view.
import { invoke_command, listen_event } from './bridge.js';
import { error_text } from './errors.js';
import { configure_i18n, current_language, init_locales, translate } from './i18n.js';
import { refresh_icons } from './icons.js';
import { PANEL_TABS, PANEL_VIEWS, current_view, deliver_event, navigate, set_current_view } from './router.js';
import { relabel_shell, wire_titlebar } from './titlebar.js';
import { show_toast } from './toast.js';
import { UpdateCheckState, check_for_update, refresh_update_button, update_known } from './update_check.js';
import { set_wizard_step } from './home/wizard.js';

const WIZARD_PAGES = new Set(['files', 'options', 'build']);

const EVENT_SLOTS = [
  ['game-status', 'status'],
  ['setup-status', 'setup'],
  ['setup-log', 'log'],
];

async function on_update_button() {
  if (current_view() === 'update') return navigate('home');
  if (!update_known()) {
    const already = UpdateCheckState.checking;
    if (!already) await check_for_update();
    if (UpdateCheckState.error) {
      show_toast(UpdateCheckState.error, 'error');
      return;
    }
    if (update_known()) return navigate('update');
    // A check still running has told nothing yet; its spinning icon says so.
    if (already && !UpdateCheckState.check) return;
    show_toast(translate(UpdateCheckState.check?.package === false ? 'about.checkout' : 'nav.upToDate'));
    return;
  }
  return navigate('update');
}

function wire_buttons() {
  wire_titlebar({
    update: () => on_update_button(),
    saves: () => navigate(current_view() === 'saves' ? 'home' : 'saves'),
    settings: () => navigate(PANEL_TABS.includes(current_view()) ? 'home' : 'settings'),
  });
}

async function read_config() {
  try {
    const config = await invoke_command('get_config');
    return config && typeof config === 'object' ? config : {};
  } catch (error) {
    show_toast(error_text(error), 'error');
    return {};
  }
}

async function read_start_page() {
  try {
    const page = await invoke_command('start_page');
    return typeof page === 'string' ? page : '';
  } catch {
    return '';
  }
}

export async function start_shell() {
  configure_i18n({ invoke_command, document, on_error: (text) => show_toast(text, 'error') });
  wire_buttons();
  UpdateCheckState.listeners.push(refresh_update_button);
  for (const [event, slot] of EVENT_SLOTS) {
    try {
      await listen_event(event, (payload) => deliver_event(slot, payload));
    } catch (error) {
      show_toast(error_text(error), 'error');
    }
  }
  const config = await read_config();
  const page = await read_start_page();
  if (WIZARD_PAGES.has(page)) set_wizard_step(page);
  else if (PANEL_VIEWS.includes(page)) set_current_view(page);
  const lang = typeof config.lang === 'string' ? config.lang : '';
  await init_locales(async () => {
    relabel_shell();
    await navigate(current_view());
  }, lang);
  document.documentElement.lang = current_language();
  relabel_shell();
  refresh_icons();
  if (config.skip_update_check !== true && page === '') check_for_update();
}

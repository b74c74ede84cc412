// The router: one view at a time in #view, the panels with Back and tabs, and the three event
// slots that the showing page fills.
import { html } from './html.js';
import { draw } from './draw.js';
import { error_text } from './errors.js';
import { translate } from './i18n.js';
import { icon, refresh_icons } from './icons.js';
import { relabel_shell, set_titlebar_center } from './titlebar.js';
import { show_toast } from './toast.js';
import { HomeView } from './home/home_view.js';
import { set_wizard_step } from './home/wizard.js';
import { CleanUpPage } from './files/clean_page.js';
import { ModsPage } from './mods/mods_page.js';
import { SavesPage } from './files/saves_page.js';
import { SettingsPage } from './settings/settings_page.js';
import { AboutPage, UpdatePage } from './update/update_page.js';

// Every view that is not home, one row each: `tabs` views show the panel with Back and the
// four tabs, `back` views Back only; `page` draws into the panel's body.
const PAGES = [
  { view: 'settings', panel: 'tabs', label: 'nav.settings', page: SettingsPage },
  { view: 'mods', panel: 'tabs', label: 'nav.mods', page: ModsPage },
  { view: 'clean', panel: 'tabs', label: 'nav.clean', page: CleanUpPage },
  { view: 'about', panel: 'tabs', label: 'nav.about', page: AboutPage },
  { view: 'saves', panel: 'back', page: SavesPage },
  { view: 'update', panel: 'back', page: UpdatePage },
];

export const PANEL_TABS = PAGES.filter((row) => row.panel === 'tabs').map((row) => row.view);
export const PANEL_VIEWS = PAGES.map((row) => row.view);

const FOCUS_FLASH_MS = 1600;

const shell = {
  view: 'home',
  generation: 0,
  slots: { status: null, setup: null, log: null },
};

export function current_view() {
  return shell.view;
}

// Start-up names the first view before anything is drawn.
export function set_current_view(view) {
  shell.view = view;
}

// Hands an event's payload to the page that subscribed to it, if any.
export function deliver_event(slot, payload) {
  const handler = shell.slots[slot];
  if (!handler) return;
  try {
    handler(payload);
  } catch (error) {
    console.error(error);
  }
}

function page_context(generation) {
  const current = () => generation === shell.generation;
  // A page that has been left can no longer take a slot from the page that followed it.
  const subscribe = (slot) => (handler) => {
    if (current()) shell.slots[slot] = typeof handler === 'function' ? handler : null;
  };
  return {
    go: (view, options) => navigate(view, options),
    onStatus: subscribe('status'),
    onSetup: subscribe('setup'),
    onLog: subscribe('log'),
    setModsRebuild: () => {},
    // A page that redraws only its own body after a language change relabels the frame around it.
    shell: () => {
      relabel_shell();
      relabel_panel();
    },
    redraw: async () => {
      relabel_shell();
      await navigate(shell.view);
    },
    // Whether this page is still the one showing; every late answer asks first.
    current,
  };
}

function focus_element(id) {
  const target = document.getElementById(id);
  if (!target) return;
  target.scrollIntoView({ block: 'start', behavior: 'smooth' });
  target.classList.add('focus-flash');
  setTimeout(() => target.classList.remove('focus-flash'), FOCUS_FLASH_MS);
}

// The row with Back and the tabs stays over the top of the view; what is scrolled into view
// stops below it. Its height is taken as drawn, since long labels may wrap it.
function measure_panel_row() {
  const view = document.getElementById('view');
  const row = view?.querySelector('.panel-tabs');
  if (row) view.style.setProperty('--panel-row-height', `${row.offsetHeight}px`);
}

// The panel's Back and tab labels in the language now chosen, the buttons left in place.
function relabel_panel() {
  const back = document.querySelector('#panel-back span');
  if (back) back.textContent = translate('shell.back');
  for (const button of document.querySelectorAll('.panel-tabs [data-tab]')) {
    const row = PAGES.find((tab) => tab.view === button.dataset.tab);
    if (row) button.textContent = translate(row.label);
  }
  measure_panel_row();
}

async function render_panel(container, context, row, options) {
  set_titlebar_center('');
  const tabs =
    row.panel === 'tabs'
      ? PAGES.filter((tab) => tab.panel === 'tabs').map(
          (tab) =>
            html`<button class="panel-tab${tab.view === row.view ? ' active' : ''}" type="button" data-tab="${tab.view}">${translate(
              tab.label,
            )}</button>`,
        )
      : [];
  draw(
    container,
    html`<div class="panel">
  <nav class="panel-tabs">
    <button id="panel-back" class="panel-tab panel-back" type="button">${icon('arrow-left')}<span>${translate('shell.back')}</span></button>
    ${tabs}
  </nav>
  <div id="panel-body" class="panel-body"></div>
</div>`,
  );
  measure_panel_row();
  container.querySelector('#panel-back').addEventListener('click', () => context.go('home'));
  for (const button of container.querySelectorAll('[data-tab]')) {
    button.addEventListener('click', () => context.go(button.dataset.tab));
  }
  if (row.page) await row.page(container.querySelector('#panel-body'), context);
  if (options.focus && context.current()) focus_element(String(options.focus));
}

function draw_failure(container, text) {
  draw(
    container,
    html`<div class="page"><div class="banner danger" role="alert">${icon('circle-x')}<div class="banner-text">${text}</div></div></div>`,
  );
  show_toast(text, 'error');
}

export async function navigate(view, options = {}) {
  let name = typeof view === 'string' && view !== '' ? view : 'home';
  if (name === 'setup') {
    set_wizard_step('files');
    name = 'home';
  } else if (name === 'play') {
    name = 'home';
  }
  const generation = ++shell.generation;
  shell.view = name;
  shell.slots = { status: null, setup: null, log: null };
  const container = document.getElementById('view');
  container.scrollTop = 0;
  const context = page_context(generation);
  const opts = options && typeof options === 'object' ? options : {};
  try {
    const row = PAGES.find((entry) => entry.view === name);
    if (row) await render_panel(container, context, row, opts);
    else await HomeView(container, { ...opts, ...context });
  } catch (error) {
    if (context.current()) draw_failure(container, error_text(error));
  }
  if (context.current()) refresh_icons();
}

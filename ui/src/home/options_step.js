// The wizard's second step: how the game draws its picture, written before the first build.
import { invoke_command } from '../bridge.js';
import { draw } from '../draw.js';
import { error_text } from '../errors.js';
import { html } from '../html.js';
import { label_text, translate } from '../i18n.js';
import { icon } from '../icons.js';
import { show_toast } from '../toast.js';
import { clear_build_log, set_wizard_step } from './wizard.js';

// The renderer options, all in section `vastel` of the game's drav.ini.
export const WIZARD_OPTIONS = [
  {
    key: 'upscaler',
    title: 'wiz.opt.up.title',
    text: 'wiz.opt.up.text',
    fallback: 'console',
    choices: [
      ['console', 'wiz.opt.up.console'],
      ['dlss', 'wiz.opt.up.dlss'],
      ['fsr1', 'wiz.opt.up.fsr1'],
      ['off', 'wiz.opt.up.off'],
    ],
  },
  {
    key: 'dlss_model',
    title: 'wiz.opt.model.title',
    text: 'wiz.opt.model.text',
    fallback: 'K',
    choices: [
      ['K', 'wiz.opt.model.k'],
      ['J', 'J'],
      ['L', 'L'],
      ['M', 'M'],
      ['default', 'wiz.opt.model.default'],
    ],
  },
  {
    key: 'vsync',
    title: 'wiz.opt.vsync.title',
    text: 'wiz.opt.vsync.text',
    fallback: 'mailbox',
    choices: [
      ['mailbox', 'wiz.opt.vsync.mailbox'],
      ['fifo', 'wiz.opt.vsync.fifo'],
      ['immediate', 'wiz.opt.vsync.immediate'],
    ],
  },
];

const SECTION = 'vastel';

// The game file's values; its keys come from the file, so they live in a Map.
async function read_game_values() {
  try {
    const settings = await invoke_command('read_settings');
    const game = settings?.game;
    if (!game || typeof game !== 'object') return new Map();
    return new Map(Object.entries(game).filter(([, value]) => typeof value === 'string'));
  } catch {
    return new Map();
  }
}

function option_tile(option, current) {
  const choices = option.choices.map(
    ([value, label]) =>
      html`<option value="${value}"${value === current ? html` selected` : ''}>${label_text(label)}</option>`,
  );
  return html`<div class="tile option-tile">
  <div class="tile-body"><div class="tile-title">${translate(option.title)}</div><div class="tile-detail">${translate(
    option.text,
  )}</div></div>
  <select class="select" id="opt-${option.key}" data-key="${option.key}" aria-label="${translate(option.title)}">${choices}</select>
</div>`;
}

export async function OptionsStep(container, context, { config }) {
  const values = await read_game_values();
  if (!context.current()) return;
  const current = (option) => {
    const value = values.get(`${SECTION}.${option.key}`);
    return typeof value === 'string' && value !== '' ? value : option.fallback;
  };
  draw(
    container,
    html`<div class="page wizard" id="options-step">
  <header class="page-head"><h1>${translate('wiz.opt.title')}</h1><p class="lead">${translate('wiz.opt.lead')}</p></header>
  <label class="tile check-tile" for="opt-streamline">
    <input type="checkbox" id="opt-streamline"${config.no_streamline === true ? '' : html` checked`} />
    <div class="tile-body"><div class="tile-title">${translate('wiz.opt.sl.title')}</div><div class="tile-detail">${translate(
      'wiz.opt.sl.text',
    )}</div></div>
  </label>
  ${WIZARD_OPTIONS.map((option) => option_tile(option, current(option)))}
  <footer class="wizard-footer">
    <span class="footer-hint">${translate('wiz.opt.later')}</span>
    <button class="btn" type="button" id="wiz-back">${translate('wiz.back')}</button>
    <button class="btn primary" type="button" id="wiz-build">${icon('hammer')}<span>${translate('wiz.opt.build')}</span></button>
  </footer>
</div>`,
  );
  container.querySelector('#wiz-back').addEventListener('click', () => {
    set_wizard_step('files');
    context.go('home');
  });
  const build = container.querySelector('#wiz-build');
  build.addEventListener('click', async () => {
    build.disabled = true;
    const streamline = container.querySelector('#opt-streamline').checked;
    const edits = WIZARD_OPTIONS.map((option) => ({
      file: 'game',
      section: SECTION,
      key: option.key,
      value: container.querySelector(`#opt-${option.key}`).value,
    }));
    try {
      const fresh = await invoke_command('get_config');
      await invoke_command('save_config', { config: { ...fresh, no_streamline: !streamline } });
    } catch (error) {
      show_toast(error_text(error), 'error');
      build.disabled = false;
      return;
    }
    try {
      await invoke_command('write_settings', { edits });
    } catch {
      // The options can be set again in Settings; the build does not need them.
    }
    clear_build_log();
    try {
      await invoke_command('start_setup');
    } catch (error) {
      show_toast(error_text(error), 'error');
      build.disabled = false;
      return;
    }
    set_wizard_step('build');
    if (context.current()) context.go('home');
  });
}

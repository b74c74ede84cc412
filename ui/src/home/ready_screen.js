// The ready screen: Play, and the game's state as the game-status events tell it.
import { invoke_command } from '../bridge.js';
import { draw } from '../draw.js';
import { error_text } from '../errors.js';
import { html } from '../html.js';
import { translate } from '../i18n.js';
import { icon } from '../icons.js';
import { show_toast } from '../toast.js';
import { hero, report_button, wire_report_button } from './hero.js';
import { set_wizard_step } from './wizard.js';

const IDLE = { state: 'idle', code: null, crashed: false, files: [], message: '' };

function status_of(value) {
  return value && typeof value === 'object' ? value : IDLE;
}

export async function ReadyScreen(container, context, { follow }) {
  let status = IDLE;
  let events = 0; // a read answer is used only when no event came while it was on its way
  let starting = false;

  function render() {
    if (!context.current()) return;
    const running = status.state === 'running';
    const crashed = status.state === 'exited' && status.crashed === true;
    const play_label = running
      ? html`${icon('loader-circle', 'spin')}<span>${translate('home.ready.running')}</span>`
      : html`${icon('play')}<span>${translate('home.ready.play')}</span>`;
    const buttons = html`<button class="btn primary big" type="button" id="ready-play"${
      running || starting ? html` disabled` : ''
    }>${play_label}</button>
<div class="hero-links">
  <button class="btn quiet" type="button" id="ready-rebuild">${icon('refresh-cw')}<span>${translate('home.ready.rebuild')}</span></button>
  <button class="btn quiet" type="button" id="ready-folder">${icon('folder-open')}<span>${translate('home.ready.folder')}</span></button>
  ${crashed ? '' : report_button()}
</div>`;
    // The last run's crash points to the report, which packs the game's logs for the developers.
    const crash_report = html`<p class="hero-report" id="ready-crash-report">${translate('home.ready.crashHint')} ${report_button()}</p>`;
    draw(
      container,
      hero({
        id: 'ready',
        title: translate('home.ready.title'),
        text: crashed ? status.message : translate('home.ready.text'),
        text_class: crashed ? 'hero-problem' : '',
        after_text: crashed ? crash_report : '',
        buttons,
      }),
    );
    container.querySelector('#ready').dataset.state = String(status.state ?? '');
    container.querySelector('#ready-play').addEventListener('click', on_play);
    container.querySelector('#ready-rebuild').addEventListener('click', () => {
      set_wizard_step('files');
      context.go('home');
    });
    container.querySelector('#ready-folder').addEventListener('click', () =>
      invoke_command('open_game_dir').catch((error) => show_toast(error_text(error), 'error')),
    );
    wire_report_button(container, context);
  }

  async function on_play() {
    starting = true;
    render();
    try {
      await invoke_command('play');
    } catch (error) {
      show_toast(error_text(error), 'error');
    }
    starting = false;
    render();
  }

  const on_status = (payload) => {
    events += 1;
    status = status_of(payload);
    render();
  };
  for (const held of follow.attach({ status: on_status })) {
    if (held.kind === 'status') {
      events += 1;
      status = status_of(held.payload);
    }
  }
  const seen = events;
  let read = IDLE;
  try {
    read = status_of(await invoke_command('game_status'));
  } catch {
    read = IDLE;
  }
  if (events === seen) status = read;
  render();
}

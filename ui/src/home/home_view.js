// The home route: the repository hero, the build hero, the wizard's steps or the ready screen.
import { invoke_command } from '../bridge.js';
import { draw } from '../draw.js';
import { html } from '../html.js';
import { translate } from '../i18n.js';
import { icon } from '../icons.js';
import { follow_events } from '../follow.js';
import { set_titlebar_center } from '../titlebar.js';
import { BuildStep } from './build_step.js';
import { FilesStep } from './files_step.js';
import { hero, report_button, wire_report_button } from './hero.js';
import { OptionsStep } from './options_step.js';
import { ReadyScreen } from './ready_screen.js';
import { step_pill } from './step_pill.js';
import { set_wizard_step, wizard } from './wizard.js';

function NoRepoHero(container, context) {
  draw(
    container,
    hero({
      id: 'no-repo',
      title: translate('home.noRepo.title'),
      text: translate('home.noRepo.text'),
      buttons: html`<button class="btn primary big" type="button" id="no-repo-settings">${icon('settings')}<span>${translate(
        'home.openSettings',
      )}</span></button>`,
    }),
  );
  container.querySelector('#no-repo-settings').addEventListener('click', () => context.go('settings'));
}

function BuildHero(container, context) {
  draw(
    container,
    hero({
      id: 'build-hero',
      title: translate('home.build.title'),
      text: translate('home.build.text'),
      buttons: html`<button class="btn primary big" type="button" id="build-start">${icon('hammer')}<span>${translate(
        'home.build.button',
      )}</span></button>
<div class="hero-links">${report_button()}</div>`,
      sub: translate('home.build.sub'),
    }),
  );
  container.querySelector('#build-start').addEventListener('click', () => {
    set_wizard_step('files');
    context.go('home');
  });
  wire_report_button(container, context);
}

export async function HomeView(container, context) {
  // Taken before anything is read, so that the build step and the ready screen miss nothing.
  const follow = follow_events(context);
  const [config, overview] = await Promise.all([invoke_command('get_config'), invoke_command('get_overview')]);
  let report = null;
  if (overview?.repo_ok === true) {
    try {
      report = await invoke_command('setup_status');
    } catch {
      report = null;
    }
  }
  if (!context.current()) return;
  const ready = report?.complete === true && overview.exe_exists === true;
  // A running build reopens at the build step; so does one that was started and stopped before
  // it was complete (paused, or cut off when the window closed), rather than hide behind the
  // first-build hero.
  const started = Array.isArray(report?.steps) && report.steps.some((step) => step?.state !== 'todo');
  if (!wizard.step && (report?.progress?.state === 'running' || (!ready && report?.complete !== true && started)))
    set_wizard_step('build');
  set_titlebar_center(wizard.step ? step_pill(wizard.step) : '');
  const inputs = { config: config ?? {}, report, follow };
  if (wizard.step === 'build' && overview?.repo_ok === true) return BuildStep(container, context, inputs);
  if (ready && !wizard.step) return ReadyScreen(container, context, inputs);
  follow.attach({}); // the other screens follow no event: drop what comes
  if (overview?.repo_ok !== true) return NoRepoHero(container, context);
  if (wizard.step === 'files') return FilesStep(container, context, inputs);
  if (wizard.step === 'options') return OptionsStep(container, context, inputs);
  return BuildHero(container, context);
}

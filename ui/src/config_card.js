// A read-only card with the launcher's settings as get_config answers them.
import { escape_html } from './html.js';
import { icon_tag } from './icons.js';

// The settings in the order of launcher.json.
export const CONFIG_KEYS = [
  'repo_dir',
  'dump_dir',
  'game_dir',
  'jobs',
  'minimize_on_play',
  'skip_update_check',
  'runner',
  'lang',
  'no_streamline',
  'unpack_dir',
];

function value_markup(value) {
  if (value === '' || value === null || value === undefined) return '<span class="faint">""</span>';
  return escape_html(value);
}

export function config_card(config) {
  const rows = CONFIG_KEYS.map(
    (key) =>
      `<div class="config-row" data-key="${key}"><dt>${key}</dt><dd>${value_markup(config?.[key])}</dd></div>`,
  ).join('');
  return `<section class="card config-card" id="config-card">
  <h2>${icon_tag('settings')}<span>launcher.json</span></h2>
  <dl class="config-list">${rows}</dl>
</section>`;
}

// Every render goes through here: the markup replaces the element's content and its icon
// placeholders are drawn at once.
import { set_markup } from './html.js';
import { refresh_icons } from './icons.js';

export function draw(element, markup) {
  set_markup(element, markup);
  refresh_icons(element);
}

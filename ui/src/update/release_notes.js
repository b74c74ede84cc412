// Release notes come from the network: every piece is escaped first, and only the few marks
// below become markup of our own. Links keep their text only; no address is ever a link.
import { escape_html, raw } from '../html.js';

const START = /^[#\s]*(\*\*)?(changes|what's new|new)\b/i;
const LIST_ITEM = /^[-*]\s+(.*)$/;
const HEADING = /^#+\s+(.*)$/;

function inline(text) {
  return escape_html(text)
    .replace(/\[([^\]]*)\]\(([^)]*)\)/g, '$1')
    .replace(/\*\*(.+?)\*\*/g, '<b>$1</b>')
    .replace(/`([^`]+)`/g, '<code>$1</code>');
}

export function render_release_notes(notes) {
  const lines = String(notes ?? '').split('\n');
  const found = lines.findIndex((line) => START.test(line.trim()));
  let out = '';
  let in_list = false;
  const close_list = () => {
    if (in_list) out += '</ul>';
    in_list = false;
  };
  for (const raw_line of lines.slice(found < 0 ? 0 : found)) {
    const line = raw_line.trim();
    const item = LIST_ITEM.exec(line);
    if (item) {
      if (!in_list) out += '<ul>';
      in_list = true;
      out += `<li>${inline(item[1])}</li>`;
      continue;
    }
    close_list();
    const heading = HEADING.exec(line);
    if (heading) out += `<p><b>${inline(heading[1])}</b></p>`;
    else if (line !== '') out += `<p>${inline(line)}</p>`;
  }
  close_list();
  return raw(out);
}

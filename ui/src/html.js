// Markup is built as text, so every text from the back end, a language pack, a mod or the user
// passes through here before it enters markup or an attribute.

const REPLACEMENTS = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

export function escape_html(value) {
  if (value === null || value === undefined) return '';
  return String(value).replace(/[&<>"']/g, (c) => REPLACEMENTS[c]);
}

// Markup that is already safe: made by `html` below, or by code that escaped its own parts.
class Markup {
  constructor(text) {
    this.text = text;
  }
  toString() {
    return this.text;
  }
}

export function raw(text) {
  return new Markup(String(text));
}

function part(value) {
  if (value instanceof Markup) return value.text;
  if (Array.isArray(value)) return value.map(part).join('');
  if (value === null || value === undefined || value === false) return '';
  return escape_html(value);
}

// Template tag: every interpolated value is escaped unless it is Markup itself; lists are
// joined; null, undefined and false leave nothing, so `${flag && html`...`}` works.
export function html(strings, ...values) {
  let out = strings[0];
  for (let i = 0; i < values.length; i += 1) out += part(values[i]) + strings[i + 1];
  return new Markup(out);
}

// Replaces the content of `element` by the markup.
export function set_markup(element, markup) {
  element.innerHTML = part(markup);
}

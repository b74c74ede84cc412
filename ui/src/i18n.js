// Interface language: the built-in string tables, the language packs beside the
// executable, and the lookup every page uses.
//
// The module never reaches the back end or the DOM by itself. The page wires it
// once at start-up:
//
//   configure_i18n({
//     invoke_command,   // (name, args) -> Promise of the command's JSON result;
//                       // rejects with the back end's error text
//     document,         // the page's document; its <html> gets `lang` and the
//                       // `cjk` class (defaults to globalThis.document)
//     on_error,         // (text) -> shows an error toast
//   });
//
// Pack tables arrive from outside, so keys are only ever looked up as own
// entries of a Map: a key such as "__proto__" or "constructor" is a key like
// any other and never reaches Object.prototype. Texts are plain text; whoever
// puts one into markup escapes it, or uses translate_markup below.
//
// create_i18n() makes an independent language state (tests use it); the named
// exports below drive the page's one instance.

import en from './strings/en.js';
import zh from './strings/zh.js';

const BUILT_IN = new Map([
  [en.code, en],
  [zh.code, zh],
]);

// A placeholder is a word of letters, digits and underscores in braces.
const PLACEHOLDER = /\{(\w+)\}/g;

// Elements translate_markup may put around a filled value.
const WRAP_TAGS = new Set(['b', 'strong', 'em', 'code']);

const CJK_CODE = /^(zh|ja|ko)/i;

// The own string-valued entries of a table's `strings` object.
function string_map(strings) {
  const map = new Map();
  if (strings === null || typeof strings !== 'object' || Array.isArray(strings)) return map;
  for (const [key, text] of Object.entries(strings)) {
    if (typeof text === 'string') map.set(key, text);
  }
  return map;
}

const BUILT_IN_STRINGS = new Map([...BUILT_IN].map(([code, table]) => [code, string_map(table.strings)]));
const ENGLISH = BUILT_IN_STRINGS.get('en');

function has_own(object, name) {
  return object !== null && typeof object === 'object' && Object.prototype.hasOwnProperty.call(object, name);
}

// Fills every {word} that names an own property of `params` with its text
// form; any other {word} stays as written. Without params the text is as is.
function fill_placeholders(text, params) {
  if (params === undefined || params === null) return text;
  return text.replace(PLACEHOLDER, (whole, word) => (has_own(params, word) ? String(params[word]) : whole));
}

function escape_text(value) {
  return String(value ?? '')
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;')
    .replace(/'/g, '&#39;');
}

function error_text(error) {
  if (typeof error === 'string') return error;
  if (error && typeof error.message === 'string') return error.message;
  return String(error);
}

export function create_i18n(deps = {}) {
  const wiring = { invoke_command: null, document: undefined, on_error: () => {} };
  let code = 'en';
  let strings = ENGLISH;
  let languages = [...BUILT_IN.values()].map((table) => ({ code: table.code, name: table.name }));
  let switches = 0; // the latest switch_locale wins over an older one still waiting

  function configure(next = {}) {
    for (const name of ['invoke_command', 'document', 'on_error']) {
      if (next[name] !== undefined) wiring[name] = next[name];
    }
  }
  configure(deps);

  function invoke(name, args) {
    if (typeof wiring.invoke_command !== 'function') {
      return Promise.reject(new Error('i18n: invoke_command is not configured'));
    }
    return Promise.resolve().then(() => wiring.invoke_command(name, args));
  }

  function page_document() {
    return wiring.document === undefined ? globalThis.document : wiring.document;
  }

  function lookup(key) {
    const name = String(key);
    if (strings.has(name)) return strings.get(name);
    if (ENGLISH.has(name)) return ENGLISH.get(name);
    return name;
  }

  // The text of `key` in the current language, else in English, else the key
  // itself; {word} placeholders are filled from `params`.
  function translate(key, params) {
    return fill_placeholders(lookup(key), params);
  }

  // A text that moved to a new key when its placeholders changed: `choices` lists [key, params]
  // pairs, newest key first, each with the values its own text expects. The first key the
  // current language has is shown, so a language pack written for an older key keeps its text
  // and is never filled with another key's values; with none of them, the newest as translate()
  // finds it.
  function translate_first(choices) {
    for (const [key, params] of choices) {
      const name = String(key);
      if (strings.has(name)) return fill_placeholders(strings.get(name), params);
    }
    const [key, params] = choices[0];
    return translate(key, params);
  }

  // For texts that put values into markup: the template and every value are
  // escaped apart, and each value named in `wrap` ({name: 'b'}) goes inside
  // that element, e.g. translate_markup('about.available', {version}, {version: 'b'}).
  function translate_markup(key, params, wrap = {}) {
    const template = lookup(key);
    let html = '';
    let last = 0;
    for (const match of template.matchAll(PLACEHOLDER)) {
      html += escape_text(template.slice(last, match.index));
      const word = match[1];
      if (has_own(params, word)) {
        const value = escape_text(String(params[word]));
        const tag = has_own(wrap, word) && WRAP_TAGS.has(wrap[word]) ? wrap[word] : null;
        html += tag ? `<${tag}>${value}</${tag}>` : value;
      } else {
        html += escape_text(match[0]);
      }
      last = match.index + match[0].length;
    }
    return html + escape_text(template.slice(last));
  }

  // Option and settings labels: a label with a dot is a key, any other label
  // ("720p", "Bilinear") is shown as it is.
  function label_text(label) {
    return typeof label === 'string' && label.includes('.') ? translate(label) : label;
  }

  function current_language() {
    return code;
  }

  function language_list() {
    return languages.map((entry) => ({ ...entry }));
  }

  function mark_document(active) {
    const root = page_document()?.documentElement;
    if (!root) return;
    root.lang = active === 'zh' ? 'zh-CN' : active;
    if (CJK_CODE.test(active)) root.classList.add('cjk');
    else root.classList.remove('cjk');
  }

  // Makes `wanted` the page's language (English when the list lacks it), then
  // calls `after`. A pack's strings come from read_locale; when that fails
  // every key shows in English.
  async function switch_locale(wanted, after) {
    const turn = ++switches;
    const next = languages.some((entry) => entry.code === wanted) ? wanted : 'en';
    code = next;
    if (BUILT_IN_STRINGS.has(next)) {
      strings = BUILT_IN_STRINGS.get(next);
    } else {
      strings = new Map();
      let table = null;
      try {
        table = await invoke('read_locale', { code: next });
      } catch {
        table = null;
      }
      if (turn === switches) strings = string_map(table?.strings);
    }
    if (turn === switches) mark_document(next);
    if (typeof after === 'function') await after();
  }

  // Start-up: the language from the settings (`lang`, or get_config when that
  // is empty), the packs from list_locales appended to the list, then switch.
  async function init_locales(after, lang) {
    let wanted = typeof lang === 'string' ? lang : '';
    if (wanted === '') {
      try {
        const config = await invoke('get_config', {});
        wanted = typeof config?.lang === 'string' ? config.lang : '';
      } catch {
        wanted = '';
      }
      if (wanted === '') wanted = 'en';
    }
    try {
      const packs = await invoke('list_locales', {});
      for (const pack of Array.isArray(packs) ? packs : []) {
        const pack_code = pack?.code;
        if (typeof pack_code !== 'string' || pack_code === '') continue;
        if (languages.some((entry) => entry.code === pack_code)) continue; // built in, or listed already
        const name = typeof pack.name === 'string' && pack.name !== '' ? pack.name : pack_code;
        languages.push({ code: pack_code, name });
      }
    } catch {
      // No packs: the built-in languages remain.
    }
    await switch_locale(wanted, after);
  }

  // The settings page's language select. `config` is the launcher settings as
  // last read (required: save_config stores the whole record). Hooks, called
  // once the new language is in place:
  //   redraw(config) draws the settings page again, keeping the user's unsaved
  //                  values; `config` is the record now stored (new `lang`);
  //   relabel()      relabels the shell (title, tooltips).
  // Resolves to the stored record, or null when nothing changed.
  async function change_language(next, { config, redraw, relabel } = {}) {
    if (next === code) return null;
    if (config === null || typeof config !== 'object') {
      throw new TypeError('change_language needs the launcher settings as last read');
    }
    const stored = { ...config, lang: next };
    try {
      await invoke('save_config', { config: stored });
    } catch (error) {
      wiring.on_error(error_text(error));
      return null;
    }
    const edit = { file: 'game', section: 'gfx', key: 'ui_language', value: next === 'zh' ? 'zh' : 'auto' };
    try {
      await invoke('write_settings', { edits: [edit] });
    } catch {
      // The game keeps its own language setting; the launcher's change stands.
    }
    await switch_locale(next, async () => {
      if (typeof redraw === 'function') await redraw(stored);
      if (typeof relabel === 'function') await relabel();
    });
    return stored;
  }

  return {
    configure,
    translate,
    translate_first,
    translate_markup,
    label_text,
    current_language,
    language_list,
    switch_locale,
    init_locales,
    change_language,
  };
}

const page = create_i18n();

export const configure_i18n = (deps) => page.configure(deps);
export const translate = (key, params) => page.translate(key, params);
export const translate_first = (choices) => page.translate_first(choices);
export const translate_markup = (key, params, wrap) => page.translate_markup(key, params, wrap);
export const label_text = (label) => page.label_text(label);
export const current_language = () => page.current_language();
export const language_list = () => page.language_list();
export const switch_locale = (code, after) => page.switch_locale(code, after);
export const init_locales = (after, lang) => page.init_locales(after, lang);
export const change_language = (code, hooks) => page.change_language(code, hooks);

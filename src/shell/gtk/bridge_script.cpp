/*
 * Holds the page's side of the bridge as one JavaScript text that defines a frozen
 * window.__TAVO__. invoke and shell both go through post, which sends JSON to the ipc endpoint and
 * throws the reply's text when the status is not ok. listen stores its entry under a marker before
 * it sends the request, since the marker may come back before the reply, and resolves once
 * __listening has moved the entry to the active handlers. __deliver then runs those handlers for
 * each event.
 */
#include "shell/gtk/bridge_script.hpp"

namespace tavo::gtk {

// The view points at a string literal, so it stays valid for the life of the program.
std::string_view bridge_script() {
  // A second run in the same window returns early and keeps the listeners already registered.
  // drop() sends event.unlisten only when no active or waiting listener of the event is left.
  // __deliver walks a copy of the set, so a handler may remove itself during delivery, and one
  // that throws does not stop the others.
  return R"js((() => {
  'use strict';
  if (window.__TAVO__) return;
  const endpoint = 'ipc://localhost/';
  // event name -> set of active { handler } entries, one per listen call
  const handlers = new Map();
  // A listener takes effect when the shell hands its marker back, behind every event emitted
  // before the registration: those never reach it.
  const waiting = new Map();  // marker -> { event, entry, resolve }
  let next_marker = 1;

  async function post(path, args) {
    let response;
    let text;
    try {
      response = await fetch(endpoint + path, {
        method: 'POST',
        // A plain-text body keeps each call a simple request: no preflight before it.
        headers: { 'Content-Type': 'text/plain;charset=UTF-8' },
        body: JSON.stringify(args === undefined ? {} : args),
      });
      text = await response.text();
    } catch (error) {
      const reason = error && error.message ? error.message : error;
      throw `the launcher's back end cannot be reached: ${reason}`;
    }
    if (!response.ok) throw text;
    return text === '' ? null : JSON.parse(text);
  }

  const shell = (operation, args = {}) => post('shell/' + encodeURIComponent(operation), args);

  function in_use(event) {
    if (handlers.get(event)?.size) return true;
    for (const w of waiting.values()) if (w.event === event) return true;
    return false;
  }

  function drop(event, entry) {
    const set = handlers.get(event);
    if (set && set.delete(entry) && set.size === 0) handlers.delete(event);
    if (in_use(event)) return;
    shell('event.unlisten', { event }).catch(() => {});
  }

  const bridge = {
    invoke: (command, args = {}) => post(encodeURIComponent(command), args),
    shell,
    async listen(event, handler) {
      if (typeof handler !== 'function') throw 'listen needs a handler function';
      event = String(event);
      const entry = { handler };
      const marker = next_marker++;
      const active = new Promise((resolve) => waiting.set(marker, { event, entry, resolve }));
      try {
        await shell('event.listen', { event, marker });
      } catch (error) {
        waiting.delete(marker);
        drop(event, entry);
        throw error;
      }
      await active;
      let listening = true;
      return () => {
        if (!listening) return;
        listening = false;
        drop(event, entry);
      };
    },
    __listening(marker) {
      const w = waiting.get(marker);
      if (!w) return;
      waiting.delete(marker);
      if (!handlers.has(w.event)) handlers.set(w.event, new Set());
      handlers.get(w.event).add(w.entry);
      w.resolve();
    },
    __deliver(event, payload) {
      const set = handlers.get(event);
      if (!set) return;
      for (const { handler } of [...set]) {
        try {
          handler(payload);
        } catch (error) {
          console.error(`listener of ${event} failed:`, error);
        }
      }
    },
  };
  Object.defineProperty(window, '__TAVO__', {
    value: Object.freeze(bridge),
    enumerable: false,
    writable: false,
    configurable: false,
  });
})();
)js";
}

}  // namespace tavo::gtk

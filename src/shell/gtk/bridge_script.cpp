#include "shell/gtk/bridge_script.hpp"

namespace tavo::gtk {

std::string_view bridge_script() {
  return R"js((() => {
  'use strict';
  if (window.__TAVO__) return;
  const endpoint = 'ipc://localhost/';
  // event name -> set of { handler } entries, one per listen call
  const handlers = new Map();
  // event name -> the promise of the shell's registration of that event
  const registered = new Map();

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

  function register(event) {
    if (!registered.has(event)) {
      const done = shell('event.listen', { event });
      registered.set(event, done);
      done.catch(() => { if (registered.get(event) === done) registered.delete(event); });
    }
    return registered.get(event);
  }

  function drop(event, entry) {
    const set = handlers.get(event);
    if (!set || !set.delete(entry) || set.size > 0) return;
    handlers.delete(event);
    registered.delete(event);
    shell('event.unlisten', { event }).catch(() => {});
  }

  const bridge = {
    invoke: (command, args = {}) => post(encodeURIComponent(command), args),
    shell,
    async listen(event, handler) {
      if (typeof handler !== 'function') throw 'listen needs a handler function';
      event = String(event);
      const entry = { handler };
      if (!handlers.has(event)) handlers.set(event, new Set());
      handlers.get(event).add(entry);
      try {
        await register(event);
      } catch (error) {
        drop(event, entry);
        throw error;
      }
      let listening = true;
      return () => {
        if (!listening) return;
        listening = false;
        drop(event, entry);
      };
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

#include "shell/http/bridge_script.hpp"

namespace tavo::shell::http {

namespace {

// The token comes from the page's own address (/?token=...), never from this script, so that
// reading the script does not hand it out. Commands and shell operations are POSTs with the
// token header; events come on one EventSource per page, which subscribes by name.
constexpr std::string_view kScript = R"js((() => {
  'use strict';
  const token = new URLSearchParams(window.location.search).get('token') ?? '';

  async function post(path, args) {
    let response;
    let text;
    try {
      response = await fetch(path, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Launcher-Token': token },
        body: JSON.stringify(args ?? {}),
        cache: 'no-store',
        credentials: 'omit',
      });
      text = await response.text();
    } catch (error) {
      throw `The launcher's shell did not answer: ${error && error.message ? error.message : error}`;
    }
    if (!response.ok) throw text;
    return text === '' ? null : JSON.parse(text);
  }

  // Subscription changes reach the shell in the order the page made them.
  let order = Promise.resolve();
  function in_order(send) {
    const done = order.then(send);
    order = done.catch(() => {});
    return done;
  }

  const handlers = new Map();  // event name -> Set of handlers
  const subscribed = new Map();  // event name -> promise of the shell's subscription
  const wired = new Set();  // event names with a listener on the EventSource
  let source = null;
  let stream_id = null;
  let ready = null;

  function deliver(name, payload) {
    const set = handlers.get(name);
    if (!set) return;
    for (const handler of [...set]) {
      try {
        handler(payload);
      } catch (error) {
        console.error(error);
      }
    }
  }

  function subscribe(name) {
    let done = subscribed.get(name);
    if (!done) {
      done = in_order(() => post('/shell/event.listen', { stream: stream_id, event: name }));
      subscribed.set(name, done);
      done.catch(() => {
        if (subscribed.get(name) === done) subscribed.delete(name);
      });
    }
    return done;
  }

  function open_stream() {
    if (ready) return ready;
    ready = new Promise((resolve, reject) => {
      source = new EventSource('/events?token=' + encodeURIComponent(token));
      source.addEventListener('__stream', (message) => {
        stream_id = Number(message.data);
        // A stream opened again after a lost connection knows no subscriptions yet.
        subscribed.clear();
        for (const name of handlers.keys()) subscribe(name).catch(() => {});
        resolve(stream_id);
      });
      source.addEventListener('error', () => {
        if (source.readyState !== EventSource.CLOSED || stream_id !== null) return;
        source = null;
        ready = null;
        reject("The launcher's shell refused the event stream.");
      });
    });
    return ready;
  }

  function wire(name) {
    if (wired.has(name)) return;
    wired.add(name);
    source.addEventListener(name, (message) => {
      let payload;
      try {
        payload = JSON.parse(message.data);
      } catch {
        return;
      }
      deliver(name, payload);
    });
  }

  async function listen(event, handler) {
    if (typeof handler !== 'function') throw 'listen needs a handler function.';
    await open_stream();
    wire(event);
    await subscribe(event);
    let set = handlers.get(event);
    if (!set) handlers.set(event, (set = new Set()));
    set.add(handler);
    let listening = true;
    return () => {
      if (!listening) return;
      listening = false;
      set.delete(handler);
      if (set.size > 0 || handlers.get(event) !== set) return;
      handlers.delete(event);
      subscribed.delete(event);
      in_order(() => post('/shell/event.unlisten', { stream: stream_id, event })).catch(() => {});
    };
  }

  const bridge = Object.freeze({
    invoke: (command, args = {}) => post('/ipc/' + encodeURIComponent(command), args),
    listen,
    shell: (operation, args = {}) => post('/shell/' + encodeURIComponent(operation), args),
  });
  Object.defineProperty(window, '__TAVO__', { value: bridge, writable: false, configurable: false });
})();
)js";

}  // namespace

std::string_view bridge_script() {
  return kScript;
}

}  // namespace tavo::shell::http

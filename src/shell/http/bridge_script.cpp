/*
 * Holds the script that gives the page its bridge: commands and shell operations become POSTs, and
 * events arrive on one EventSource. A listen call opens the stream if needed, wires the event
 * name, posts event.listen with a fresh marker and resolves once the POST has succeeded and the
 * marker has come back. Until then the listener sits in waiting; activate moves it to handlers,
 * where deliver finds it. Listen and unlisten POSTs share one promise chain, since a swapped pair
 * would leave the shell with the wrong subscription.
 */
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

  // A listener takes effect when its marker comes back on the stream: events are delivered in
  // the order they were emitted, so what came before the marker was emitted before the
  // listener existed and never reaches it.
  const handlers = new Map();  // event name -> Set of active { handler } entries, one per listen
  const waiting = new Map();  // marker -> { event, listener, resolve, reject }
  const wired = new Set();  // event names with a listener on the EventSource
  let next_marker = 1;
  let source = null;
  let stream_id = null;
  let ready = null;

  function deliver(name, payload) {
    const set = handlers.get(name);
    if (!set) return;
    for (const { handler } of [...set]) {
      try {
        handler(payload);
      } catch (error) {
        console.error(error);
      }
    }
  }

  function in_use(event) {
    if (handlers.get(event)?.size) return true;
    for (const entry of waiting.values()) if (entry.event === event) return true;
    return false;
  }

  function send_listen(event, marker) {
    const args = { stream: stream_id, event };
    if (marker !== undefined) args.marker = marker;
    return in_order(() => post('/shell/event.listen', args));
  }

  function activate(marker) {
    const entry = waiting.get(marker);
    if (!entry) return;
    waiting.delete(marker);
    let set = handlers.get(entry.event);
    if (!set) handlers.set(entry.event, (set = new Set()));
    set.add(entry.listener);
    entry.resolve();
  }

  function open_stream() {
    if (ready) return ready;
    ready = new Promise((resolve, reject) => {
      source = new EventSource('/events?token=' + encodeURIComponent(token));
      source.addEventListener('__stream', (message) => {
        const first = stream_id === null;
        stream_id = Number(message.data);
        // A stream opened again after a lost connection knows no subscriptions yet.
        if (!first) {
          for (const event of handlers.keys()) send_listen(event).catch(() => {});
          for (const [marker, entry] of waiting) send_listen(entry.event, marker).catch(entry.reject);
        }
        resolve(stream_id);
      });
      source.addEventListener('__listening', (message) => activate(Number(message.data)));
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
    event = String(event);
    await open_stream();
    wire(event);
    const marker = next_marker++;
    const listener = { handler };
    const active = new Promise((resolve, reject) => waiting.set(marker, { event, listener, resolve, reject }));
    try {
      await send_listen(event, marker);
      await active;
    } catch (error) {
      waiting.delete(marker);
      throw error;
    }
    let listening = true;
    return () => {
      if (!listening) return;
      listening = false;
      const set = handlers.get(event);
      set?.delete(listener);
      if (set && set.size === 0) handlers.delete(event);
      if (in_use(event)) return;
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

// The view points into a string literal, so it stays valid for the whole run. The script keeps one
// subscription per event name, however many listeners share it. Two listeners on one event get
// markers 1 and 2 and separate entries in one Set. Removing the first finds the other in use and
// posts nothing; removing the second deletes the Set and posts event.unlisten. A listener still
// waiting for its marker counts as in use too, so removing another one does not cut it off.
std::string_view bridge_script() {
  return kScript;
}

}  // namespace tavo::shell::http

// A screen that shows a status kept current by events must hear those events from before it
// reads the status, or an event that comes in between is lost. `follow_events` takes the
// page's three event slots at once and holds what arrives until the screen that will show it
// attaches its handlers.
export function follow_events(context) {
  const pending = [];
  let handlers = null;
  const slot = (kind) => (payload) => {
    if (handlers) handlers[kind]?.(payload);
    else pending.push({ kind, payload });
  };
  context.onStatus(slot('status'));
  context.onSetup(slot('setup'));
  context.onLog(slot('log'));
  return {
    // From now on events go to `next` ({status, setup, log}); answers those held so far,
    // oldest first.
    attach(next) {
      handlers = next;
      return pending.splice(0);
    },
  };
}

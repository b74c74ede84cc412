// The page's only way to the back end: the bridge object that the shell defines before this
// script runs (window.__TAVO__). Both shells give the same three calls; nothing here knows how
// the shell carries them.

function bridge() {
  const found = window.__TAVO__;
  if (!found) throw 'The launcher window has no bridge to the back end.';
  return found;
}

// Calls a back-end command; resolves to its JSON result, rejects with its error text.
export async function invoke_command(name, args) {
  return bridge().invoke(name, args ?? {});
}

// Listens to a back-end event; resolves to the function that stops listening.
export async function listen_event(name, handler) {
  return bridge().listen(name, handler);
}

// Asks the shell for one of its own operations (window, dialogs, application information).
export async function shell_operation(operation, args) {
  return bridge().shell(operation, args ?? {});
}

// One shell and one browser page for a test file: started before its tests, stopped after them.
import { after, before } from 'node:test';

import { open_browser, open_page } from './browser.mjs';
import { start_launcher } from './launcher.mjs';

// options: `settings` (launcher.json's text before the start), `layout` and `env` (see
// start_launcher), `prepare` (called with the launcher before the page opens), `on_request`
// (every URL the page asks for), `before_load` (called with the page before it loads), `ready`.
// The returned object gets `launcher`, `browser`, `page`, `context` and `problems` (page errors).
export function use_page(options = {}) {
  const session = {};
  before(async () => {
    session.launcher = await start_launcher(options);
    await options.prepare?.(session.launcher);
    session.browser = await open_browser();
    Object.assign(session, await open_page(session.browser, session.launcher, options));
  });
  after(async () => {
    await session.browser?.close();
    await session.launcher?.stop();
  });
  return session;
}

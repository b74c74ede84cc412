// Small waits and readings shared by the browser tests.
import { request } from './launcher.mjs';

// Sends a back-end event to the page, as the back end would emit it.
export async function emit_event(launcher, event, payload) {
  const answer = await request(launcher, 'POST', '/shell/event.emit', { body: { event, payload } });
  if (answer.status !== 200) throw new Error(`event.emit refused: ${answer.body}`);
}

// The texts of the toasts shown now, oldest first.
export function toast_texts(page) {
  return page.locator('#toast .toast').allTextContents();
}

// Waits until a toast with this text (or matching this pattern) shows; answers its classes.
export async function toast_with(page, text, timeout = 10000) {
  const toast = page.locator('#toast .toast', { hasText: text }).first();
  await toast.waitFor({ timeout });
  return toast.getAttribute('class');
}

// Records the value that the attribute `data-<name>` of the element `id` has now and every
// value it takes from now on (the element may be drawn anew in between). `until(done)` waits for the list of values seen
// to satisfy `done` and answers it, so a test awaits the change itself and never a form the
// element may already have shown before.
export async function record_data(page, id, name, timeout = 20000) {
  const key = `${id}/${name}`;
  await page.evaluate(
    ([key, id, name]) => {
      window.__records ??= {};
      const seen = (window.__records[key] = []);
      const look = () => {
        const value = document.getElementById(id)?.dataset[name];
        if (value !== undefined && seen.at(-1) !== value) seen.push(value);
      };
      new MutationObserver(look).observe(document.body, {
        subtree: true,
        childList: true,
        attributes: true,
        attributeFilter: [`data-${name}`],
      });
      look();
    },
    [key, id, name],
  );
  const seen = () => page.evaluate((key) => window.__records[key], key);
  return {
    seen,
    async until(done, what = 'the awaited change') {
      // Polled from here: the page's security policy lets no test code be compiled in it.
      const deadline = Date.now() + timeout;
      for (;;) {
        const list = await seen();
        if (done(list)) return list;
        if (Date.now() > deadline) throw new Error(`#${id} data-${name} did not show ${what} within ${timeout} ms: ${JSON.stringify(list)}`);
        await new Promise((r) => setTimeout(r, 25));
      }
    },
  };
}

// Waits for the page to satisfy `predicate` (a function run in the page); on expiry the error
// names `what` it waited for.
export async function page_until(page, predicate, what, { arg, timeout = 20000 } = {}) {
  try {
    await page.waitForFunction(predicate, arg, { timeout });
  } catch (error) {
    throw new Error(`${what}: not seen within ${timeout} ms`, { cause: error });
  }
}

// Waits, in the test, for `holds()` to be true; on expiry the error names `what`.
export async function until(holds, what, timeout = 20000) {
  const deadline = Date.now() + timeout;
  while (!(await holds())) {
    if (Date.now() > deadline) throw new Error(`${what}: not seen within ${timeout} ms`);
    await new Promise((r) => setTimeout(r, 25));
  }
}

// Installed before the page loads (`before_load`): the page's calls are counted as it makes
// them, and as it has handled their answers. A call's answer counts as handled once the code
// that awaited it has run up to its next wait, so what a handler asks after an answer is
// asked before the count moves.
export function count_calls(page) {
  return page.addInitScript(() => {
    const asked = (window.__asked = []);
    const handled = (window.__handled = {});
    const fetch_now = window.fetch.bind(window);
    const text = Response.prototype.text;
    const path_of = (url) => new URL(url, location.href).pathname;
    window.fetch = (input, init) => {
      asked.push(path_of(typeof input === 'string' ? input : input.url));
      return fetch_now(input, init);
    };
    Response.prototype.text = function () {
      const path = path_of(this.url);
      return text.call(this).then((value) => {
        setTimeout(() => {
          handled[path] = (handled[path] ?? 0) + 1;
        }, 0);
        return value;
      });
    };
  });
}

// With count_calls installed: waits until the page has handled `count` answers of `path`
// (for example "/shell/dialog.message"), then answers every path it has asked, in order.
export async function calls_after_answers(page, path, count) {
  await page_until(page, ([p, n]) => (window.__handled[p] ?? 0) >= n, `${count} answer(s) of ${path} handled`, { arg: [path, count] });
  return page.evaluate(() => [...window.__asked]);
}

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

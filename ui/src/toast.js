// Short notices in the stack at the bottom right. Errors stay longer so they can be read.

const ERROR_MS = 7000;
const OTHER_MS = 3500;

// kind: 'error', 'ok' or none.
export function show_toast(text, kind) {
  const stack = document.getElementById('toast');
  if (!stack) return;
  const item = document.createElement('div');
  item.className = kind ? `toast ${kind}` : 'toast';
  item.textContent = text;
  stack.append(item);
  setTimeout(() => item.remove(), kind === 'error' ? ERROR_MS : OTHER_MS);
}

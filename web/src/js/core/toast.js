// Short notices at the bottom of the screen, and buttons that show work running.
import { messageOf } from './api.js';
import { sharedElement } from './dialog.js';

var TOAST_STYLES = {
  info: 'border-blue-200 bg-white text-slate-800',
  success: 'border-emerald-200 bg-emerald-50 text-emerald-800',
  error: 'border-red-200 bg-red-50 text-red-800',
};

function toastBox() {
  return sharedElement('kavaro-toasts', 'pointer-events-none fixed inset-x-0 bottom-4 z-[80] flex flex-col items-center gap-2 px-4', {
    role: 'status',
    'aria-live': 'polite',
  });
}

// A short notice at the bottom of the screen. kind: 'info', 'success' or 'error'.
export function toast(text, kind, ms) {
  var item = document.createElement('div');
  item.className =
    'kavaro-toast pointer-events-auto w-full max-w-sm rounded-xl border px-4 py-3 text-sm font-semibold shadow-lg ' +
    (TOAST_STYLES[kind] || TOAST_STYLES.info);
  item.textContent = text;
  toastBox().appendChild(item);
  setTimeout(function () {
    item.remove();
  }, ms || (kind === 'error' ? 6000 : 4000));
}

// The answer's message (or the fallback) as an error toast.
export function toastError(answer, fallback) {
  toast(messageOf(answer, fallback), 'error');
}

// Disables a button and shows `text` on it while work runs; call the result to undo.
export function busy(button, text) {
  var before = button.innerHTML;
  var wasDisabled = button.disabled;
  button.disabled = true;
  button.setAttribute('aria-busy', 'true');
  if (text) button.textContent = text;
  return function () {
    button.innerHTML = before;
    button.disabled = wasDisabled;
    button.removeAttribute('aria-busy');
  };
}

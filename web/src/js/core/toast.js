// Short notices at the top of the screen, and buttons that show work running.
import { messageOf } from './api.js';
import { sharedElement } from './dialog.js';

var TOAST_STYLES = {
  info: 'border-blue-200 bg-white text-slate-800',
  success: 'border-emerald-200 bg-emerald-50 text-emerald-800',
  error: 'border-red-200 bg-red-50 text-red-800',
};

// At the top, above the dialogs' heads rather than over their buttons and answers below.
function toastBox() {
  return sharedElement('kavaro-toasts', 'pointer-events-none fixed inset-x-0 top-3 z-[80] flex flex-col items-center px-4', {
    role: 'status',
    'aria-live': 'polite',
  });
}

var current = null;

// A short notice, one at a time: a new one replaces the one showing, so notices of
// earlier steps never pile up. A click dismisses it. kind: 'info', 'success' or 'error'.
export function toast(text, kind, ms) {
  if (current) current.remove();
  var item = document.createElement('div');
  item.className =
    'kavaro-toast pointer-events-auto w-full max-w-sm cursor-pointer rounded-xl border px-4 py-3 text-sm font-semibold shadow-lg ' +
    (TOAST_STYLES[kind] || TOAST_STYLES.info);
  item.textContent = text;
  item.addEventListener('click', function () {
    item.remove();
  });
  toastBox().appendChild(item);
  current = item;
  setTimeout(function () {
    item.remove();
    if (current === item) current = null;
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

// Modal dialogs: focus kept inside, Escape handled, focus given back on close; and the
// page's own question box in place of window.confirm.
import { byId, hide, show } from './dom.js';

var FOCUSABLE = 'button:not([disabled]), [href], input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';
var openDialogs = [];

function focusables(el) {
  return Array.prototype.filter.call(el.querySelectorAll(FOCUSABLE), function (f) {
    return f.offsetParent !== null || f === document.activeElement;
  });
}

// Shows a modal element: focus moves into it (options.focus, else its first control),
// Tab stays inside, Escape calls options.onEscape (no handler: Escape does nothing).
// closeDialog hides it and gives focus back to where it was.
export function openDialog(el, options) {
  var opts = options || {};
  closeDialog(el, true);
  openDialogs.push({ el: el, onEscape: opts.onEscape || null, returnTo: document.activeElement });
  show(el);
  var target = opts.focus || focusables(el)[0];
  if (target) target.focus();
}

export function closeDialog(el, quiet) {
  for (var i = openDialogs.length - 1; i >= 0; i--) {
    if (openDialogs[i].el !== el) continue;
    var entry = openDialogs.splice(i, 1)[0];
    hide(el);
    if (!quiet && entry.returnTo && typeof entry.returnTo.focus === 'function' && document.contains(entry.returnTo)) {
      entry.returnTo.focus();
    }
    return;
  }
  if (!quiet) hide(el);
}

export function isDialogOpen(el) {
  return openDialogs.some(function (d) {
    return d.el === el;
  });
}

document.addEventListener('keydown', function (e) {
  var top = openDialogs[openDialogs.length - 1];
  if (!top) return;
  if (e.key === 'Escape' && top.onEscape) {
    e.preventDefault();
    top.onEscape();
  } else if (e.key === 'Tab') {
    var items = focusables(top.el);
    if (items.length === 0) return e.preventDefault();
    var first = items[0];
    var last = items[items.length - 1];
    if (!top.el.contains(document.activeElement)) {
      e.preventDefault();
      first.focus();
    } else if (e.shiftKey && document.activeElement === first) {
      e.preventDefault();
      last.focus();
    } else if (!e.shiftKey && document.activeElement === last) {
      e.preventDefault();
      first.focus();
    }
  }
});

// The page-wide element with this id, made at its first use.
export function sharedElement(id, className, attributes, html) {
  var el = byId(id);
  if (el) return el;
  el = document.createElement('div');
  el.id = id;
  el.className = className;
  Object.keys(attributes).forEach(function (name) {
    el.setAttribute(name, attributes[name]);
  });
  el.innerHTML = html || '';
  document.body.appendChild(el);
  return el;
}

function confirmDialog() {
  return sharedElement(
    'kavaro-confirm',
    'hidden fixed inset-0 z-[70] flex items-center justify-center bg-slate-900/60 p-4',
    { role: 'alertdialog', 'aria-modal': 'true', 'aria-labelledby': 'kavaro-confirm-title', 'aria-describedby': 'kavaro-confirm-text' },
    '<div class="w-full max-w-md rounded-2xl bg-white p-6 shadow-2xl">' +
      '<h2 id="kavaro-confirm-title" class="text-lg font-bold text-slate-900"></h2>' +
      '<div id="kavaro-confirm-text" class="mt-2 text-sm text-slate-600"></div>' +
      '<div class="mt-5 flex flex-col-reverse gap-2 sm:flex-row sm:justify-end">' +
      '<button type="button" data-answer="no" class="min-h-11 rounded-xl border border-slate-300 px-4 font-semibold text-slate-700 hover:bg-slate-50"></button>' +
      '<button type="button" data-answer="yes" class="min-h-11 rounded-xl px-4 font-bold text-white"></button>' +
      '</div></div>'
  );
}

// Asks a question in the page (keyboard usable: Escape says no, focus returns).
// options: the question as text, or {title, text, html, confirmText, cancelText, danger};
// `html` is trusted markup for details the caller has escaped. Resolves true or false.
export function confirm(options) {
  var o = typeof options === 'string' ? { text: options } : options;
  var el = confirmDialog();
  byId('kavaro-confirm-title').textContent = o.title || 'Konfirmasi';
  var text = byId('kavaro-confirm-text');
  if (o.html) text.innerHTML = o.html;
  else text.textContent = o.text || '';
  var no = el.querySelector('[data-answer="no"]');
  var yes = el.querySelector('[data-answer="yes"]');
  no.textContent = o.cancelText || 'Batal';
  yes.textContent = o.confirmText || 'Ya';
  yes.className =
    'min-h-11 rounded-xl px-4 font-bold text-white ' + (o.danger ? 'bg-red-600 hover:bg-red-700' : 'bg-blue-600 hover:bg-blue-700');
  return new Promise(function (resolve) {
    function answer(value) {
      no.onclick = yes.onclick = null;
      closeDialog(el);
      resolve(value);
    }
    no.onclick = function () {
      answer(false);
    };
    yes.onclick = function () {
      answer(true);
    };
    openDialog(el, {
      focus: o.danger ? no : yes,
      onEscape: function () {
        answer(false);
      },
    });
  });
}

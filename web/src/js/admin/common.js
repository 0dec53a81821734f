// What the staff portal's panes share: list states that tell loading, failure and empty
// apart, dialogs and a password prompt.
import { api, messageOf } from '../core/api.js';
import { closeDialog, openDialog } from '../core/dialog.js';
import { byId, escapeHtml } from '../core/dom.js';

// The text for a failed answer: an ended login says so (the shell shows the login),
// anything else the server's message or the fallback.
export function failureText(answer, fallback) {
  if (answer && answer.unauthorized) return 'Sesi login berakhir. Silakan masuk kembali.';
  return messageOf(answer, fallback);
}

// One line of state in place of a list: kind 'loading', 'empty' or 'error'. In a table
// body (cols given) it is a full-width row; an error offers "Coba Lagi" when retry is set.
export function listState(box, kind, text, options) {
  var o = options || {};
  var tone = { loading: 'text-slate-500', empty: 'text-slate-500', error: 'text-red-700' }[kind];
  var icon = { loading: 'fa-spinner fa-spin', empty: 'fa-inbox', error: 'fa-triangle-exclamation' }[kind];
  var inner =
    '<div class="flex flex-wrap items-center justify-center gap-2 py-6 text-center text-sm ' + tone + '"' +
    (kind === 'error' ? ' role="alert"' : '') + '><i class="fa-solid ' + icon + '"></i><span>' + escapeHtml(text) + '</span>' +
    (kind === 'error' && o.retry ? '<button type="button" class="k-btn-ghost k-btn-sm" data-retry>Coba Lagi</button>' : '') +
    '</div>';
  box.innerHTML = o.cols ? '<tr><td colspan="' + o.cols + '">' + inner + '</td></tr>' : '<div class="k-card md:col-span-full">' + inner + '</div>';
  var again = box.querySelector('[data-retry]');
  if (again) again.addEventListener('click', o.retry);
}

// The rows of a list answer: an array, or [] for the null of an empty list.
export function rowsOf(answer) {
  return Array.isArray(answer.data) ? answer.data : [];
}

// A selector that finds a control like this one after its list is drawn again.
function sameControl(el) {
  if (!el || !el.getAttribute) return '';
  return ['id', 'data-act', 'data-id', 'data-i', 'data-edit', 'data-menu']
    .filter(function (a) { return el.hasAttribute(a); })
    .map(function (a) { return '[' + a + '="' + String(el.getAttribute(a)).replace(/["\\]/g, '\\$&') + '"]'; })
    .join('');
}

// Opens a dialog element; Escape and its [data-close] buttons call close (which may ask
// first). Returns a function that closes it for good.
export function dialog(el, options) {
  var o = options || {};
  var opener = document.activeElement;
  var again = sameControl(opener);
  function closeNow() {
    closeDialog(el);
    // A list redrawn while the dialog was open replaced its button: focus the new one.
    if (opener && !document.contains(opener) && again) {
      var twin = document.querySelector(again);
      if (twin) twin.focus();
    }
    if (o.onClosed) o.onClosed();
  }
  function request() {
    if (!o.beforeClose) return closeNow();
    Promise.resolve(o.beforeClose()).then(function (ok) {
      if (ok) closeNow();
    });
  }
  el.querySelectorAll('[data-close]').forEach(function (b) {
    b.onclick = request;
  });
  openDialog(el, { onEscape: request, focus: o.focus });
  return closeNow;
}

// Asks for a password; resolves with the typed text (untrimmed) or null on cancel.
export function promptText(label) {
  var el = byId('dlg-prompt');
  var input = byId('prompt-input');
  byId('prompt-label').textContent = label;
  input.value = '';
  return new Promise(function (resolve) {
    var done = false;
    function finish(value) {
      if (done) return;
      done = true;
      byId('prompt-form').onsubmit = null;
      resolve(value);
    }
    var close = dialog(el, { focus: input, onClosed: function () { finish(null); } });
    byId('prompt-form').onsubmit = function (e) {
      e.preventDefault();
      var value = input.value;
      finish(value);
      close();
    };
  });
}

// Fills a select with a first option and one option per text, keeping the choice.
export function fillSelect(select, first, items, firstValue) {
  var keep = select.value;
  var html = '<option value="' + escapeHtml(firstValue || '') + '">' + escapeHtml(first) + '</option>';
  (items || []).forEach(function (v) {
    html += '<option value="' + escapeHtml(v) + '">' + escapeHtml(v) + '</option>';
  });
  select.innerHTML = html;
  if (Array.prototype.some.call(select.options, function (opt) { return opt.value === keep; })) select.value = keep;
}

// Sessions (and finished ones) that a delete would take with it, read from the
// monitoring list; null when it cannot be read. keep(row) picks the rows that count.
export function sessionCounts(examId, keep) {
  return api('GET', '/api/admin/monitoring?exam_id=' + encodeURIComponent(examId || '')).then(function (r) {
    if (!r.ok) return null;
    var rows = rowsOf(r).filter(keep || function () { return true; });
    return {
      sessions: rows.length,
      finished: rows.filter(function (x) { return x.status !== 'in_progress'; }).length,
    };
  });
}

// Reset and delete buttons of a list's rows: data-reset / data-delete hold the row's
// index in rows(); handlers: {reset(item), remove(item)}.
export function rowAction(tbody, rows, handlers) {
  tbody.addEventListener('click', function (e) {
    var b = e.target.closest('button[data-reset], button[data-delete]');
    if (!b) return;
    var reset = b.getAttribute('data-reset');
    var item = rows()[Number(reset !== null ? reset : b.getAttribute('data-delete'))];
    if (item) (reset !== null ? handlers.reset : handlers.remove)(item);
  });
}

// What the staff portal's panes share: the registry the shell opens panes from, list
// states that tell loading, failure and empty apart, dialogs and a password prompt.
(function (K) {
  'use strict';

  var A = (K.admin = { user: null, panes: {} });

  // pane: {open(ctx), close()}; open runs each time its menu is selected.
  A.register = function (id, pane) {
    A.panes[id] = pane;
  };

  // The text for a failed answer: an ended login says so (the shell shows the login),
  // anything else the server's message or the fallback.
  A.failure = function (answer, fallback) {
    if (answer && answer.unauthorized) return 'Sesi login berakhir. Silakan masuk kembali.';
    return K.messageOf(answer, fallback);
  };

  // One line of state in place of a list: kind 'loading', 'empty' or 'error'. In a table
  // body (cols given) it is a full-width row; an error offers "Coba Lagi" when retry is set.
  A.state = function (box, kind, text, options) {
    var o = options || {};
    var tone = { loading: 'text-slate-500', empty: 'text-slate-500', error: 'text-red-700' }[kind];
    var icon = { loading: 'fa-spinner fa-spin', empty: 'fa-inbox', error: 'fa-triangle-exclamation' }[kind];
    var inner =
      '<div class="flex flex-wrap items-center justify-center gap-2 py-6 text-center text-sm ' + tone + '"' +
      (kind === 'error' ? ' role="alert"' : '') + '><i class="fa-solid ' + icon + '"></i><span>' + K.escapeHtml(text) + '</span>' +
      (kind === 'error' && o.retry ? '<button type="button" class="k-btn-ghost k-btn-sm" data-retry>Coba Lagi</button>' : '') +
      '</div>';
    box.innerHTML = o.cols ? '<tr><td colspan="' + o.cols + '">' + inner + '</td></tr>' : '<div class="k-card md:col-span-full">' + inner + '</div>';
    var again = box.querySelector('[data-retry]');
    if (again) again.addEventListener('click', o.retry);
  };

  // The rows of a list answer: an array, or [] for the null of an empty list.
  A.rows = function (answer) {
    return Array.isArray(answer.data) ? answer.data : [];
  };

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
  A.dialog = function (el, options) {
    var o = options || {};
    var opener = document.activeElement;
    var again = sameControl(opener);
    function closeNow() {
      K.closeDialog(el);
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
    K.openDialog(el, { onEscape: request, focus: o.focus });
    return closeNow;
  };

  // Asks for a password; resolves with the typed text (untrimmed) or null on cancel.
  A.prompt = function (label) {
    var el = K.byId('dlg-prompt');
    var input = K.byId('prompt-input');
    K.byId('prompt-label').textContent = label;
    input.value = '';
    return new Promise(function (resolve) {
      var done = false;
      function finish(value) {
        if (done) return;
        done = true;
        K.byId('prompt-form').onsubmit = null;
        resolve(value);
      }
      var close = A.dialog(el, { focus: input, onClosed: function () { finish(null); } });
      K.byId('prompt-form').onsubmit = function (e) {
        e.preventDefault();
        var value = input.value;
        finish(value);
        close();
      };
    });
  };

  // Fills a select with a first option and one option per text, keeping the choice.
  A.fillSelect = function (select, first, items, firstValue) {
    var keep = select.value;
    var html = '<option value="' + K.escapeHtml(firstValue || '') + '">' + K.escapeHtml(first) + '</option>';
    (items || []).forEach(function (v) {
      html += '<option value="' + K.escapeHtml(v) + '">' + K.escapeHtml(v) + '</option>';
    });
    select.innerHTML = html;
    if (Array.prototype.some.call(select.options, function (opt) { return opt.value === keep; })) select.value = keep;
  };

  // Sessions (and finished ones) that a delete would take with it, read from the
  // monitoring list; null when it cannot be read. keep(row) picks the rows that count.
  A.sessionCounts = function (examId, keep) {
    return K.api('GET', '/api/admin/monitoring?exam_id=' + encodeURIComponent(examId || '')).then(function (r) {
      if (!r.ok) return null;
      var rows = A.rows(r).filter(keep || function () { return true; });
      return {
        sessions: rows.length,
        finished: rows.filter(function (x) { return x.status !== 'in_progress'; }).length,
      };
    });
  };

  A.num = function (v) {
    var n = Number(v);
    return isFinite(n) ? n : 0;
  };

  // Local date and time of a server timestamp ("-" when it does not read).
  A.dateTime = function (text) {
    var z = K.zoned(text);
    return z ? K.formatDateTime(z) : '-';
  };
})(Kavaro);

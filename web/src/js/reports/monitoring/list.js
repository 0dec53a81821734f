// The monitoring list: the sessions of the last answer with a summary line, searched in
// the page when the server did not search, and their time left counting down between
// polls. Owns the rows, the exam's pane they came with, and the countdown.
import { escapeHtml as esc } from '../../core/dom.js';
import { num } from '../../core/json.js';
import { notice, table } from '../ui.js';
import { clock, monitoringColumns } from './columns.js';

// filtered(): whether a filter of the exam's bar is set.
export function createSessionList(scope, text, filtered) {
  var box = scope.find('list');
  var rows = [];
  var pane = null; // the chosen exam's pane, null while no exam is chosen
  var receivedAt = 0;

  // Time left counts down between polls from the figure of the last answer.
  function tick() {
    var gone = Math.floor((Date.now() - receivedAt) / 1000);
    scope.root.querySelectorAll('[data-seconds]').forEach(function (el) {
      var left = Number(el.getAttribute('data-seconds')) - gone;
      el.textContent = left > 0 ? clock(left) : el.getAttribute('data-done');
    });
  }
  var ticker = setInterval(tick, 1000);
  scope.onClose(function () {
    clearInterval(ticker);
  });

  function visible() {
    if (pane) return rows; // the server searched
    var q = scope.find('search').value.trim().toLowerCase();
    if (!q) return rows;
    return rows.filter(function (s) {
      return [s.full_name, s.username, s.school, s.class_name].some(function (v) {
        return String(v || '')
          .toLowerCase()
          .indexOf(q) !== -1;
      });
    });
  }

  function renderSummary() {
    var active = rows.filter(function (s) {
      return s.status === 'in_progress';
    }).length;
    if (pane) {
      var c = pane.counts || {};
      scope.find('summary').textContent =
        num(c.total) + ' peserta • ' + num(c.in_progress) + ' sedang mengerjakan • ' + num(c.expired) + ' waktu habis • ' +
        num(c.completed) + ' selesai • ' + num(c.not_started) + ' belum mulai';
    } else {
      scope.find('summary').textContent = rows.length + ' sesi • ' + active + ' sedang mengerjakan • ' + (rows.length - active) + ' selesai';
    }
  }

  function emptyText() {
    if (scope.portal === 'admin') return 'Belum ada peserta yang aktif mengerjakan ujian.';
    return 'Tidak ada peserta ' + (scope.region ? 'dari ' + scope.region : 'di sistem') + ' yang sedang aktif mengerjakan ujian.';
  }

  function render() {
    renderSummary();
    var shown = visible();
    if (shown.length === 0) {
      var anyFilter = pane ? filtered() : rows.length;
      box.innerHTML = notice('empty', anyFilter ? 'Tidak ada peserta yang cocok dengan pencarian.' : pane ? 'Belum ada peserta yang memulai ujian ini.' : emptyText());
      return;
    }
    box.innerHTML = table(monitoringColumns(scope, text, !!pane), shown, function (s) {
      return 'data-session="' + esc(s.session_id) + '"';
    });
    tick();
  }

  // A new answer: its sessions, and the exam's pane they belong to (or null).
  function take(sessions, examPane) {
    pane = examPane;
    receivedAt = Date.now();
    rows = sessions;
    render();
  }

  function sessionOf(button) {
    var id = button.closest('tr').getAttribute('data-session');
    for (var i = 0; i < rows.length; i++) if (String(rows[i].session_id) === id) return rows[i];
    return null;
  }

  return {
    take: take,
    render: render,
    sessionOf: sessionOf,
    pane: function () {
      return pane;
    },
  };
}

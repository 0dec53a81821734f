// The chosen exam's bar of the monitoring pane: its token, the class and group filters,
// the status chips with their counts, the button that finishes the sessions whose time
// is up, and who has not started. Owns the chosen status; builds the query of the
// exam's pane from the filters.
import { escapeHtml as esc, hide, show } from '../../core/dom.js';
import { num } from '../../core/json.js';
import { BTN_SMALL } from '../ui.js';
import { SEARCH_HINT } from './markup.js';

// The states a session of the chosen exam can be in, as the chips name them.
var STATES = [
  ['', 'Semua', 'total'],
  ['in_progress', 'Mengerjakan', 'in_progress'],
  ['paused', 'Dijeda', 'paused'],
  ['expired', 'Waktu Habis', 'expired'],
  ['completed', 'Selesai', 'completed'],
  ['abandoned', 'Ditinggalkan', 'abandoned'],
  ['not_started', 'Belum Mulai', 'not_started'],
];

export function listOf(v) {
  return Array.isArray(v) ? v : [];
}

// Options kept as chosen across polls; rebuilt only when the list changes.
function fillOptions(select, values) {
  var key = JSON.stringify(values);
  if (select.getAttribute('data-key') === key) return;
  var chosen = select.value;
  select.innerHTML =
    '<option value="">' + esc(select.getAttribute('data-all')) + '</option>' +
    values.map(function (v) {
      return '<option value="' + esc(v) + '">' + esc(v) + '</option>';
    }).join('');
  select.value = values.indexOf(chosen) !== -1 ? chosen : '';
  select.setAttribute('data-key', key);
}

export function createExamBar(scope) {
  var status = '';

  // The address of the exam's pane with the filters as chosen.
  function url(examId) {
    var q = function (name, value) {
      return value ? '&' + name + '=' + encodeURIComponent(value) : '';
    };
    return (
      '/api/admin/monitoring/pane?exam_id=' + encodeURIComponent(examId) +
      q('q', scope.find('search').value.trim()) + q('class', scope.find('class').value) + q('group', scope.find('group').value) + q('status', status)
    );
  }

  // Any filter set, so an empty list means "nothing matches" rather than "nobody yet".
  function filtered() {
    return status || scope.find('search').value.trim() || scope.find('class').value || scope.find('group').value;
  }

  function setStatus(value) {
    status = value;
  }

  // The filters belong to one exam's classes and groups.
  function reset() {
    status = '';
    scope.find('class').value = '';
    scope.find('group').value = '';
  }

  function renderChips(counts) {
    scope.find('chips').innerHTML = STATES.map(function (st) {
      var on = st[0] === status;
      return (
        '<button type="button" data-action="status" data-status="' + st[0] + '" aria-pressed="' + on + '" class="' + BTN_SMALL + ' border ' +
        (on ? 'border-blue-600 bg-blue-600 text-white' : 'border-slate-300 bg-white text-slate-700 hover:bg-slate-50') + '">' +
        esc(st[1]) + ' <span class="rounded-full px-1.5 ' + (on ? 'bg-white/20' : 'bg-slate-100') + '">' + esc(num(counts[st[2]])) + '</span></button>'
      );
    }).join('');
  }

  function renderFinishExpired(counts) {
    var expired = num(counts.expired);
    var finish = scope.find('finish-expired');
    if (!scope.officer && scope.portal === 'admin' && expired > 0) {
      scope.find('finish-expired-label').textContent = 'Selesaikan ' + expired + ' Sesi Waktu Habis';
      show(finish);
    } else {
      hide(finish);
    }
  }

  function renderNotStarted(waiting, people) {
    if (!people.length) {
      hide(waiting);
      return;
    }
    waiting.innerHTML =
      '<h3 id="mon-not-started-title" class="text-sm font-extrabold text-slate-900">Belum Mulai <span class="font-semibold text-slate-500">(' + people.length + ' siswa)</span></h3>' +
      '<ul class="mt-2 grid gap-2 sm:grid-cols-2 lg:grid-cols-3">' +
      people.map(function (p) {
        return (
          '<li data-user="' + esc(p.user_id) + '" class="min-w-0 rounded-lg border border-slate-200 px-3 py-2 text-sm">' +
          '<p class="truncate font-semibold text-slate-900">' + esc(p.full_name) + '</p>' +
          '<p class="truncate text-xs text-slate-500">NIS: ' + esc(p.username) + ' • ' + esc(p.class_name || '-') +
          (p.session_group ? ' • ' + esc(p.session_group) : '') + '</p>' +
          '<p class="truncate text-xs text-slate-500">' + esc(p.school || 'Umum') + '</p></li>'
        );
      }).join('') +
      '</ul>';
    show(waiting);
  }

  // The exam's token, the filters with their counts, and who has not started; pane is
  // null while no exam is chosen (the bar hides).
  function render(pane) {
    var bar = scope.find('exam-bar');
    var waiting = scope.find('not-started');
    scope.find('search').placeholder = pane ? SEARCH_HINT.pane : SEARCH_HINT.list;
    if (!pane) {
      hide(bar);
      hide(waiting);
      return;
    }
    show(bar);
    var exam = pane.exam || {};
    var token = scope.find('token-box');
    if (exam.token_visible === true && exam.token) {
      scope.find('token').textContent = exam.token;
      show(token);
    } else {
      hide(token);
    }
    fillOptions(scope.find('class'), listOf(pane.classes));
    fillOptions(scope.find('group'), listOf(pane.session_groups));
    var counts = pane.counts || {};
    renderChips(counts);
    renderFinishExpired(counts);
    renderNotStarted(waiting, listOf(pane.not_started));
  }

  return { url: url, filtered: filtered, setStatus: setStatus, reset: reset, render: render };
}

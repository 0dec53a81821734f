// The live monitoring pane of the report panes: the running sessions (or, on the staff
// portal, the chosen exam's pane with its filters), polled every 5 seconds while it is
// open and the tab visible, with reset and force-finish.
import { messageOf } from '../../core/api.js';
import { hide, show } from '../../core/dom.js';
import { isPlainObject } from '../../core/json.js';
import { chartIn } from '../charts.js';
import { examTitleWithBank, nowClock, titleOf } from '../format.js';
import { notice } from '../ui.js';
import { finishExpired, forceFinish, resetSession } from './actions.js';
import { createChangeTracker } from './changes.js';
import { createExamBar, listOf } from './exam-bar.js';
import { createSessionList } from './list.js';
import { MONITORING_TEXT, pickHint, skeleton } from './markup.js';
import { createPoller } from './poller.js';
import { drawProgress } from './progress.js';

var SEARCH_DELAY_MS = 300;

export function openMonitoring(scope) {
  var text = MONITORING_TEXT[scope.portal];
  scope.root.innerHTML = skeleton(scope, text);
  var bar = createExamBar(scope);
  var list = createSessionList(scope, text, bar.filtered);
  var progress = chartIn(scope, 'progress-chart');
  // The session list between polls: after the first answer only the changes travel.
  var changes = createChangeTracker();
  // Whether an answer has been shown yet: a failure after that keeps it on screen.
  var loaded = false;
  var searchTimer = null;

  // The regional radar keeps its district-wide list of running sessions; the staff
  // portal reads the chosen exam's pane.
  function request() {
    var examId = scope.find('exam').value;
    var onePane = examId && scope.portal === 'admin';
    var listUrl = '/api/admin/monitoring' + scope.query(examId);
    return scope.api('GET', onePane ? bar.url(examId) : changes.url(listUrl)).then(function (r) {
      return { answer: r, onePane: onePane, listUrl: listUrl };
    });
  }

  function showReading(reading) {
    var r = reading.answer;
    scope.find('updated').textContent = 'Terakhir diperbarui: ' + nowClock();
    var warning = scope.find('warning');
    if (!r.ok) {
      var why = messageOf(r, 'Gagal memuat data monitoring');
      if (loaded) {
        // Keep what the proctor sees; say the picture may be old.
        warning.textContent = 'Pembaruan gagal: ' + why + '. Data di bawah mungkin sudah tidak terbaru; mencoba lagi otomatis.';
        show(warning);
      } else {
        scope.find('list').innerHTML = notice('error', (scope.portal === 'cabang' ? 'Gagal memuat radar peserta: ' : 'Gagal memuat data monitoring: ') + why);
      }
      return;
    }
    hide(warning);
    loaded = true;
    var pane = reading.onePane && isPlainObject(r.data) ? r.data : null;
    bar.render(pane);
    if (pane) drawProgress(progress, listOf(pane.sessions), listOf(pane.not_started), bar.filtered());
    else progress.clear();
    var rows = pane ? listOf(pane.sessions) : changes.take(reading.listUrl, r.body);
    var hint = scope.find('pick-hint');
    if (scope.portal === 'admin' && !scope.find('exam').value) {
      hint.innerHTML = pickHint(rows);
      show(hint);
    } else hide(hint);
    list.take(rows, pane);
  }

  var poller = createPoller(scope, request, showReading);
  var load = poller.load;

  scope.root.addEventListener('click', function (e) {
    var button = e.target.closest('[data-action]');
    if (!button || scope.closed) return;
    var action = button.getAttribute('data-action');
    if (action === 'refresh') return load();
    if (action === 'status') {
      bar.setStatus(button.getAttribute('data-status'));
      return load();
    }
    if (action === 'pick-exam') {
      var select = scope.find('exam');
      select.value = button.getAttribute('data-exam');
      select.dispatchEvent(new Event('change'));
      return;
    }
    if (action === 'finish-expired') return finishExpired(scope, list.pane(), button, load);
    var s = list.sessionOf(button);
    if (!s) return;
    if (action === 'reset') resetSession(scope, s, button, load);
    if (action === 'finish') forceFinish(scope, s, button, load);
  });
  scope.find('search').addEventListener('input', function () {
    if (!list.pane()) return list.render();
    clearTimeout(searchTimer);
    searchTimer = setTimeout(load, SEARCH_DELAY_MS);
  });
  ['class', 'group'].forEach(function (role) {
    scope.find(role).addEventListener('change', load);
  });
  scope.find('exam').addEventListener('change', function () {
    scope.rememberExam('monitoring');
    bar.reset();
    progress.clear();
    scope.find('list').innerHTML = notice('loading', 'Memuat data peserta...');
    loaded = false;
    load();
  });
  scope.onClose(function () {
    clearTimeout(searchTimer);
  });

  function start() {
    scope.loadExams({ menu: 'monitoring', first: 'Semua Jadwal Ujian', label: scope.portal === 'cabang' ? examTitleWithBank : titleOf }).then(load);
  }
  start();
  return { refresh: start };
}

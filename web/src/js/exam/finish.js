// Finishing a stage or the exam: by the student (after a question), at time-out or at
// the violation limit. The exam is closed only after the server holds every answer;
// until the server confirms, the student's own finish can be retried with its button
// and an automatic one retries by itself. Owns the finish under way and its retry timer.
import { api, messageOf } from '../core/api.js';
import { closeDialog, isDialogOpen, openDialog } from '../core/dialog.js';
import { byId as $, hide, show } from '../core/dom.js';
import { isPlainObject } from '../core/json.js';
import { notify } from './quiet.js';
import { questionCount, tally } from './render.js';
import { authLost, currentSession, goHome, isFinished, isLastStage, markFinished, sessionBody, stageOrder } from './session.js';
import { continueToNextStage } from './stages.js';
import { forgetSession } from './storage.js';
import { deliverAll, recheckSession } from './sync.js';
import { inBreak, minRemaining, openBreak, stopCountdown, stopMinLock } from './timers.js';
import { sendReports, violationLimit } from './violations.js';

var RETRY_SECONDS = 5;
var FINISHED_TEXT = 'Ujian telah berhasil diselesaikan dan sesi Anda telah ditutup. Terima kasih!';
var LOGIN_ENDED_TEXT =
  'Sesi login Anda telah berakhir. Jawaban tetap tersimpan di perangkat ini; masuk kembali melalui portal siswa dan masukkan token yang sama untuk melanjutkan.';

// {reason: 'student' | 'timeout' | 'limit'} while a finish is under way
var finishing = null;
var closingTimer = null;

// ---- the student's own finish --------------------------------------------------------

export function finishButtonClicked() {
  var wait = minRemaining();
  if (wait > 0) {
    return notify(
      'Waktu minimum pengerjaan belum tercapai. Anda baru dapat menyelesaikan tahap ini dalam ' +
        Math.floor(wait / 60) + ' menit ' + (wait % 60) + ' detik lagi.'
    );
  }
  var session = currentSession();
  if (!session || questionCount() === 0 || finishing) return;
  var t = tally();
  $('stat-total').textContent = String(t.total);
  $('stat-answered').textContent = String(t.answered);
  $('stat-doubt').textContent = String(t.doubtful);
  $('stat-empty').textContent = String(t.total - t.answered);
  var confirm = $('btn-finish-confirm');
  var n = stageOrder();
  if (!isLastStage()) {
    $('finish-title').textContent = 'Konfirmasi Selesai Tahap ' + n;
    $('finish-text').textContent =
      'Apakah Anda yakin ingin menyelesaikan Tahap ' + n + ' (' + (session.current_stage_name || 'Tahap ' + n) +
      ')? Sesi akan berpindah ke waktu jeda istirahat sebelum tahap berikutnya dibuka.';
    confirm.textContent = 'Ya, Selesaikan Tahap ' + n;
  } else {
    $('finish-title').textContent = 'Konfirmasi Selesai Ujian';
    $('finish-text').textContent =
      'Apakah Anda yakin ingin mengakhiri sesi ujian ini? Setelah diselesaikan, Anda tidak dapat mengubah jawaban lagi.';
    confirm.textContent = 'Ya, Selesai Ujian';
  }
  confirm.disabled = false;
  hide($('finish-error'));
  openDialog($('finish-modal'), { focus: $('btn-finish-cancel'), onEscape: closeFinishDialog });
}

export function closeFinishDialog() {
  if (!finishing) closeDialog($('finish-modal'));
}

// ---- automatic finishes ------------------------------------------------------------------

export function timeUp() {
  runFinish('timeout');
  notify('Waktu ujian telah habis! Jawaban Anda akan otomatis dikirim.');
}

export function limitReached() {
  if (isFinished() || inBreak() || (finishing && finishing.reason === 'limit')) return;
  runFinish('limit');
  notify(
    'Anda telah melakukan pelanggaran lebih dari batas maksimal (' + violationLimit() + ' kali). Ujian Anda otomatis dikunci.'
  );
}

// ---- the finish itself ---------------------------------------------------------------------

export function runFinish(reason) {
  if (isFinished()) return;
  if (finishing) {
    if (reason !== 'student') finishing.reason = reason;
    return;
  }
  finishing = { reason: reason };
  if (reason === 'student') {
    var confirm = $('btn-finish-confirm');
    confirm.disabled = true;
    confirm.textContent = 'Memproses...';
    hide($('finish-error'));
  }
  attemptFinish();
}

function attemptFinish() {
  if (finishing.reason !== 'student') showClosing(null);
  deliverAll()
    .then(function (saved) {
      if (!saved.ok) return { step: 'save', answer: saved };
      // The server closes the whole exam at the limit only once it holds the reports
      // that reached it; before that, a stage finish would just move to the break.
      return sendReports().then(function () {
        return api('POST', '/api/student/exams/finish', sessionBody()).then(function (r) {
          return { step: 'finish', answer: r };
        });
      });
    })
    .then(function (outcome) {
      var r = outcome.answer;
      if (r.closed) return;
      if (outcome.step === 'finish' && r.ok) return finished(isPlainObject(r.data) ? r.data : {});
      if (outcome.step === 'finish' && r.status === 400) {
        // Refused: perhaps the session was closed elsewhere meanwhile.
        return recheckSession().then(function (check) {
          if (check !== 'closed') finishFailed(outcome);
        });
      }
      finishFailed(outcome);
    });
}

function failureText(outcome) {
  var r = outcome.answer;
  if (r.unauthorized) return LOGIN_ENDED_TEXT;
  if (outcome.step === 'save') {
    return (
      'Jawaban belum tersimpan di server (' + messageOf(r, 'server menjawab ' + r.status) +
      '). Jawaban Anda tetap aman di perangkat ini; ujian belum ditutup.'
    );
  }
  return messageOf(r, 'Gagal memproses penyelesaian ujian');
}

function finishFailed(outcome) {
  if (outcome.answer.unauthorized) authLost(true);
  if (finishing.reason !== 'student') return retryLater(failureText(outcome));
  finishing = null;
  var confirm = $('btn-finish-confirm');
  confirm.disabled = false;
  confirm.textContent = 'Ya, Selesaikan';
  if (outcome.step === 'finish' && !outcome.answer.unauthorized && outcome.answer.status !== 0) {
    return notify(failureText(outcome));
  }
  $('finish-error').textContent = failureText(outcome);
  show($('finish-error'));
}

function finished(data) {
  finishing = null;
  hideClosing();
  if (isDialogOpen($('finish-modal'))) closeDialog($('finish-modal'));
  stopCountdown();
  stopMinLock();
  if (data.is_stage_transition === true) {
    var seconds = Number(data.break_duration_seconds) || 0;
    openBreak(seconds, data.next_stage_name);
    // A stage without a break goes straight on: the next stage's clock already runs.
    if (seconds <= 0) continueToNextStage();
    return;
  }
  markFinished();
  forgetSession();
  notify(FINISHED_TEXT);
  goHome();
}

// The session was closed or removed elsewhere (staff, another tab).
export function sessionGone(text) {
  if (isFinished()) return;
  markFinished();
  stopCountdown();
  stopMinLock();
  forgetSession();
  notify(text);
  goHome();
}

// ---- the closing notice of an automatic finish ----------------------------------

function showClosing(failure) {
  var reason = finishing ? finishing.reason : 'timeout';
  // At the limit the whole exam closes; a stage's time-out only leads to the next stage.
  var stageOnly = reason !== 'limit' && !isLastStage();
  $('closing-title').textContent = stageOnly ? 'Menyelesaikan Tahap' : 'Menyelesaikan Ujian';
  $('closing-reason').textContent =
    reason === 'limit'
      ? 'Batas pelanggaran tercapai. Ujian Anda sedang ditutup.'
      : stageOnly
        ? 'Waktu tahap ini telah habis. Jawaban Anda sedang dikirim sebelum tahap berikutnya.'
        : 'Waktu ujian telah habis. Ujian Anda sedang ditutup.';
  $('closing-status').textContent = failure || 'Menyimpan jawaban ke server...';
  $('closing-status').className = 'mt-3 rounded-xl px-3 py-2 text-sm font-medium ' + (failure ? 'bg-red-50 text-red-700' : 'bg-blue-50 text-blue-700');
  hide($('btn-closing-retry'));
  ['finish-modal', 'violation-overlay'].forEach(function (id) {
    if (isDialogOpen($(id))) closeDialog($(id));
  });
  if (!isDialogOpen($('closing-overlay'))) openDialog($('closing-overlay'), { focus: $('closing-title') });
}

function hideClosing() {
  if (closingTimer) clearInterval(closingTimer);
  closingTimer = null;
  if (isDialogOpen($('closing-overlay'))) closeDialog($('closing-overlay'));
}

function retryLater(text) {
  var left = RETRY_SECONDS;
  function showRetry() {
    showClosing(text + ' Mencoba lagi dalam ' + left + ' detik...');
    show($('btn-closing-retry'));
  }
  showRetry();
  if (closingTimer) clearInterval(closingTimer);
  closingTimer = setInterval(function () {
    left--;
    if (left > 0) return showRetry();
    retryNow();
  }, 1000);
}

export function retryNow() {
  if (closingTimer) clearInterval(closingTimer);
  closingTimer = null;
  if (finishing) attemptFinish();
}

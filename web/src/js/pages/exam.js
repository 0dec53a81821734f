// Exam room: shows one question at a time, keeps every answer in browser storage at
// once and sends changed answers to the server in the background, watches for the
// student leaving the window, and runs the finish and stage-break flow. An exam is only
// closed once the server holds every answer; the server's violation count is the one
// that counts. This file starts the room; each part of it is a module of its own in
// exam/.
import { api, onUnauthorized } from '../core/api.js';
import { applyColors, loadSettings, logoOf } from '../core/branding.js';
import { byId as $, hide, show } from '../core/dom.js';
import { isPlainObject } from '../core/json.js';
import {
  closeFinishDialog,
  finishButtonClicked,
  limitReached,
  retryNow,
  runFinish,
  sessionGone,
  timeUp,
} from '../exam/finish.js';
import { notify } from '../exam/quiet.js';
import { questionCount, renderEmpty, renderParticipant, renderStage, setQuestions, wireQuestions } from '../exam/render.js';
import { authLost, dismissAuth, goHome, openSession, setSession } from '../exam/session.js';
import { continueToNextStage } from '../exam/stages.js';
import { agedCopy, readStoredSession, storeSession } from '../exam/storage.js';
import { hasPending, onSessionGone, restoreCache, saveNow } from '../exam/sync.js';
import { onTimeUp, openBreak, startCountdown, startMinLock } from '../exam/timers.js';
import {
  checkReturn,
  closeViolation,
  fullscreenOnAction,
  installGuards,
  onLimit,
  sendReports,
  takeSession,
  toggleFullscreen,
  violationCount,
  violationLimit,
} from '../exam/violations.js';

var SAVE_INTERVAL_MS = 5000;

function tick() {
  saveNow();
  sendReports();
}

// The room's look; its violation limit is the server's, sent with the session.
function applySettings(s) {
  var logo = logoOf(s);
  $('brand-logo').src = logo;
  show($('brand-logo'));
  hide($('brand-mark'));
  applyColors(s, { header: $('exam-header'), title: $('exam-title'), footer: $('exam-footer') }, function (el) {
    return el.classList.contains('rounded-full');
  });
}

function loadSession() {
  var query = new URLSearchParams(window.location.search).get('session_id');
  var queryId = query !== null && /^\d+$/.test(query.trim()) && Number(query) > 0 ? query.trim() : null;
  var stored = readStoredSession();
  var id = queryId || (stored && stored.session_id ? String(stored.session_id) : null);
  if (!id) {
    notify('Sesi ujian tidak ditemukan. Anda akan dialihkan ke halaman utama.');
    return goHome();
  }
  // The server's state is always asked for: it has the current stage, the time that is
  // really left, the answers and the violations it holds. The stored copy only stands
  // in when the server cannot be reached.
  api('GET', '/api/student/sessions/' + encodeURIComponent(id)).then(function (r) {
    var session = null;
    if (r.status >= 200 && r.status < 300 && isPlainObject(r.data)) {
      session = r.data;
      storeSession(session);
    } else if (stored && String(stored.session_id) === id) {
      session = agedCopy(stored);
    }
    openSession(id);
    if (!session) {
      notify(
        r.unauthorized
          ? 'Sesi login Anda telah berakhir. Silakan masuk kembali melalui portal siswa.'
          : 'Sesi ujian tidak ditemukan. Anda akan dialihkan ke halaman utama.'
      );
      return goHome();
    }
    if (session.status === 'completed') {
      return sessionGone('Sesi ujian ini telah selesai dan ditutup. Anda akan dialihkan ke halaman utama.');
    }
    begin(session, r.unauthorized);
  });
}

function begin(session, loginGone) {
  setSession(session);
  setQuestions(session.questions);
  takeSession(session);
  if (loginGone) authLost(false);
  if (questionCount() === 0) {
    renderEmpty();
    return sendReports();
  }
  restoreCache(session, true);
  renderParticipant();
  if (session.stage_status === 'break') {
    // The coming stage's clock starts when the break ends; a break whose time has run
    // out lets the student go on at once.
    openBreak(Number(session.break_remaining_seconds) || 0, session.current_stage_name);
  } else {
    startCountdown(session.remaining_seconds);
    startMinLock(session.min_remaining_seconds || 0);
  }
  renderStage();
  checkReturn();
  sendReports();
  if (violationCount() >= violationLimit()) limitReached();
  if (hasPending()) saveNow();
}

function init() {
  onUnauthorized(function () {
    authLost(false);
  });
  onSessionGone(sessionGone);
  onTimeUp(timeUp);
  onLimit(limitReached);
  wireQuestions();
  $('btn-finish').addEventListener('click', finishButtonClicked);
  $('btn-finish-cancel').addEventListener('click', closeFinishDialog);
  $('btn-finish-confirm').addEventListener('click', function () {
    runFinish('student');
  });
  $('btn-closing-retry').addEventListener('click', retryNow);
  $('btn-break-continue').addEventListener('click', continueToNextStage);
  $('btn-violation-return').addEventListener('click', closeViolation);
  $('btn-fullscreen').addEventListener('click', toggleFullscreen);
  $('btn-relogin').addEventListener('click', goHome);
  $('btn-auth-dismiss').addEventListener('click', dismissAuth);

  loadSettings().then(function (s) {
    if (s) applySettings(s);
  });
  installGuards();
  fullscreenOnAction();
  loadSession();
  setInterval(tick, SAVE_INTERVAL_MS);
}

if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', init);
else init();

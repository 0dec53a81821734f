// Exam room: shows one question at a time, keeps every answer in browser storage at
// once and sends changed answers to the server in the background, watches for the
// student leaving the window, and runs the finish and stage-break flow. An exam is only
// closed once the server holds every answer; the server's violation count is the one
// that counts.
import { api, messageOf, onUnauthorized } from '../core/api.js';
import { applyColors, loadSettings, logoOf } from '../core/branding.js';
import { closeDialog, isDialogOpen, openDialog } from '../core/dialog.js';
import { byId as $, escapeHtml, hide, show } from '../core/dom.js';
import { isPlainObject, parseJson } from '../core/json.js';
import { pad2 } from '../core/time.js';
import { storedUser } from '../core/user.js';
import { rich } from '../rich.js';
import * as Q from '../questions.js';

var SAVE_INTERVAL_MS = 5000;
var RETRY_SECONDS = 5;
var SESSION_KEY = 'cbt_active_session';
// When the stored session copy was taken, so a fallback to it can still count time.
var SESSION_AT_KEY = 'cbt_active_session_at';
var SAVE_URL = '/api/student/answers/save';
var FINISHED_TEXT = 'Ujian telah berhasil diselesaikan dan sesi Anda telah ditutup. Terima kasih!';
var LOGIN_ENDED_TEXT =
  'Sesi login Anda telah berakhir. Jawaban tetap tersimpan di perangkat ini; masuk kembali melalui portal siswa dan masukkan token yang sama untuk melanjutkan.';

var VIOLATIONS = {
  tab_switch: 'Siswa terdeteksi berpindah tab browser',
  window_blur: 'Jendela ujian kehilangan fokus (terdeteksi membuka aplikasi lain)',
  fullscreen_exit: 'Siswa keluar dari mode layar penuh (fullscreen)',
  page_leave: 'Siswa meninggalkan halaman ujian (pindah halaman atau menutup browser) lalu kembali',
};

var state = {
  sessionId: null,
  session: null,
  questions: [],
  index: 0,
  answers: {},
  doubts: {},
  pending: {},
  // Question ids the server can store answers for (this session's questions).
  known: {},
  countdownTimer: null,
  endAt: 0,
  minRemaining: 0,
  minTimer: null,
  breakRemaining: 0,
  breakTimer: null,
  inBreak: false,
  // Violations: the server's count, plus reports it has not acknowledged yet.
  violationsServer: 0,
  reports: [],
  maxViolations: 5,
  warningShowing: false,
  awayInBreak: false,
  // Events caused by the page itself (its alerts, its full-screen button) until then.
  quietUntil: 0,
  // False once the student left full screen with the room's own button.
  fullscreenWanted: true,
  finished: false,
  finishing: null,
  closingTimer: null,
  matchingChoice: null,
  leaving: false,
  unloading: false,
  authDismissed: false,
};

function mmss(seconds) {
  var s = Math.max(0, Math.floor(seconds));
  return pad2(Math.floor(s / 60)) + ':' + pad2(s % 60);
}

function sessionBody(extra) {
  var body = { session_id: Number(state.sessionId) };
  Object.keys(extra || {}).forEach(function (k) {
    body[k] = extra[k];
  });
  return body;
}

// The page's own notices must not count as leaving it.
function notify(text) {
  state.quietUntil = Infinity;
  window.alert(text);
  state.quietUntil = Date.now() + 1000;
}

function goHome() {
  state.leaving = true;
  if (state.sessionId) localStorage.removeItem(openKey());
  window.location.href = '/';
}

// ---- storage ----------------------------------------------------------------

function answersKey() {
  return 'cbt_exam_' + state.sessionId + '_answers';
}

function doubtsKey() {
  return 'cbt_exam_' + state.sessionId + '_doubts';
}

// Set while the room is open; still there at the next load when the student left it.
function openKey() {
  return 'cbt_exam_' + state.sessionId + '_open';
}

function writeLocal() {
  try {
    localStorage.setItem(answersKey(), JSON.stringify(state.answers));
    var ids = Object.keys(state.doubts).map(function (id) {
      return /^\d+$/.test(id) ? Number(id) : id;
    });
    localStorage.setItem(doubtsKey(), JSON.stringify(ids));
  } catch (e) {
    /* storage full or blocked: the page copy still holds everything */
  }
}

function storeSession(session) {
  try {
    sessionStorage.setItem(SESSION_KEY, JSON.stringify(session));
    sessionStorage.setItem(SESSION_AT_KEY, JSON.stringify({ session_id: session.session_id, at: Date.now() }));
  } catch (e) {
    /* ignore */
  }
}

// The server has closed the session: nothing of it stays in this browser for the next
// student at this computer.
function forgetSession() {
  sessionStorage.removeItem(SESSION_KEY);
  sessionStorage.removeItem(SESSION_AT_KEY);
  [answersKey(), doubtsKey(), openKey()].forEach(function (key) {
    localStorage.removeItem(key);
  });
}

function learnQuestions(session) {
  (Array.isArray(session.questions) ? session.questions : []).forEach(function (q) {
    state.known[String(q.id)] = true;
  });
  if (isPlainObject(session.saved_answers)) {
    Object.keys(session.saved_answers).forEach(function (id) {
      state.known[id] = true;
    });
  }
}

function restoreLocal() {
  var local = parseJson(localStorage.getItem(answersKey()));
  if (isPlainObject(local)) {
    state.answers = {};
    Object.keys(local).forEach(function (id) {
      if (typeof local[id] === 'string') state.answers[id] = local[id];
    });
  }
  var doubts = parseJson(localStorage.getItem(doubtsKey()));
  if (Array.isArray(doubts)) {
    state.doubts = {};
    doubts.forEach(function (id) {
      state.doubts[String(id)] = true;
    });
  }
}

// Local answers first; the server's saved answers fill the questions left empty.
// Anything the page then holds that the server does not have is sent with the next
// save, so an answer that only reached the local cache is not left behind.
function restoreCache(session, fromLocal) {
  if (fromLocal) restoreLocal();
  learnQuestions(session);
  var saved = session.saved_answers;
  var known = isPlainObject(saved);
  if (known) {
    Object.keys(saved).forEach(function (id) {
      var current = state.answers[id];
      if ((current === undefined || current === '') && typeof saved[id] === 'string') state.answers[id] = saved[id];
    });
  }
  Object.keys(state.answers).forEach(function (id) {
    if (!state.known[id]) return;
    var mine = state.answers[id];
    if (known) {
      if (mine !== (typeof saved[id] === 'string' ? saved[id] : '')) state.pending[id] = true;
    } else if (mine !== '') {
      // What the server holds is unknown: resending is harmless, losing is not.
      state.pending[id] = true;
    }
  });
  writeLocal();
}

// ---- sync badge -------------------------------------------------------------

var BADGE_STYLES = {
  saving: { cls: 'bg-blue-50 text-blue-700 border-blue-200', icon: 'fa-solid fa-rotate fa-spin', text: 'Menyimpan...' },
  saved: { cls: 'bg-emerald-50 text-emerald-700 border-emerald-200', icon: 'fa-solid fa-cloud-arrow-up', text: 'Tersimpan Otomatis' },
  failed: { cls: 'bg-red-50 text-red-700 border-red-200', icon: 'fa-solid fa-triangle-exclamation', text: 'Gagal sync (offline)' },
};

function setBadge(kind) {
  var style = BADGE_STYLES[kind];
  $('sync-badge').className = 'inline-flex items-center gap-1.5 rounded-full px-2.5 py-1 text-xs font-semibold border ' + style.cls;
  $('sync-icon').className = style.icon;
  $('sync-text').textContent = style.text;
}

// ---- login session lost ---------------------------------------------------------

// A background request found the login gone: tell the student once (until a request
// gets through again). An action the student asked for always tells him.
function authLost(asked) {
  if (state.finished || !state.session) return;
  if (!asked && state.authDismissed) return;
  state.authDismissed = false;
  if (!isDialogOpen($('auth-overlay'))) openDialog($('auth-overlay'), { focus: $('btn-relogin'), onEscape: dismissAuth });
}

function authBack() {
  state.authDismissed = false;
  if (isDialogOpen($('auth-overlay'))) closeDialog($('auth-overlay'));
}

function dismissAuth() {
  state.authDismissed = true;
  closeDialog($('auth-overlay'));
}

// ---- saving -----------------------------------------------------------------

function answerItems(ids) {
  return ids.map(function (id) {
    var value = state.answers[id];
    return { question_id: Number(id), selected_answer: typeof value === 'string' ? value : '' };
  });
}

// Sends the given ids with their current answers and resolves with the server's
// answer; ids whose answer did not change meanwhile leave the pending set.
function sendAnswers(ids) {
  var items = answerItems(ids);
  return api('POST', SAVE_URL, sessionBody({ answers: items })).then(function (r) {
    if (r.status >= 200 && r.status < 300) {
      items.forEach(function (item) {
        var id = String(item.question_id);
        var now = typeof state.answers[id] === 'string' ? state.answers[id] : '';
        if (now === item.selected_answer) delete state.pending[id];
      });
      authBack();
      setBadge('saved');
    } else {
      setBadge('failed');
    }
    return r;
  });
}

// A batch the server refused: ask it which questions the session has. Resolves
// 'retry' when ids it can never store were dropped, 'closed' when the session is over
// or gone (the page is leaving), else 'failed'.
function recheckSession() {
  return api('GET', '/api/student/sessions/' + encodeURIComponent(state.sessionId)).then(function (r) {
    if (r.status === 404) {
      sessionGone('Sesi ujian tidak ditemukan. Anda akan dialihkan ke halaman utama.');
      return 'closed';
    }
    if (!r.ok || !isPlainObject(r.data)) return 'failed';
    if (r.data.status === 'completed') {
      sessionGone('Sesi ujian ini telah selesai dan ditutup. Anda akan dialihkan ke halaman utama.');
      return 'closed';
    }
    var before = Object.keys(state.known).length;
    state.known = {};
    learnQuestions(r.data);
    Object.keys(state.pending).forEach(function (id) {
      if (!state.known[id]) delete state.pending[id];
    });
    return Object.keys(state.known).length < before ? 'retry' : 'failed';
  });
}

// Every answer the page holds that the server can store, in one request. Resolves
// with {ok} or the failing answer ({closed: true} when the page is leaving).
function deliverAll() {
  var ids = Object.keys(state.answers).filter(function (id) {
    return state.known[id];
  });
  if (ids.length === 0) return Promise.resolve({ ok: true });
  return sendAnswers(ids).then(function (r) {
    if (r.status >= 200 && r.status < 300) return { ok: true };
    if (r.status !== 400) return r;
    return recheckSession().then(function (outcome) {
      if (outcome === 'retry') return deliverAll();
      return outcome === 'closed' ? { ok: false, closed: true } : r;
    });
  });
}

function saveNow() {
  if (state.finished || !state.sessionId) return Promise.resolve();
  var ids = Object.keys(state.pending);
  if (ids.length === 0) return Promise.resolve();
  return sendAnswers(ids).then(function (r) {
    if (r.status === 400) return recheckSession();
  });
}

// The tab is going away: hand what is still pending to the browser to deliver. The
// local cache keeps it too, for the next time the exam room opens.
function flushOnLeave() {
  state.unloading = true;
  if (state.finished || !state.sessionId) return;
  var ids = Object.keys(state.pending);
  if (ids.length > 0) api('POST', SAVE_URL, sessionBody({ answers: answerItems(ids) }), { keepalive: true });
}

function tick() {
  saveNow();
  sendReports();
}

// ---- settings ---------------------------------------------------------------

function applySettings(s) {
  if (typeof s.max_violations === 'string' && /^[+-]?\d+$/.test(s.max_violations.trim())) {
    var max = parseInt(s.max_violations.trim(), 10);
    if (max > 0) state.maxViolations = max;
  }
  var logo = logoOf(s);
  $('brand-logo').src = logo;
  show($('brand-logo'));
  hide($('brand-mark'));
  applyColors(s, { header: $('exam-header'), title: $('exam-title'), footer: $('exam-footer') }, function (el) {
    return el.classList.contains('rounded-full');
  });
}

// ---- rendering --------------------------------------------------------------

function currentQuestion() {
  return state.questions[state.index];
}

function renderQuestion() {
  var q = currentQuestion();
  if (!q) return;
  var id = String(q.id);
  var total = state.questions.length;
  var weight = q.score_weight === undefined || q.score_weight === null ? 1 : q.score_weight;
  var navButton = 'min-h-11 flex-1 rounded-xl px-4 text-sm sm:flex-none ';
  $('question-area').innerHTML =
    '<div class="flex flex-wrap items-center justify-between gap-2 border-b border-slate-200 px-4 py-3 sm:px-5">' +
    '<h2 id="q-position" class="font-bold text-slate-900">Soal #' + (state.index + 1) + ' dari ' + total + '</h2>' +
    '<div class="flex items-center gap-2 text-xs font-semibold">' +
    '<span id="q-type" class="rounded-lg bg-blue-100 px-2 py-0.5 text-blue-700">' + escapeHtml(q.question_type) + '</span>' +
    '<span id="q-weight" class="rounded-lg bg-slate-100 px-2 py-0.5 text-slate-600">Bobot: ' + escapeHtml(weight) + '</span>' +
    '</div></div>' +
    '<div class="px-4 py-5 sm:px-5">' +
    '<div id="q-text" class="break-words text-base leading-relaxed text-slate-900">' + rich(q.question_text) + '</div>' +
    '<div id="q-answer" class="mt-6" data-layout="' + Q.layoutOf(q) + '">' + Q.render(q, state.answers[id], state.matchingChoice) + '</div>' +
    '</div>' +
    '<div class="flex flex-wrap items-center justify-between gap-2 border-t border-slate-200 px-4 py-3 sm:px-5">' +
    '<button id="btn-prev" type="button" class="' + navButton + 'border border-slate-300 font-semibold text-slate-700 hover:bg-slate-50 disabled:cursor-not-allowed disabled:opacity-40"' +
    (state.index === 0 ? ' disabled' : '') + '>← <span class="hidden sm:inline">Soal </span>Sebelumnya</button>' +
    '<label class="order-first flex min-h-11 w-full cursor-pointer items-center justify-center gap-2 rounded-xl border border-amber-200 bg-amber-50 px-3 text-sm font-semibold text-amber-800 sm:order-none sm:w-auto">' +
    '<input id="chk-doubt" type="checkbox" class="h-5 w-5 accent-amber-500"' + (state.doubts[id] ? ' checked' : '') + '>Ragu-ragu</label>' +
    '<button id="btn-next" type="button" class="' + navButton + 'bg-blue-600 font-bold text-white hover:bg-blue-700">' +
    (state.index === total - 1 ? 'Soal Terakhir ✓' : 'Berikutnya →') + '</button>' +
    '</div>';
  var textarea = $('answer-text');
  if (textarea) textarea.value = typeof state.answers[id] === 'string' ? state.answers[id] : '';
}

function renderPalette() {
  var answered = 0;
  $('palette').innerHTML = state.questions
    .map(function (q, i) {
      var id = String(q.id);
      var done = Q.isAnswered(state.answers[id]);
      if (done) answered++;
      var cls = state.doubts[id]
        ? 'bg-amber-400 text-white border-amber-400'
        : done
          ? 'bg-emerald-500 text-white border-emerald-500'
          : 'bg-slate-100 text-slate-600 border-slate-200';
      if (i === state.index) cls += ' ring-2 ring-blue-500 ring-offset-2';
      return '<button type="button" data-goto="' + i + '" class="palette-item h-11 rounded-lg border text-sm font-bold ' + cls + '">' + (i + 1) + '</button>';
    })
    .join('');
  $('palette-counter').textContent = answered + ' / ' + state.questions.length;
}

function isMultistage() {
  return state.session && Number(state.session.is_multistage) === 1;
}

function stageOrder() {
  var n = Number(state.session && state.session.current_stage_order);
  return n > 0 ? n : 1;
}

// The exam's own stages, in order; "Tahap n" where a stage has no name.
function stageNames() {
  var stages = Array.isArray(state.session.stages) ? state.session.stages.slice() : [];
  stages.sort(function (a, b) {
    return (Number(a.stage_order) || 0) - (Number(b.stage_order) || 0);
  });
  var total = Number(state.session.total_stages) > 0 ? Number(state.session.total_stages) : stages.length || 3;
  var names = [];
  for (var i = 0; i < total; i++) names.push((stages[i] && stages[i].stage_name) || 'Tahap ' + (i + 1));
  return names;
}

function isLastStage() {
  return !isMultistage() || stageOrder() >= stageNames().length;
}

function stepItem(name, n, order) {
  var cls = n < order ? 'bg-emerald-100 text-emerald-700' : n === order ? 'bg-blue-600 text-white shadow' : 'bg-slate-100 text-slate-400 opacity-60';
  var mark = n < order ? '<i class="fa-solid fa-check"></i>' : String(n);
  // On a phone only the current stage shows its name; the others keep it as a title.
  var nameClass = n === order ? 'truncate' : 'hidden truncate sm:inline';
  return (
    (n > 1 ? '<li class="h-px w-3 flex-none bg-slate-300" aria-hidden="true"></li>' : '') +
    '<li class="stage-step flex min-w-0 items-center gap-1.5 rounded-full px-2.5 py-1 ' + cls + '" title="' + escapeHtml(name) + '"' +
    (n === order ? ' aria-current="step"' : '') + '>' +
    '<span class="flex h-4 w-4 flex-none items-center justify-center text-[10px]">' + mark + '</span>' +
    '<span class="' + nameClass + '">' + escapeHtml(name) + '</span></li>'
  );
}

function renderHeader() {
  var s = state.session;
  var title = s.exam_title || 'Ujian CBT';
  var stepper = $('stepper');
  if (isMultistage()) {
    var order = stageOrder();
    title += ' • ' + (s.current_stage_name || 'Tahap ' + order);
    stepper.innerHTML = stageNames()
      .map(function (name, i) {
        return stepItem(name, i + 1, order);
      })
      .join('');
    show(stepper);
  } else {
    hide(stepper);
  }
  $('exam-title').textContent = title;
  $('btn-finish-text').textContent = isLastStage() ? 'Selesai Ujian' : 'Selesai Tahap ' + stageOrder();
}

function renderEmpty() {
  $('question-area').innerHTML =
    '<div class="flex flex-col items-center px-6 py-16 text-center">' +
    '<i class="fa-regular fa-folder-open text-5xl text-slate-300"></i>' +
    '<h2 class="mt-4 text-xl font-bold text-slate-900">Daftar Soal Kosong</h2>' +
    '<p class="mt-2 max-w-md text-sm text-slate-500">Tidak ada butir soal yang ditemukan untuk jadwal ujian ini. Silakan hubungi proktor/guru pengawas.</p>' +
    '<button id="btn-home" type="button" class="mt-5 min-h-11 rounded-xl bg-blue-600 px-4 font-bold text-white hover:bg-blue-700">Kembali ke Beranda</button>' +
    '</div>';
  $('btn-home').addEventListener('click', goHome);
}

function renderStage() {
  renderHeader();
  if (state.questions.length === 0) renderEmpty();
  else renderQuestion();
  renderPalette();
}

function participantName() {
  var student = storedUser('student');
  if (!student) return 'Peserta';
  return (student.full_name || student.username || '') + ' (' + (student.class_name || 'Siswa') + ')';
}

// ---- answering and navigation -------------------------------------------------

function setAnswer(id, value, redraw) {
  state.answers[id] = value;
  state.pending[id] = true;
  state.known[id] = true;
  writeLocal();
  setBadge('saving');
  if (redraw !== false) renderQuestion();
  renderPalette();
}

function goTo(index) {
  if (index < 0 || index >= state.questions.length) return;
  saveNow();
  state.index = index;
  state.matchingChoice = null;
  renderQuestion();
  renderPalette();
}

function onQuestionClick(event) {
  var q = currentQuestion();
  if (!q) return;
  if (event.target.closest('#btn-prev')) return goTo(state.index - 1);
  if (event.target.closest('#btn-next')) {
    if (state.index === state.questions.length - 1) saveNow();
    else goTo(state.index + 1);
    return;
  }
  var button = event.target.closest('#q-answer button');
  if (!button) return;
  var id = String(q.id);
  var outcome = Q.click(q, state.answers[id], state.matchingChoice, button);
  if (!outcome) return;
  if (outcome.alert) return notify(outcome.alert);
  if (outcome.choice !== undefined) state.matchingChoice = outcome.choice;
  if (outcome.answer !== undefined) setAnswer(id, outcome.answer);
  else renderQuestion();
}

function onQuestionChange(event) {
  var q = currentQuestion();
  if (!q || event.target.id !== 'chk-doubt') return;
  var id = String(q.id);
  if (event.target.checked) state.doubts[id] = true;
  else delete state.doubts[id];
  writeLocal();
  renderPalette();
}

function onQuestionInput(event) {
  var q = currentQuestion();
  if (!q || event.target.id !== 'answer-text') return;
  // Redrawing would lose the caret, so only the palette follows each keystroke.
  setAnswer(String(q.id), event.target.value, false);
}

// ---- timers -----------------------------------------------------------------

function stopCountdown() {
  if (state.countdownTimer) clearInterval(state.countdownTimer);
  state.countdownTimer = null;
}

function renderCountdown(left) {
  var el = $('countdown');
  el.textContent = pad2(Math.floor(left / 3600)) + ':' + pad2(Math.floor((left % 3600) / 60)) + ':' + pad2(left % 60);
  el.classList.remove('text-blue-600', 'text-amber-500', 'text-red-600', 'timer-blink');
  if (left < 300) el.classList.add('text-red-600', 'timer-blink');
  else if (left < 600) el.classList.add('text-amber-500');
  else el.classList.add('text-blue-600');
}

function startCountdown(seconds) {
  stopCountdown();
  state.endAt = Date.now() + Math.max(0, Number(seconds) || 0) * 1000;
  function step() {
    var left = Math.max(0, Math.ceil((state.endAt - Date.now()) / 1000));
    renderCountdown(left);
    if (left > 0) return;
    stopCountdown();
    if (state.finished) return;
    runFinish('timeout');
    notify('Waktu ujian telah habis! Jawaban Anda akan otomatis dikirim.');
  }
  step();
  if (!state.finished && Date.now() < state.endAt) state.countdownTimer = setInterval(step, 1000);
}

function stopMinLock() {
  if (state.minTimer) clearInterval(state.minTimer);
  state.minTimer = null;
}

function startMinLock(seconds) {
  stopMinLock();
  state.minRemaining = Math.max(0, Math.floor(Number(seconds) || 0));
  var button = $('btn-finish');
  var badge = $('min-badge');
  function step() {
    if (state.minRemaining > 0) {
      button.setAttribute('aria-disabled', 'true');
      $('min-badge-text').textContent = 'Min: ' + mmss(state.minRemaining);
      show(badge);
      state.minRemaining--;
    } else {
      button.removeAttribute('aria-disabled');
      hide(badge);
      stopMinLock();
    }
  }
  step();
  if (button.hasAttribute('aria-disabled')) state.minTimer = setInterval(step, 1000);
}

// ---- full screen ------------------------------------------------------------

function requestFullscreen() {
  var el = document.documentElement;
  if (document.fullscreenElement || !el.requestFullscreen) return;
  try {
    var p = el.requestFullscreen();
    if (p && typeof p.catch === 'function') p.catch(function () {});
  } catch (e) {
    /* refused */
  }
}

function toggleFullscreen() {
  if (!document.fullscreenElement) {
    state.fullscreenWanted = true;
    return requestFullscreen();
  }
  // Leaving full screen with the room's own button is not leaving the exam, and the
  // student's choice stands until he asks for full screen again.
  state.fullscreenWanted = false;
  state.quietUntil = Date.now() + 1000;
  var p = document.exitFullscreen();
  if (p && typeof p.catch === 'function') p.catch(function () {});
}

// Browsers grant full screen only in answer to a user action, so it is asked for at
// the student's click or key press: the first one, and any later one that finds the
// room out of full screen without the student having chosen so (a browser may leave
// full screen to show one of the page's notices).
function fullscreenOnAction() {
  function ask(e) {
    if (state.finished || !state.fullscreenWanted || document.fullscreenElement) return;
    if (e.target && e.target.closest && e.target.closest('#btn-fullscreen')) return;
    requestFullscreen();
  }
  document.addEventListener('pointerdown', ask, true);
  document.addEventListener('keydown', ask, true);
}

// ---- violations -------------------------------------------------------------

function violationCount() {
  return (
    state.violationsServer +
    state.reports.filter(function (r) {
      return r.counted;
    }).length
  );
}

function showViolationCount() {
  $('violation-count').textContent = violationCount() + ' / maks ' + state.maxViolations + ' kali';
}

// Reports go out once the session is known and are retried until the server has them;
// its answer carries the count that counts and whether the limit is reached. Resolves
// when every report sent has been answered (or has failed).
function sendReports() {
  if (!state.session || state.finished) return Promise.resolve();
  return Promise.all(
    state.reports.map(function (report) {
      if (report.sending) return report.sending;
      var body = sessionBody({ violation_type: report.type, details: VIOLATIONS[report.type] });
      report.sending = api('POST', '/api/student/sessions/violation', body, { keepalive: true }).then(function (r) {
        report.sending = null;
        var refused = r.status >= 400 && r.status < 500 && r.status !== 401 && r.status !== 408 && r.status !== 429;
        if (!r.ok && !refused) return;
        state.reports.splice(state.reports.indexOf(report), 1);
        if (r.ok) takeServerCount(r.body);
      });
      return report.sending;
    })
  );
}

function takeServerCount(body) {
  if (typeof body.total_violations === 'number') state.violationsServer = Math.max(state.violationsServer, body.total_violations);
  if (typeof body.max_allowed === 'number' && body.max_allowed > 0) state.maxViolations = body.max_allowed;
  if (state.warningShowing) showViolationCount();
  if (body.limit_exceeded === true || violationCount() >= state.maxViolations) limitReached();
}

function limitReached() {
  if (state.finished || state.inBreak || (state.finishing && state.finishing.reason === 'limit')) return;
  runFinish('limit');
  notify(
    'Anda telah melakukan pelanggaran lebih dari batas maksimal (' + state.maxViolations + ' kali). Ujian Anda otomatis dikunci.'
  );
}

function violation(type) {
  if (state.finished || state.leaving || state.unloading) return;
  if (type !== 'tab_switch' && type !== 'page_leave' && Date.now() < state.quietUntil) return;
  if (state.inBreak) {
    // Reported for the proctors; the server does not count it toward the limit.
    if (!state.awayInBreak) state.reports.push({ type: type, counted: false });
    state.awayInBreak = true;
    return sendReports();
  }
  if (state.warningShowing) return;
  state.warningShowing = true;
  state.reports.push({ type: type, counted: true });
  sendReports();
  $('violation-details').textContent = VIOLATIONS[type];
  showViolationCount();
  openDialog($('violation-overlay'), { focus: $('btn-violation-return') });
  if (violationCount() >= state.maxViolations) limitReached();
}

function closeViolation() {
  closeDialog($('violation-overlay'));
  state.warningShowing = false;
  state.fullscreenWanted = true;
  requestFullscreen();
}

function onKeyDown(e) {
  var key = e.key || '';
  var lower = key.toLowerCase();
  var blocked =
    key === 'F12' ||
    (e.ctrlKey && e.shiftKey && (lower === 'i' || lower === 'j' || lower === 'c')) ||
    (e.ctrlKey && lower === 'u') ||
    (e.ctrlKey && !e.shiftKey && (key === 'c' || key === 'v'));
  if (blocked) {
    e.preventDefault();
    e.stopPropagation();
  }
}

function installGuards() {
  document.addEventListener('visibilitychange', function () {
    if (document.hidden) violation('tab_switch');
    else state.awayInBreak = false;
  });
  window.addEventListener('blur', function () {
    if (!state.warningShowing) violation('window_blur');
  });
  window.addEventListener('focus', function () {
    state.awayInBreak = false;
  });
  document.addEventListener('fullscreenchange', function () {
    if (!document.fullscreenElement && !state.warningShowing) violation('fullscreen_exit');
  });
  document.addEventListener('contextmenu', function (e) {
    e.preventDefault();
  });
  document.addEventListener('keydown', onKeyDown, true);
  // A page being unloaded (reload, navigation, closing) counts nothing now: pagehide
  // comes before the document turns hidden. The next load of the session decides
  // whether the student left.
  window.addEventListener('pagehide', flushOnLeave);
  window.addEventListener('pageshow', function (e) {
    state.unloading = false;
    if (e.persisted) violation('page_leave');
  });
}

// Counts one violation when the room was left by navigating away or closing the
// browser and is now opened again; a reload is not leaving.
function checkReturn() {
  var nav = performance.getEntriesByType ? performance.getEntriesByType('navigation')[0] : null;
  var wasOpen = localStorage.getItem(openKey()) !== null;
  localStorage.setItem(openKey(), '1');
  if (wasOpen && !(nav && nav.type === 'reload')) violation('page_leave');
}

// ---- finishing --------------------------------------------------------------

function finishButtonClicked() {
  if (state.minRemaining > 0) {
    return notify(
      'Waktu minimum pengerjaan belum tercapai. Anda baru dapat menyelesaikan tahap ini dalam ' +
        Math.floor(state.minRemaining / 60) + ' menit ' + (state.minRemaining % 60) + ' detik lagi.'
    );
  }
  if (!state.session || state.questions.length === 0 || state.finishing) return;
  var answered = 0;
  var doubtful = 0;
  state.questions.forEach(function (q) {
    var id = String(q.id);
    if (Q.isAnswered(state.answers[id])) answered++;
    if (state.doubts[id]) doubtful++;
  });
  $('stat-total').textContent = String(state.questions.length);
  $('stat-answered').textContent = String(answered);
  $('stat-doubt').textContent = String(doubtful);
  $('stat-empty').textContent = String(state.questions.length - answered);
  var confirm = $('btn-finish-confirm');
  var n = stageOrder();
  if (!isLastStage()) {
    $('finish-title').textContent = 'Konfirmasi Selesai Tahap ' + n;
    $('finish-text').textContent =
      'Apakah Anda yakin ingin menyelesaikan Tahap ' + n + ' (' + (state.session.current_stage_name || 'Tahap ' + n) +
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

function closeFinishDialog() {
  if (!state.finishing) closeDialog($('finish-modal'));
}

// Finishing by the student ('student'), at time-out ('timeout') or at the violation
// limit ('limit'). The exam is closed only after the server holds every answer; until
// the server confirms, the student's own finish can be retried with its button and an
// automatic one retries by itself.
function runFinish(reason) {
  if (state.finished) return;
  if (state.finishing) {
    if (reason !== 'student') state.finishing.reason = reason;
    return;
  }
  state.finishing = { reason: reason };
  if (reason === 'student') {
    var confirm = $('btn-finish-confirm');
    confirm.disabled = true;
    confirm.textContent = 'Memproses...';
    hide($('finish-error'));
  }
  attemptFinish();
}

function attemptFinish() {
  var f = state.finishing;
  if (f.reason !== 'student') showClosing(null);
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
  var f = state.finishing;
  if (outcome.answer.unauthorized) authLost(true);
  if (f.reason !== 'student') return retryLater(failureText(outcome));
  state.finishing = null;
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
  state.finishing = null;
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
  state.finished = true;
  forgetSession();
  notify(FINISHED_TEXT);
  goHome();
}

// The session was closed or removed elsewhere (staff, another tab).
function sessionGone(text) {
  if (state.finished) return;
  state.finished = true;
  stopCountdown();
  stopMinLock();
  forgetSession();
  notify(text);
  goHome();
}

// ---- the closing notice of an automatic finish ----------------------------------

function showClosing(failure) {
  var reason = state.finishing ? state.finishing.reason : 'timeout';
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
  if (state.closingTimer) clearInterval(state.closingTimer);
  state.closingTimer = null;
  if (isDialogOpen($('closing-overlay'))) closeDialog($('closing-overlay'));
}

function retryLater(text) {
  var left = RETRY_SECONDS;
  function showRetry() {
    showClosing(text + ' Mencoba lagi dalam ' + left + ' detik...');
    show($('btn-closing-retry'));
  }
  showRetry();
  if (state.closingTimer) clearInterval(state.closingTimer);
  state.closingTimer = setInterval(function () {
    left--;
    if (left > 0) return showRetry();
    retryNow();
  }, 1000);
}

function retryNow() {
  if (state.closingTimer) clearInterval(state.closingTimer);
  state.closingTimer = null;
  if (state.finishing) attemptFinish();
}

// ---- stage break ------------------------------------------------------------

function stopBreak() {
  if (state.breakTimer) clearInterval(state.breakTimer);
  state.breakTimer = null;
}

function renderBreak() {
  $('break-countdown').textContent = mmss(state.breakRemaining);
  var button = $('btn-break-continue');
  if (state.breakRemaining > 0) {
    button.disabled = true;
    button.textContent = 'Tunggu Waktu Jeda (' + state.breakRemaining + 's)';
  } else {
    button.disabled = false;
    button.textContent = 'Masuk ke Tahap Berikutnya Sekarang';
  }
}

function openBreak(seconds, nextName) {
  stopBreak();
  state.inBreak = true;
  // No stage clock runs during a break.
  var clock = $('countdown');
  clock.textContent = '--:--:--';
  clock.classList.remove('text-amber-500', 'text-red-600', 'timer-blink');
  clock.classList.add('text-blue-600');
  state.breakRemaining = Math.max(0, Math.floor(seconds));
  $('break-next').textContent = nextName ? 'Tahap berikutnya: ' + nextName : 'Mempersiapkan menuju tahap berikutnya...';
  renderBreak();
  openDialog($('break-modal'), { focus: $('break-title') });
  if (state.breakRemaining <= 0) return;
  state.breakTimer = setInterval(function () {
    if (state.breakRemaining > 0) state.breakRemaining--;
    renderBreak();
    if (state.breakRemaining <= 0) stopBreak();
  }, 1000);
}

function continueToNextStage() {
  var button = $('btn-break-continue');
  button.disabled = true;
  button.textContent = 'Memuat Tahap Baru...';
  api('POST', '/api/student/exams/next-stage', sessionBody()).then(function (r) {
    if (!r.ok || !isPlainObject(r.data)) {
      if (r.unauthorized) authLost(true);
      else notify(messageOf(r, 'Gagal memulai tahap berikutnya'));
      button.disabled = false;
      button.textContent = 'Coba Lagi';
      return;
    }
    enterStage(r.data);
  });
}

function enterStage(session) {
  state.session = session;
  storeSession(session);
  stopBreak();
  state.inBreak = false;
  closeDialog($('break-modal'));
  state.questions = Array.isArray(session.questions) ? session.questions : [];
  state.index = 0;
  state.matchingChoice = null;
  restoreCache(session, false);
  startCountdown(session.remaining_seconds);
  startMinLock(session.min_remaining_seconds || 0);
  renderStage();
  saveNow();
}

// ---- loading ----------------------------------------------------------------

function readStoredSession() {
  var stored = parseJson(sessionStorage.getItem(SESSION_KEY));
  return isPlainObject(stored) ? stored : null;
}

// A stored copy used instead of a fresh state: take off the time that passed since it
// was stored, so a reload never hands out time again.
function agedCopy(stored) {
  var mark = parseJson(sessionStorage.getItem(SESSION_AT_KEY));
  var at = isPlainObject(mark) && String(mark.session_id) === String(stored.session_id) ? Number(mark.at) : 0;
  var copy = {};
  Object.keys(stored).forEach(function (k) {
    copy[k] = stored[k];
  });
  if (at > 0) {
    var passed = Math.max(0, Math.floor((Date.now() - at) / 1000));
    ['remaining_seconds', 'min_remaining_seconds', 'break_remaining_seconds'].forEach(function (k) {
      if (typeof copy[k] === 'number') copy[k] = Math.max(0, copy[k] - passed);
    });
  } else {
    storeSession(stored);
  }
  return copy;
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
    state.sessionId = id;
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
  state.session = session;
  state.questions = Array.isArray(session.questions) ? session.questions : [];
  if (typeof session.violation_count === 'number') state.violationsServer = session.violation_count;
  if (typeof session.max_violations === 'number' && session.max_violations > 0) state.maxViolations = session.max_violations;
  if (loginGone) authLost(false);
  if (state.questions.length === 0) {
    renderEmpty();
    return sendReports();
  }
  restoreCache(session, true);
  $('participant-name').textContent = participantName();
  if (session.stage_status === 'break') {
    // The coming stage's clock starts when the break ends; a break whose time has run
    // out lets the student go on at once.
    openBreak(Number(session.break_remaining_seconds) || 0, session.current_stage_name);
  } else {
    startCountdown(session.remaining_seconds);
    startMinLock(session.min_remaining_seconds || 0);
  }
  state.index = 0;
  renderStage();
  checkReturn();
  sendReports();
  if (violationCount() >= state.maxViolations) limitReached();
  if (Object.keys(state.pending).length > 0) saveNow();
}

function init() {
  onUnauthorized(function () {
    authLost(false);
  });
  var area = $('question-area');
  area.addEventListener('click', onQuestionClick);
  area.addEventListener('change', onQuestionChange);
  area.addEventListener('input', onQuestionInput);
  $('palette').addEventListener('click', function (e) {
    var b = e.target.closest('button[data-goto]');
    if (b) goTo(Number(b.getAttribute('data-goto')));
  });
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

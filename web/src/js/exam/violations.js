// Watches for the student leaving the exam (another tab or window, leaving full screen,
// leaving the page and coming back), warns him, and reports each time to the server,
// whose count is the one that counts. Keeps the room in full screen. Owns the count, the
// reports still unanswered, the limit, the warning and the full-screen wish.
import { api } from '../core/api.js';
import { closeDialog, openDialog } from '../core/dialog.js';
import { byId as $ } from '../core/dom.js';
import { isQuiet, quietFor } from './quiet.js';
import { currentSession, isFinished, isLeaving, sessionBody } from './session.js';
import { markOpen } from './storage.js';
import { flushOnLeave } from './sync.js';
import { inBreak } from './timers.js';

var VIOLATIONS = {
  tab_switch: 'Siswa terdeteksi berpindah tab browser',
  window_blur: 'Jendela ujian kehilangan fokus (terdeteksi membuka aplikasi lain)',
  fullscreen_exit: 'Siswa keluar dari mode layar penuh (fullscreen)',
  page_leave: 'Siswa meninggalkan halaman ujian (pindah halaman atau menutup browser) lalu kembali',
};

// The server's count, plus reports it has not acknowledged yet.
var serverCount = 0;
var reports = [];
// The server's limit: it comes with the session and with each answer to a report.
var maxViolations = 5;
var warningShowing = false;
// One report for leaving during a break, until the student is back.
var awayInBreak = false;
// False once the student left full screen with the room's own button.
var fullscreenWanted = true;
// The page is being unloaded (reload, navigation, closing).
var unloading = false;
var limitHandler = function () {};

// Called whenever the count reaches the limit (or the server says it has).
export function onLimit(handler) {
  limitHandler = handler;
}

// What the server holds for this session: its count and its limit.
export function takeSession(session) {
  if (typeof session.violation_count === 'number') serverCount = session.violation_count;
  if (typeof session.max_violations === 'number' && session.max_violations > 0) maxViolations = session.max_violations;
}

export function violationLimit() {
  return maxViolations;
}

export function violationCount() {
  return (
    serverCount +
    reports.filter(function (r) {
      return r.counted;
    }).length
  );
}

function showViolationCount() {
  $('violation-count').textContent = violationCount() + ' / maks ' + maxViolations + ' kali';
}

// Reports go out once the session is known and are retried until the server has them;
// its answer carries the count that counts and whether the limit is reached. Resolves
// when every report sent has been answered (or has failed).
export function sendReports() {
  if (!currentSession() || isFinished()) return Promise.resolve();
  return Promise.all(
    reports.map(function (report) {
      if (report.sending) return report.sending;
      var body = sessionBody({ violation_type: report.type, details: VIOLATIONS[report.type] });
      report.sending = api('POST', '/api/student/sessions/violation', body, { keepalive: true }).then(function (r) {
        report.sending = null;
        var refused = r.status >= 400 && r.status < 500 && r.status !== 401 && r.status !== 408 && r.status !== 429;
        if (!r.ok && !refused) return;
        reports.splice(reports.indexOf(report), 1);
        if (r.ok) takeServerCount(r.body);
      });
      return report.sending;
    })
  );
}

function takeServerCount(body) {
  if (typeof body.total_violations === 'number') serverCount = Math.max(serverCount, body.total_violations);
  if (typeof body.max_allowed === 'number' && body.max_allowed > 0) maxViolations = body.max_allowed;
  if (warningShowing) showViolationCount();
  if (body.limit_exceeded === true || violationCount() >= maxViolations) limitHandler();
}

function violation(type) {
  if (isFinished() || isLeaving() || unloading) return;
  if (type !== 'tab_switch' && type !== 'page_leave' && isQuiet()) return;
  if (inBreak()) {
    // Reported for the proctors; the server does not count it toward the limit.
    if (!awayInBreak) reports.push({ type: type, counted: false });
    awayInBreak = true;
    return sendReports();
  }
  if (warningShowing) return;
  warningShowing = true;
  reports.push({ type: type, counted: true });
  sendReports();
  $('violation-details').textContent = VIOLATIONS[type];
  showViolationCount();
  openDialog($('violation-overlay'), { focus: $('btn-violation-return') });
  if (violationCount() >= maxViolations) limitHandler();
}

export function closeViolation() {
  closeDialog($('violation-overlay'));
  warningShowing = false;
  fullscreenWanted = true;
  requestFullscreen();
}

// ---- full screen --------------------------------------------------------------------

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

export function toggleFullscreen() {
  if (!document.fullscreenElement) {
    fullscreenWanted = true;
    return requestFullscreen();
  }
  // Leaving full screen with the room's own button is not leaving the exam, and the
  // student's choice stands until he asks for full screen again.
  fullscreenWanted = false;
  quietFor(1000);
  var p = document.exitFullscreen();
  if (p && typeof p.catch === 'function') p.catch(function () {});
}

// Browsers grant full screen only in answer to a user action, so it is asked for at
// the student's click or key press: the first one, and any later one that finds the
// room out of full screen without the student having chosen so (a browser may leave
// full screen to show one of the page's notices).
export function fullscreenOnAction() {
  function ask(e) {
    if (isFinished() || !fullscreenWanted || document.fullscreenElement) return;
    if (e.target && e.target.closest && e.target.closest('#btn-fullscreen')) return;
    requestFullscreen();
  }
  document.addEventListener('pointerdown', ask, true);
  document.addEventListener('keydown', ask, true);
}

// ---- watching -------------------------------------------------------------------------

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

export function installGuards() {
  document.addEventListener('visibilitychange', function () {
    if (document.hidden) violation('tab_switch');
    else awayInBreak = false;
  });
  window.addEventListener('blur', function () {
    if (!warningShowing) violation('window_blur');
  });
  window.addEventListener('focus', function () {
    awayInBreak = false;
  });
  document.addEventListener('fullscreenchange', function () {
    if (!document.fullscreenElement && !warningShowing) violation('fullscreen_exit');
  });
  document.addEventListener('contextmenu', function (e) {
    e.preventDefault();
  });
  document.addEventListener('keydown', onKeyDown, true);
  // A page being unloaded (reload, navigation, closing) counts nothing now: pagehide
  // comes before the document turns hidden. The next load of the session decides
  // whether the student left. What is still unsent goes with the page.
  window.addEventListener('pagehide', function () {
    unloading = true;
    flushOnLeave();
  });
  window.addEventListener('pageshow', function (e) {
    unloading = false;
    if (e.persisted) violation('page_leave');
  });
}

// Counts one violation when the room was left by navigating away or closing the
// browser and is now opened again; a reload is not leaving.
export function checkReturn() {
  var nav = performance.getEntriesByType ? performance.getEntriesByType('navigation')[0] : null;
  var wasOpen = markOpen();
  if (wasOpen && !(nav && nav.type === 'reload')) violation('page_leave');
}

// The answer sheet as the page holds it (answers and doubts), kept in browser storage at
// every change so a reload or a crash loses nothing, and the stored copy of the session
// the portal handed over. Owns the answers, the doubts and the storage keys.
import { isPlainObject, parseJson } from '../core/json.js';

var SESSION_KEY = 'cbt_active_session';
// When the stored session copy was taken, so a fallback to it can still count time.
var SESSION_AT_KEY = 'cbt_active_session_at';

var sessionId = null;
// question id -> answer text
var answers = {};
// question id -> true while marked "Ragu-ragu"
var doubts = {};

// The session whose sheet is kept from now on.
export function useSession(id) {
  sessionId = id;
}

function answersKey() {
  return 'cbt_exam_' + sessionId + '_answers';
}

function doubtsKey() {
  return 'cbt_exam_' + sessionId + '_doubts';
}

// Set while the room is open; still there at the next load when the student left it.
function openKey() {
  return 'cbt_exam_' + sessionId + '_open';
}

export function answerOf(id) {
  return answers[id];
}

// The answer as text ('' when there is none).
export function answerText(id) {
  return typeof answers[id] === 'string' ? answers[id] : '';
}

export function answeredIds() {
  return Object.keys(answers);
}

export function setAnswer(id, value) {
  answers[id] = value;
  writeLocal();
}

// The server's saved answers fill the questions the page has left empty.
export function fillBlanks(saved) {
  Object.keys(saved).forEach(function (id) {
    var current = answers[id];
    if ((current === undefined || current === '') && typeof saved[id] === 'string') answers[id] = saved[id];
  });
}

export function isDoubt(id) {
  return doubts[id] === true;
}

export function setDoubt(id, on) {
  if (on) doubts[id] = true;
  else delete doubts[id];
  writeLocal();
}

export function writeLocal() {
  try {
    localStorage.setItem(answersKey(), JSON.stringify(answers));
    var ids = Object.keys(doubts).map(function (id) {
      return /^\d+$/.test(id) ? Number(id) : id;
    });
    localStorage.setItem(doubtsKey(), JSON.stringify(ids));
  } catch (e) {
    /* storage full or blocked: the page copy still holds everything */
  }
}

export function restoreLocal() {
  var local = parseJson(localStorage.getItem(answersKey()));
  if (isPlainObject(local)) {
    answers = {};
    Object.keys(local).forEach(function (id) {
      if (typeof local[id] === 'string') answers[id] = local[id];
    });
  }
  var marked = parseJson(localStorage.getItem(doubtsKey()));
  if (Array.isArray(marked)) {
    doubts = {};
    marked.forEach(function (id) {
      doubts[String(id)] = true;
    });
  }
}

// Marks the room open; tells whether it already was (left without closing it).
export function markOpen() {
  var wasOpen = localStorage.getItem(openKey()) !== null;
  localStorage.setItem(openKey(), '1');
  return wasOpen;
}

// Leaving the room on purpose is not leaving the exam.
export function clearOpenMark() {
  if (sessionId) localStorage.removeItem(openKey());
}

// ---- the stored session copy -------------------------------------------------------

export function storeSession(session) {
  try {
    sessionStorage.setItem(SESSION_KEY, JSON.stringify(session));
    sessionStorage.setItem(SESSION_AT_KEY, JSON.stringify({ session_id: session.session_id, at: Date.now() }));
  } catch (e) {
    /* ignore */
  }
}

export function readStoredSession() {
  var stored = parseJson(sessionStorage.getItem(SESSION_KEY));
  return isPlainObject(stored) ? stored : null;
}

// A stored copy used instead of a fresh state: take off the time that passed since it
// was stored, so a reload never hands out time again.
export function agedCopy(stored) {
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

// The server has closed the session: nothing of it stays in this browser for the next
// student at this computer.
export function forgetSession() {
  sessionStorage.removeItem(SESSION_KEY);
  sessionStorage.removeItem(SESSION_AT_KEY);
  [answersKey(), doubtsKey(), openKey()].forEach(function (key) {
    localStorage.removeItem(key);
  });
}

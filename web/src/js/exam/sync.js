// Sends changed answers to the server in the background and, before a finish, every
// answer the page holds; shows how that goes on the sync badge. Owns the set of answers
// still to send and the set of questions the server can store answers for.
import { api } from '../core/api.js';
import { byId as $ } from '../core/dom.js';
import { isPlainObject } from '../core/json.js';
import { authBack, hasSessionId, isFinished, sessionBody, sessionPath } from './session.js';
import { answeredIds, answerOf, answerText, fillBlanks, restoreLocal, writeLocal } from './storage.js';

var SAVE_URL = '/api/student/answers/save';

// question id -> true: changed since the server last confirmed it
var pending = {};
// Question ids the server can store answers for (this session's questions).
var known = {};
var goneHandler = function () {};

// Called with a notice when the server says the session is over or gone.
export function onSessionGone(handler) {
  goneHandler = handler;
}

export function hasPending() {
  return Object.keys(pending).length > 0;
}

// An answer changed on the page: it goes out with the next save.
export function markChanged(id) {
  pending[id] = true;
  known[id] = true;
  setBadge('saving');
}

export function learnQuestions(session) {
  (Array.isArray(session.questions) ? session.questions : []).forEach(function (q) {
    known[String(q.id)] = true;
  });
  if (isPlainObject(session.saved_answers)) {
    Object.keys(session.saved_answers).forEach(function (id) {
      known[id] = true;
    });
  }
}

// Local answers first; the server's saved answers fill the questions left empty.
// Anything the page then holds that the server does not have is sent with the next
// save, so an answer that only reached the local cache is not left behind.
export function restoreCache(session, fromLocal) {
  if (fromLocal) restoreLocal();
  learnQuestions(session);
  var saved = session.saved_answers;
  var haveSaved = isPlainObject(saved);
  if (haveSaved) fillBlanks(saved);
  answeredIds().forEach(function (id) {
    if (!known[id]) return;
    var mine = answerOf(id);
    if (haveSaved) {
      if (mine !== (typeof saved[id] === 'string' ? saved[id] : '')) pending[id] = true;
    } else if (mine !== '') {
      // What the server holds is unknown: resending is harmless, losing is not.
      pending[id] = true;
    }
  });
  writeLocal();
}

// ---- the badge --------------------------------------------------------------------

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

// ---- sending ----------------------------------------------------------------------

function answerItems(ids) {
  return ids.map(function (id) {
    return { question_id: Number(id), selected_answer: answerText(id) };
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
        if (answerText(id) === item.selected_answer) delete pending[id];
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
export function recheckSession() {
  return api('GET', sessionPath()).then(function (r) {
    if (r.status === 404) {
      goneHandler('Sesi ujian tidak ditemukan. Anda akan dialihkan ke halaman utama.');
      return 'closed';
    }
    if (!r.ok || !isPlainObject(r.data)) return 'failed';
    if (r.data.status === 'completed') {
      goneHandler('Sesi ujian ini telah selesai dan ditutup. Anda akan dialihkan ke halaman utama.');
      return 'closed';
    }
    var before = Object.keys(known).length;
    known = {};
    learnQuestions(r.data);
    Object.keys(pending).forEach(function (id) {
      if (!known[id]) delete pending[id];
    });
    return Object.keys(known).length < before ? 'retry' : 'failed';
  });
}

// Every answer the page holds that the server can store, in one request. Resolves
// with {ok} or the failing answer ({closed: true} when the page is leaving).
export function deliverAll() {
  var ids = answeredIds().filter(function (id) {
    return known[id];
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

export function saveNow() {
  if (isFinished() || !hasSessionId()) return Promise.resolve();
  var ids = Object.keys(pending);
  if (ids.length === 0) return Promise.resolve();
  return sendAnswers(ids).then(function (r) {
    if (r.status === 400) return recheckSession();
  });
}

// The tab is going away: hand what is still pending to the browser to deliver. The
// local cache keeps it too, for the next time the exam room opens.
export function flushOnLeave() {
  if (isFinished() || !hasSessionId()) return;
  var ids = Object.keys(pending);
  if (ids.length > 0) api('POST', SAVE_URL, sessionBody({ answers: answerItems(ids) }), { keepalive: true });
}

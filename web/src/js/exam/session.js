// The exam session this room is open for: its id, the server's last word on it (stage,
// time, questions), whether it is over, and the notice that the login behind it is gone.
// Owns the session, the finished and leaving flags, and the login notice's state.
import { closeDialog, isDialogOpen, openDialog } from '../core/dialog.js';
import { byId as $ } from '../core/dom.js';
import { clearOpenMark, useSession } from './storage.js';

var sessionId = null;
var session = null;
// The server closed the session (finished, or closed elsewhere): nothing more is sent.
var finished = false;
// The page is going home on purpose.
var leaving = false;
// The student closed the notice that his login is gone; background requests keep quiet.
var authDismissed = false;

export function openSession(id) {
  sessionId = id;
  useSession(id);
}

// True once the room knows which session it is for.
export function hasSessionId() {
  return !!sessionId;
}

export function setSession(s) {
  session = s;
}

export function currentSession() {
  return session;
}

export function isFinished() {
  return finished;
}

export function markFinished() {
  finished = true;
}

export function isLeaving() {
  return leaving;
}

// A request body naming this session, with the given fields.
export function sessionBody(extra) {
  var body = { session_id: Number(sessionId) };
  Object.keys(extra || {}).forEach(function (k) {
    body[k] = extra[k];
  });
  return body;
}

export function sessionPath() {
  return '/api/student/sessions/' + encodeURIComponent(sessionId);
}

export function goHome() {
  leaving = true;
  clearOpenMark();
  window.location.href = '/';
}

// ---- stages ---------------------------------------------------------------------

export function isMultistage() {
  return session && Number(session.is_multistage) === 1;
}

export function stageOrder() {
  var n = Number(session && session.current_stage_order);
  return n > 0 ? n : 1;
}

// The exam's own stages, in order; "Tahap n" where a stage has no name.
export function stageNames() {
  var stages = Array.isArray(session.stages) ? session.stages.slice() : [];
  stages.sort(function (a, b) {
    return (Number(a.stage_order) || 0) - (Number(b.stage_order) || 0);
  });
  var total = Number(session.total_stages) > 0 ? Number(session.total_stages) : stages.length || 3;
  var names = [];
  for (var i = 0; i < total; i++) names.push((stages[i] && stages[i].stage_name) || 'Tahap ' + (i + 1));
  return names;
}

export function isLastStage() {
  return !isMultistage() || stageOrder() >= stageNames().length;
}

// ---- login session lost ---------------------------------------------------------

// A background request found the login gone: tell the student once (until a request
// gets through again). An action the student asked for always tells him.
export function authLost(asked) {
  if (finished || !session) return;
  if (!asked && authDismissed) return;
  authDismissed = false;
  if (!isDialogOpen($('auth-overlay'))) openDialog($('auth-overlay'), { focus: $('btn-relogin'), onEscape: dismissAuth });
}

export function authBack() {
  authDismissed = false;
  if (isDialogOpen($('auth-overlay'))) closeDialog($('auth-overlay'));
}

export function dismissAuth() {
  authDismissed = true;
  closeDialog($('auth-overlay'));
}

// Moving on from a stage's break into the next stage of a multi-stage exam.
import { api, messageOf } from '../core/api.js';
import { byId as $ } from '../core/dom.js';
import { isPlainObject } from '../core/json.js';
import { notify } from './quiet.js';
import { renderStage, setQuestions } from './render.js';
import { authLost, sessionBody, setSession } from './session.js';
import { storeSession } from './storage.js';
import { restoreCache, saveNow } from './sync.js';
import { endBreak, startCountdown, startMinLock } from './timers.js';

export function continueToNextStage() {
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
  setSession(session);
  storeSession(session);
  endBreak();
  setQuestions(session.questions);
  restoreCache(session, false);
  startCountdown(session.remaining_seconds);
  startMinLock(session.min_remaining_seconds || 0);
  renderStage();
  saveNow();
}

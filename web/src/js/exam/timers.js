// The clocks of the exam room: the stage's countdown, the minimum time before the
// student may finish, and the break between stages. Owns their timers and what is left
// on each.
import { closeDialog, openDialog } from '../core/dialog.js';
import { byId as $, hide, show } from '../core/dom.js';
import { pad2 } from '../core/time.js';
import { isFinished } from './session.js';

var countdown = { timer: null, endAt: 0 };
var minLock = { timer: null, remaining: 0 };
var pause = { timer: null, remaining: 0, on: false };
var timeUpHandler = function () {};

function mmss(seconds) {
  var s = Math.max(0, Math.floor(seconds));
  return pad2(Math.floor(s / 60)) + ':' + pad2(s % 60);
}

// Called once the stage's time has run out (unless the session is over by then).
export function onTimeUp(handler) {
  timeUpHandler = handler;
}

// ---- the stage's countdown ------------------------------------------------------------

export function stopCountdown() {
  if (countdown.timer) clearInterval(countdown.timer);
  countdown.timer = null;
}

function renderCountdown(left) {
  var el = $('countdown');
  el.textContent = pad2(Math.floor(left / 3600)) + ':' + pad2(Math.floor((left % 3600) / 60)) + ':' + pad2(left % 60);
  el.classList.remove('text-blue-600', 'text-amber-500', 'text-red-600', 'timer-blink');
  if (left < 300) el.classList.add('text-red-600', 'timer-blink');
  else if (left < 600) el.classList.add('text-amber-500');
  else el.classList.add('text-blue-600');
}

export function startCountdown(seconds) {
  stopCountdown();
  countdown.endAt = Date.now() + Math.max(0, Number(seconds) || 0) * 1000;
  function step() {
    var left = Math.max(0, Math.ceil((countdown.endAt - Date.now()) / 1000));
    renderCountdown(left);
    if (left > 0) return;
    stopCountdown();
    if (isFinished()) return;
    timeUpHandler();
  }
  step();
  if (!isFinished() && Date.now() < countdown.endAt) countdown.timer = setInterval(step, 1000);
}

// ---- the minimum time -----------------------------------------------------------------

export function stopMinLock() {
  if (minLock.timer) clearInterval(minLock.timer);
  minLock.timer = null;
}

// Seconds until the student may finish the stage.
export function minRemaining() {
  return minLock.remaining;
}

export function startMinLock(seconds) {
  stopMinLock();
  minLock.remaining = Math.max(0, Math.floor(Number(seconds) || 0));
  var button = $('btn-finish');
  var badge = $('min-badge');
  function step() {
    if (minLock.remaining > 0) {
      button.setAttribute('aria-disabled', 'true');
      $('min-badge-text').textContent = 'Min: ' + mmss(minLock.remaining);
      show(badge);
      minLock.remaining--;
    } else {
      button.removeAttribute('aria-disabled');
      hide(badge);
      stopMinLock();
    }
  }
  step();
  if (button.hasAttribute('aria-disabled')) minLock.timer = setInterval(step, 1000);
}

// ---- the break between stages -----------------------------------------------------------

export function inBreak() {
  return pause.on;
}

function stopBreak() {
  if (pause.timer) clearInterval(pause.timer);
  pause.timer = null;
}

function renderBreak() {
  $('break-countdown').textContent = mmss(pause.remaining);
  var button = $('btn-break-continue');
  if (pause.remaining > 0) {
    button.disabled = true;
    button.textContent = 'Tunggu Waktu Jeda (' + pause.remaining + 's)';
  } else {
    button.disabled = false;
    button.textContent = 'Masuk ke Tahap Berikutnya Sekarang';
  }
}

export function openBreak(seconds, nextName) {
  stopBreak();
  pause.on = true;
  // No stage clock runs during a break.
  var clock = $('countdown');
  clock.textContent = '--:--:--';
  clock.classList.remove('text-amber-500', 'text-red-600', 'timer-blink');
  clock.classList.add('text-blue-600');
  pause.remaining = Math.max(0, Math.floor(seconds));
  $('break-next').textContent = nextName ? 'Tahap berikutnya: ' + nextName : 'Mempersiapkan menuju tahap berikutnya...';
  renderBreak();
  openDialog($('break-modal'), { focus: $('break-title') });
  if (pause.remaining <= 0) return;
  pause.timer = setInterval(function () {
    if (pause.remaining > 0) pause.remaining--;
    renderBreak();
    if (pause.remaining <= 0) stopBreak();
  }, 1000);
}

// The next stage has begun.
export function endBreak() {
  stopBreak();
  pause.on = false;
  closeDialog($('break-modal'));
}

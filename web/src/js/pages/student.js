// Student portal: login, the student's exam schedule and the token dialog that opens
// the exam room. The stored user is a display copy only; the server decides access
// from its own login cookie.
import { api, messageOf, onUnauthorized } from '../core/api.js';
import { applyColors, loadSettings, logoOf } from '../core/branding.js';
import { closeDialog, confirm, isDialogOpen, openDialog } from '../core/dialog.js';
import { byId as $, escapeHtml, hide, show } from '../core/dom.js';
import { isPlainObject } from '../core/json.js';
import { formatClock, formatDayMonth, zoned, zonedAt } from '../core/time.js';
import { busy } from '../core/toast.js';
import { forgetUser, logout, storedUser, storeUser } from '../core/user.js';

var SESSION_EXPIRED_TEXT = 'Sesi login Anda telah berakhir. Silakan masuk kembali.';

var state = {
  student: null,
  exams: [],
  filter: 'today',
  listRequest: 0,
};

// ---- branding ---------------------------------------------------------------

function applySettings(s) {
  function has(key) {
    return typeof s[key] === 'string' && s[key] !== '';
  }
  if (has('school_name')) $('header-title').textContent = s.school_name;
  if (has('app_title')) $('header-subtitle').textContent = s.app_title;
  if (has('announcement')) $('announcement').textContent = s.announcement;
  $('header-logo').src = logoOf(s);
  $('login-logo').src = logoOf(s);
  applyColors(s, { header: $('site-header'), title: $('header-title'), footer: $('site-footer') }, function (el) {
    return el.id === 'footer-status-dot';
  });
}

// ---- screens ----------------------------------------------------------------

function showLogin(message) {
  state.student = null;
  hide($('screen-dashboard'));
  hide($('header-user'));
  hide($('btn-logout-header'));
  closeTokenDialog();
  show($('screen-login'));
  var err = $('login-error');
  err.textContent = message || '';
  (message ? show : hide)(err);
}

function showDashboard() {
  var s = state.student;
  var name = s.full_name || s.username || '';
  var className = s.class_name || 'Reguler';
  $('profile-name').textContent = name;
  $('profile-username').textContent = s.username || '-';
  $('profile-class').textContent = className;
  $('profile-session').textContent = s.session_group || 'Sesi 1';
  $('profile-avatar').textContent = (name.charAt(0) || 'S').toUpperCase();
  $('header-user-name').textContent = name;
  $('header-user-class').textContent = className;
  hide($('screen-login'));
  show($('screen-dashboard'));
  show($('header-user'));
  show($('btn-logout-header'));
  setFilter('today');
}

// The server answered 401: its login session is gone, so the stored copy is stale.
// The exam caches stay: answers waiting for the server are sent after the next login.
function loginExpired() {
  if (!state.student) return;
  forgetUser('student');
  showLogin(SESSION_EXPIRED_TEXT);
}

function checkStoredStudent() {
  var stored = storedUser('student');
  if (stored && stored.role === 'student') {
    state.student = stored;
    showDashboard();
  } else {
    showLogin();
  }
}

// ---- login and logout ------------------------------------------------------------

function onLoginSubmit(event) {
  event.preventDefault();
  var err = $('login-error');
  if (!$('login-form').reportValidity()) return;
  var body = { username: $('username').value.trim(), password: $('password').value.trim() };
  hide(err);
  var done = busy($('login-button'), 'Memverifikasi...');
  sendLogin(body, function (r) {
    done();
    if (!r.ok) {
      err.textContent = messageOf(r, 'Username atau password tidak sesuai');
      show(err);
      return;
    }
    var data = isPlainObject(r.data) ? r.data : {};
    if (data.role !== 'student') {
      storeUser('admin', data);
      window.location.href = '/admin.html';
      return;
    }
    state.student = data;
    storeUser('student', data);
    $('password').value = '';
    showDashboard();
  });
}

// On an exam morning the server checks logins a few at a time and asks the rest to come
// back (503 with Retry-After): the student sees a queue, not an error, and the page asks
// again by itself, a little apart from everyone else who was asked to wait as long.
function sendLogin(body, onAnswer) {
  api('POST', '/api/auth/login', body, { ignore401: true }).then(function (r) {
    if (r.status === 503 && r.retryAfter > 0) {
      show($('login-wait'));
      setTimeout(function () {
        sendLogin(body, onAnswer);
      }, r.retryAfter * 1000 + Math.floor(Math.random() * 1000));
      return;
    }
    hide($('login-wait'));
    onAnswer(r);
  });
}

// Everything this browser kept for exams goes with the student, so the next one to
// sit at a shared computer finds nothing of it.
function forgetExamCaches() {
  for (var i = localStorage.length - 1; i >= 0; i--) {
    var key = localStorage.key(i);
    if (key && key.indexOf('cbt_exam_') === 0) localStorage.removeItem(key);
  }
  sessionStorage.clear();
}

function askLogout() {
  confirm({
    title: 'Keluar Akun',
    text: 'Apakah Anda yakin ingin keluar dari akun ujian?',
    confirmText: 'Ya, Keluar',
    danger: true,
  }).then(function (yes) {
    if (!yes) return;
    forgetExamCaches();
    return logout('student').then(function () {
      showLogin();
    });
  });
}

// ---- schedule texts ---------------------------------------------------------

// The badge, the schedule text and whether the exam lies in the future or the past,
// from its optional start and end. Days and clock times are those of the zone the
// server wrote the times in, whatever the browser's zone.
function describeSchedule(exam, now) {
  var start = zoned(exam.start_time);
  var end = zoned(exam.end_time);
  if (!start && !end) {
    return { badge: 'Aktif Setiap Saat', text: 'Fleksibel (Kapan Saja)', future: false, past: false };
  }
  var today = zonedAt(now, (start || end).offset).dayKey;
  function onDay(z, text) {
    return z.dayKey === today ? text : formatDayMonth(z) + ', ' + text;
  }
  var text;
  if (start && end) {
    text =
      start.dayKey === end.dayKey
        ? onDay(start, formatClock(start) + ' - ' + formatClock(end) + ' WIB')
        : formatDayMonth(start) + ' - ' + formatDayMonth(end);
  } else if (start) {
    text = onDay(start, 'Mulai ' + formatClock(start) + ' WIB');
  } else {
    text = onDay(end, 'Sampai ' + formatClock(end) + ' WIB');
  }
  if (start && now < start.time) {
    return { badge: start.dayKey > today ? 'Mendatang' : 'Belum Dimulai', text: text, future: true, past: false };
  }
  if (end && now > end.time) return { badge: 'Waktu Berakhir', text: text, future: false, past: true };
  return { badge: 'Aktif Hari Ini', text: text, future: false, past: false };
}

var BADGE_CLASSES = {
  'Aktif Setiap Saat': 'bg-sky-100 text-sky-700',
  'Aktif Hari Ini': 'bg-emerald-100 text-emerald-700',
  'Belum Dimulai': 'bg-amber-100 text-amber-700',
  Mendatang: 'bg-indigo-100 text-indigo-700',
  'Waktu Berakhir': 'bg-slate-200 text-slate-600',
  'Selesai Dikerjakan': 'bg-violet-100 text-violet-700',
};

// ---- exam list --------------------------------------------------------------

function setFilter(filter) {
  state.filter = filter;
  document.querySelectorAll('.filter-tab').forEach(function (tab) {
    var active = tab.getAttribute('data-filter') === filter;
    tab.setAttribute('aria-selected', active ? 'true' : 'false');
    tab.classList.toggle('bg-white', active);
    tab.classList.toggle('text-blue-700', active);
    tab.classList.toggle('shadow', active);
    tab.classList.toggle('text-slate-500', !active);
  });
  $('list-subtitle').textContent =
    filter === 'today'
      ? 'Menampilkan jadwal ujian yang aktif pada hari ini'
      : 'Menampilkan semua jadwal ujian (hari ini, mendatang, & selesai)';
  loadExams();
}

function listMessage(html) {
  $('exam-list').innerHTML = '<div class="md:col-span-2">' + html + '</div>';
}

function emptyState(icon, heading, text, button) {
  listMessage(
    '<div class="flex flex-col items-center rounded-2xl border-2 border-dashed border-slate-200 px-6 py-10 text-center">' +
      '<i class="fa-regular ' + icon + ' text-4xl text-slate-300"></i>' +
      '<h4 class="mt-3 text-lg font-bold text-slate-800">' + heading + '</h4>' +
      '<p class="mt-1 max-w-md text-sm text-slate-500">' + text + '</p>' +
      (button || '') +
      '</div>'
  );
}

function showEmptyState() {
  if (state.filter === 'today') {
    emptyState(
      'fa-calendar-xmark',
      'Tidak Ada Jadwal Ujian Aktif Hari Ini',
      'Saat ini belum ada mata pelajaran yang dijadwalkan aktif pada hari ini untuk kelas Anda.',
      '<button type="button" data-action="show-all" class="mt-4 min-h-11 rounded-xl bg-blue-600 px-4 text-sm font-bold text-white hover:bg-blue-700">Tampilkan Semua Jadwal Kelas Saya</button>'
    );
  } else {
    emptyState(
      'fa-folder-open',
      'Belum Ada Jadwal Ujian',
      'Belum ada jadwal ujian yang terdaftar untuk kelas Anda. Silakan tunggu instruksi guru pengawas.'
    );
  }
}

// A failed request is not an empty schedule: say what went wrong and offer a retry.
function showListFailure(r) {
  listMessage(
    '<div class="flex flex-col items-center rounded-2xl border border-red-200 bg-red-50 px-6 py-8 text-center" role="alert">' +
      '<p class="text-sm font-medium text-red-700">' +
      escapeHtml('Gagal memuat jadwal ujian: ' + messageOf(r, 'server menjawab ' + r.status)) +
      '</p>' +
      '<button type="button" data-action="retry" class="mt-3 min-h-11 rounded-xl bg-red-600 px-4 text-sm font-bold text-white hover:bg-red-700">Coba Lagi</button>' +
      '</div>'
  );
}

function examCard(exam, index, now) {
  var schedule = describeSchedule(exam, now);
  var badge = schedule.badge;
  var action;
  if (exam.is_completed === true) {
    badge = 'Selesai Dikerjakan';
    action = disabledAction('fa-circle-check', 'Ujian Telah Selesai Dilaksanakan');
  } else if (schedule.past) {
    action = disabledAction('fa-ban', 'Jadwal Ujian Telah Berakhir');
  } else if (schedule.future) {
    action = disabledAction('fa-hourglass-start', 'Ujian Belum Dimulai');
  } else {
    action =
      '<button type="button" data-action="token" data-index="' + index + '" class="min-h-11 w-full rounded-xl bg-blue-600 py-2.5 text-sm font-bold text-white hover:bg-blue-700">' +
      '<i class="fa-solid fa-key mr-2"></i>Masukkan Token &amp; Mulai</button>';
  }
  return (
    '<article class="exam-card flex min-w-0 flex-col rounded-2xl border border-slate-200 bg-white p-4 shadow-sm sm:p-5">' +
    '<div class="flex items-center justify-between gap-2">' +
    '<span class="truncate rounded-lg bg-slate-800 px-2 py-0.5 font-mono text-xs font-bold text-white">' + escapeHtml(exam.bank_code || 'CBT') + '</span>' +
    '<span class="exam-badge flex-none rounded-full px-2.5 py-0.5 text-xs font-bold ' + (BADGE_CLASSES[badge] || '') + '">' + escapeHtml(badge) + '</span>' +
    '</div>' +
    '<h4 class="exam-title mt-3 break-words text-base font-bold text-slate-900">' + escapeHtml(exam.title) + '</h4>' +
    '<p class="mt-1 flex-1 break-words text-sm text-slate-500">' + escapeHtml(exam.description || 'Ujian evaluasi dan asesmen pembelajaran.') + '</p>' +
    '<dl class="mt-4 grid grid-cols-3 gap-2 rounded-xl bg-slate-50 p-3 text-xs">' +
    figure('Jadwal', schedule.text) +
    figure('Durasi', String(exam.duration_minutes) + ' Menit') +
    figure('Jumlah Soal', String(exam.questions_count || 0) + ' Soal') +
    '</dl>' +
    '<div class="mt-4">' + action + '</div>' +
    '</article>'
  );
}

function figure(label, value) {
  return (
    '<div class="min-w-0"><dt class="text-slate-400">' + escapeHtml(label) + '</dt>' +
    '<dd class="mt-0.5 break-words font-semibold text-slate-700">' + escapeHtml(value) + '</dd></div>'
  );
}

function disabledAction(icon, text) {
  return (
    '<button type="button" disabled class="min-h-11 w-full cursor-not-allowed rounded-xl bg-slate-100 py-2.5 text-sm font-bold text-slate-400">' +
    '<i class="fa-solid ' + icon + ' mr-2"></i>' + escapeHtml(text) + '</button>'
  );
}

function loadExams() {
  if (!state.student) return;
  var ticket = ++state.listRequest;
  listMessage(
    '<div class="flex items-center justify-center gap-2 py-10 text-slate-500"><i class="fa-solid fa-spinner fa-spin"></i>Memuat jadwal ujian...</div>'
  );
  var query =
    'class_name=' + encodeURIComponent(state.student.class_name || '') +
    '&username=' + encodeURIComponent(state.student.username || '') +
    '&filter=' + encodeURIComponent(state.filter);
  api('GET', '/api/student/exams?' + query).then(function (r) {
    if (ticket !== state.listRequest || r.unauthorized) return;
    if (!r.ok) return showListFailure(r);
    if (!Array.isArray(r.data) || r.data.length === 0) return showEmptyState();
    state.exams = r.data;
    var now = Date.now();
    $('exam-list').innerHTML = r.data
      .map(function (exam, i) {
        return examCard(exam, i, now);
      })
      .join('');
  });
}

function onListClick(event) {
  var button = event.target.closest('button[data-action]');
  if (!button) return;
  var action = button.getAttribute('data-action');
  if (action === 'show-all') setFilter('all');
  else if (action === 'retry') loadExams();
  else if (action === 'token') {
    var exam = state.exams[Number(button.getAttribute('data-index'))];
    if (exam) openTokenDialog(exam);
  }
}

// ---- token dialog -----------------------------------------------------------

function openTokenDialog(exam) {
  $('token-exam-title').textContent = exam.title || '';
  $('token-exam-duration').textContent = String(exam.duration_minutes) + ' Menit';
  $('token-exam-questions').textContent = String(exam.questions_count || 0) + ' Butir';
  $('token-input').value = '';
  hide($('token-error'));
  var submit = $('token-submit');
  submit.disabled = false;
  submit.textContent = 'Mulai Mengerjakan';
  openDialog($('token-modal'), { focus: $('token-input'), onEscape: closeTokenDialog });
}

function closeTokenDialog() {
  if (isDialogOpen($('token-modal'))) closeDialog($('token-modal'));
  else hide($('token-modal'));
}

function tokenError(text) {
  var el = $('token-error');
  el.textContent = text;
  show(el);
}

function onTokenInput() {
  var input = $('token-input');
  var start = input.selectionStart;
  var end = input.selectionEnd;
  var upper = input.value.toUpperCase();
  if (upper !== input.value) {
    input.value = upper;
    input.setSelectionRange(start, end);
  }
}

function submitToken() {
  var token = $('token-input').value.trim().toUpperCase();
  hide($('token-error'));
  if (token.length !== 6) return tokenError('Token ujian harus terdiri dari 6 karakter alfanumerik');
  var submit = $('token-submit');
  var done = busy(submit, 'Memverifikasi...');
  var username = state.student ? state.student.username : '';
  api('POST', '/api/student/exams/start', { token: token, username: username }).then(function (r) {
    if (r.unauthorized) return;
    if (!r.ok || !isPlainObject(r.data)) {
      done();
      submit.textContent = 'Mulai Mengerjakan';
      return tokenError(messageOf(r, 'Token tidak valid atau ujian tidak aktif'));
    }
    sessionStorage.setItem('cbt_active_session', JSON.stringify(r.data));
    window.location.href = '/exam.html?session_id=' + String(r.data.session_id);
  });
}

// ---- wiring -----------------------------------------------------------------

function init() {
  onUnauthorized(loginExpired);
  $('login-form').addEventListener('submit', onLoginSubmit);
  $('btn-logout-header').addEventListener('click', askLogout);
  $('btn-logout-card').addEventListener('click', askLogout);
  document.querySelectorAll('.filter-tab').forEach(function (tab) {
    tab.addEventListener('click', function () {
      setFilter(tab.getAttribute('data-filter'));
    });
  });
  $('btn-refresh').addEventListener('click', loadExams);
  $('exam-list').addEventListener('click', onListClick);
  $('token-cancel').addEventListener('click', closeTokenDialog);
  $('token-submit').addEventListener('click', submitToken);
  $('token-input').addEventListener('input', onTokenInput);
  $('token-input').addEventListener('keydown', function (e) {
    if (e.key === 'Enter') {
      e.preventDefault();
      submitToken();
    }
  });
  loadSettings().then(function (s) {
    if (s) applySettings(s);
  });
  checkStoredStudent();
}

if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', init);
else init();

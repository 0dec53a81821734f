// Student portal: login, the student's exam schedule and the token dialog that opens
// the exam room. The stored user is a display copy only; the server decides access
// from its own login cookie.
(function () {
  'use strict';

  var DEFAULT_LOGO = '/images/tirelo-logo.png';
  var MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'Mei', 'Jun', 'Jul', 'Agu', 'Sep', 'Okt', 'Nov', 'Des'];
  var SESSION_EXPIRED_TEXT = 'Sesi login Anda telah berakhir. Silakan masuk kembali.';

  var state = {
    student: null,
    chosenExam: null,
    filter: 'today',
    listRequest: 0,
  };

  function $(id) {
    return document.getElementById(id);
  }

  function show(el) {
    el.classList.remove('hidden');
  }

  function hide(el) {
    el.classList.add('hidden');
  }

  function escapeHtml(value) {
    return String(value === undefined || value === null ? '' : value).replace(/[&<>"']/g, function (c) {
      return { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }[c];
    });
  }

  // One JSON call. Resolves with {ok, status, body}; rejects only when the network fails.
  function api(method, url, payload) {
    var init = { method: method, credentials: 'same-origin', cache: 'no-store', headers: {} };
    if (payload !== undefined) {
      init.headers['Content-Type'] = 'application/json';
      init.body = JSON.stringify(payload);
    }
    return fetch(url, init).then(function (res) {
      return res.text().then(function (text) {
        var body = null;
        try {
          body = text ? JSON.parse(text) : null;
        } catch (e) {
          body = null;
        }
        var success = res.ok && body !== null && typeof body === 'object' && body.status === 'success';
        return { ok: success, status: res.status, body: body };
      });
    });
  }

  function failureMessage(res, fallback) {
    if (res && res.body && typeof res.body.message === 'string' && res.body.message !== '') {
      return res.body.message;
    }
    return fallback;
  }

  function networkText(err) {
    return err && err.message ? err.message : String(err);
  }

  // ---- branding ---------------------------------------------------------------

  function safeImageUrl(url) {
    return /^\s*javascript:/i.test(url) ? DEFAULT_LOGO : url;
  }

  function applySettings(s) {
    function has(key) {
      return typeof s[key] === 'string' && s[key] !== '';
    }
    if (has('school_name')) $('header-title').textContent = s.school_name;
    if (has('app_title')) $('header-subtitle').textContent = s.app_title;
    if (has('announcement')) $('announcement').textContent = s.announcement;
    var logo = typeof s.app_logo === 'string' ? s.app_logo.trim() : '';
    logo = safeImageUrl(logo || DEFAULT_LOGO);
    $('header-logo').src = logo;
    $('login-logo').src = logo;
    if (has('header_bg_color')) $('site-header').style.backgroundColor = s.header_bg_color;
    if (has('header_text_color')) $('header-title').style.color = s.header_text_color;
    var footer = $('site-footer');
    if (has('footer_bg_color')) footer.style.backgroundColor = s.footer_bg_color;
    if (has('footer_text_color')) {
      footer.style.color = s.footer_text_color;
      footer.querySelectorAll('p, span').forEach(function (el) {
        if (el.id !== 'footer-status-dot') el.style.color = s.footer_text_color;
      });
    }
  }

  function loadSettings() {
    api('GET', '/api/settings')
      .then(function (res) {
        if (res.ok && res.body.data && typeof res.body.data === 'object') applySettings(res.body.data);
      })
      .catch(function () {
        /* the built-in look stays */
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
    if (message) {
      err.textContent = message;
      show(err);
    } else {
      hide(err);
    }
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
  function loginExpired() {
    localStorage.removeItem('cbt_student');
    showLogin(SESSION_EXPIRED_TEXT);
  }

  function checkStoredStudent() {
    var raw = localStorage.getItem('cbt_student');
    if (raw === null) {
      showLogin();
      return;
    }
    var parsed;
    try {
      parsed = JSON.parse(raw);
    } catch (e) {
      localStorage.removeItem('cbt_student');
      showLogin();
      return;
    }
    if (parsed && typeof parsed === 'object' && parsed.role === 'student') {
      state.student = parsed;
      showDashboard();
    } else {
      showLogin();
    }
  }

  // ---- login ------------------------------------------------------------------

  function onLoginSubmit(event) {
    event.preventDefault();
    var button = $('login-button');
    var err = $('login-error');
    var username = $('username').value.trim();
    var password = $('password').value.trim();
    if (!$('login-form').reportValidity()) return;
    hide(err);
    button.disabled = true;
    button.textContent = 'Memverifikasi...';
    api('POST', '/api/auth/login', { username: username, password: password })
      .then(function (res) {
        if (!res.ok) {
          err.textContent = failureMessage(res, 'Username atau password tidak sesuai');
          show(err);
          return;
        }
        var data = res.body.data || {};
        if (data.role !== 'student') {
          localStorage.setItem('cbt_admin', JSON.stringify(data));
          window.location.href = '/admin.html';
          return;
        }
        state.student = data;
        localStorage.setItem('cbt_student', JSON.stringify(data));
        $('password').value = '';
        showDashboard();
      })
      .catch(function (e) {
        err.textContent = networkText(e);
        show(err);
      })
      .then(function () {
        button.disabled = false;
        button.textContent = 'Masuk ke Ruang Ujian';
      });
  }

  function logout() {
    if (!window.confirm('Apakah Anda yakin ingin keluar dari akun ujian?')) return;
    localStorage.removeItem('cbt_student');
    showLogin();
  }

  // ---- schedule texts ---------------------------------------------------------

  function utcDay(date) {
    return date.toISOString().slice(0, 10);
  }

  function clockText(date) {
    var text = date.toLocaleTimeString('id-ID', { hour: '2-digit', minute: '2-digit' });
    return text.replace('.', ':');
  }

  function dateText(date) {
    return date.getDate() + ' ' + MONTHS[date.getMonth()];
  }

  function parseTime(value) {
    if (!value) return null;
    var d = new Date(value);
    return isNaN(d.getTime()) ? null : d;
  }

  // Works out the badge, the schedule text and whether the exam lies in the future or
  // the past, from its optional start and end.
  function describeSchedule(exam, now) {
    var start = parseTime(exam.start_time);
    var end = parseTime(exam.end_time);
    var today = utcDay(now);
    if (!start && !end) {
      return { badge: 'Aktif Setiap Saat', text: 'Fleksibel (Kapan Saja)', future: false, past: false };
    }
    var text;
    if (start && end) {
      if (utcDay(start) === utcDay(end)) {
        text = clockText(start) + ' - ' + clockText(end) + ' WIB';
        if (utcDay(start) !== today) text = dateText(start) + ', ' + text;
      } else {
        text = dateText(start) + ' - ' + dateText(end);
      }
    } else if (start) {
      text = 'Mulai ' + clockText(start) + ' WIB';
      if (utcDay(start) !== today) text = dateText(start) + ', ' + text;
    } else {
      text = 'Sampai ' + clockText(end) + ' WIB';
      if (utcDay(end) !== today) text = dateText(end) + ', ' + text;
    }
    if (start && now < start) {
      return { badge: utcDay(start) > today ? 'Mendatang' : 'Belum Dimulai', text: text, future: true, past: false };
    }
    if (end && now > end) {
      return { badge: 'Waktu Berakhir', text: text, future: false, past: true };
    }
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

  function showEmptyState() {
    if (state.filter === 'today') {
      listMessage(
        '<div class="flex flex-col items-center rounded-2xl border-2 border-dashed border-slate-200 px-6 py-10 text-center">' +
          '<i class="fa-regular fa-calendar-xmark text-4xl text-slate-300"></i>' +
          '<h4 class="mt-3 text-lg font-bold text-slate-800">Tidak Ada Jadwal Ujian Aktif Hari Ini</h4>' +
          '<p class="mt-1 max-w-md text-sm text-slate-500">Saat ini belum ada mata pelajaran yang dijadwalkan aktif pada hari ini untuk kelas Anda.</p>' +
          '<button type="button" data-action="show-all" class="mt-4 rounded-xl bg-blue-600 px-4 py-2 text-sm font-bold text-white hover:bg-blue-700">Tampilkan Semua Jadwal Kelas Saya</button>' +
          '</div>'
      );
    } else {
      listMessage(
        '<div class="flex flex-col items-center rounded-2xl border-2 border-dashed border-slate-200 px-6 py-10 text-center">' +
          '<i class="fa-regular fa-folder-open text-4xl text-slate-300"></i>' +
          '<h4 class="mt-3 text-lg font-bold text-slate-800">Belum Ada Jadwal Ujian</h4>' +
          '<p class="mt-1 max-w-md text-sm text-slate-500">Belum ada jadwal ujian yang terdaftar untuk kelas Anda. Silakan tunggu instruksi guru pengawas.</p>' +
          '</div>'
      );
    }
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
        '<button type="button" data-action="token" data-index="' + index + '" class="w-full rounded-xl bg-blue-600 py-2.5 text-sm font-bold text-white hover:bg-blue-700">' +
        '<i class="fa-solid fa-key mr-2"></i>Masukkan Token &amp; Mulai</button>';
    }
    var count = exam.questions_count || 0;
    return (
      '<article class="exam-card flex flex-col rounded-2xl border border-slate-200 bg-white p-5 shadow-sm">' +
      '<div class="flex items-center justify-between gap-2">' +
      '<span class="rounded-lg bg-slate-800 px-2 py-0.5 font-mono text-xs font-bold text-white">' + escapeHtml(exam.bank_code || 'CBT') + '</span>' +
      '<span class="exam-badge rounded-full px-2.5 py-0.5 text-xs font-bold ' + (BADGE_CLASSES[badge] || '') + '">' + escapeHtml(badge) + '</span>' +
      '</div>' +
      '<h4 class="exam-title mt-3 text-base font-bold text-slate-900">' + escapeHtml(exam.title) + '</h4>' +
      '<p class="mt-1 flex-1 text-sm text-slate-500">' + escapeHtml(exam.description || 'Ujian evaluasi dan asesmen pembelajaran.') + '</p>' +
      '<dl class="mt-4 grid grid-cols-3 gap-2 rounded-xl bg-slate-50 p-3 text-xs">' +
      figure('Jadwal', schedule.text) +
      figure('Durasi', String(exam.duration_minutes) + ' Menit') +
      figure('Jumlah Soal', String(count) + ' Soal') +
      '</dl>' +
      '<div class="mt-4">' + action + '</div>' +
      '</article>'
    );
  }

  function figure(label, value) {
    return (
      '<div><dt class="text-slate-400">' + escapeHtml(label) + '</dt>' +
      '<dd class="mt-0.5 font-semibold text-slate-700">' + escapeHtml(value) + '</dd></div>'
    );
  }

  function disabledAction(icon, text) {
    return (
      '<button type="button" disabled class="w-full cursor-not-allowed rounded-xl bg-slate-100 py-2.5 text-sm font-bold text-slate-400">' +
      '<i class="fa-solid ' + icon + ' mr-2"></i>' + escapeHtml(text) + '</button>'
    );
  }

  function loadExams() {
    if (!state.student) return;
    var ticket = ++state.listRequest;
    var exams = [];
    listMessage(
      '<div class="flex items-center justify-center gap-2 py-10 text-slate-500"><i class="fa-solid fa-spinner fa-spin"></i>Memuat jadwal ujian...</div>'
    );
    var query =
      'class_name=' + encodeURIComponent(state.student.class_name || '') +
      '&username=' + encodeURIComponent(state.student.username || '') +
      '&filter=' + encodeURIComponent(state.filter);
    api('GET', '/api/student/exams?' + query)
      .then(function (res) {
        if (ticket !== state.listRequest) return;
        if (res.status === 401) {
          loginExpired();
          return;
        }
        if (!res.ok || !Array.isArray(res.body.data) || res.body.data.length === 0) {
          showEmptyState();
          return;
        }
        exams = res.body.data;
        state.exams = exams;
        var now = new Date();
        $('exam-list').innerHTML = exams
          .map(function (exam, i) {
            return examCard(exam, i, now);
          })
          .join('');
      })
      .catch(function (e) {
        if (ticket !== state.listRequest) return;
        listMessage(
          '<div class="flex flex-col items-center rounded-2xl border border-red-200 bg-red-50 px-6 py-8 text-center">' +
            '<p class="text-sm font-medium text-red-700">' + escapeHtml('Gagal memuat jadwal ujian: ' + networkText(e)) + '</p>' +
            '<button type="button" data-action="retry" class="mt-3 rounded-xl bg-red-600 px-4 py-2 text-sm font-bold text-white hover:bg-red-700">Coba Lagi</button>' +
            '</div>'
        );
      });
  }

  function onListClick(event) {
    var button = event.target.closest('button[data-action]');
    if (!button) return;
    var action = button.getAttribute('data-action');
    if (action === 'show-all') setFilter('all');
    else if (action === 'retry') loadExams();
    else if (action === 'token') {
      var exam = (state.exams || [])[Number(button.getAttribute('data-index'))];
      if (exam) openTokenDialog(exam);
    }
  }

  // ---- token dialog -----------------------------------------------------------

  function openTokenDialog(exam) {
    state.chosenExam = {
      id: exam.id,
      title: exam.title,
      duration: exam.duration_minutes,
      questions: exam.questions_count || 0,
    };
    $('token-exam-title').textContent = exam.title || '';
    $('token-exam-duration').textContent = String(exam.duration_minutes) + ' Menit';
    $('token-exam-questions').textContent = String(exam.questions_count || 0) + ' Butir';
    $('token-input').value = '';
    hide($('token-error'));
    var submit = $('token-submit');
    submit.disabled = false;
    submit.textContent = 'Mulai Mengerjakan';
    show($('token-modal'));
    setTimeout(function () {
      $('token-input').focus();
    }, 100);
  }

  function closeTokenDialog() {
    state.chosenExam = null;
    hide($('token-modal'));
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
    if (token.length !== 6) {
      tokenError('Token ujian harus terdiri dari 6 karakter alfanumerik');
      return;
    }
    var submit = $('token-submit');
    submit.disabled = true;
    submit.textContent = 'Memverifikasi...';
    var username = state.student ? state.student.username : '';
    api('POST', '/api/student/exams/start', { token: token, username: username })
      .then(function (res) {
        if (res.status === 401) {
          loginExpired();
          return;
        }
        if (!res.ok || !res.body.data) {
          tokenError(failureMessage(res, 'Token tidak valid atau ujian tidak aktif'));
          submit.disabled = false;
          submit.textContent = 'Mulai Mengerjakan';
          return;
        }
        var data = res.body.data;
        sessionStorage.setItem('cbt_active_session', JSON.stringify(data));
        window.location.href = '/exam.html?session_id=' + String(data.session_id);
      })
      .catch(function (e) {
        tokenError(networkText(e));
        submit.disabled = false;
        submit.textContent = 'Mulai Mengerjakan';
      });
  }

  // ---- wiring -----------------------------------------------------------------

  function init() {
    $('login-form').addEventListener('submit', onLoginSubmit);
    $('btn-logout-header').addEventListener('click', logout);
    $('btn-logout-card').addEventListener('click', logout);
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
    loadSettings();
    checkStoredStudent();
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', init);
  else init();
})();

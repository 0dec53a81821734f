// The live monitoring pane of the report panes: a list polled every 5 seconds while
// it is open and the tab visible, with reset and force-finish.
import { messageOf } from '../core/api.js';
import { confirm } from '../core/dialog.js';
import { escapeHtml as esc, hide, show } from '../core/dom.js';
import { isPlainObject, num } from '../core/json.js';
import { busy, toast, toastError } from '../core/toast.js';
import { examTitleWithBank, nowClock, titleOf } from './format.js';
import { badge, BTN_PLAIN, BTN_SMALL, FIELD, header, notice, selectField, table } from './ui.js';

var POLL_MS = 5000;

var MONITORING_TEXT = {
  admin: {
    title: 'Monitoring Live Peserta',
    subtitle: 'Daftar sesi ujian diperbarui otomatis setiap 5 detik selama halaman ini terbuka.',
    actions: 'Aksi',
  },
  cabang: {
    title: 'Radar Live Peserta Ujian',
    subtitle: 'Pantau siswa yang sedang mengerjakan ujian dan bantu reset login jika siswa terkendala perangkat.',
    actions: 'Bantuan Teknis',
  },
};

// The states a session of the chosen exam can be in, as the chips name them.
var STATES = [
  ['', 'Semua', 'total'],
  ['in_progress', 'Mengerjakan', 'in_progress'],
  ['paused', 'Dijeda', 'paused'],
  ['expired', 'Waktu Habis', 'expired'],
  ['completed', 'Selesai', 'completed'],
  ['abandoned', 'Ditinggalkan', 'abandoned'],
  ['not_started', 'Belum Mulai', 'not_started'],
];

var SEARCH_DELAY_MS = 300;
// What the search box covers: the page searches the plain list itself, the server an
// exam's pane (name and NIS only).
var SEARCH_HINT = { list: 'Cari nama / NIS / sekolah...', pane: 'Cari nama / NIS...' };

export function openMonitoring(scope) {
  var text = MONITORING_TEXT[scope.portal];
  var rows = [];
  var pane = null; // the chosen exam's pane, null while no exam is chosen
  var status = '';
  var loaded = false;
  var inFlight = false;
  var again = false;
  var timer = null;
  var searchTimer = null;
  var ticker = null;
  var receivedAt = 0;

  scope.root.innerHTML =
    '<div class="space-y-4">' +
    header(
      text.title,
      text.subtitle,
      '<span class="inline-flex items-center gap-2 rounded-full bg-emerald-50 px-3 py-1 text-xs font-bold text-emerald-700">' +
        '<span class="h-2 w-2 animate-pulse rounded-full bg-emerald-500"></span>Auto-Update 5s</span>'
    ) +
    (scope.portal === 'cabang' ? scopeBanner(scope) : '') +
    '<div class="flex flex-wrap items-end gap-3 rounded-xl border border-slate-200 bg-white p-3">' +
    selectField('mon-exam', 'Jadwal Ujian') +
    '<label class="block min-w-0 flex-1 basis-52 text-xs font-semibold text-slate-600" for="mon-search">Cari Peserta' +
    '<input id="mon-search" type="search" data-role="search" placeholder="' + SEARCH_HINT.list + '" class="mt-1 ' + FIELD + '"></label>' +
    '<button type="button" data-action="refresh" class="' + BTN_PLAIN + '"><i class="fa-solid fa-rotate"></i>Refresh</button>' +
    '</div>' +
    '<div data-role="exam-bar" class="hidden space-y-3 rounded-xl border border-slate-200 bg-white p-3">' +
    '<div class="flex flex-wrap items-end gap-3">' +
    '<div data-role="token-box" class="rounded-lg border border-blue-200 bg-blue-50 px-3 py-1.5">' +
    '<p class="text-xs font-semibold text-blue-800">Token Ujian</p><p data-role="token" class="font-mono text-xl font-extrabold tracking-widest text-blue-950"></p></div>' +
    filterSelect('mon-class', 'class', 'Kelas', 'Semua Kelas') +
    filterSelect('mon-group', 'group', 'Sesi / Kelompok', 'Semua Kelompok') +
    '<button type="button" data-action="finish-expired" data-role="finish-expired" class="hidden ' + BTN_PLAIN + ' border-red-300 text-red-700 hover:bg-red-50"><i class="fa-solid fa-hourglass-end"></i><span data-role="finish-expired-label"></span></button>' +
    '</div>' +
    '<div data-role="chips" class="flex flex-wrap gap-1.5" role="group" aria-label="Saring menurut status"></div>' +
    '</div>' +
    '<div class="flex flex-wrap items-center justify-between gap-2 text-xs text-slate-500"><span data-role="summary"></span><span data-role="updated"></span></div>' +
    '<div data-role="warning" class="hidden rounded-lg border border-amber-200 bg-amber-50 px-3 py-2 text-sm text-amber-800" role="status"></div>' +
    '<div data-role="list" class="overflow-hidden rounded-xl border border-slate-200 bg-white">' + notice('loading', 'Memuat data peserta...') + '</div>' +
    '<section data-role="not-started" class="hidden rounded-xl border border-slate-200 bg-white p-3" aria-labelledby="mon-not-started-title"></section>' +
    '</div>';

  var list = scope.find('list');

  function schedule() {
    clearTimeout(timer);
    if (scope.closed || document.hidden) return;
    timer = setTimeout(load, POLL_MS);
  }

  // One request at a time: a load asked for meanwhile runs when the current one ends.
  function load() {
    if (scope.closed) return;
    if (inFlight) {
      again = true;
      return;
    }
    clearTimeout(timer);
    inFlight = true;
    var examId = scope.find('exam').value;
    // The regional radar keeps its district-wide list of running sessions.
    var onePane = examId && scope.portal === 'admin';
    scope.api('GET', onePane ? paneUrl(examId) : '/api/admin/monitoring' + scope.query(examId)).then(function (r) {
      inFlight = false;
      if (again) {
        again = false;
        return load();
      }
      scope.find('updated').textContent = 'Terakhir diperbarui: ' + nowClock();
      var warning = scope.find('warning');
      if (!r.ok) {
        var why = messageOf(r, 'Gagal memuat data monitoring');
        if (loaded) {
          // Keep what the proctor sees; say the picture may be old.
          warning.textContent = 'Pembaruan gagal: ' + why + '. Data di bawah mungkin sudah tidak terbaru; mencoba lagi otomatis.';
          show(warning);
        } else {
          list.innerHTML = notice('error', (scope.portal === 'cabang' ? 'Gagal memuat radar peserta: ' : 'Gagal memuat data monitoring: ') + why);
        }
      } else {
        hide(warning);
        loaded = true;
        pane = onePane && isPlainObject(r.data) ? r.data : null;
        receivedAt = Date.now();
        rows = scope.inRegion(pane ? listOf(pane.sessions) : Array.isArray(r.data) ? r.data : []);
        renderPane();
        render();
      }
      schedule();
    });
  }

  function paneUrl(examId) {
    var q = function (name, value) {
      return value ? '&' + name + '=' + encodeURIComponent(value) : '';
    };
    return (
      '/api/admin/monitoring/pane?exam_id=' + encodeURIComponent(examId) +
      q('q', scope.find('search').value.trim()) + q('class', scope.find('class').value) + q('group', scope.find('group').value) + q('status', status)
    );
  }

  // The exam's token, the filters with their counts, and who has not started.
  function renderPane() {
    var bar = scope.find('exam-bar');
    var waiting = scope.find('not-started');
    scope.find('search').placeholder = pane ? SEARCH_HINT.pane : SEARCH_HINT.list;
    if (!pane) {
      hide(bar);
      hide(waiting);
      return;
    }
    show(bar);
    var exam = pane.exam || {};
    var token = scope.find('token-box');
    if (exam.token) {
      scope.find('token').textContent = exam.token;
      show(token);
    } else {
      hide(token);
    }
    fillOptions(scope.find('class'), listOf(pane.classes));
    fillOptions(scope.find('group'), listOf(pane.session_groups));
    var counts = pane.counts || {};
    scope.find('chips').innerHTML = STATES.map(function (st) {
      var on = st[0] === status;
      return (
        '<button type="button" data-action="status" data-status="' + st[0] + '" aria-pressed="' + on + '" class="' + BTN_SMALL + ' border ' +
        (on ? 'border-blue-600 bg-blue-600 text-white' : 'border-slate-300 bg-white text-slate-700 hover:bg-slate-50') + '">' +
        esc(st[1]) + ' <span class="rounded-full px-1.5 ' + (on ? 'bg-white/20' : 'bg-slate-100') + '">' + esc(num(counts[st[2]])) + '</span></button>'
      );
    }).join('');
    var expired = num(counts.expired);
    var finish = scope.find('finish-expired');
    if (!scope.officer && scope.portal === 'admin' && expired > 0) {
      scope.find('finish-expired-label').textContent = 'Selesaikan ' + expired + ' Sesi Waktu Habis';
      show(finish);
    } else {
      hide(finish);
    }
    var people = listOf(pane.not_started);
    if (!people.length) {
      hide(waiting);
      return;
    }
    waiting.innerHTML =
      '<h3 id="mon-not-started-title" class="text-sm font-extrabold text-slate-900">Belum Mulai <span class="font-semibold text-slate-500">(' + people.length + ' siswa)</span></h3>' +
      '<ul class="mt-2 grid gap-2 sm:grid-cols-2 lg:grid-cols-3">' +
      people.map(function (p) {
        return (
          '<li data-user="' + esc(p.user_id) + '" class="min-w-0 rounded-lg border border-slate-200 px-3 py-2 text-sm">' +
          '<p class="truncate font-semibold text-slate-900">' + esc(p.full_name) + '</p>' +
          '<p class="truncate text-xs text-slate-500">NIS: ' + esc(p.username) + ' • ' + esc(p.class_name || '-') +
          (p.session_group ? ' • ' + esc(p.session_group) : '') + '</p>' +
          '<p class="truncate text-xs text-slate-500">' + esc(p.school || 'Umum') + '</p></li>'
        );
      }).join('') +
      '</ul>';
    show(waiting);
  }

  // Time left counts down between polls from the figure of the last answer.
  function tick() {
    var gone = Math.floor((Date.now() - receivedAt) / 1000);
    scope.root.querySelectorAll('[data-seconds]').forEach(function (el) {
      var left = Number(el.getAttribute('data-seconds')) - gone;
      el.textContent = left > 0 ? clock(left) : el.getAttribute('data-done');
    });
  }
  ticker = setInterval(tick, 1000);

  function visible() {
    if (pane) return rows; // the server searched
    var q = scope.find('search').value.trim().toLowerCase();
    if (!q) return rows;
    return rows.filter(function (s) {
      return [s.full_name, s.username, s.school, s.class_name].some(function (v) {
        return String(v || '')
          .toLowerCase()
          .indexOf(q) !== -1;
      });
    });
  }

  function render() {
    var active = rows.filter(function (s) {
      return s.status === 'in_progress';
    }).length;
    if (pane) {
      var c = pane.counts || {};
      scope.find('summary').textContent =
        num(c.total) + ' peserta • ' + num(c.in_progress) + ' sedang mengerjakan • ' + num(c.expired) + ' waktu habis • ' +
        num(c.completed) + ' selesai • ' + num(c.not_started) + ' belum mulai';
    } else {
      scope.find('summary').textContent = rows.length + ' sesi • ' + active + ' sedang mengerjakan • ' + (rows.length - active) + ' selesai';
    }
    var shown = visible();
    if (shown.length === 0) {
      var filtered = pane ? status || scope.find('search').value.trim() || scope.find('class').value || scope.find('group').value : rows.length;
      list.innerHTML = notice('empty', filtered ? 'Tidak ada peserta yang cocok dengan pencarian.' : pane ? 'Belum ada peserta yang memulai ujian ini.' : emptyText());
      return;
    }
    list.innerHTML = table(monitoringColumns(scope, text, !!pane), shown, function (s) {
      return 'data-session="' + esc(s.session_id) + '"';
    });
    tick();
  }

  function emptyText() {
    if (scope.portal === 'admin') return 'Belum ada peserta yang aktif mengerjakan ujian.';
    return 'Tidak ada peserta ' + (scope.region ? 'dari ' + scope.region : 'di sistem') + ' yang sedang aktif mengerjakan ujian.';
  }

  function sessionOf(button) {
    var id = button.closest('tr').getAttribute('data-session');
    for (var i = 0; i < rows.length; i++) if (String(rows[i].session_id) === id) return rows[i];
    return null;
  }

  scope.root.addEventListener('click', function (e) {
    var button = e.target.closest('[data-action]');
    if (!button || scope.closed) return;
    var action = button.getAttribute('data-action');
    if (action === 'refresh') return load();
    if (action === 'status') {
      status = button.getAttribute('data-status');
      return load();
    }
    if (action === 'finish-expired') return finishExpired(scope, pane, button, load);
    var s = sessionOf(button);
    if (!s) return;
    if (action === 'reset') resetSession(scope, s, button, load);
    if (action === 'finish') forceFinish(scope, s, button, load);
  });
  scope.find('search').addEventListener('input', function () {
    if (!pane) return render();
    clearTimeout(searchTimer);
    searchTimer = setTimeout(load, SEARCH_DELAY_MS);
  });
  ['class', 'group'].forEach(function (role) {
    scope.find(role).addEventListener('change', load);
  });
  scope.find('exam').addEventListener('change', function () {
    scope.rememberExam('monitoring');
    // The filters belong to one exam's classes and groups.
    status = '';
    scope.find('class').value = '';
    scope.find('group').value = '';
    list.innerHTML = notice('loading', 'Memuat data peserta...');
    loaded = false;
    load();
  });

  function onVisibility() {
    if (document.hidden) clearTimeout(timer);
    else load();
  }
  document.addEventListener('visibilitychange', onVisibility);
  scope.onClose(function () {
    clearTimeout(timer);
    clearTimeout(searchTimer);
    clearInterval(ticker);
    document.removeEventListener('visibilitychange', onVisibility);
  });

  function start() {
    scope.loadExams({ menu: 'monitoring', first: 'Semua Jadwal Ujian', label: scope.portal === 'cabang' ? examTitleWithBank : titleOf }).then(load);
  }
  start();
  return { refresh: start };
}

function scopeBanner(scope) {
  return (
    '<div class="rounded-xl border border-teal-200 bg-teal-50 px-4 py-3 text-sm text-teal-900">' +
    '<p class="font-bold">Wilayah Radar Pengawasan: ' +
    esc(scope.region || 'Seluruh Wilayah se-Jawa Tengah (Akses Penuh Korwil)') +
    '</p><p class="text-xs">Hanya menampilkan peserta ujian yang terdaftar pada wilayah tugas Anda.</p></div>'
  );
}

function listOf(v) {
  return Array.isArray(v) ? v : [];
}

function clock(seconds) {
  var h = Math.floor(seconds / 3600);
  var m = Math.floor((seconds % 3600) / 60);
  var s = seconds % 60;
  var two = function (n) {
    return (n < 10 ? '0' : '') + n;
  };
  return (h ? h + ':' + two(m) : String(m)) + ':' + two(s);
}

function filterSelect(id, role, label, all) {
  return (
    '<label class="block min-w-0 basis-48 text-xs font-semibold text-slate-600" for="' + id + '">' + esc(label) +
    '<select id="' + id + '" data-role="' + role + '" data-all="' + esc(all) + '" class="mt-1 ' + FIELD + '"><option value="">' + esc(all) + '</option></select></label>'
  );
}

// Options kept as chosen across polls; rebuilt only when the list changes.
function fillOptions(select, values) {
  var key = JSON.stringify(values);
  if (select.getAttribute('data-key') === key) return;
  var chosen = select.value;
  select.innerHTML =
    '<option value="">' + esc(select.getAttribute('data-all')) + '</option>' +
    values.map(function (v) {
      return '<option value="' + esc(v) + '">' + esc(v) + '</option>';
    }).join('');
  select.value = values.indexOf(chosen) !== -1 ? chosen : '';
  select.setAttribute('data-key', key);
}

var STATE_BADGES = {
  in_progress: ['MENGERJAKAN', 'blue'],
  paused: ['DIJEDA', 'amber'],
  expired: ['WAKTU HABIS', 'red'],
  completed: ['SELESAI', 'green'],
  abandoned: ['DITINGGALKAN', 'slate'],
};

function stateBadge(s) {
  if (s.in_break) return badge('ISTIRAHAT', 'amber');
  var b = STATE_BADGES[s.state] || STATE_BADGES[s.status] || ['SELESAI', 'green'];
  return badge(b[0], b[1]);
}

function timeLeft(s) {
  if (s.state === 'expired' || s.expired) return '<span class="font-bold text-red-700">Waktu habis</span>';
  if (s.in_break && s.break_remaining_seconds !== null && s.break_remaining_seconds !== undefined) {
    return '<span class="text-xs text-amber-800">Istirahat <span class="font-mono" data-seconds="' + esc(num(s.break_remaining_seconds)) +
      '" data-done="0:00">' + clock(num(s.break_remaining_seconds)) + '</span></span>';
  }
  if (s.remaining_seconds === null || s.remaining_seconds === undefined) return '<span class="text-slate-400">-</span>';
  return '<span class="font-mono font-bold text-slate-900" data-seconds="' + esc(num(s.remaining_seconds)) + '" data-done="Waktu habis">' +
    clock(num(s.remaining_seconds)) + '</span>';
}

// Closes and grades every session of the exam whose time is up, after a question.
function finishExpired(scope, pane, button, reload) {
  if (!pane || !pane.exam) return;
  var n = num(pane.counts && pane.counts.expired);
  confirm({
    title: 'Selesaikan Sesi Waktu Habis',
    html:
      '<p>Selesaikan <b>' + esc(n) + ' sesi</b> ujian [<b>' + esc(pane.exam.title) + '</b>] yang waktunya sudah habis? ' +
      'Jawaban yang tersimpan langsung dinilai; sesi yang masih berjalan tidak tersentuh.</p>',
    confirmText: 'Ya, Selesaikan',
    danger: true,
  }).then(function (yes) {
    if (!yes || scope.closed) return;
    var done = busy(button, 'Memproses...');
    scope.api('POST', '/api/admin/exams/' + encodeURIComponent(pane.exam.id) + '/finish-expired', {}).then(function (r) {
      done();
      if (!r.ok) return toastError(r, 'Gagal menyelesaikan sesi yang waktunya habis');
      var out = isPlainObject(r.data) ? r.data : r.body || {};
      var failed = num(out.failed);
      toast(
        num(out.finished) + ' sesi waktu habis berhasil diselesaikan' + (failed ? '; ' + failed + ' gagal, coba lagi.' : '.'),
        failed ? 'error' : 'success'
      );
      reload();
    });
  });
}

function canReset(scope, s) {
  return s.status === 'in_progress' || !scope.officer;
}

function monitoringColumns(scope, text, examMode) {
  var columns = [
    {
      label: 'Peserta / NIS',
      cell: function (s) {
        return '<p class="font-semibold text-slate-900">' + esc(s.full_name) + '</p><p class="text-xs text-slate-500">NIS: ' + esc(s.username) + '</p>';
      },
    },
    {
      label: 'Sekolah / Wilayah',
      cell: function (s) {
        return esc(s.school || 'Umum') + '<p class="text-xs text-slate-500">' + esc(s.cabang || 'Pusat') + '</p>';
      },
    },
    {
      label: 'Kelas',
      cell: function (s) {
        return esc(s.class_name || '-');
      },
    },
    examMode
      ? {
          label: 'Kelompok',
          cell: function (s) {
            return esc(s.session_group || '-');
          },
        }
      : {
          label: 'Jadwal Ujian',
          cell: function (s) {
            return esc(s.exam_title);
          },
        },
    {
      label: 'Status',
      cell: function (s) {
        if (examMode) return stateBadge(s);
        return s.status === 'in_progress' ? badge('MENGERJAKAN', 'blue') : badge('SELESAI', 'green');
      },
    },
    examMode && {
      label: 'Sisa Waktu',
      cell: timeLeft,
    },
    {
      label: 'Soal Terjawab',
      cell: function (s) {
        return '<span class="font-mono">' + esc(num(s.answered_count)) + ' / ' + esc(num(s.total_questions)) + '</span>';
      },
    },
    {
      label: 'Pelanggaran',
      cell: function (s) {
        var v = num(s.violations_count);
        return v > 0 ? badge(v + ' Kali', 'red') : '0';
      },
    },
    {
      label: text.actions,
      cell: function (s) {
        var out = '';
        if (canReset(scope, s)) {
          out +=
            '<button type="button" data-action="reset" title="Reset Login agar siswa dapat masuk kembali dari perangkat lain" class="' +
            BTN_SMALL + ' border border-amber-300 bg-amber-50 text-amber-800 hover:bg-amber-100"><i class="fa-solid fa-rotate-left"></i>Reset Login</button>';
        }
        if (!scope.officer && scope.portal === 'admin' && s.status === 'in_progress') {
          out +=
            '<button type="button" data-action="finish" class="' + BTN_SMALL +
            ' border border-red-300 bg-red-50 text-red-700 hover:bg-red-100"><i class="fa-solid fa-flag-checkered"></i>Paksa Selesai</button>';
        }
        return '<div class="flex flex-wrap gap-1.5">' + (out || '<span class="text-xs text-slate-400">-</span>') + '</div>';
      },
    },
  ];
  return columns.filter(Boolean);
}

// A reset deletes the attempt; a student who only changes computers just logs in
// again, so the question says both.
function resetSession(scope, s, button, reload) {
  var name = s.full_name || s.username;
  var lost = [num(s.answered_count) + ' jawaban tersimpan'];
  if (num(s.violations_count) > 0) lost.push(num(s.violations_count) + ' catatan pelanggaran');
  if (s.status !== 'in_progress') lost.push('nilai yang sudah keluar');
  lost.push('waktu pengerjaannya');
  confirm({
    title: 'Reset Login Peserta',
    html:
      '<p>Reset login untuk peserta [<b>' + esc(name) + '</b>]? Reset <b>menghapus</b> sesi ujian ini beserta ' +
      esc(lost.join(', ')) + '. Siswa harus memulai ujian dari awal dengan token.</p>' +
      '<p class="mt-2 rounded-lg bg-blue-50 p-2 text-blue-900">Siswa yang hanya berganti perangkat <b>tidak perlu direset</b>: ' +
      'cukup masuk kembali dari perangkat baru, ujian berlanjut dengan jawaban yang sudah tersimpan.</p>',
    confirmText: 'Ya, Hapus Sesi',
    danger: true,
  }).then(function (yes) {
    if (!yes || scope.closed) return;
    var done = busy(button, 'Mereset...');
    scope.api('POST', '/api/admin/sessions/' + encodeURIComponent(s.session_id) + '/reset').then(function (r) {
      done();
      if (!r.ok) return toastError(r, 'Gagal reset sesi');
      toast(
        scope.portal === 'cabang'
          ? 'Sesi login untuk ' + name + ' berhasil di-reset. Siswa kini dapat login kembali.'
          : 'Sesi siswa [' + name + '] berhasil direset.',
        'success'
      );
      reload();
    });
  });
}

function forceFinish(scope, s, button, reload) {
  var name = s.full_name || s.username;
  confirm({
    title: 'Paksa Selesai',
    html:
      '<p>Paksa selesaikan ujian peserta [<b>' + esc(name) + '</b>]? Jawaban yang tersimpan akan langsung dinilai.</p>' +
      '<p class="mt-2">Tersimpan ' + esc(num(s.answered_count)) + ' dari ' + esc(num(s.total_questions)) +
      ' soal. Soal yang belum dijawab dihitung salah dan siswa tidak dapat melanjutkan ujian ini.</p>',
    confirmText: 'Ya, Selesaikan',
    danger: true,
  }).then(function (yes) {
    if (!yes || scope.closed) return;
    var done = busy(button, 'Memproses...');
    scope.api('POST', '/api/admin/sessions/' + encodeURIComponent(s.session_id) + '/finish', { session_id: s.session_id }).then(function (r) {
      done();
      if (!r.ok) return toastError(r, 'Gagal menghentikan sesi');
      toast('Ujian siswa [' + name + '] berhasil diselesaikan.', 'success');
      reload();
    });
  });
}

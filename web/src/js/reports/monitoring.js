// The live monitoring pane of the report panes: a list polled every 5 seconds while
// it is open and the tab visible, with reset and force-finish.
(function (K) {
  'use strict';

  var R = K.reports;
  var POLL_MS = R.POLL_MS;
  var num = R.num;
  var nowClock = R.nowClock;
  var esc = R.esc;
  var BTN_PLAIN = R.BTN_PLAIN;
  var BTN_SMALL = R.BTN_SMALL;
  var FIELD = R.FIELD;
  var header = R.header;
  var selectField = R.selectField;
  var notice = R.notice;
  var table = R.table;
  var badge = R.badge;
  var titleOf = R.titleOf;
  var examTitleWithBank = R.examTitleWithBank;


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

  function openMonitoring(scope) {
    var text = MONITORING_TEXT[scope.portal];
    var rows = [];
    var loaded = false;
    var inFlight = false;
    var again = false;
    var timer = null;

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
      '<input id="mon-search" type="search" data-role="search" placeholder="Cari nama / NIS / sekolah..." class="mt-1 ' + FIELD + '"></label>' +
      '<button type="button" data-action="refresh" class="' + BTN_PLAIN + '"><i class="fa-solid fa-rotate"></i>Refresh</button>' +
      '</div>' +
      '<div class="flex flex-wrap items-center justify-between gap-2 text-xs text-slate-500"><span data-role="summary"></span><span data-role="updated"></span></div>' +
      '<div data-role="warning" class="hidden rounded-lg border border-amber-200 bg-amber-50 px-3 py-2 text-sm text-amber-800" role="status"></div>' +
      '<div data-role="list" class="overflow-hidden rounded-xl border border-slate-200 bg-white">' + notice('loading', 'Memuat data peserta...') + '</div>' +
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
      scope.api('GET', '/api/admin/monitoring' + scope.query(examId)).then(function (r) {
        inFlight = false;
        if (again) {
          again = false;
          return load();
        }
        scope.find('updated').textContent = 'Terakhir diperbarui: ' + nowClock();
        var warning = scope.find('warning');
        if (!r.ok) {
          var why = K.messageOf(r, 'Gagal memuat data monitoring');
          if (loaded) {
            // Keep what the proctor sees; say the picture may be old.
            warning.textContent = 'Pembaruan gagal: ' + why + '. Data di bawah mungkin sudah tidak terbaru; mencoba lagi otomatis.';
            K.show(warning);
          } else {
            list.innerHTML = notice('error', (scope.portal === 'cabang' ? 'Gagal memuat radar peserta: ' : 'Gagal memuat data monitoring: ') + why);
          }
        } else {
          K.hide(warning);
          loaded = true;
          rows = scope.inRegion(Array.isArray(r.data) ? r.data : []);
          render();
        }
        schedule();
      });
    }

    function visible() {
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
      scope.find('summary').textContent = rows.length + ' sesi • ' + active + ' sedang mengerjakan • ' + (rows.length - active) + ' selesai';
      var shown = visible();
      if (shown.length === 0) {
        list.innerHTML = notice('empty', rows.length ? 'Tidak ada peserta yang cocok dengan pencarian.' : emptyText());
        return;
      }
      list.innerHTML = table(monitoringColumns(scope, text), shown, function (s) {
        return 'data-session="' + esc(s.session_id) + '"';
      });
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
      var s = sessionOf(button);
      if (!s) return;
      if (action === 'reset') resetSession(scope, s, button, load);
      if (action === 'finish') forceFinish(scope, s, button, load);
    });
    scope.find('search').addEventListener('input', render);
    scope.find('exam').addEventListener('change', function () {
      scope.rememberExam('monitoring');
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

  function canReset(scope, s) {
    return s.status === 'in_progress' || !scope.officer;
  }

  function monitoringColumns(scope, text) {
    return [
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
      {
        label: 'Jadwal Ujian',
        cell: function (s) {
          return esc(s.exam_title);
        },
      },
      {
        label: 'Status',
        cell: function (s) {
          return s.status === 'in_progress' ? badge('MENGERJAKAN', 'blue') : badge('SELESAI', 'green');
        },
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
  }

  // A reset deletes the attempt; a student who only changes computers just logs in
  // again, so the question says both.
  function resetSession(scope, s, button, reload) {
    var name = s.full_name || s.username;
    var lost = [num(s.answered_count) + ' jawaban tersimpan'];
    if (num(s.violations_count) > 0) lost.push(num(s.violations_count) + ' catatan pelanggaran');
    if (s.status !== 'in_progress') lost.push('nilai yang sudah keluar');
    lost.push('waktu pengerjaannya');
    K.confirm({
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
      var done = K.busy(button, 'Mereset...');
      scope.api('POST', '/api/admin/sessions/' + encodeURIComponent(s.session_id) + '/reset').then(function (r) {
        done();
        if (!r.ok) return K.toastError(r, 'Gagal reset sesi');
        K.toast(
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
    K.confirm({
      title: 'Paksa Selesai',
      html:
        '<p>Paksa selesaikan ujian peserta [<b>' + esc(name) + '</b>]? Jawaban yang tersimpan akan langsung dinilai.</p>' +
        '<p class="mt-2">Tersimpan ' + esc(num(s.answered_count)) + ' dari ' + esc(num(s.total_questions)) +
        ' soal. Soal yang belum dijawab dihitung salah dan siswa tidak dapat melanjutkan ujian ini.</p>',
      confirmText: 'Ya, Selesaikan',
      danger: true,
    }).then(function (yes) {
      if (!yes || scope.closed) return;
      var done = K.busy(button, 'Memproses...');
      scope.api('POST', '/api/admin/sessions/' + encodeURIComponent(s.session_id) + '/finish', { session_id: s.session_id }).then(function (r) {
        done();
        if (!r.ok) return K.toastError(r, 'Gagal menghentikan sesi');
        K.toast('Ujian siswa [' + name + '] berhasil diselesaikan.', 'success');
        reload();
      });
    });
  }

  R.views.monitoring = openMonitoring;
})(Kavaro);

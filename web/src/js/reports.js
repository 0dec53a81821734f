// Report panes shared by the administrator and the regional portals: live monitoring with
// reset and force-finish, results with their CSV and the answer sheet, and the item
// analysis with its distractors.
//
//   var h = StaffReports.open(menuId, paneElement, ctx);   // 'monitoring', 'results', 'item-analysis'
//   h.refresh();   // reloads the exam list and the pane's data
//   h.close();     // stops the timer; answers still on their way are dropped
//
// ctx: {user, onLoginEnded, portal}. portal 'cabang' gives the regional portal's texts and
// hides answer keys; officers never get force-finish, the answer sheet or a reset of a
// finished session (the server refuses those to them anyway).
(function (K) {
  'use strict';

  var POLL_MS = 5000;
  var OFFICER_ROLES = { monitoring: true, cabang: true };
  var SESSION_ENDED_TEXT = 'Sesi login Anda telah berakhir. Silakan masuk kembali.';
  // The exam chosen last in each pane of each portal, so coming back finds it again.
  var chosenExam = {};

  // ---- regions (display only: the server holds officers to their region) -------------

  function isOfficer(user) {
    return !!user && OFFICER_ROLES[user.role] === true;
  }

  function isAllRegions(region) {
    var r = String(region || '')
      .trim()
      .toLowerCase();
    return r === '' || r === 'pusat' || r.indexOf('semua') !== -1 || r.indexOf('korwil') !== -1;
  }

  // The region an officer is held to, '' for everyone else. Staff are never held.
  function heldRegion(user) {
    return isOfficer(user) && !isAllRegions(user.cabang) ? String(user.cabang).trim() : '';
  }

  function shortRegion(text) {
    return String(text || '')
      .toLowerCase()
      .split('kabupaten')
      .join('')
      .split('kab.')
      .join('')
      .split('kab')
      .join('')
      .split('kota')
      .join('')
      .trim();
  }

  // ---- numbers, times, text -------------------------------------------------------------

  function num(v) {
    var n = Number(v);
    return isFinite(n) ? n : 0;
  }

  // Percentages everywhere with one decimal.
  function pct(v) {
    return num(v).toFixed(1);
  }

  function two(v) {
    return num(v).toFixed(2);
  }

  function dateTime(text) {
    var z = K.zoned(text);
    return z ? K.formatDateTime(z) : '-';
  }

  function clockSeconds(text) {
    var z = K.zoned(text);
    return z ? K.formatClock(z) + ':' + K.pad2(z.second) : '-';
  }

  function nowClock() {
    var d = new Date();
    return K.pad2(d.getHours()) + ':' + K.pad2(d.getMinutes()) + ':' + K.pad2(d.getSeconds());
  }

  // Question HTML as words, for short previews (an inert document: nothing loads or runs).
  function plainText(html) {
    var doc = new DOMParser().parseFromString(String(html || ''), 'text/html');
    return (doc.body.textContent || '').replace(/\s+/g, ' ').trim();
  }

  function esc(v) {
    return K.escapeHtml(v);
  }

  function letter(i) {
    return String.fromCharCode(65 + i);
  }

  function parseOptions(text) {
    var list = K.parseJson(text);
    if (!Array.isArray(list)) return [];
    return list
      .map(function (o, i) {
        if (typeof o === 'string') return { key: letter(i), text: o };
        if (!K.isPlainObject(o)) return null;
        var key = o.key === undefined || o.key === null || o.key === '' ? letter(i) : String(o.key);
        return { key: key, text: o.text === undefined || o.text === null ? '' : String(o.text) };
      })
      .filter(Boolean);
  }

  // ---- markup pieces -----------------------------------------------------------------

  var BTN = 'inline-flex min-h-10 items-center justify-center gap-2 rounded-lg px-3 text-sm font-semibold disabled:opacity-50';
  var BTN_PRIMARY = BTN + ' bg-blue-600 text-white hover:bg-blue-700';
  var BTN_PLAIN = BTN + ' border border-slate-300 bg-white text-slate-700 hover:bg-slate-50';
  var BTN_GREEN = BTN + ' bg-emerald-600 text-white hover:bg-emerald-700';
  var BTN_SMALL = 'inline-flex min-h-9 items-center gap-1 rounded-lg px-2.5 text-xs font-bold disabled:opacity-50';
  var FIELD = 'min-h-10 w-full rounded-lg border border-slate-300 bg-white px-3 text-sm text-slate-800';

  function header(title, subtitle, extra) {
    return (
      '<div class="flex flex-wrap items-start justify-between gap-3">' +
      '<div class="min-w-0"><h2 class="text-xl font-extrabold text-slate-900">' +
      esc(title) +
      '</h2>' +
      (subtitle ? '<p class="mt-1 text-sm text-slate-500">' + esc(subtitle) + '</p>' : '') +
      '</div>' +
      (extra || '') +
      '</div>'
    );
  }

  function selectField(id, label) {
    return (
      '<label class="block min-w-0 flex-1 basis-60 text-xs font-semibold text-slate-600" for="' + id + '">' + esc(label) +
      '<select id="' + id + '" data-role="exam" class="mt-1 ' + FIELD + '"><option value="">Memuat daftar ujian...</option></select></label>'
    );
  }

  // A message row in place of a list: kind 'empty', 'error' or 'loading'.
  function notice(kind, text) {
    var tone = { empty: 'text-slate-500', error: 'text-red-700 bg-red-50 border-red-200', loading: 'text-slate-500' }[kind];
    var icon = { empty: 'fa-inbox', error: 'fa-triangle-exclamation', loading: 'fa-spinner fa-spin' }[kind];
    return (
      '<div class="rounded-xl border border-dashed border-slate-300 p-6 text-center text-sm ' + tone + '" data-state="' + kind + '">' +
      '<i class="fa-solid ' + icon + ' mr-2"></i>' + esc(text) + '</div>'
    );
  }

  // A table that stacks into cards on narrow screens (see .report-table). columns:
  // [{label, cell(row, i) -> html, cls}]; rowAttr(row, i) adds attributes to a row.
  function table(columns, rows, rowAttr) {
    var head = columns
      .map(function (c) {
        return '<th scope="col" class="px-3 py-2 text-left ' + (c.cls || '') + '">' + esc(c.label) + '</th>';
      })
      .join('');
    var body = rows
      .map(function (row, i) {
        var cells = columns
          .map(function (c) {
            return '<td data-label="' + esc(c.label) + '" class="px-3 py-2 align-top ' + (c.cls || '') + '">' + c.cell(row, i) + '</td>';
          })
          .join('');
        return '<tr ' + (rowAttr ? rowAttr(row, i) : '') + '>' + cells + '</tr>';
      })
      .join('');
    return (
      '<table class="report-table w-full text-sm"><thead class="bg-slate-50 text-xs uppercase tracking-wide text-slate-500"><tr>' +
      head +
      '</tr></thead><tbody class="divide-y divide-slate-100">' +
      body +
      '</tbody></table>'
    );
  }

  function badge(text, tone) {
    var tones = {
      blue: 'bg-blue-100 text-blue-800',
      green: 'bg-emerald-100 text-emerald-800',
      amber: 'bg-amber-100 text-amber-800',
      red: 'bg-red-100 text-red-800',
      slate: 'bg-slate-100 text-slate-700',
    };
    return '<span class="inline-block rounded-full px-2 py-0.5 text-xs font-bold ' + tones[tone] + '">' + esc(text) + '</span>';
  }

  function card(label, value, sub, tone) {
    return (
      '<div class="rounded-xl border border-slate-200 bg-white p-4">' +
      '<p class="text-xs font-semibold uppercase tracking-wide text-slate-500">' + esc(label) + '</p>' +
      '<p class="mt-1 text-2xl font-extrabold ' + (tone || 'text-slate-900') + '">' + esc(value) + '</p>' +
      (sub ? '<p class="text-xs text-slate-500">' + esc(sub) + '</p>' : '') +
      '</div>'
    );
  }

  // A modal of this pane (answer sheet, distractors); closing the pane removes it.
  function modal(scope, titleId) {
    var el = document.createElement('div');
    el.className = 'hidden fixed inset-0 z-[60] flex items-start justify-center overflow-y-auto bg-slate-900/60 p-3 sm:p-6';
    el.setAttribute('role', 'dialog');
    el.setAttribute('aria-modal', 'true');
    el.setAttribute('aria-labelledby', titleId);
    el.innerHTML = '<div data-role="box" class="my-auto w-full max-w-4xl rounded-2xl bg-white shadow-2xl"></div>';
    document.body.appendChild(el);
    function close() {
      K.closeDialog(el);
    }
    el.addEventListener('click', function (e) {
      if (e.target === el || e.target.closest('[data-action="close-modal"]')) close();
    });
    scope.onClose(function () {
      K.closeDialog(el, true);
      el.remove();
    });
    return {
      el: el,
      box: el.querySelector('[data-role="box"]'),
      open: function () {
        if (!K.isDialogOpen(el)) K.openDialog(el, { onEscape: close });
      },
      close: close,
    };
  }

  function modalHead(titleId, title, subtitle) {
    return (
      '<div class="flex items-start justify-between gap-3 border-b border-slate-200 p-4 sm:p-5">' +
      '<div class="min-w-0"><h3 id="' + titleId + '" class="text-lg font-extrabold text-slate-900">' + title + '</h3>' +
      '<p data-role="subtitle" class="mt-1 text-sm text-slate-500">' + (subtitle || '') + '</p></div>' +
      '<button type="button" data-action="close-modal" class="' + BTN_PLAIN + '" aria-label="Tutup"><i class="fa-solid fa-xmark"></i><span>Tutup</span></button>' +
      '</div>'
    );
  }

  // ---- one open pane ---------------------------------------------------------------------

  // What an open pane owns: its requests (dropped once closed), its timers and its
  // listeners. A 401 closes it and tells the page that the login ended.
  function Scope(pane, ctx) {
    // Everything goes into a root of its own, so the listeners of an earlier visit to
    // the same pane leave with its markup.
    this.root = document.createElement('div');
    pane.replaceChildren(this.root);
    this.ctx = ctx || {};
    this.user = this.ctx.user || {};
    this.portal = this.ctx.portal === 'cabang' ? 'cabang' : 'admin';
    this.officer = isOfficer(this.user);
    this.region = heldRegion(this.user);
    this.closed = false;
    this.cleanups = [];
  }

  Scope.prototype.onClose = function (fn) {
    this.cleanups.push(fn);
  };

  Scope.prototype.close = function () {
    if (this.closed) return;
    this.closed = true;
    this.cleanups.splice(0).forEach(function (fn) {
      fn();
    });
  };

  var NEVER = new Promise(function () {});

  // K.api whose answer only arrives while the pane is open; a 401 ends the pane.
  Scope.prototype.api = function (method, url, body) {
    var self = this;
    return K.api(method, url, body, { ignore401: true }).then(function (r) {
      if (self.closed) return NEVER;
      if (r.unauthorized) {
        self.loginEnded(r);
        return NEVER;
      }
      return r;
    });
  };

  Scope.prototype.loginEnded = function (answer) {
    this.close();
    var box = this.find('list');
    if (box) box.innerHTML = notice('error', SESSION_ENDED_TEXT);
    if (typeof this.ctx.onLoginEnded === 'function') this.ctx.onLoginEnded(answer);
  };

  Scope.prototype.find = function (role) {
    return this.root.querySelector('[data-role="' + role + '"]');
  };

  Scope.prototype.key = function (menu) {
    return this.portal + ':' + menu;
  };

  // Fills the exam picker. opts: {first: label of the empty option, label(exam), menu,
  // pickFirst}. Resolves with the list, or null when it could not be read (the picker
  // then says so and keeps nothing to choose).
  Scope.prototype.loadExams = function (opts) {
    var self = this;
    var select = this.find('exam');
    return this.api('GET', '/api/admin/exams').then(function (r) {
      var exams = r.ok && Array.isArray(r.data) ? r.data : r.ok ? [] : null;
      if (exams === null) {
        select.innerHTML = '<option value="">Gagal memuat daftar ujian</option>';
        K.toastError(r, 'Gagal memuat daftar ujian');
        return null;
      }
      var keep = chosenExam[self.key(opts.menu)] || select.value;
      var known = exams.some(function (e) {
        return String(e.id) === String(keep);
      });
      if (!known) keep = opts.pickFirst && exams.length ? String(exams[0].id) : '';
      select.innerHTML =
        '<option value="">' + esc(opts.first) + '</option>' +
        exams
          .map(function (e) {
            return '<option value="' + esc(e.id) + '">' + esc(opts.label(e)) + '</option>';
          })
          .join('');
      select.value = keep;
      return exams;
    });
  };

  Scope.prototype.rememberExam = function (menu) {
    chosenExam[this.key(menu)] = this.find('exam').value;
  };

  // A query string of the chosen exam and, on the regional portal, the region.
  Scope.prototype.query = function (examId) {
    var region = this.portal === 'cabang' ? this.region : '';
    return '?exam_id=' + encodeURIComponent(examId || '') + '&cabang=' + encodeURIComponent(region);
  };

  // Rows a held officer may see: the server already filters; this repeats it for display.
  Scope.prototype.inRegion = function (rows) {
    if (!this.region) return rows;
    var mine = shortRegion(this.region);
    return rows.filter(function (r) {
      return shortRegion(r.cabang) === mine;
    });
  };

  function examTitleWithBank(e) {
    return (e.title || '-') + (e.bank_title ? ' (' + e.bank_title + ')' : '');
  }

  // ---- monitoring --------------------------------------------------------------------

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

  function titleOf(e) {
    return e.title || '-';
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
        label: 'Asal Sekolah',
        cell: function (s) {
          return esc(s.school || 'Umum');
        },
      },
      {
        label: 'Wilayah',
        cell: function (s) {
          return esc(s.cabang || 'Pusat');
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

  // ---- results -------------------------------------------------------------------------

  function passBadge(row) {
    return num(row.passed) === 1 ? badge('LULUS', 'green') : badge('BELUM LULUS', 'amber');
  }

  var RESULT_COLUMNS = {
    admin: [
      ['No', function (r, i) { return i + 1; }],
      ['NIS', function (r) { return esc(r.username); }],
      ['Nama Lengkap', function (r) { return '<span class="font-semibold text-slate-900">' + esc(r.full_name) + '</span>'; }],
      ['Kelas', function (r) { return esc(r.class_name || '-'); }],
      ['Jadwal Ujian', function (r) { return esc(r.exam_title || '-'); }],
      ['Lama', function (r) { return esc(r.duration_spent || '-'); }],
      ['Benar', function (r) { return esc(num(r.correct_count)); }],
      ['Salah', function (r) { return esc(num(r.incorrect_count)); }],
      ['Nilai', function (r) { return '<span class="font-mono font-bold">' + pct(r.percentage) + '</span>'; }],
      ['Status', passBadge],
      ['Detail', function () {
        return '<button type="button" data-action="sheet" class="' + BTN_SMALL + ' border border-blue-300 bg-blue-50 text-blue-800 hover:bg-blue-100">' +
          '<i class="fa-solid fa-file-lines"></i>Lembar Jawaban</button>';
      }],
    ],
    cabang: [
      ['No', function (r, i) { return i + 1; }],
      ['Nama Peserta', function (r) { return '<span class="font-semibold text-slate-900">' + esc(r.full_name) + '</span>'; }],
      ['NIS', function (r) { return esc(r.username); }],
      ['Asal Sekolah', function (r) { return esc(r.school || 'Umum'); }],
      ['Wilayah', function (r) { return esc(r.cabang || 'Pusat'); }],
      ['Kelas', function (r) { return esc(r.class_name || '-'); }],
      ['Benar', function (r) { return esc(num(r.correct_count)); }],
      ['Salah', function (r) { return esc(num(r.incorrect_count)); }],
      ['Nilai Akhir', function (r) {
        var good = num(r.percentage) >= 75;
        return '<span class="font-mono font-bold ' + (good ? 'text-emerald-700' : 'text-amber-700') + '">' + pct(r.percentage) + '</span>';
      }],
      ['Waktu Selesai', function (r) { return esc(dateTime(r.end_time)); }],
    ],
  };

  function columnsOf(list) {
    return list.map(function (c) {
      return { label: c[0], cell: c[1] };
    });
  }

  var RESULTS_TEXT = {
    admin: { title: 'Laporan & Rekap Nilai Ujian', subtitle: '', first: 'Semua Jadwal Ujian', export: 'Export ke Excel (CSV)' },
    cabang: {
      title: 'Rekap Nilai Siswa Wilayah',
      subtitle: 'Lihat perolehan nilai siswa di wilayah tugas Anda dan unduh hasil dalam format Excel / CSV.',
      first: '-- Pilih Jadwal Ujian --',
      export: 'Export CSV / Excel',
    },
  };

  function openResults(scope) {
    var text = RESULTS_TEXT[scope.portal];
    var rows = [];
    scope.root.innerHTML =
      '<div class="space-y-4">' +
      header(text.title, text.subtitle) +
      '<div class="flex flex-wrap items-end gap-3 rounded-xl border border-slate-200 bg-white p-3">' +
      selectField('res-exam', 'Jadwal Ujian') +
      '<button type="button" data-action="refresh" class="' + BTN_PLAIN + '"><i class="fa-solid fa-rotate"></i>Muat Ulang</button>' +
      '<button type="button" data-action="export" class="' + BTN_GREEN + '"><i class="fa-solid fa-file-csv"></i>' + esc(text.export) + '</button>' +
      '</div>' +
      '<div data-role="summary" class="hidden grid grid-cols-2 gap-3 md:grid-cols-4"></div>' +
      '<p data-role="pending" class="hidden rounded-lg border border-amber-200 bg-amber-50 px-3 py-2 text-sm text-amber-900" role="status"></p>' +
      '<div data-role="list" class="overflow-hidden rounded-xl border border-slate-200 bg-white"></div>' +
      '</div>';
    var list = scope.find('list');
    var seq = 0;

    function load() {
      var examId = scope.find('exam').value;
      var mine = ++seq;
      K.hide(scope.find('summary'));
      K.hide(scope.find('pending'));
      if (scope.portal === 'cabang' && !examId) {
        list.innerHTML = notice('empty', 'Silakan pilih jadwal ujian terlebih dahulu.');
        return;
      }
      list.innerHTML = notice('loading', 'Memuat rekap nilai...');
      scope.api('GET', '/api/admin/results' + scope.query(examId)).then(function (r) {
        if (mine !== seq) return;
        if (!r.ok) {
          list.innerHTML = notice('error', 'Gagal memuat rekap nilai: ' + K.messageOf(r, 'Gagal memuat hasil ujian'));
          return;
        }
        rows = scope.inRegion(Array.isArray(r.data) ? r.data : []);
        renderSummary(scope, rows);
        list.innerHTML = rows.length
          ? table(columnsOf(RESULT_COLUMNS[scope.portal]), rows, function (row, i) {
              return 'data-index="' + i + '"';
            })
          : notice('empty', emptyText());
      });
      countUnfinished(scope, examId, function () {
        return mine === seq;
      });
    }

    function emptyText() {
      if (scope.portal === 'admin') return 'Belum ada hasil nilai ujian.';
      return 'Belum ada peserta ' + (scope.region ? 'dari ' + scope.region : 'pada jadwal ini') + ' yang menyelesaikan ujian ini.';
    }

    function exportCsv() {
      var examId = scope.find('exam').value;
      if (scope.portal === 'cabang') {
        if (!examId) return K.toast('Pilih jadwal ujian yang ingin di-export terlebih dahulu.', 'error');
        window.open('/api/admin/results/export' + scope.query(examId), '_blank', 'noopener');
        return;
      }
      window.location.href = '/api/admin/results/export' + scope.query(examId);
    }

    scope.root.addEventListener('click', function (e) {
      var button = e.target.closest('[data-action]');
      if (!button || scope.closed) return;
      var action = button.getAttribute('data-action');
      if (action === 'refresh') load();
      if (action === 'export') exportCsv();
      if (action === 'sheet') {
        var row = rows[Number(button.closest('tr').getAttribute('data-index'))];
        if (row) openAnswerSheet(scope, row.session_id);
      }
    });
    scope.find('exam').addEventListener('change', function () {
      scope.rememberExam('results');
      load();
    });

    function start() {
      list.innerHTML = notice('loading', 'Memuat rekap nilai...');
      scope.loadExams({ menu: 'results', first: text.first, label: scope.portal === 'cabang' ? examTitleWithBank : titleOf }).then(load);
    }
    start();
    return { refresh: start };
  }

  function renderSummary(scope, rows) {
    var box = scope.find('summary');
    if (!rows.length) return;
    var total = 0;
    var passed = 0;
    rows.forEach(function (r) {
      total += num(r.percentage);
      if (num(r.passed) === 1) passed += 1;
    });
    box.innerHTML =
      card('Peserta Selesai', String(rows.length)) +
      card('Rata-rata Nilai', pct(total / rows.length)) +
      card('Lulus', String(passed), pct((passed / rows.length) * 100) + '%', 'text-emerald-700') +
      card('Belum Lulus', String(rows.length - passed), pct(((rows.length - passed) / rows.length) * 100) + '%', 'text-amber-700');
    K.show(box);
  }

  // The results list only finished sessions; say how many are still open, so a proctor
  // does not take the list for the whole class.
  function countUnfinished(scope, examId, current) {
    scope.api('GET', '/api/admin/monitoring' + scope.query(examId)).then(function (r) {
      if (!current()) return;
      var box = scope.find('pending');
      if (!r.ok) {
        box.textContent = 'Jumlah sesi yang belum selesai tidak dapat dimuat: ' + K.messageOf(r, 'Gagal memuat data monitoring');
        K.show(box);
        return;
      }
      var open = scope.inRegion(Array.isArray(r.data) ? r.data : []).filter(function (s) {
        return s.status !== 'completed';
      }).length;
      if (open === 0) return;
      box.textContent = open + ' sesi belum selesai (masih mengerjakan) dan belum masuk rekap nilai ini.';
      K.show(box);
    });
  }

  // ---- answer sheet (staff) -----------------------------------------------------------------

  function openAnswerSheet(scope, sessionId) {
    if (!scope.sheet) scope.sheet = modal(scope, 'sheet-title');
    var m = scope.sheet;
    m.box.innerHTML =
      modalHead('sheet-title', 'Lembar Jawaban &amp; Detil Pengerjaan', '...') +
      '<div class="grid grid-cols-2 gap-3 p-4 sm:p-5 md:grid-cols-4" data-role="figures">' +
      card('Nilai Akhir', '-') + card('Ketepatan Jawaban', '-') + card('Lama Pengerjaan', '-') + card('Rentang Waktu', '-') +
      '</div><div data-role="answers" class="space-y-3 px-4 pb-5 sm:px-5">' +
      notice('loading', 'Mengambil lembar jawaban & hasil penilaian siswa...') + '</div>';
    m.open();
    scope.api('GET', '/api/admin/sessions/' + encodeURIComponent(sessionId) + '/details').then(function (r) {
      var answers = m.box.querySelector('[data-role="answers"]');
      if (!r.ok || !K.isPlainObject(r.data)) {
        answers.innerHTML = notice('error', 'Gagal memuat lembar jawaban: ' + K.messageOf(r, 'Gagal memuat detail jawaban.'));
        return;
      }
      var d = r.data;
      m.box.querySelector('[data-role="subtitle"]').innerHTML =
        '<b>' + esc(d.full_name) + '</b> (NIS: ' + esc(d.username) + ') • Kelas: ' + esc(d.class_name || '-') + ' • Ujian: ' + esc(d.exam_title);
      m.box.querySelector('[data-role="figures"]').innerHTML =
        card('Nilai Akhir', pct(d.percentage), num(d.passed) === 1 ? 'LULUS' : 'BELUM LULUS', num(d.passed) === 1 ? 'text-emerald-700' : 'text-amber-700') +
        card('Ketepatan Jawaban', num(d.correct_count) + ' / ' + num(d.incorrect_count), 'dari ' + num(d.total_questions) + ' Soal') +
        card('Lama Pengerjaan', d.duration_spent || '-') +
        card('Rentang Waktu', clockSeconds(d.start_time) + ' - ' + clockSeconds(d.end_time));
      var items = Array.isArray(d.answers) ? d.answers : [];
      answers.innerHTML = items.length ? items.map(answerCard).join('') : notice('empty', 'Belum ada data butir soal / jawaban untuk sesi ini.');
    });
  }

  function same(a, b) {
    return String(a).trim().toUpperCase() === String(b).trim().toUpperCase();
  }

  // Does an answer text name this option (by key, by position from 0, or by its text)?
  function names(value, opt, i) {
    var v = String(value || '').trim();
    if (v === '') return false;
    return same(v, opt.key) || v === String(i) || v === String(opt.text).trim();
  }

  function tokens(value) {
    return String(value || '')
      .split(',')
      .map(function (t) {
        return t.trim();
      })
      .filter(Boolean);
  }

  function chosen(value, opt, i, multi) {
    if (!multi) return names(value, opt, i);
    return tokens(value).some(function (t) {
      return names(t, opt, i);
    });
  }

  function labelOf(value, opts) {
    var v = String(value || '').trim();
    if (v === '') return '(Tidak Menjawab / Kosong)';
    for (var i = 0; i < opts.length; i++) {
      if (v === String(i) || same(v, opts[i].key)) return opts[i].key + '. ' + plainText(opts[i].text);
    }
    return v;
  }

  function answerCard(a) {
    var right = num(a.is_correct) === 1;
    var opts = parseOptions(a.options);
    var multi = a.question_type === 'PGX';
    var body = '';
    var structured = a.question_type === 'BNR' || a.question_type === 'JDX' || a.question_type === 'JD';
    if (opts.length && !structured) {
      body = '<ul class="mt-3 space-y-1.5">' + opts.map(function (o, i) {
        var mine = chosen(a.student_answer, o, i, multi);
        var key = chosen(a.correct_answer, o, i, multi);
        var tone = key ? 'border-emerald-300 bg-emerald-50' : mine ? 'border-red-300 bg-red-50' : 'border-slate-200';
        var mark = mine && key ? badge('Pilihan Siswa & Kunci', 'green') : mine ? badge('Pilihan Siswa (Salah)', 'red') : key ? badge('Kunci Jawaban', 'green') : '';
        return '<li class="flex flex-wrap items-start gap-2 rounded-lg border p-2 ' + tone + '"><span class="font-bold">' + esc(o.key) + '.</span>' +
          '<div class="min-w-0 flex-1">' + K.rich(o.text) + '</div>' + mark + '</li>';
      }).join('') + '</ul>';
    }
    var studentLabel = multi ? tokens(a.student_answer).map(function (t) { return labelOf(t, opts); }).join(', ') || labelOf('', opts) : labelOf(a.student_answer, opts);
    var keyLabel = multi ? tokens(a.correct_answer).map(function (t) { return labelOf(t, opts); }).join(', ') : labelOf(a.correct_answer, opts);
    var verdict = right
      ? '<p class="mt-3 text-sm text-emerald-800">Pilihan Siswa: <b>' + esc(studentLabel) + '</b> • Kunci Sesuai (+' + esc(num(a.score)) + ' Poin)</p>'
      : '<div class="mt-3 rounded-lg bg-red-50 p-3 text-sm text-red-900"><p class="font-bold">Jawaban Siswa Tidak Sesuai Kunci</p>' +
        '<p>Pilihan Jawaban Siswa (Keliru): <b>' + esc(studentLabel) + '</b></p><p>Kunci Jawaban Seharusnya: <b>' + esc(keyLabel) + '</b></p></div>';
    return (
      '<article class="rounded-xl border border-slate-200 p-4" data-answer="' + esc(a.number) + '">' +
      '<div class="flex flex-wrap items-center gap-2 text-xs"><span class="font-extrabold text-slate-900">#' + esc(a.number) + '</span>' +
      badge(a.question_type || '-', 'slate') + '<span class="text-slate-500">Skor: ' + esc(num(a.score)) + ' / ' + esc(num(a.score_weight)) + '</span>' +
      (right ? badge('BENAR', 'green') : badge('SALAH', 'red')) + '</div>' +
      '<div class="mt-2 text-sm text-slate-800">' + K.rich(a.question_text) + '</div>' + body + verdict + '</article>'
    );
  }

  // ---- item analysis ------------------------------------------------------------------------

  var TONE_OF = {
    Mudah: 'green', Sedang: 'blue', Sukar: 'red',
    'Sangat Baik': 'green', Baik: 'blue', Cukup: 'amber', Buruk: 'red',
    'Sangat Layak': 'green', Layak: 'blue', 'Perlu Revisi': 'amber', 'Tidak Layak': 'red',
  };

  function category(value, name) {
    return '<span class="font-mono">' + two(value) + '</span> ' + badge(name || '-', TONE_OF[name] || 'slate');
  }

  function shortText(html) {
    var t = plainText(html);
    return t.length > 75 ? t.slice(0, 72) + '...' : t;
  }

  var ANALYSIS_COLUMNS = {
    admin: [
      ['No', function (q) { return esc(q.number); }],
      ['Tipe', function (q) { return esc(q.question_type); }],
      ['Soal', function (q) { return '<span class="text-slate-700">' + esc(shortText(q.question_text)) + '</span>'; }],
      ['Kunci', function (q) { return '<span class="font-mono">' + esc(q.correct_answer || '-') + '</span>'; }],
      ['Benar / Salah', function (q) { return esc(num(q.total_correct)) + ' / ' + esc(num(q.total_incorrect)); }],
      ['Tingkat Kesukaran', function (q) { return category(q.difficulty_index, q.difficulty_category); }],
      ['Daya Pembeda', function (q) { return category(q.discrimination_index, q.discrimination_category); }],
      ['Status', function (q) { return badge(q.feasibility_status || '-', TONE_OF[q.feasibility_status] || 'slate'); }],
      ['Rekomendasi', function (q) { return '<span class="text-xs text-slate-600">' + esc(q.recommendation) + '</span>'; }],
      ['Distraktor', function () {
        return '<button type="button" data-action="distractors" class="' + BTN_SMALL + ' border border-blue-300 bg-blue-50 text-blue-800 hover:bg-blue-100">' +
          '<i class="fa-solid fa-chart-bar"></i>Distraktor</button>';
      }],
    ],
    // The regional portal shows no keys: officers watch, they do not need the answers.
    cabang: [
      ['No', function (q) { return esc(q.number); }],
      ['Tipe Soal', function (q) { return esc(String(q.question_type || '').toUpperCase()); }],
      ['Total Jawab', function (q) { return esc(num(q.total_correct) + num(q.total_incorrect)); }],
      ['Benar', function (q) { return esc(num(q.total_correct)); }],
      ['Tingkat Kesukaran', function (q) { return category(q.difficulty_index, q.difficulty_category); }],
      ['Daya Pembeda', function (q) { return category(q.discrimination_index, q.discrimination_category); }],
      ['Status Soal', function (q) { return badge(q.feasibility_status || '-', TONE_OF[q.feasibility_status] || 'slate'); }],
    ],
  };

  var ANALYSIS_TEXT = {
    admin: { title: 'Analisis Butir Soal & Kelayakan Asesmen', subtitle: '', first: 'Pilih Jadwal Ujian' },
    cabang: {
      title: 'Analisis Kualitas Butir Soal',
      subtitle: 'Statistik Tingkat Kesukaran (TK) dan Daya Pembeda (DP) soal ujian.',
      first: '-- Pilih Jadwal Ujian --',
    },
  };

  function openAnalysis(scope) {
    var text = ANALYSIS_TEXT[scope.portal];
    var questions = [];
    var seq = 0;
    var admin = scope.portal === 'admin';
    scope.root.innerHTML =
      '<div class="space-y-4">' +
      header(text.title, text.subtitle) +
      '<div class="flex flex-wrap items-end gap-3 rounded-xl border border-slate-200 bg-white p-3">' +
      selectField('ana-exam', 'Jadwal Ujian') +
      '<button type="button" data-action="refresh" class="' + BTN_PLAIN + '"><i class="fa-solid fa-rotate"></i>Analisis Ulang</button>' +
      (admin && !scope.officer ? '<button type="button" data-action="export" class="' + BTN_GREEN + '"><i class="fa-solid fa-file-csv"></i>Export Analisis (CSV)</button>' : '') +
      '</div>' +
      '<div data-role="summary" class="hidden grid grid-cols-2 gap-3 lg:grid-cols-5"></div>' +
      '<div data-role="list" class="overflow-hidden rounded-xl border border-slate-200 bg-white"></div>' +
      '</div>';
    var list = scope.find('list');

    function load() {
      var examId = scope.find('exam').value;
      var mine = ++seq;
      K.hide(scope.find('summary'));
      if (!examId) {
        list.innerHTML = notice('empty', admin ? 'Pilih jadwal ujian di atas untuk menampilkan analisis butir soal.' : 'Silakan pilih jadwal ujian terlebih dahulu.');
        return;
      }
      list.innerHTML = notice('loading', admin ? 'Menganalisis butir soal secara psikometrik...' : 'Menganalisis butir soal...');
      scope.api('GET', '/api/admin/exams/' + encodeURIComponent(examId) + '/item-analysis').then(function (r) {
        if (mine !== seq) return;
        if (!r.ok || !K.isPlainObject(r.data)) {
          list.innerHTML = notice('error', 'Gagal: ' + K.messageOf(r, 'Gagal memuat analisis butir soal.'));
          return;
        }
        questions = Array.isArray(r.data.questions) ? r.data.questions : [];
        renderAnalysisSummary(scope, r.data.summary || {});
        if (!questions.length) {
          list.innerHTML = notice('empty', admin ? 'Belum ada butir soal dalam bank soal ujian ini.' : 'Belum ada data pengerjaan yang cukup untuk dianalisis.');
          return;
        }
        list.innerHTML = table(columnsOf(ANALYSIS_COLUMNS[scope.portal]), questions, function (q, i) {
          return 'data-index="' + i + '"';
        });
      });
    }

    scope.root.addEventListener('click', function (e) {
      var button = e.target.closest('[data-action]');
      if (!button || scope.closed) return;
      var action = button.getAttribute('data-action');
      if (action === 'refresh') load();
      if (action === 'export') {
        var examId = scope.find('exam').value;
        if (!examId) return K.toast('Pilih jadwal ujian terlebih dahulu', 'error');
        window.location.href = '/api/admin/exams/' + encodeURIComponent(examId) + '/item-analysis/export';
      }
      if (action === 'distractors') {
        var q = questions[Number(button.closest('tr').getAttribute('data-index'))];
        if (q) openDistractors(scope, q);
      }
    });
    scope.find('exam').addEventListener('change', function () {
      scope.rememberExam('item-analysis');
      load();
    });

    function start() {
      list.innerHTML = notice('loading', 'Memuat daftar ujian...');
      scope
        .loadExams({
          menu: 'item-analysis',
          first: text.first,
          pickFirst: admin,
          label: admin
            ? function (e) {
                return (e.title || '-') + ' (' + (e.bank_code || (num(e.is_multistage) ? 'MULTI' : '-')) + ')';
              }
            : examTitleWithBank,
        })
        .then(function (exams) {
          if (exams === null) {
            list.innerHTML = notice('error', 'Gagal memuat daftar ujian. Tekan "Analisis Ulang" untuk mencoba lagi.');
            return;
          }
          load();
        });
    }
    start();
    return { refresh: start };
  }

  function renderAnalysisSummary(scope, s) {
    var box = scope.find('summary');
    box.innerHTML =
      card('Total Peserta & Soal', num(s.total_participants) + ' / ' + num(s.total_questions)) +
      card('Reliabilitas (KR-20)', two(s.reliability_kr20), s.reliability_category || 'Belum Dianalisis') +
      card('Sangat Layak / Diterima', String(num(s.count_very_feasible) + num(s.count_feasible)), '', 'text-emerald-700') +
      card('Perlu Revisi', String(num(s.count_needs_revision)), '', 'text-amber-700') +
      card('Tidak Layak / Ditolak', String(num(s.count_unfeasible)), '', 'text-red-700');
    K.show(box);
  }

  function openDistractors(scope, q) {
    if (!scope.distractors) scope.distractors = modal(scope, 'dist-title');
    var m = scope.distractors;
    var list = Array.isArray(q.distractors) ? q.distractors : [];
    var blocks = list.length
      ? list.map(function (d) {
          var width = Math.max(0, Math.min(100, num(d.percentage)));
          return (
            '<div class="rounded-xl border p-3 ' + (d.is_correct ? 'border-emerald-300 bg-emerald-50' : 'border-slate-200') + '">' +
            '<div class="flex flex-wrap items-start gap-2"><span class="font-bold">' + esc(d.key) + '.</span><div class="min-w-0 flex-1">' + K.rich(d.text) + '</div>' +
            (d.is_correct ? badge('KUNCI', 'green') : '') +
            '<span class="font-mono text-sm font-bold">' + pct(d.percentage) + '% (' + esc(num(d.count)) + ' siswa)</span></div>' +
            '<div class="mt-2 h-2 rounded-full bg-slate-100"><div class="h-2 rounded-full ' + (d.is_correct ? 'bg-emerald-500' : 'bg-blue-500') + '" style="width:' + width + '%"></div></div>' +
            '<p class="mt-1 text-xs text-slate-500">Kelompok Atas: ' + esc(num(d.upper_count)) + ' siswa • Kelompok Bawah: ' + esc(num(d.lower_count)) + ' siswa</p></div>'
          );
        }).join('')
      : notice('empty', 'Soal ini bukan tipe pilihan ganda (PG) dengan opsi tunggal.');
    m.box.innerHTML =
      modalHead('dist-title', 'Analisis Soal #' + esc(q.number) + ' • Kelayakan: ' + esc(q.feasibility_status),
        'Status: ' + esc(q.feasibility_status) + ' • ' + esc(q.recommendation)) +
      '<div class="space-y-3 p-4 sm:p-5"><div class="rounded-xl bg-slate-50 p-3 text-sm">' + K.rich(q.question_text) + '</div>' +
      '<div class="flex flex-wrap gap-4 text-sm"><span>Tingkat Kesukaran: ' + category(q.difficulty_index, q.difficulty_category) + '</span>' +
      '<span>Daya Pembeda: ' + category(q.discrimination_index, q.discrimination_category) + '</span></div>' + blocks + '</div>';
    m.open();
  }

  // ---- entry ------------------------------------------------------------------------------

  var VIEWS = { monitoring: openMonitoring, results: openResults, 'item-analysis': openAnalysis };

  function open(menuId, pane, ctx) {
    var view = VIEWS[menuId];
    if (!view || !pane) return { close: function () {}, refresh: function () {} };
    var scope = new Scope(pane, ctx);
    var handle = view(scope);
    return {
      close: function () {
        scope.close();
      },
      refresh: function () {
        if (!scope.closed) handle.refresh();
      },
    };
  }

  window.StaffReports = {
    open: open,
    isAllRegions: isAllRegions,
    heldRegion: heldRegion,
    shortRegion: shortRegion,
    pct: pct,
    // Markup pieces for the pages' own panes, so they look like these.
    ui: { table: table, notice: notice, badge: badge, card: card, header: header, BTN_PLAIN: BTN_PLAIN, FIELD: FIELD },
  };
})(Kavaro);

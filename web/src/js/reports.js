// Report panes shared by the administrator and the regional portals: live monitoring with
// reset and force-finish, results with their CSV and the answer sheet, and the item
// analysis with its distractors. This file holds what the panes share; each pane is a
// file of its own in reports/, joined after it.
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
  var BTN_PLAIN = BTN + ' border border-slate-300 bg-white text-slate-700 hover:bg-slate-50';
  var BTN_GREEN = BTN + ' bg-emerald-600 text-white hover:bg-emerald-700';
  var BTN_SMALL = 'inline-flex min-h-9 items-center gap-1 whitespace-nowrap rounded-lg px-2.5 text-xs font-bold disabled:opacity-50';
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
            return '<td data-label="' + esc(c.label) + '" class="px-3 py-2 align-top ' + (c.cls || '') + '"><div>' + c.cell(row, i) + '</div></td>';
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

  // Columns written as [label, cell(row, i)] pairs.
  function columnsOf(list) {
    return list.map(function (c) {
      return { label: c[0], cell: c[1] };
    });
  }

  function badge(text, tone) {
    var tones = {
      blue: 'bg-blue-100 text-blue-800',
      green: 'bg-emerald-100 text-emerald-800',
      amber: 'bg-amber-100 text-amber-800',
      red: 'bg-red-100 text-red-800',
      slate: 'bg-slate-100 text-slate-700',
    };
    return '<span class="inline-block whitespace-nowrap rounded-full px-2 py-0.5 text-xs font-bold ' + tones[tone] + '">' + esc(text) + '</span>';
  }

  // A figure with its label; size: the figure's text size class (text-2xl).
  function card(label, value, sub, tone, size) {
    return (
      '<div class="rounded-xl border border-slate-200 bg-white p-4">' +
      '<p class="text-xs font-semibold uppercase tracking-wide text-slate-500">' + esc(label) + '</p>' +
      '<p class="mt-1 font-extrabold ' + (size || 'text-2xl') + ' ' + (tone || 'text-slate-900') + '">' + esc(value) + '</p>' +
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

  function titleOf(e) {
    return e.title || '-';
  }

  function examTitleWithBank(e) {
    return (e.title || '-') + (e.bank_title ? ' (' + e.bank_title + ')' : '');
  }

  // What the pane files (reports/*.js) build on; each adds its view to `views`.
  K.reports = {
    views: {},
    POLL_MS: POLL_MS,
    isOfficer: isOfficer,
    shortRegion: shortRegion,
    num: num,
    pct: pct,
    two: two,
    dateTime: dateTime,
    clockSeconds: clockSeconds,
    nowClock: nowClock,
    plainText: plainText,
    esc: esc,
    parseOptions: parseOptions,
    BTN_PLAIN: BTN_PLAIN,
    BTN_GREEN: BTN_GREEN,
    BTN_SMALL: BTN_SMALL,
    FIELD: FIELD,
    header: header,
    selectField: selectField,
    notice: notice,
    table: table,
    columnsOf: columnsOf,
    badge: badge,
    card: card,
    modal: modal,
    modalHead: modalHead,
    titleOf: titleOf,
    examTitleWithBank: examTitleWithBank,
  };

  // ---- entry ------------------------------------------------------------------------------

  function open(menuId, pane, ctx) {
    var view = K.reports.views[menuId];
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
    ui: { table: table, notice: notice, badge: badge, card: card },
  };
})(Kavaro);

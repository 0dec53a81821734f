// Staff portal: exam schedules with their stages, tokens and target classes.
import { api, messageOf } from '../core/api.js';
import { closeDialog, confirm } from '../core/dialog.js';
import { byId as $, escapeHtml as esc, hide, show } from '../core/dom.js';
import { num } from '../core/json.js';
import { formatClock, formatDate, formatField, formatOffset, pad2, shownOffset, zoned, zonedNow } from '../core/time.js';
import { busy, toast } from '../core/toast.js';
import { bankRows, loadBanks } from './banks.js';
import { dialog, failureText, listState, rowsOf, sessionCounts } from './common.js';

var STAGES = [
  { title: 'Tahap 1: Latihan & Simulasi Semua Tipe Soal', placeholder: '-- Pilih Bank Soal Latihan --', name: 'Tahap 1: Latihan & Simulasi', type: 'practice', duration: 15, min: 5, brk: 1 },
  { title: 'Tahap 2: Soal Pokok Ujian (Akademik Utama)', placeholder: '-- Pilih Bank Soal Pokok --', name: 'Tahap 2: Soal Pokok Ujian', type: 'main', duration: 60, min: 30, brk: 1 },
  { title: 'Tahap 3: Survei Karakter / Kuesioner', placeholder: '-- Pilih Bank Soal Survei --', name: 'Tahap 3: Survei Karakter', type: 'survey', duration: 20, min: 5, brk: null },
];

// tokenVisible: whether the server shows this caller the exams' tokens.
var exams = { rows: [], tokenVisible: false, editing: null, classesOk: false };

// ---- times -------------------------------------------------------------------------------

// The schedule text of an exam, in the zone the server wrote its times in.
function scheduleText(e) {
  var s = e.start_time ? zoned(e.start_time) : null;
  var f = e.end_time ? zoned(e.end_time) : null;
  if (!e.start_time && !e.end_time) return 'Fleksibel (Setiap Saat)';
  if ((e.start_time && !s) || (e.end_time && !f)) return [e.start_time, e.end_time].filter(Boolean).join(' s/d ');
  if (s && f) {
    if (s.dayKey === f.dayKey) return formatDate(s) + ' (' + formatClock(s) + ' - ' + formatClock(f) + ')';
    return formatDate(s) + ' ' + formatClock(s) + ' s/d ' + formatDate(f) + ' ' + formatClock(f);
  }
  if (s) return 'Mulai: ' + formatDate(s) + ' ' + formatClock(s);
  return 'Berakhir: ' + formatDate(f) + ' ' + formatClock(f);
}

// The fields hold the school's wall clock (the server's zone), as every time is shown.
function todayAt(hour) {
  return zonedNow().dayKey + 'T' + pad2(hour) + ':00';
}

// A field's time with the server zone's offset, so the server reads the instant the
// user meant; empty stays empty (no window).
function withOffset(field) {
  if (!field) return '';
  if (!/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}$/.test(field)) return field;
  return field + ':00' + formatOffset(shownOffset());
}

function fieldOf(text) {
  var z = text ? zoned(text) : null;
  return z ? formatField(z) : '';
}

// ---- list --------------------------------------------------------------------------------

function stageChip(s) {
  var text = s.stage_order + '. ' + (s.stage_name || s.stage_type) + ' (' + num(s.duration_minutes) + 'm';
  if (num(s.min_duration_minutes) > 0) text += ', min ' + num(s.min_duration_minutes) + 'm';
  if (num(s.break_duration_minutes) > 0) text += ', jeda ' + num(s.break_duration_minutes) + 'm';
  return '<span class="rounded-lg bg-violet-50 px-2 py-0.5 text-xs font-semibold text-violet-700">' + esc(text + ')') + '</span>';
}

function tokenBox(e, i) {
  if (!exams.tokenVisible) return '';
  return (
    '<div class="rounded-xl border border-dashed border-blue-300 bg-blue-50 px-3 py-1.5"><p class="text-[10px] font-bold uppercase text-blue-600">Token Ujian</p>' +
    '<p class="flex items-center gap-2 font-mono text-xl font-extrabold tracking-widest text-slate-900" data-token>' + esc(e.token) +
    '</p><button type="button" class="k-btn-ghost k-btn-sm mt-1" data-act="token" data-i="' + i + '" title="Token lama tidak berlaku lagi"><i class="fa-solid fa-key"></i>Rilis Token Baru</button></div>'
  );
}

function examCard(e, i) {
  var active = num(e.is_active) === 1;
  var multi = num(e.is_multistage) === 1;
  var stages = Array.isArray(e.stages) ? e.stages : [];
  return (
    '<article class="k-card flex flex-col gap-2"><div class="flex flex-wrap items-center gap-1.5 text-xs font-bold">' +
    '<span class="rounded bg-slate-900 px-2 py-0.5 font-mono text-white">' + esc(multi ? 'MULTI' : e.bank_code || '-') + '</span>' +
    '<span class="rounded-full px-2 py-0.5 ' + (active ? 'bg-emerald-100 text-emerald-700' : 'bg-slate-100 text-slate-500') + '">' + (active ? 'AKTIF' : 'NONAKTIF') + '</span>' +
    '<span class="rounded-full bg-blue-50 px-2 py-0.5 text-blue-700">' + (multi ? 'MULTI-STAGE TKA (3 TAHAP)' : 'STANDAR') + '</span>' +
    (num(e.min_duration_minutes) > 0 ? '<span class="rounded-full bg-amber-50 px-2 py-0.5 text-amber-700">Min: ' + num(e.min_duration_minutes) + 'm</span>' : '') +
    '<span class="rounded-full bg-slate-100 px-2 py-0.5 text-slate-600">Kelas: ' + esc(e.target_classes || 'Semua Kelas') + '</span></div>' +
    '<h3 class="text-lg font-bold text-slate-900">' + esc(e.title) + '</h3>' +
    '<p class="text-sm text-slate-600">Durasi: ' + num(e.duration_minutes) + ' Menit • Soal: ' + num(e.questions_count) + ' Butir</p>' +
    '<p class="text-sm text-slate-600">Jadwal: ' + esc(scheduleText(e)) + '</p>' +
    (multi && stages.length ? '<div class="flex flex-wrap gap-1">' + stages.map(stageChip).join('') + '</div>' : '') +
    '<div class="mt-auto flex flex-wrap items-end justify-between gap-2 pt-2">' + tokenBox(e, i) +
    '<div class="flex flex-wrap gap-1.5"><button type="button" class="k-btn-ghost k-btn-sm" data-act="edit" data-i="' + i + '">Edit</button>' +
    '<button type="button" class="k-btn-ghost k-btn-sm" data-act="toggle" data-i="' + i + '">' + (active ? 'Nonaktifkan' : 'Aktifkan') + '</button>' +
    '<button type="button" class="k-btn-danger k-btn-sm" data-act="delete" data-i="' + i + '" aria-label="Hapus jadwal"><i class="fa-solid fa-trash"></i>Hapus</button></div></div></article>'
  );
}

function loadExams() {
  var box = $('exams-list');
  listState(box, 'loading', 'Memuat jadwal ujian...');
  return api('GET', '/api/admin/exams').then(function (r) {
    if (!r.ok) return listState(box, 'error', 'Gagal memuat jadwal ujian: ' + failureText(r, 'tidak ada jawaban'), { retry: loadExams });
    exams.rows = rowsOf(r);
    exams.tokenVisible = !!r.body && r.body.token_visible === true;
    if (exams.rows.length === 0) return listState(box, 'empty', 'Belum ada jadwal ujian yang dibuat.');
    box.innerHTML = exams.rows.map(examCard).join('');
  });
}

function toggleExam(e) {
  api('PATCH', '/api/admin/exams/' + e.id + '/toggle').then(function (r) {
    if (!r.ok) return toast(failureText(r, 'Gagal mengubah status ujian'), 'error');
    loadExams();
  });
}

function newToken(e) {
  confirm({ title: 'Token Baru', text: 'Rilis token baru untuk ujian ini? Peserta baru akan membutuhkan token baru.', confirmText: 'Rilis Token' }).then(function (yes) {
    if (!yes) return;
    api('POST', '/api/admin/exams/' + e.id + '/regenerate-token', {}).then(function (r) {
      if (!r.ok) return toast(failureText(r, 'Gagal memperbarui token'), 'error');
      loadExams();
    });
  });
}

function deleteExam(e) {
  sessionCounts(e.id).then(function (n) {
    var lost = !n
      ? 'Jumlah sesi tidak dapat dibaca; seluruh sesi, jawaban dan nilai ujian ini ikut terhapus permanen.'
      : n.sessions > 0
        ? 'Ikut terhapus permanen: ' + n.sessions + ' sesi peserta beserta jawabannya, termasuk ' + n.finished + ' sesi selesai dengan nilainya.'
        : 'Belum ada peserta yang mengerjakan ujian ini.';
    return confirm({ title: 'Hapus Jadwal Ujian', text: 'Hapus jadwal ujian: ' + e.title + '? ' + lost, confirmText: 'Hapus', danger: true });
  }).then(function (yes) {
    if (!yes) return;
    api('DELETE', '/api/admin/exams/' + e.id).then(function (r) {
      if (!r.ok) return toast(failureText(r, 'Gagal menghapus ujian'), 'error');
      toast(messageOf(r, 'Jadwal ujian dihapus'), 'success');
      loadExams();
    });
  });
}

// ---- form ----------------------------------------------------------------------------------

function buildForm() {
  var el = document.createElement('div');
  el.id = 'dlg-exam';
  el.className = 'k-modal hidden';
  el.setAttribute('role', 'dialog');
  el.setAttribute('aria-modal', 'true');
  el.setAttribute('aria-labelledby', 'exam-form-title');
  var stageCards = STAGES.map(function (s, i) {
    var n = i + 1;
    return '<fieldset class="rounded-xl border border-violet-200 bg-violet-50/50 p-3"><legend class="px-1 text-sm font-bold text-violet-800">' + esc(s.title) + '</legend>' +
      '<label for="ex-s' + n + '-bank" class="k-label">Bank Soal Tahap ' + n + '</label><select id="ex-s' + n + '-bank" class="k-input" data-bank-select data-placeholder="' + esc(s.placeholder) + '"></select>' +
      '<div class="mt-2 grid grid-cols-3 gap-2"><div><label for="ex-s' + n + '-dur" class="k-label">Durasi (m)</label><input id="ex-s' + n + '-dur" type="number" min="1" class="k-input"></div>' +
      '<div><label for="ex-s' + n + '-min" class="k-label">Min (m)</label><input id="ex-s' + n + '-min" type="number" min="0" class="k-input"></div>' +
      (s.brk === null ? '' : '<div><label for="ex-s' + n + '-brk" class="k-label">Jeda (m)</label><input id="ex-s' + n + '-brk" type="number" min="0" class="k-input"></div>') + '</div></fieldset>';
  }).join('');
  el.innerHTML =
    '<form id="exam-form" class="k-modal-box max-w-3xl"><div class="flex items-start justify-between gap-3 border-b border-slate-200 px-5 py-3"><h2 id="exam-form-title" class="text-lg font-bold"></h2>' +
    '<button type="button" class="k-btn-ghost k-btn-sm" data-close aria-label="Tutup"><i class="fa-solid fa-xmark"></i></button></div><div class="space-y-3 p-5">' +
    '<div><label for="ex-title" class="k-label">Judul Ujian *</label><input id="ex-title" class="k-input" required></div>' +
    '<div><label for="ex-mode" class="k-label">Mode Pelaksanaan Ujian</label><select id="ex-mode" class="k-input"><option value="standard">Standar (1 Bank Soal)</option><option value="multi">Multi-Stage TKA (3 Tahap)</option></select></div>' +
    '<div id="ex-standard" class="grid gap-3 sm:grid-cols-3"><div class="sm:col-span-3"><label for="ex-bank" class="k-label">Bank Soal</label><select id="ex-bank" class="k-input" data-bank-select data-placeholder="-- Pilih Bank Soal --"></select></div>' +
    '<div><label for="ex-duration" class="k-label">Durasi Total (Menit) *</label><input id="ex-duration" type="number" min="5" class="k-input"></div>' +
    '<div><label for="ex-min" class="k-label">Waktu Min Mengerjakan</label><input id="ex-min" type="number" min="0" class="k-input"><p class="text-xs text-slate-500">0 = tanpa batas minimal</p></div></div>' +
    '<div id="ex-multi" class="hidden space-y-2">' + stageCards + '</div>' +
    '<div class="grid gap-3 sm:grid-cols-3"><div><label for="ex-token" class="k-label">Token (Otomatis)</label><input id="ex-token" maxlength="6" class="k-input font-mono uppercase" placeholder="Acak 6 Huruf"></div>' +
    '<div><label for="ex-start" class="k-label">Mulai Pelaksanaan *</label><input id="ex-start" type="datetime-local" class="k-input"></div>' +
    '<div><label for="ex-end" class="k-label">Selesai Pelaksanaan *</label><input id="ex-end" type="datetime-local" class="k-input"></div></div>' +
    '<p class="text-xs text-slate-500">Waktu mengikuti jam perangkat ini. Kosongkan keduanya untuk ujian tanpa batas waktu pelaksanaan.</p>' +
    '<fieldset><legend class="k-label">Target Peserta (Pilih Kelas)</legend><div class="flex items-center justify-between"><p class="text-xs text-slate-500">Kosongkan jika ingin ujian terbuka untuk seluruh kelas siswa.</p>' +
    '<button type="button" id="ex-all-classes" class="text-xs font-semibold text-blue-700 underline">Pilih Semua</button></div><div id="ex-classes" class="mt-1 flex flex-wrap gap-2"></div></fieldset>' +
    '<div class="flex flex-wrap gap-4 text-sm"><label><input id="ex-rand-q" type="checkbox"> Acak Urutan Soal</label><label><input id="ex-rand-o" type="checkbox"> Acak Opsi Pilihan Ganda</label></div>' +
    '<div id="exam-alert" class="hidden k-note border-red-200 bg-red-50 text-red-700" role="alert"></div></div>' +
    '<div class="flex justify-end gap-2 border-t border-slate-200 px-5 py-3"><button type="button" class="k-btn-ghost" data-close>Batal</button><button id="ex-save" type="submit" class="k-btn-primary"></button></div></form>';
  document.body.appendChild(el);
}

function fillBankSelects() {
  document.querySelectorAll('#dlg-exam [data-bank-select]').forEach(function (sel) {
    var keep = sel.value;
    sel.innerHTML = '<option value="">' + esc(sel.getAttribute('data-placeholder')) + '</option>' + bankRows().map(function (b) {
      return '<option value="' + b.id + '">[' + esc(b.code) + '] ' + esc(b.title) + ' (' + num(b.questions_count) + ' Soal)</option>';
    }).join('');
    sel.value = keep;
  });
}

function loadClasses(checked) {
  var box = $('ex-classes');
  exams.classesOk = false;
  box.innerHTML = '<span class="text-xs text-slate-500">Memuat kelas...</span>';
  return api('GET', '/api/admin/classes').then(function (r) {
    if (!r.ok) {
      box.innerHTML = '<span class="text-sm font-semibold text-red-700" role="alert">Gagal memuat kelas</span> <button type="button" class="k-btn-ghost k-btn-sm" id="ex-classes-retry">Coba Lagi</button>';
      $('ex-classes-retry').onclick = function () { loadClasses(checked); };
      return;
    }
    exams.classesOk = true;
    var list = rowsOf(r);
    if (list.length === 0) {
      box.innerHTML = '<span class="text-sm text-slate-500">Belum ada data kelas siswa terdaftar. Tambahkan siswa terlebih dahulu.</span>';
      return;
    }
    box.innerHTML = list.map(function (c) {
      return '<label class="rounded-lg border border-slate-200 px-2 py-1 text-sm"><input type="checkbox" value="' + esc(c) + '"' + (checked.indexOf(c) >= 0 ? ' checked' : '') + '> ' + esc(c) + '</label>';
    }).join('');
  });
}

function setMode(multi) {
  $('ex-mode').value = multi ? 'multi' : 'standard';
  $('ex-standard').classList.toggle('hidden', multi);
  $('ex-multi').classList.toggle('hidden', !multi);
}

function openForm(e) {
  exams.editing = e || null;
  var form = $('exam-form');
  form.reset();
  hide($('exam-alert'));
  $('exam-form-title').textContent = e ? 'Edit Jadwal Ujian' : 'Buat Jadwal Ujian Baru';
  $('ex-save').textContent = e ? 'Perbarui Jadwal' : 'Simpan Jadwal';
  var stages = e && Array.isArray(e.stages) ? e.stages : [];
  var multi = !!e && num(e.is_multistage) === 1;
  loadBanks().then(function () {
    fillBankSelects();
    $('ex-bank').value = e && !multi ? String(e.bank_id || '') : '';
    STAGES.forEach(function (s, i) {
      $('ex-s' + (i + 1) + '-bank').value = multi && stages[i] ? String(stages[i].bank_id || '') : '';
    });
  });
  $('ex-title').value = e ? e.title || '' : '';
  $('ex-duration').value = e ? num(e.duration_minutes) || 60 : 60;
  $('ex-min').value = e ? num(e.min_duration_minutes) : 0;
  $('ex-token').value = e ? e.token || '' : '';
  $('ex-rand-q').checked = e ? num(e.randomize_questions) === 1 : true;
  $('ex-rand-o').checked = e ? num(e.randomize_options) === 1 : true;
  setMode(multi);
  var defaults = [15, 60, 20];
  STAGES.forEach(function (s, i) {
    var n = i + 1;
    var st = multi && stages.length >= 3 ? stages[i] : null;
    $('ex-s' + n + '-dur').value = st ? num(st.duration_minutes) || defaults[i] : s.duration;
    $('ex-s' + n + '-min').value = st ? num(st.min_duration_minutes) : s.min;
    if (s.brk !== null) $('ex-s' + n + '-brk').value = st ? num(st.break_duration_minutes) : s.brk;
  });
  // An exam without a window keeps none; a new one starts with today's school hours.
  $('ex-start').value = e ? fieldOf(e.start_time) : todayAt(7);
  $('ex-end').value = e ? fieldOf(e.end_time) : todayAt(17);
  var classes = e && e.target_classes ? String(e.target_classes).split(',').map(function (c) { return c.trim(); }) : [];
  loadClasses(classes);
  dialog($('dlg-exam'), { focus: $('ex-title') });
}

function formAlert(text) {
  var box = $('exam-alert');
  box.textContent = text;
  show(box);
}

function intField(id, fallback) {
  var v = parseInt($(id).value, 10);
  return isNaN(v) ? fallback : v;
}

function saveExam(ev) {
  ev.preventDefault();
  var form = $('exam-form');
  if (!form.reportValidity()) return;
  if (!exams.classesOk) return formAlert('Daftar kelas gagal dimuat. Muat ulang daftar kelas sebelum menyimpan agar target peserta tidak berubah menjadi semua kelas.');
  var start = $('ex-start').value;
  var end = $('ex-end').value;
  if (!start !== !end) return formAlert('Isi kedua waktu pelaksanaan, atau kosongkan keduanya untuk ujian tanpa batas waktu.');
  var multi = $('ex-mode').value === 'multi';
  var e = exams.editing;
  var body = {
    title: $('ex-title').value.trim(),
    token: $('ex-token').value.trim().toUpperCase(),
    start_time: withOffset(start),
    end_time: withOffset(end),
    is_active: e ? num(e.is_active) : 1,
    randomize_questions: $('ex-rand-q').checked ? 1 : 0,
    randomize_options: $('ex-rand-o').checked ? 1 : 0,
    target_classes: Array.prototype.map.call($('ex-classes').querySelectorAll('input:checked'), function (c) { return c.value; }),
    is_multistage: multi ? 1 : 0,
  };
  if (multi) {
    var banksChosen = STAGES.map(function (s, i) { return Number($('ex-s' + (i + 1) + '-bank').value); });
    if (banksChosen.some(function (b) { return !b; })) return formAlert('Pada Mode Multi-Stage, wajib memilih ketiga Bank Soal (Tahap 1 Latihan, Tahap 2 Pokok, dan Tahap 3 Survei).');
    var defaults = [15, 60, 20];
    body.stages = STAGES.map(function (s, i) {
      var n = i + 1;
      return {
        stage_order: n,
        stage_name: s.name,
        stage_type: s.type,
        bank_id: banksChosen[i],
        duration_minutes: intField('ex-s' + n + '-dur', 0) || defaults[i],
        min_duration_minutes: intField('ex-s' + n + '-min', 0),
        break_duration_minutes: s.brk === null ? 0 : intField('ex-s' + n + '-brk', 0),
      };
    });
    // The exam's own bank is the main stage's: reports and the bank's use follow it.
    body.bank_id = banksChosen[1];
    body.duration_minutes = body.stages.reduce(function (sum, st) { return sum + st.duration_minutes; }, 0);
    body.min_duration_minutes = body.stages[0].min_duration_minutes;
  } else {
    var bank = Number($('ex-bank').value);
    if (!bank) return formAlert('Pilih bank soal terlebih dahulu');
    body.bank_id = bank;
    body.duration_minutes = intField('ex-duration', 0) || 60;
    body.min_duration_minutes = intField('ex-min', 0);
    body.stages = [];
  }
  var done = busy($('ex-save'), 'Menyimpan...');
  var request = e ? api('PUT', '/api/admin/exams/' + e.id, body) : api('POST', '/api/admin/exams', body);
  request.then(function (r) {
    done();
    if (!r.ok) return formAlert(failureText(r, e ? 'Gagal memperbarui jadwal ujian' : 'Gagal membuat jadwal ujian'));
    closeDialog($('dlg-exam'));
    loadExams();
    toast(e ? 'Jadwal ujian berhasil diperbarui!' : 'Jadwal ujian berhasil dibuat!', 'success');
  });
}

function wire() {
  buildForm();
  $('exams-new').addEventListener('click', function () {
    openForm(null);
  });
  $('ex-mode').addEventListener('change', function () {
    setMode($('ex-mode').value === 'multi');
  });
  $('ex-all-classes').addEventListener('click', function () {
    var boxes = $('ex-classes').querySelectorAll('input[type=checkbox]');
    var all = Array.prototype.every.call(boxes, function (b) { return b.checked; });
    boxes.forEach(function (b) { b.checked = !all; });
  });
  $('exam-form').addEventListener('submit', saveExam);
  $('exams-list').addEventListener('click', function (ev) {
    var b = ev.target.closest('[data-act]');
    if (!b) return;
    var e = exams.rows[Number(b.getAttribute('data-i'))];
    if (!e) return;
    ({ edit: openForm, toggle: toggleExam, token: newToken, delete: deleteExam })[b.getAttribute('data-act')](e);
  });
}

export var examsPane = {
  wire: wire,
  open: function () {
    loadBanks();
    loadExams();
  },
};

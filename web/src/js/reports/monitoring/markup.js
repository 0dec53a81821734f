// The monitoring pane's markup: the exam picker and search, the chosen exam's bar
// (token, filters, status chips) and the places the list and notices go.
import { escapeHtml as esc } from '../../core/dom.js';
import { chartFrame } from '../charts.js';
import { BTN_PLAIN, FIELD, header, LIST_BOX, notice, selectField } from '../ui.js';

export var MONITORING_TEXT = {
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

// What the search box covers: the page searches the plain list itself, the server an
// exam's pane (name and NIS only).
export var SEARCH_HINT = { list: 'Cari nama / NIS / sekolah...', pane: 'Cari nama / NIS...' };

export function skeleton(scope, text) {
  return (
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
    chartFrame('progress-chart', 'Kemajuan per Kelas', 'h-48') +
    '<div data-role="pick-hint" class="hidden rounded-xl border border-blue-200 bg-blue-50 p-3 text-sm text-blue-900" role="note"></div>' +
    '<div class="flex flex-wrap items-center justify-between gap-2 text-xs text-slate-500"><span data-role="summary"></span><span data-role="updated"></span></div>' +
    '<div data-role="warning" class="hidden rounded-lg border border-amber-200 bg-amber-50 px-3 py-2 text-sm text-amber-800" role="status"></div>' +
    '<div data-role="list" class="' + LIST_BOX + '">' + notice('loading', 'Memuat data peserta...') + '</div>' +
    '<section data-role="not-started" class="hidden rounded-xl border border-slate-200 bg-white p-3" aria-labelledby="mon-not-started-title"></section>' +
    '</div>'
  );
}

function scopeBanner(scope) {
  return (
    '<div class="rounded-xl border border-teal-200 bg-teal-50 px-4 py-3 text-sm text-teal-900">' +
    '<p class="font-bold">Wilayah Radar Pengawasan: ' +
    esc(scope.region || 'Seluruh Wilayah se-Jawa Tengah (Akses Penuh Korwil)') +
    '</p><p class="text-xs">Hanya menampilkan peserta ujian yang terdaftar pada wilayah tugas Anda.</p></div>'
  );
}

function filterSelect(id, role, label, all) {
  return (
    '<label class="block min-w-0 basis-48 text-xs font-semibold text-slate-600" for="' + id + '">' + esc(label) +
    '<select id="' + id + '" data-role="' + role + '" data-all="' + esc(all) + '" class="mt-1 ' + FIELD + '"><option value="">' + esc(all) + '</option></select></label>'
  );
}

// What the all-exams view lacks and the running exams to open, one click each.
export function pickHint(rows) {
  var running = {};
  rows.forEach(function (s) {
    if (s.status === 'in_progress' && s.exam_id) running[s.exam_id] = s.exam_title || 'Ujian ' + s.exam_id;
  });
  var ids = Object.keys(running);
  return (
    '<p><b>Pilih satu jadwal ujian</b> untuk melihat sisa waktu, saringan kelas dan kelompok, siswa yang belum mulai, dan tokennya.</p>' +
    (ids.length
      ? '<div class="mt-2 flex flex-wrap items-center gap-1.5"><span class="text-xs font-semibold">Sedang berlangsung:</span>' +
        ids.map(function (id) {
          return '<button type="button" data-action="pick-exam" data-exam="' + esc(id) + '" class="' + BTN_PLAIN + ' bg-white">' + esc(running[id]) + '</button>';
        }).join('') + '</div>'
      : '')
  );
}

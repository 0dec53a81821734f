// The staff portal's regional overview: each school's students, who is taking an exam
// and who has finished, by district.
import { api } from '../core/api.js';
import { byId as $, escapeHtml as esc } from '../core/dom.js';
import { num } from '../core/json.js';
import { formatClockSeconds, zonedNow } from '../core/time.js';
import { distinct } from '../reports/format.js';
import { failureText, fillSelect, listState, rowsOf } from './common.js';

var regional = { rows: [] };

function regionalStatus(r) {
  if (num(r.active_students) > 0) return '<span class="whitespace-nowrap rounded-full bg-emerald-100 px-2 py-0.5 text-xs font-bold text-emerald-700">Sedang Ujian</span>';
  if (num(r.completed_students) > 0) return '<span class="whitespace-nowrap rounded-full bg-blue-100 px-2 py-0.5 text-xs font-bold text-blue-700">Selesai</span>';
  return '<span class="whitespace-nowrap rounded-full bg-slate-100 px-2 py-0.5 text-xs font-bold text-slate-600">Belum Mulai</span>';
}

function renderRegional() {
  var q = $('regional-search').value.trim().toLowerCase();
  var rows = regional.rows.filter(function (r) {
    return !q || String(r.school_name || '').toLowerCase().indexOf(q) >= 0 || String(r.cabang_name || '').toLowerCase().indexOf(q) >= 0;
  });
  var body = $('regional-rows');
  if (rows.length === 0) return listState(body, 'empty', 'Tidak ada data sekolah pada wilayah yang dipilih.', { cols: 8 });
  body.innerHTML = rows
    .map(function (r, i) {
      var total = num(r.total_students);
      // A student can be in one exam and done with another: never more than all of them.
      var taking = Math.min(num(r.active_students) + num(r.completed_students), total);
      var rate = Math.max(0, Math.min(100, Math.round(num(r.attendance_rate))));
      return (
        '<tr><td>' + (i + 1) + '</td><td>' + esc(r.cabang_name) + '</td><td class="font-semibold">' + esc(r.school_name) + '</td><td>' + total +
        '</td><td>' + num(r.active_students) + '</td><td>' + num(r.completed_students) + '</td><td class="min-w-[8rem]"><div class="text-xs">' + taking + '/' + total +
        ' siswa <b>' + rate + '%</b></div><div class="mt-1 h-1.5 rounded bg-slate-100"><div class="h-1.5 rounded bg-emerald-500" style="width:' + rate +
        '%"></div></div></td><td>' + regionalStatus(r) + '</td></tr>'
      );
    })
    .join('');
}

function loadRegional() {
  var filter = $('regional-filter');
  listState($('regional-rows'), 'loading', 'Memuat data wilayah...', { cols: 8 });
  api('GET', '/api/admin/monitoring/regional?cabang=' + encodeURIComponent(filter.value)).then(function (r) {
    $('regional-updated').textContent = 'Terakhir diperbarui: ' + formatClockSeconds(zonedNow());
    if (!r.ok) {
      regional.rows = [];
      return listState($('regional-rows'), 'error', 'Gagal memuat data wilayah: ' + failureText(r, 'tidak ada jawaban'), { cols: 8, retry: loadRegional });
    }
    var rows = rowsOf(r);
    regional.rows = rows;
    $('regional-districts').textContent = distinct(rows, 'cabang_name').length;
    $('regional-schools').textContent = distinct(rows, 'school_name').length;
    $('regional-active').textContent = rows.reduce(function (s, x) { return s + num(x.active_students); }, 0);
    $('regional-completed').textContent = rows.reduce(function (s, x) { return s + num(x.completed_students); }, 0);
    fillSelect(filter, 'Semua Kabupaten / Kota', distinct(rows, 'cabang_name'));
    renderRegional();
  });
}

export var regionalPane = {
  wire: function () {
    $('regional-refresh').addEventListener('click', loadRegional);
    $('regional-filter').addEventListener('change', loadRegional);
    $('regional-search').addEventListener('input', renderRegional);
  },
  open: loadRegional,
};

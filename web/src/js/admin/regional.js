// The staff portal's regional overview: each school's students, who is taking an exam
// and who has finished, by district.
import { api } from '../core/api.js';
import { byId as $, escapeHtml as esc } from '../core/dom.js';
import { num } from '../core/json.js';
import { distinct, nowClock } from '../reports/format.js';
import { attendance, matchingSchools, schoolState, schoolTotals } from '../reports/schools.js';
import { badge } from '../reports/ui.js';
import { failureText, fillSelect, listState, rowsOf } from './common.js';

var regional = { rows: [] };

function renderRegional() {
  var rows = matchingSchools(regional.rows, $('regional-search').value);
  var body = $('regional-rows');
  if (rows.length === 0) return listState(body, 'empty', 'Tidak ada data sekolah pada wilayah yang dipilih.', { cols: 8 });
  body.innerHTML = rows
    .map(function (r, i) {
      var a = attendance(r);
      return (
        '<tr><td>' + (i + 1) + '</td><td>' + esc(r.cabang_name) + '</td><td class="font-semibold">' + esc(r.school_name) + '</td><td>' + a.total +
        '</td><td>' + num(r.active_students) + '</td><td>' + num(r.completed_students) + '</td><td class="min-w-[8rem]"><div class="text-xs">' + a.present + '/' + a.total +
        ' siswa <b>' + a.rate + '%</b></div><div class="mt-1 h-1.5 rounded bg-slate-100"><div class="h-1.5 rounded bg-emerald-500" style="width:' + a.rate +
        '%"></div></div></td><td>' + badge.apply(null, schoolState(r)) + '</td></tr>'
      );
    })
    .join('');
}

function loadRegional() {
  var filter = $('regional-filter');
  listState($('regional-rows'), 'loading', 'Memuat data wilayah...', { cols: 8 });
  api('GET', '/api/admin/monitoring/regional?cabang=' + encodeURIComponent(filter.value)).then(function (r) {
    $('regional-updated').textContent = 'Terakhir diperbarui: ' + nowClock();
    if (!r.ok) {
      regional.rows = [];
      return listState($('regional-rows'), 'error', 'Gagal memuat data wilayah: ' + failureText(r, 'tidak ada jawaban'), { cols: 8, retry: loadRegional });
    }
    var rows = rowsOf(r);
    regional.rows = rows;
    var t = schoolTotals(rows);
    $('regional-districts').textContent = t.districts;
    $('regional-schools').textContent = t.schools;
    $('regional-active').textContent = t.active;
    $('regional-completed').textContent = t.completed;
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

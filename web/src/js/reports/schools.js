// The regional overview's rows, one per school, read one way on both portals.
import { num } from '../core/json.js';
import { distinct } from './format.js';

// A student with one session open and another finished counts in both figures; the
// attendance can never pass the school's size. rate: a whole percent, 0 to 100.
export function attendance(row) {
  var total = num(row.total_students);
  var present = Math.min(total, num(row.active_students) + num(row.completed_students));
  var rate = Math.max(0, Math.min(100, Math.round(num(row.attendance_rate))));
  return { present: present, total: total, rate: rate };
}

// The school's badge: its text and tone.
export function schoolState(row) {
  if (num(row.active_students) > 0) return ['Sedang Ujian', 'blue'];
  if (num(row.completed_students) > 0) return ['Selesai', 'green'];
  return ['Belum Mulai', 'slate'];
}

// The rows whose school or district contains `query` (any case).
export function matchingSchools(rows, query) {
  var q = String(query || '').trim().toLowerCase();
  if (!q) return rows;
  return rows.filter(function (r) {
    return String(r.school_name || '').toLowerCase().indexOf(q) !== -1 || String(r.cabang_name || '').toLowerCase().indexOf(q) !== -1;
  });
}

// The overview's figures over its rows.
export function schoolTotals(rows) {
  function sum(key) {
    return rows.reduce(function (n, r) {
      return n + num(r[key]);
    }, 0);
  }
  return {
    districts: distinct(rows, 'cabang_name').length,
    schools: distinct(rows, 'school_name').length,
    active: sum('active_students'),
    completed: sum('completed_students'),
  };
}

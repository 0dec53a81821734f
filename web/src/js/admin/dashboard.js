// The staff portal's dashboard: the figures of the whole installation.
import { api } from '../core/api.js';
import { byId as $, hide, show } from '../core/dom.js';
import { isPlainObject, num } from '../core/json.js';
import { failureText } from './common.js';

export var dashboardPane = {
  open: function () {
    api('GET', '/api/admin/dashboard/stats').then(function (r) {
      var box = $('dashboard-error');
      if (!r.ok || !isPlainObject(r.data)) {
        box.textContent = 'Gagal memuat angka dashboard: ' + failureText(r, 'tidak ada jawaban');
        return show(box);
      }
      hide(box);
      var d = r.data;
      $('stat-students').textContent = num(d.total_students);
      $('stat-banks').textContent = num(d.total_banks);
      $('stat-exams').textContent = num(d.total_exams);
      $('stat-active').textContent = num(d.active_sessions);
    });
  },
};

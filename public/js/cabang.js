// Regional monitoring portal shell: greets the stored officer when there is one.
(function () {
  'use strict';
  var raw = localStorage.getItem('cbt_cabang');
  var user = null;
  try {
    user = raw ? JSON.parse(raw) : null;
  } catch (e) {
    user = null;
  }
  if (user && typeof user === 'object') {
    document.getElementById('cabang-status').textContent =
      'Masuk sebagai ' + (user.full_name || user.username || '-') + '. Halaman pemantauan wilayah sedang disiapkan.';
  }
})();

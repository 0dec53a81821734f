// Regional monitoring portal shell: greets the stored officer when there is one.
(function (K) {
  'use strict';
  var user = K.storedUser('cabang');
  if (user) {
    K.byId('cabang-status').textContent =
      'Masuk sebagai ' + (user.full_name || user.username || '-') + '. Halaman pemantauan wilayah sedang disiapkan.';
  }
})(Kavaro);

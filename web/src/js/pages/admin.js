// Administrator portal shell: shows who is logged in and lets them leave.
(function (K) {
  'use strict';
  var user = K.storedUser('admin');
  if (!user) {
    window.location.href = '/';
    return;
  }
  K.byId('admin-name').textContent = (user.full_name || user.username || '-') + ' (' + (user.role || '') + ')';
  K.byId('admin-logout').addEventListener('click', function () {
    K.forgetUser('admin');
    window.location.href = '/';
  });
})(Kavaro);

// Administrator portal shell: shows who is logged in and lets them leave.
(function () {
  'use strict';
  var raw = localStorage.getItem('cbt_admin');
  var user = null;
  try {
    user = raw ? JSON.parse(raw) : null;
  } catch (e) {
    user = null;
  }
  if (!user || typeof user !== 'object') {
    window.location.href = '/';
    return;
  }
  document.getElementById('admin-name').textContent = (user.full_name || user.username || '-') + ' (' + (user.role || '') + ')';
  document.getElementById('admin-logout').addEventListener('click', function () {
    localStorage.removeItem('cbt_admin');
    window.location.href = '/';
  });
})();

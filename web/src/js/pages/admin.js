// Staff portal shell: login and role routing, header, sidebar menus, logout, and the
// answer to an ended login. The panes register themselves in Kavaro.admin.
(function (K) {
  'use strict';

  var A = K.admin;
  var $ = K.byId;
  var REPORT_MENUS = { monitoring: true, results: true, 'item-analysis': true };
  var ROLE_BADGES = { admin: 'PROKTOR PUSAT', teacher: 'GURU / PENGAWAS' };
  var state = { menu: null, handle: null, loginEnded: false };

  // ---- branding --------------------------------------------------------------------

  function applySettings(settings) {
    if (!settings) return;
    var logo = K.logoOf(settings);
    $('header-logo').src = logo;
    $('login-logo').src = logo;
    if (typeof settings.school_name === 'string' && settings.school_name.trim() !== '') {
      $('header-subtitle').textContent = settings.school_name;
    }
  }

  A.refreshBranding = function () {
    return K.loadSettings().then(applySettings);
  };

  // ---- screens -----------------------------------------------------------------------

  // ended: the login ran out under the panel; the login screen then opens over it as a
  // dialog (keyboard stays inside it) and open work stays below.
  function showLogin(ended) {
    state.loginEnded = !!ended;
    K.hide($('login-error'));
    $('login-ended').classList.toggle('hidden', !ended);
    if (ended) return K.openDialog($('screen-login'), { focus: $('login-username') });
    K.hide($('screen-panel'));
    K.show($('screen-login'));
    $('login-username').focus();
  }

  function subtitleOf(user) {
    if (!user.school && !user.cabang) return '';
    return (user.full_name || user.username || '') + ' • ' + (user.school || 'Pusat') + (user.cabang ? ' [' + user.cabang + ']' : '');
  }

  function showPanel(user, resume) {
    A.user = user;
    if (K.isDialogOpen($('screen-login'))) K.closeDialog($('screen-login'));
    K.hide($('screen-login'));
    K.show($('screen-panel'));
    $('role-badge').textContent = ROLE_BADGES[user.role] || '';
    var sub = subtitleOf(user);
    if (sub) $('header-subtitle').textContent = sub;
    A.refreshBranding();
    // After a login that ended, the open pane (and any open dialog) stays; only the
    // pane's loading and timers start again.
    select(resume && state.menu ? state.menu : 'dashboard');
  }

  function toCabang(user) {
    K.storeUser('cabang', user);
    window.location.href = '/cabang.html';
  }

  // ---- menus -------------------------------------------------------------------------

  function closeCurrent() {
    var handle = state.handle;
    state.handle = null;
    if (handle && typeof handle.close === 'function') handle.close();
  }

  function reportPlaceholder(pane) {
    pane.innerHTML =
      '<div class="k-card text-center text-sm text-slate-500"><i class="fa-solid fa-screwdriver-wrench mr-1"></i>Panel ini belum tersedia di versi halaman ini.</div>';
  }

  function select(menu) {
    closeCurrent();
    state.menu = menu;
    document.querySelectorAll('[data-menu]').forEach(function (b) {
      if (b.getAttribute('data-menu') === menu) b.setAttribute('aria-current', 'page');
      else b.removeAttribute('aria-current');
    });
    document.querySelectorAll('[data-pane]').forEach(function (p) {
      p.classList.toggle('hidden', p.getAttribute('data-pane') !== menu);
    });
    var pane = $('pane-' + menu);
    var ctx = { user: A.user, onLoginEnded: loginEnded, select: select };
    if (REPORT_MENUS[menu]) {
      var reports = window.StaffReports;
      if (reports && typeof reports.open === 'function') state.handle = reports.open(menu, pane, ctx) || null;
      else reportPlaceholder(pane);
      return;
    }
    var own = A.panes[menu];
    if (own) state.handle = own.open(ctx) || null;
  }
  A.select = select;

  // ---- login, logout, ended login --------------------------------------------------------

  function login(e) {
    e.preventDefault();
    var username = $('login-username').value.trim();
    var password = $('login-password').value.trim();
    var done = K.busy($('login-submit'));
    $('login-submit').innerHTML = '<i class="fa-solid fa-spinner fa-spin"></i><span>Memverifikasi...</span>';
    K.hide($('login-error'));
    K.api('POST', '/api/auth/login', { username: username, password: password }, { ignore401: true }).then(function (r) {
      done();
      var user = r.data;
      if (!r.ok || !K.isPlainObject(user)) return loginError(K.messageOf(r, 'Username atau password salah'));
      if (['admin', 'teacher', 'monitoring', 'cabang'].indexOf(user.role) < 0) {
        return loginError('Akun ini adalah siswa, silakan masuk melalui Portal Siswa');
      }
      if (user.role === 'monitoring' || user.role === 'cabang') return toCabang(user);
      K.storeUser('admin', user);
      $('login-password').value = '';
      var resume = state.loginEnded;
      state.loginEnded = false;
      showPanel(user, resume);
    });
  }

  function loginError(text) {
    var box = $('login-error');
    box.textContent = text;
    K.show(box);
  }

  function loginEnded() {
    if (state.loginEnded || $('screen-panel').classList.contains('hidden')) return;
    closeCurrent();
    showLogin(true);
  }

  A.loginEnded = loginEnded;

  function logout() {
    K.confirm({ title: 'Keluar', text: 'Keluar dari portal admin/proktor?', confirmText: 'Ya, Keluar', danger: true }).then(function (yes) {
      if (!yes) return;
      closeCurrent();
      K.api('POST', '/api/auth/logout', {}, { ignore401: true });
      K.forgetUser('admin');
      A.user = null;
      state.menu = null;
      showLogin(false);
    });
  }

  // ---- start-up ----------------------------------------------------------------------

  function start() {
    K.onUnauthorized(loginEnded);
    $('login-form').addEventListener('submit', login);
    $('btn-logout').addEventListener('click', logout);
    document.querySelectorAll('[data-menu]').forEach(function (b) {
      b.addEventListener('click', function () {
        select(b.getAttribute('data-menu'));
      });
    });
    document.querySelectorAll('[data-goto]').forEach(function (b) {
      b.addEventListener('click', function () {
        select(b.getAttribute('data-goto'));
      });
    });
    A.refreshBranding();
    var user = K.storedUser('admin');
    if (user && (user.role === 'monitoring' || user.role === 'cabang')) return toCabang(user);
    if (user && (user.role === 'admin' || user.role === 'teacher')) return showPanel(user, false);
    showLogin(false);
  }

  start();
})(Kavaro);

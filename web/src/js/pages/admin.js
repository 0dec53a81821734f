// Staff portal shell: login and role routing, header, sidebar menus, logout, and the
// answer to an ended login.
import { api, messageOf, onUnauthorized } from '../core/api.js';
import { closeDialog, confirm, isDialogOpen, openDialog } from '../core/dialog.js';
import { byId as $, hide, show } from '../core/dom.js';
import { isPlainObject } from '../core/json.js';
import { loadServerZone } from '../core/time.js';
import { busy } from '../core/toast.js';
import { logout, storedUser, storeUser } from '../core/user.js';
import { adminUsersPane } from '../admin/admin-users.js';
import { banksPane } from '../admin/banks.js';
import { refreshBranding } from '../admin/branding.js';
import { dashboardPane } from '../admin/dashboard.js';
import { examsPane } from '../admin/exams.js';
import { officersPane } from '../admin/officers.js';
import { regionalPane } from '../admin/regional.js';
import { settingsPane } from '../admin/settings.js';
import { studentsPane } from '../admin/students.js';
import { openReport } from '../reports/index.js';

var REPORT_MENUS = { monitoring: true, results: true, 'item-analysis': true };
var ROLE_BADGES = { admin: 'PROKTOR PUSAT', teacher: 'GURU / PENGAWAS' };
// user: the stored display copy of who is logged in (null while logged out).
var state = { user: null, menu: null, handle: null, loginEnded: false };
// Each menu's own pane: {wire() once at start, open(ctx) -> a handle with close(), or
// nothing}; the report menus open the shared report panes instead.
var PANES = {
  dashboard: dashboardPane,
  regional: regionalPane,
  students: studentsPane,
  officers: officersPane,
  settings: settingsPane,
  'admin-users': adminUsersPane,
  banks: banksPane,
  exams: examsPane,
};

// ---- screens -----------------------------------------------------------------------

// ended: the login ran out under the panel; the login screen then opens over it as a
// dialog (keyboard stays inside it) and open work stays below.
function showLogin(ended) {
  state.loginEnded = !!ended;
  hide($('login-error'));
  $('login-ended').classList.toggle('hidden', !ended);
  if (ended) return openDialog($('screen-login'), { focus: $('login-username') });
  hide($('screen-panel'));
  show($('screen-login'));
  $('login-username').focus();
}

function subtitleOf(user) {
  if (!user.school && !user.cabang) return '';
  return (user.full_name || user.username || '') + ' • ' + (user.school || 'Pusat') + (user.cabang ? ' [' + user.cabang + ']' : '');
}

function showPanel(user, resume) {
  state.user = user;
  if (isDialogOpen($('screen-login'))) closeDialog($('screen-login'));
  hide($('screen-login'));
  show($('screen-panel'));
  $('role-badge').textContent = ROLE_BADGES[user.role] || '';
  var sub = subtitleOf(user);
  if (sub) $('header-subtitle').textContent = sub;
  refreshBranding();
  // After a login that ended, the open pane (and any open dialog) stays; only the
  // pane's loading and timers start again.
  select(resume && state.menu ? state.menu : 'dashboard');
}

function toCabang(user) {
  storeUser('cabang', user);
  window.location.href = '/cabang.html';
}

// ---- menus -------------------------------------------------------------------------

function closeCurrent() {
  var handle = state.handle;
  state.handle = null;
  if (handle && typeof handle.close === 'function') handle.close();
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
  var ctx = { user: state.user, onLoginEnded: loginEnded, select: select };
  if (REPORT_MENUS[menu]) {
    state.handle = openReport(menu, pane, ctx);
    return;
  }
  var own = PANES[menu];
  if (own) state.handle = own.open(ctx) || null;
}

// ---- login, logout, ended login --------------------------------------------------------

function login(e) {
  e.preventDefault();
  var username = $('login-username').value.trim();
  var password = $('login-password').value.trim();
  var done = busy($('login-submit'));
  $('login-submit').innerHTML = '<i class="fa-solid fa-spinner fa-spin"></i><span>Memverifikasi...</span>';
  hide($('login-error'));
  api('POST', '/api/auth/login', { username: username, password: password }, { ignore401: true }).then(function (r) {
    done();
    var user = r.data;
    if (!r.ok || !isPlainObject(user)) return loginError(messageOf(r, 'Username atau password salah'));
    if (['admin', 'teacher', 'monitoring', 'cabang'].indexOf(user.role) < 0) {
      return loginError('Akun ini adalah siswa, silakan masuk melalui Portal Siswa');
    }
    if (user.role === 'monitoring' || user.role === 'cabang') return toCabang(user);
    storeUser('admin', user);
    $('login-password').value = '';
    var resume = state.loginEnded;
    state.loginEnded = false;
    showPanel(user, resume);
  });
}

function loginError(text) {
  var box = $('login-error');
  box.textContent = text;
  show(box);
}

function loginEnded() {
  if (state.loginEnded || $('screen-panel').classList.contains('hidden')) return;
  closeCurrent();
  showLogin(true);
}

function askLogout() {
  confirm({ title: 'Keluar', text: 'Keluar dari portal admin/proktor?', confirmText: 'Ya, Keluar', danger: true }).then(function (yes) {
    if (!yes) return;
    closeCurrent();
    logout('admin');
    state.user = null;
    state.menu = null;
    showLogin(false);
  });
}

// ---- start-up ----------------------------------------------------------------------

function start() {
  Object.keys(PANES).forEach(function (menu) {
    if (PANES[menu].wire) PANES[menu].wire();
  });
  onUnauthorized(loginEnded);
  $('login-form').addEventListener('submit', login);
  $('btn-logout').addEventListener('click', askLogout);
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
  refreshBranding();
  // Every time on the page is the school's, so the server's zone comes first.
  loadServerZone().then(function () {
    resume(storedUser('admin'));
  });
}

function resume(user) {
  if (user && (user.role === 'monitoring' || user.role === 'cabang')) return toCabang(user);
  if (user && (user.role === 'admin' || user.role === 'teacher')) return showPanel(user, false);
  showLogin(false);
}

start();

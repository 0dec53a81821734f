// Regional monitoring portal: officer login, the school-by-school overview of the region,
// and the radar, results and analysis tabs (the shared report panes). The stored user is
// a display copy; the server holds an officer to his region whatever the page asks.
import { api, messageOf, onUnauthorized } from '../core/api.js';
import { loadSettings, logoOf } from '../core/branding.js';
import { confirm } from '../core/dialog.js';
import { byId as $, escapeHtml, hide, show } from '../core/dom.js';
import { isPlainObject } from '../core/json.js';
import { loadServerZone } from '../core/time.js';
import { busy } from '../core/toast.js';
import { forgetUser, logout, storedUser, storeUser } from '../core/user.js';
import { distinct, nowClock } from '../reports/format.js';
import { openReport } from '../reports/index.js';
import { heldDistrict, isOfficer } from '../reports/region.js';
import { attendance, matchingSchools, schoolState, schoolTotals } from '../reports/schools.js';
import { badge, card, notice, table } from '../reports/ui.js';

var ALLOWED_ROLES = { monitoring: true, cabang: true, admin: true };
var SESSION_ENDED_TEXT = 'Sesi login Anda telah berakhir. Silakan masuk kembali.';
// Tab → report pane it opens (the overview is this page's own).
var REPORTS = { radar: 'monitoring', results: 'results', analysis: 'item-analysis' };

var state = {
  user: null,
  tab: 'overview',
  report: null,
  regional: [],
  regionalSeq: 0,
};

// The district this officer is held to, '' when he sees every district.
function held() {
  return heldDistrict(state.user);
}

// ---- screens ----------------------------------------------------------------------

function showLogin(message) {
  closeReport();
  state.user = null;
  hide($('screen-panel'));
  hide($('header-actions'));
  hide($('role-badge'));
  $('user-line').textContent = 'Kavaro CBT';
  show($('screen-login'));
  var alert = $('login-alert');
  alert.textContent = message || '';
  (message ? show : hide)(alert);
}

function badgeText(user) {
  var region = held();
  if (region) return 'PENGAWAS ' + region.toUpperCase();
  if (isOfficer(user)) return 'KORWIL JAWA TENGAH';
  return 'SUPER ADMIN / PENGAWAS PUSAT';
}

function showPanel() {
  var u = state.user;
  $('role-badge').textContent = badgeText(u);
  $('user-line').textContent = (u.full_name || u.username || '') + ' • Penugasan: ' + (u.cabang || 'Semua Kabupaten / Kota');
  hide($('screen-login'));
  show($('role-badge'));
  show($('header-actions'));
  show($('screen-panel'));
  $('ov-district').innerHTML = '<option value="">Semua Kabupaten / Kota</option>';
  switchTab('overview');
}

// The server said the login is gone: stop everything and ask for a new one.
function loginEnded() {
  if (!state.user) return;
  forgetUser('cabang');
  showLogin(SESSION_ENDED_TEXT);
}

// ---- login and logout ---------------------------------------------------------------

function onLogin(event) {
  event.preventDefault();
  if (!$('login-form').reportValidity()) return;
  var alert = $('login-alert');
  hide(alert);
  var body = { username: $('login-username').value.trim(), password: $('login-password').value.trim() };
  var done = busy($('login-button'), 'Memverifikasi...');
  api('POST', '/api/auth/login', body, { ignore401: true }).then(function (r) {
    done();
    if (!r.ok) {
      alert.textContent = messageOf(r, 'Username atau kata sandi pengawas salah');
      return show(alert);
    }
    var user = isPlainObject(r.data) ? r.data : {};
    if (!ALLOWED_ROLES[user.role]) {
      alert.textContent = 'Akun ini tidak memiliki hak akses Pengawas Wilayah.';
      return show(alert);
    }
    $('login-password').value = '';
    storeUser('cabang', user);
    // The district the server holds this login to comes with /api/auth/me.
    resume(user);
  });
}

function onLogout() {
  confirm({ text: 'Keluar dari Portal Pengawas Wilayah?', confirmText: 'Keluar', danger: true }).then(function (yes) {
    if (!yes) return;
    logout('cabang');
    showLogin();
  });
}

// ---- tabs -------------------------------------------------------------------------------

function closeReport() {
  if (state.report) state.report.close();
  state.report = null;
}

function switchTab(tab) {
  closeReport();
  state.tab = tab;
  document.querySelectorAll('#tabs [data-tab]').forEach(function (b) {
    var on = b.getAttribute('data-tab') === tab;
    b.setAttribute('aria-selected', on ? 'true' : 'false');
    b.tabIndex = on ? 0 : -1;
    var pane = $('pane-' + b.getAttribute('data-tab'));
    (on ? show : hide)(pane);
  });
  if (REPORTS[tab]) {
    state.report = openReport(REPORTS[tab], $('pane-' + tab), { user: state.user, portal: 'cabang', onLoginEnded: loginEnded });
  } else {
    loadRegional();
  }
}

function onRefresh() {
  var icon = $('refresh-icon');
  icon.classList.add('fa-spin');
  setTimeout(function () {
    icon.classList.remove('fa-spin');
  }, 600);
  if (state.report) state.report.refresh();
  else loadRegional();
}

// ---- regional overview ---------------------------------------------------------------------

function loadRegional() {
  var region = held();
  var asked = region || $('ov-district').value;
  var mine = ++state.regionalSeq;
  $('ov-list').innerHTML = notice('loading', 'Memuat data sekolah...');
  api('GET', '/api/admin/monitoring/regional?cabang=' + encodeURIComponent(asked)).then(function (r) {
    if (mine !== state.regionalSeq || !state.user || r.unauthorized) return;
    $('ov-updated').textContent = 'Terakhir diperbarui: ' + nowClock();
    if (!r.ok) {
      state.regional = [];
      $('ov-cards').innerHTML = '';
      $('ov-list').innerHTML = notice('error', 'Gagal memuat data wilayah: ' + messageOf(r, 'server tidak menjawab'));
      return;
    }
    // The server answers a held officer with his district's schools only, however their
    // students spell it.
    var all = Array.isArray(r.data) ? r.data : [];
    state.regional = all;
    renderCards(region);
    renderPicker(all, region);
    renderSchools();
  });
}

function renderCards(region) {
  var t = schoolTotals(state.regional);
  $('ov-cards').innerHTML =
    (region ? card('Wilayah Tugas', region) : card('Total Kabupaten', String(t.districts))) +
    card('Sekolah Terdata', String(t.schools)) +
    card('Sedang Mengerjakan', String(t.active), '', 'text-blue-700') +
    card('Telah Selesai', String(t.completed), '', 'text-emerald-700');
}

function renderPicker(all, region) {
  var select = $('ov-district');
  if (region) {
    select.innerHTML = '<option value="' + escapeHtml(region) + '">' + escapeHtml(region) + '</option>';
    select.disabled = true;
    return;
  }
  var keep = select.value;
  select.disabled = false;
  select.innerHTML =
    '<option value="">Semua Kabupaten / Kota</option>' +
    distinct(all, 'cabang_name')
      .map(function (d) {
        return '<option value="' + escapeHtml(d) + '">' + escapeHtml(d) + '</option>';
      })
      .join('');
  select.value = keep;
}

var SCHOOL_COLUMNS = [
  { label: 'No', cell: function (r, i) { return String(i + 1); } },
  { label: 'Kabupaten / Kota', cell: function (r) { return escapeHtml(r.cabang_name); } },
  { label: 'Nama Sekolah', cell: function (r) { return '<span class="font-semibold text-slate-900">' + escapeHtml(r.school_name) + '</span>'; } },
  { label: 'Total Siswa', cell: function (r) { return escapeHtml(Number(r.total_students) || 0); } },
  { label: 'Sedang Ujian', cell: function (r) { return escapeHtml(Number(r.active_students) || 0); } },
  { label: 'Selesai', cell: function (r) { return escapeHtml(Number(r.completed_students) || 0); } },
  {
    label: 'Progres Kehadiran',
    cell: function (r) {
      var a = attendance(r);
      return (
        '<div class="min-w-[9rem]"><p class="text-xs"><span class="font-mono font-bold">' + a.present + ' / ' + a.total + ' siswa</span> • ' +
        a.rate + '%</p><div class="mt-1 h-2 rounded-full bg-slate-100"><div class="h-2 rounded-full bg-teal-500" style="width:' + a.rate + '%"></div></div></div>'
      );
    },
  },
  {
    label: 'Status',
    cell: function (r) {
      return badge.apply(null, schoolState(r));
    },
  },
];

function renderSchools() {
  var rows = matchingSchools(state.regional, $('ov-search').value);
  if (rows.length === 0) {
    var region = held();
    var text = state.regional.length
      ? 'Tidak ada sekolah yang cocok dengan pencarian.'
      : 'Belum ada sekolah terdata pada ' + (region || 'wilayah yang dipilih') + '.';
    $('ov-list').innerHTML = notice('empty', text);
    return;
  }
  $('ov-list').innerHTML = table(SCHOOL_COLUMNS, rows);
}

// ---- start ------------------------------------------------------------------------------

function applySettings(s) {
  if (!s) return;
  $('header-logo').src = logoOf(s);
  $('login-logo').src = logoOf(s);
}

onUnauthorized(loginEnded);
$('login-form').addEventListener('submit', onLogin);
$('btn-logout').addEventListener('click', onLogout);
$('btn-refresh').addEventListener('click', onRefresh);
$('ov-district').addEventListener('change', loadRegional);
$('ov-search').addEventListener('input', renderSchools);
$('tabs').addEventListener('click', function (e) {
  var b = e.target.closest('[data-tab]');
  if (b) switchTab(b.getAttribute('data-tab'));
});
$('tabs').addEventListener('keydown', function (e) {
  if (e.key !== 'ArrowRight' && e.key !== 'ArrowLeft') return;
  var tabs = Array.prototype.slice.call(document.querySelectorAll('#tabs [data-tab]'));
  var at = tabs.indexOf(document.activeElement);
  if (at < 0) return;
  var next = tabs[(at + (e.key === 'ArrowRight' ? 1 : tabs.length - 1)) % tabs.length];
  next.focus();
  switchTab(next.getAttribute('data-tab'));
});
loadSettings().then(applySettings);

// A login (fresh, or stored) goes on with what the server holds for it now: the login
// answer and older stored copies do not say which district the account is held to. The
// copy only stands in when the server cannot say.
function resume(stored) {
  state.user = stored;
  api('GET', '/api/auth/me', undefined, { ignore401: true }).then(function (r) {
    if (r.unauthorized) return loginEnded();
    if (r.ok && isPlainObject(r.data)) {
      state.user = Object.assign({}, stored, r.data);
      storeUser('cabang', state.user);
    }
    if (ALLOWED_ROLES[state.user.role]) showPanel();
    else showLogin();
  });
}

// Every time on the page is the school's, so the server's zone comes first.
loadServerZone().then(function () {
  var stored = storedUser('cabang');
  if (stored && ALLOWED_ROLES[stored.role]) resume(stored);
  else showLogin();
});

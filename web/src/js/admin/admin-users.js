// The staff portal's administrator accounts pane: the accounts and changing a password.
import { api, messageOf } from '../core/api.js';
import { byId as $, escapeHtml as esc } from '../core/dom.js';
import { dateTimeOf } from '../core/time.js';
import { busy } from '../core/toast.js';
import { failureText, listState, rowsOf } from './common.js';

var admins = { rows: [] };
var PASS_FIELDS = [
  ['admin-pass-old', 'Password Lama', false],
  ['admin-pass-new', 'Password Baru', true],
  ['admin-pass-confirm', 'Konfirmasi Password Baru', true],
];

function buildPasswordFields() {
  $('admin-pass-fields').innerHTML = PASS_FIELDS.map(function (f) {
    return (
      '<div><label for="' + f[0] + '" class="k-label">' + f[1] + '</label><div class="flex gap-2">' +
      '<input id="' + f[0] + '" type="password" class="k-input" autocomplete="' + (f[2] ? 'new-password' : 'current-password') + '"' +
      (f[2] ? ' required minlength="4" placeholder="Min. 4 karakter"' : '') + '>' +
      '<button type="button" class="k-btn-ghost flex-none" data-toggle="' + f[0] + '" aria-label="Tampilkan ' + f[1] + '"><i class="fa-solid fa-eye"></i></button></div></div>'
    );
  }).join('');
  $('admin-pass-fields').addEventListener('click', function (e) {
    var b = e.target.closest('[data-toggle]');
    if (!b) return;
    var input = $(b.getAttribute('data-toggle'));
    input.type = input.type === 'password' ? 'text' : 'password';
  });
}

function showAdminUsername() {
  var id = Number($('admin-pass-account').value);
  var a = admins.rows.filter(function (x) { return x.id === id; })[0];
  $('admin-pass-username').textContent = a ? a.username : '-';
}

function loadAdmins() {
  var list = $('admins-list');
  listState(list, 'loading', 'Memuat akun admin...');
  api('GET', '/api/admin/users').then(function (r) {
    if (!r.ok) return listState(list, 'error', 'Gagal memuat akun admin: ' + failureText(r, 'tidak ada jawaban'), { retry: loadAdmins });
    admins.rows = rowsOf(r);
    $('admins-count').textContent = admins.rows.length + ' Akun';
    var select = $('admin-pass-account');
    var keep = select.value;
    select.innerHTML = admins.rows.map(function (a) {
      return '<option value="' + esc(a.id) + '">' + esc(a.username) + ' - ' + esc(a.full_name || 'Admin') + '</option>';
    }).join('');
    if (keep) select.value = keep;
    showAdminUsername();
    if (admins.rows.length === 0) return listState(list, 'empty', 'Tidak ada akun admin yang ditemukan.');
    list.innerHTML = admins.rows.map(function (a) {
      return (
        '<div class="flex flex-wrap items-center justify-between gap-2 rounded-xl border border-slate-200 p-3"><div class="min-w-0">' +
        '<p class="font-bold text-slate-900">' + esc(a.full_name || 'Administrator CBT') + '</p><p class="text-xs text-slate-500">ID: ' + esc(a.id) +
        ' • username: ' + esc(a.username) + ' • Diperbarui: ' + esc(dateTimeOf(a.updated_at)) + '</p></div>' +
        '<button type="button" class="k-btn-ghost k-btn-sm" data-pick="' + esc(a.id) + '">Pilih</button></div>'
      );
    }).join('');
  });
}

function passAlert(text, good) {
  var box = $('admin-pass-alert');
  box.className = 'k-note ' + (good ? 'border-emerald-200 bg-emerald-50 text-emerald-800' : 'border-red-200 bg-red-50 text-red-700');
  box.textContent = text;
}

function saveAdminPassword(e) {
  e.preventDefault();
  var oldPw = $('admin-pass-old').value.trim();
  var newPw = $('admin-pass-new').value.trim();
  var confirmPw = $('admin-pass-confirm').value.trim();
  if (newPw !== confirmPw) return passAlert('Konfirmasi password baru tidak cocok. Pastikan kedua input password identik.');
  if (newPw.length < 4) return passAlert('Password baru minimal 4 karakter demi keamanan.');
  var select = $('admin-pass-account');
  var id = select && select.value ? Number(select.value) : 1;
  var done = busy($('admin-pass-save'), 'Memperbarui...');
  api('POST', '/api/admin/users/change-password', { id: id, old_password: oldPw, new_password: newPw }).then(function (r) {
    done();
    if (!r.ok) return passAlert(failureText(r, 'Gagal mengubah password admin'));
    passAlert(messageOf(r, 'Password admin berhasil diperbarui!'), true);
    PASS_FIELDS.forEach(function (f) {
      $(f[0]).value = '';
    });
    loadAdmins();
  });
}

export var adminUsersPane = {
  wire: function () {
    buildPasswordFields();
    $('admins-refresh').addEventListener('click', loadAdmins);
    $('admin-pass-account').addEventListener('change', showAdminUsername);
    $('admin-pass-form').addEventListener('submit', saveAdminPassword);
    $('admins-list').addEventListener('click', function (e) {
      var b = e.target.closest('[data-pick]');
      if (!b) return;
      $('admin-pass-account').value = b.getAttribute('data-pick');
      showAdminUsername();
      $('admin-pass-new').focus();
    });
  },
  open: loadAdmins,
};

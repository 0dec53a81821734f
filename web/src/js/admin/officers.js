// The staff portal's regional officers pane: officer accounts, their districts and
// their passwords.
import { api } from '../core/api.js';
import { confirm } from '../core/dialog.js';
import { byId as $, escapeHtml as esc } from '../core/dom.js';
import { busy, toast } from '../core/toast.js';
import { dialog, failureText, listState, promptText, rowAction, rowsOf } from './common.js';
import { loadDefaultPasswords } from './default-passwords.js';
import { loadFilters } from './students.js';

var officers = { rows: [] };

// The server says whether the officer sees every district.
function accessBadge(o) {
  return o.all_regions === true
    ? '<span class="rounded-full bg-amber-100 px-2 py-0.5 text-xs font-bold text-amber-700">KORWIL JATENG</span>'
    : '<span class="rounded-full bg-sky-100 px-2 py-0.5 text-xs font-bold text-sky-700">PENGAWAS KABUPATEN</span>';
}

function loadOfficers() {
  var body = $('officers-rows');
  listState(body, 'loading', 'Memuat daftar akun pengawas wilayah...', { cols: 6 });
  api('GET', '/api/admin/regional-officers').then(function (r) {
    if (!r.ok) return listState(body, 'error', 'Gagal memuat akun pengawas: ' + failureText(r, 'tidak ada jawaban'), { cols: 6, retry: loadOfficers });
    officers.rows = rowsOf(r);
    if (officers.rows.length === 0) return listState(body, 'empty', 'Belum ada akun pengawas wilayah yang didaftarkan.', { cols: 6 });
    body.innerHTML = officers.rows
      .map(function (o, i) {
        return (
          '<tr><td>' + (i + 1) + '</td><td class="font-mono">' + esc(o.username) + '</td><td class="font-semibold">' + esc(o.full_name) + '</td><td>' +
          esc(o.cabang || 'Semua Kabupaten / Kota') + '</td><td>' + accessBadge(o) + '</td><td class="whitespace-nowrap">' +
          '<button type="button" class="k-btn-ghost k-btn-sm" data-reset="' + i + '">Ganti Pass</button> ' +
          '<button type="button" class="k-btn-danger k-btn-sm" data-delete="' + i + '">Hapus</button></td></tr>'
        );
      })
      .join('');
  });
}

function openAddOfficer() {
  var form = $('officer-form');
  form.reset();
  loadFilters();
  loadDefaultPasswords();
  var close = dialog($('dlg-officer'), { focus: $('of-username') });
  form.onsubmit = function (e) {
    e.preventDefault();
    var body = {
      username: $('of-username').value.trim(),
      full_name: $('of-name').value.trim(),
      cabang: $('of-cabang').value.trim(),
      password_hash: $('of-password').value.trim(),
    };
    var done = busy($('of-save'), 'Menyimpan...');
    api('POST', '/api/admin/regional-officers', body).then(function (r) {
      done();
      if (!r.ok) return toast(failureText(r, 'Gagal membuat akun pengawas'), 'error');
      close();
      loadOfficers();
      toast('Akun pengawas untuk ' + body.full_name + ' (' + body.username + ') berhasil dibuat!', 'success');
    });
  };
}

function resetOfficerPassword(o) {
  promptText('Masukkan kata sandi baru untuk akun [' + o.username + ']:').then(function (pw) {
    if (pw === null) return;
    if (pw.trim() === '') return toast('Kata sandi tidak boleh kosong.', 'error');
    api('POST', '/api/admin/regional-officers/' + o.id + '/reset-password', { password: pw.trim() }).then(function (r) {
      if (!r.ok) return toast(failureText(r, 'Gagal mengubah password'), 'error');
      toast('Kata sandi akun [' + o.username + '] berhasil diperbarui menjadi: ' + pw.trim(), 'success', 8000);
      loadOfficers();
    });
  });
}

function deleteOfficer(o) {
  confirm({
    title: 'Hapus Akun Pengawas',
    text: 'Hapus akun pengawas wilayah [' + o.username + ']? Pengawas tersebut tidak akan bisa login lagi ke portal wilayah.',
    confirmText: 'Hapus',
    danger: true,
  }).then(function (yes) {
    if (!yes) return;
    api('DELETE', '/api/admin/regional-officers/' + o.id).then(function (r) {
      if (!r.ok) return toast(failureText(r, 'Gagal menghapus akun'), 'error');
      loadOfficers();
      toast('Akun pengawas [' + o.username + '] berhasil dihapus.', 'success');
    });
  });
}

export var officersPane = {
  wire: function () {
    $('officers-add').addEventListener('click', openAddOfficer);
    rowAction($('officers-rows'), function () { return officers.rows; }, { reset: resetOfficerPassword, remove: deleteOfficer });
  },
  open: function () {
    loadOfficers();
    loadDefaultPasswords();
  },
};

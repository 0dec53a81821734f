// The default passwords of new accounts, shown wherever accounts are added so staff know
// what an empty password field gives.
import { api } from '../core/api.js';
import { escapeHtml } from '../core/dom.js';
import { isPlainObject } from '../core/json.js';

var DEFAULT_WORDS = { student: 'siswa', officer: 'pengawas' };

// Fills every [data-default-password] note; resolves with the passwords, or null when
// they cannot be read.
export function loadDefaultPasswords() {
  return api('GET', '/api/admin/default-passwords').then(function (r) {
    var data = r.ok && isPlainObject(r.data) ? r.data : null;
    document.querySelectorAll('[data-default-password]').forEach(function (el) {
      var kind = el.getAttribute('data-default-password');
      var item = data && isPlainObject(data[kind]) ? data[kind] : null;
      if (!item) {
        el.textContent = 'Password bawaan ' + DEFAULT_WORDS[kind] + ' belum dapat dibaca.';
      } else if (item.from_env) {
        el.textContent = 'Password bawaan ' + DEFAULT_WORDS[kind] + ' diatur oleh server (' + item.env + ') dan dipakai bila kolom password dikosongkan.';
      } else {
        el.innerHTML = 'Password bawaan ' + DEFAULT_WORDS[kind] + ' baru (dipakai bila kolom password dikosongkan): <b class="font-mono">' + escapeHtml(item.password) + '</b> — ubah di Pengaturan Aplikasi.';
      }
    });
    return data;
  });
}

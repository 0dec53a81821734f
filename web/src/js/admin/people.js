// Staff portal panes for people and the site: dashboard, regional overview, students,
// regional officers, settings and administrator accounts.
import { api, messageOf } from '../core/api.js';
import { DEFAULT_LOGO, logoOf } from '../core/branding.js';
import { confirm } from '../core/dialog.js';
import { byId as $, escapeHtml as esc, hide, show } from '../core/dom.js';
import { isPlainObject, num } from '../core/json.js';
import { dateTimeOf, formatClock, pad2, zonedAt } from '../core/time.js';
import { busy, toast } from '../core/toast.js';
import { distinct } from '../reports/format.js';
import { refreshBranding } from './branding.js';
import { dialog, failureText, fillSelect, listState, promptText, rowAction, rowsOf, sessionCounts } from './common.js';
import { loadDefaultPasswords } from './default-passwords.js';

// ---- dashboard ---------------------------------------------------------------------

var dashboardPane = {
  open: function () {
    api('GET', '/api/admin/dashboard/stats').then(function (r) {
      var box = $('dashboard-error');
      if (!r.ok || !isPlainObject(r.data)) {
        box.textContent = 'Gagal memuat angka dashboard: ' + failureText(r, 'tidak ada jawaban');
        return show(box);
      }
      hide(box);
      var d = r.data;
      $('stat-students').textContent = num(d.total_students);
      $('stat-banks').textContent = num(d.total_banks);
      $('stat-exams').textContent = num(d.total_exams);
      $('stat-active').textContent = num(d.active_sessions);
    });
  },
};

// ---- regional overview -----------------------------------------------------------------

var regional = { rows: [] };

function regionalStatus(r) {
  if (num(r.active_students) > 0) return '<span class="whitespace-nowrap rounded-full bg-emerald-100 px-2 py-0.5 text-xs font-bold text-emerald-700">Sedang Ujian</span>';
  if (num(r.completed_students) > 0) return '<span class="whitespace-nowrap rounded-full bg-blue-100 px-2 py-0.5 text-xs font-bold text-blue-700">Selesai</span>';
  return '<span class="whitespace-nowrap rounded-full bg-slate-100 px-2 py-0.5 text-xs font-bold text-slate-600">Belum Mulai</span>';
}

function renderRegional() {
  var q = $('regional-search').value.trim().toLowerCase();
  var rows = regional.rows.filter(function (r) {
    return !q || String(r.school_name || '').toLowerCase().indexOf(q) >= 0 || String(r.cabang_name || '').toLowerCase().indexOf(q) >= 0;
  });
  var body = $('regional-rows');
  if (rows.length === 0) return listState(body, 'empty', 'Tidak ada data sekolah pada wilayah yang dipilih.', { cols: 8 });
  body.innerHTML = rows
    .map(function (r, i) {
      var total = num(r.total_students);
      // A student can be in one exam and done with another: never more than all of them.
      var taking = Math.min(num(r.active_students) + num(r.completed_students), total);
      var rate = Math.max(0, Math.min(100, Math.round(num(r.attendance_rate))));
      return (
        '<tr><td>' + (i + 1) + '</td><td>' + esc(r.cabang_name) + '</td><td class="font-semibold">' + esc(r.school_name) + '</td><td>' + total +
        '</td><td>' + num(r.active_students) + '</td><td>' + num(r.completed_students) + '</td><td class="min-w-[8rem]"><div class="text-xs">' + taking + '/' + total +
        ' siswa <b>' + rate + '%</b></div><div class="mt-1 h-1.5 rounded bg-slate-100"><div class="h-1.5 rounded bg-emerald-500" style="width:' + rate +
        '%"></div></div></td><td>' + regionalStatus(r) + '</td></tr>'
      );
    })
    .join('');
}

function loadRegional() {
  var filter = $('regional-filter');
  listState($('regional-rows'), 'loading', 'Memuat data wilayah...', { cols: 8 });
  api('GET', '/api/admin/monitoring/regional?cabang=' + encodeURIComponent(filter.value)).then(function (r) {
    var z = zonedAt(Date.now(), -new Date().getTimezoneOffset());
    $('regional-updated').textContent = 'Terakhir diperbarui: ' + formatClock(z) + ':' + pad2(z.second);
    if (!r.ok) {
      regional.rows = [];
      return listState($('regional-rows'), 'error', 'Gagal memuat data wilayah: ' + failureText(r, 'tidak ada jawaban'), { cols: 8, retry: loadRegional });
    }
    var rows = rowsOf(r);
    regional.rows = rows;
    $('regional-districts').textContent = distinct(rows, 'cabang_name').length;
    $('regional-schools').textContent = distinct(rows, 'school_name').length;
    $('regional-active').textContent = rows.reduce(function (s, x) { return s + num(x.active_students); }, 0);
    $('regional-completed').textContent = rows.reduce(function (s, x) { return s + num(x.completed_students); }, 0);
    fillSelect(filter, 'Semua Kabupaten / Kota', distinct(rows, 'cabang_name'));
    renderRegional();
  });
}

var regionalPane = { open: loadRegional };

// ---- students ------------------------------------------------------------------------

var students = { timer: null, rows: [] };

function loadFilters() {
  return api('GET', '/api/admin/students/filters').then(function (r) {
    if (!r.ok || !isPlainObject(r.data)) return console.warn('filter siswa:', r.message);
    fillSelect($('students-cabang'), 'Semua Kabupaten / Kota', r.data.cabangs);
    fillSelect($('students-school'), 'Semua Sekolah', r.data.schools);
    fillSelect($('students-class'), 'Semua Kelas', r.data.classes);
    fillSelect($('st-cabang'), '-- Pilih Kabupaten / Kota --', r.data.cabangs);
    fillSelect($('of-cabang'), 'Semua Kabupaten / Kota (Korwil Tingkat Provinsi)', r.data.cabangs, 'Semua Kabupaten / Kota');
  });
}

function loadStudents() {
  var body = $('students-rows');
  listState(body, 'loading', 'Memuat data siswa...', { cols: 8 });
  var q = ['search', 'class_name', 'school', 'cabang']
    .map(function (k, i) {
      var v = [$('students-search'), $('students-class'), $('students-school'), $('students-cabang')][i].value.trim();
      return k + '=' + encodeURIComponent(v);
    })
    .join('&');
  api('GET', '/api/admin/students?' + q).then(function (r) {
    if (!r.ok) return listState(body, 'error', 'Gagal memuat: ' + failureText(r, 'tidak ada jawaban'), { cols: 8, retry: loadStudents });
    students.rows = rowsOf(r);
    if (students.rows.length === 0) return listState(body, 'empty', 'Belum ada data siswa ditemukan.', { cols: 8 });
    body.innerHTML = students.rows
      .map(function (s, i) {
        return (
          '<tr><td>' + (i + 1) + '</td><td class="font-mono">' + esc(s.username) + '</td><td class="font-semibold">' + esc(s.full_name) + '</td><td>' +
          esc(s.school || 'Umum') + '</td><td>' + esc(s.cabang || 'Pusat') + '</td><td>' + esc(s.class_name || '-') + '</td><td>' + esc(s.session_group || '-') +
          '</td><td class="whitespace-nowrap"><button type="button" class="k-btn-ghost k-btn-sm" data-reset="' + i + '">Reset Pass</button> ' +
          '<button type="button" class="k-btn-danger k-btn-sm" data-delete="' + i + '">Hapus</button></td></tr>'
        );
      })
      .join('');
  });
}

function resetStudentPassword(s) {
  promptText('Masukkan password baru untuk siswa [' + s.username + ']:').then(function (pw) {
    if (pw === null || pw === '') return;
    api('POST', '/api/admin/students/' + s.id + '/reset-password', { new_password: pw }).then(function (r) {
      if (!r.ok) return toast(failureText(r, 'Gagal reset password'), 'error');
      toast('Password siswa ' + s.username + ' berhasil direset menjadi: ' + pw, 'success', 8000);
    });
  });
}

function deleteStudent(s) {
  sessionCounts('', function (x) { return x.user_id === s.id; }).then(function (n) {
    var lost = !n
      ? 'Jumlah sesi ujian siswa ini tidak dapat dibaca; seluruh sesi, jawaban dan nilainya ikut terhapus permanen.'
      : n.sessions > 0
        ? 'Ikut terhapus permanen: ' + n.sessions + ' sesi ujian beserta jawabannya, termasuk ' + n.finished + ' sesi selesai dengan nilainya.'
        : 'Siswa ini belum memiliki sesi ujian.';
    confirmDeleteStudent(s, lost);
  });
}

function confirmDeleteStudent(s, lost) {
  confirm({ title: 'Hapus Siswa', text: 'Hapus data siswa: ' + s.full_name + '? ' + lost, confirmText: 'Hapus', danger: true }).then(function (yes) {
    if (!yes) return;
    api('DELETE', '/api/admin/students/' + s.id).then(function (r) {
      if (!r.ok) return toast(failureText(r, 'Gagal menghapus siswa'), 'error');
      toast(messageOf(r, 'Siswa dihapus'), 'success');
      loadStudents();
    });
  });
}

function openAddStudent() {
  var form = $('student-form');
  form.reset();
  $('st-group').value = 'Sesi 1';
  if ($('st-cabang').options.length <= 1) loadFilters();
  loadDefaultPasswords();
  var close = dialog($('dlg-student'), { focus: $('st-username') });
  form.onsubmit = function (e) {
    e.preventDefault();
    var body = {
      username: $('st-username').value.trim(),
      full_name: $('st-name').value.trim(),
      class_name: $('st-class').value.trim(),
      session_group: $('st-group').value.trim(),
      school: $('st-school').value.trim(),
      cabang: $('st-cabang').value.trim(),
      password_hash: $('st-password').value.trim(),
    };
    var done = busy($('st-save'), 'Menyimpan...');
    api('POST', '/api/admin/students', body).then(function (r) {
      done();
      if (!r.ok) return toast(failureText(r, 'Gagal menambahkan siswa'), 'error');
      close();
      loadStudents();
      loadFilters();
      toast('Siswa berhasil ditambahkan', 'success');
    });
  };
}

// Usernames of the import text that are already in the roster shown (a warning only:
// the import replaces those students' data).
function overwritten(text) {
  var known = {};
  students.rows.forEach(function (s) {
    known[s.username] = true;
  });
  return text
    .split(/\r?\n/)
    .map(function (line) {
      return line.split(/[,;]/)[0].replace(/^"|"$/g, '').trim();
    })
    .filter(function (u) {
      return u && known[u];
    });
}

function openImportStudents() {
  var form = $('import-students-form');
  form.reset();
  hide($('imp-result'));
  loadDefaultPasswords();
  var close = dialog($('dlg-import-students'), { focus: $('imp-file') });
  form.onsubmit = function (e) {
    e.preventDefault();
    var file = $('imp-file').files[0];
    var text = $('imp-text').value.trim();
    if (!file && !text) return toast('Pilih file CSV atau tempelkan teks format NIS,Nama,Kelas,Sesi,Password', 'error');
    var read = file ? file.text() : Promise.resolve(text);
    read.then(function (content) {
      var clash = overwritten(content);
      var ask = clash.length
        ? confirm({
            title: 'Timpa Data Siswa?',
            text: clash.length + ' NIS sudah terdaftar (' + clash.slice(0, 5).join(', ') + (clash.length > 5 ? ', ...' : '') + '). Data mereka akan ditimpa oleh isi impor ini. Lanjutkan?',
            confirmText: 'Ya, Timpa',
            danger: true,
          })
        : Promise.resolve(true);
      return ask.then(function (yes) {
        if (yes) runImport(file, text, close);
      });
    });
  };
}

function runImport(file, text, close) {
  var done = busy($('imp-start'), 'Mengimpor...');
  var request;
  if (file) {
    var fd = new FormData();
    fd.append('file', file);
    request = api('POST', '/api/admin/students/import', fd);
  } else {
    request = api('POST', '/api/admin/students/import', text, { contentType: 'text/csv' });
  }
  request.then(function (r) {
    done();
    var box = $('imp-result');
    var n = r.ok && r.body ? num(r.body.imported_count) : 0;
    if (!r.ok || n === 0) {
      box.className = 'k-note border-red-200 bg-red-50 text-red-700';
      box.textContent = r.ok ? 'Tidak ada siswa yang terimpor (0 baris). Periksa format kolom NIS,Nama,Kelas,Sesi,Password.' : failureText(r, file ? 'Gagal import file CSV' : 'Gagal import data');
      return show(box);
    }
    close();
    loadStudents();
    loadFilters();
    toast('Berhasil mengimpor ' + n + ' siswa!', 'success');
  });
}

var studentsPane = {
  open: function () {
    loadFilters();
    loadStudents();
    loadDefaultPasswords();
  },
};

// ---- regional officers -------------------------------------------------------------------

var officers = { rows: [] };

function accessBadge(o) {
  var all = o.cabang === 'Semua Kabupaten / Kota' || String(o.username || '').indexOf('korwil') >= 0;
  return all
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

var officersPane = {
  open: function () {
    loadOfficers();
    loadDefaultPasswords();
  },
};

// ---- settings ------------------------------------------------------------------------

var COLORS = [
  ['header_bg_color', 'Latar Header', '#ffffff'],
  ['header_text_color', 'Teks Header', '#0f172a'],
  ['footer_bg_color', 'Latar Footer', '#ffffff'],
  ['footer_text_color', 'Teks Footer', '#64748b'],
];
var PRESETS = [
  ['Light Minimalist', '#ffffff', '#0f172a', '#ffffff', '#64748b'],
  ['Corporate Blue', '#1e40af', '#ffffff', '#1e3a8a', '#dbeafe'],
  ['Madrasah Green', '#065f46', '#ffffff', '#064e3b', '#a7f3d0'],
  ['Modern Dark Slate', '#0f172a', '#ffffff', '#0f172a', '#94a3b8'],
  ['Deep Violet', '#4c1d95', '#ffffff', '#3b0764', '#e9d5ff'],
];
var HEX = /^#[0-9a-fA-F]{6}$/;

function buildColorFields() {
  $('set-colors').innerHTML = COLORS.map(function (c) {
    return (
      '<div><label for="set-' + c[0] + '" class="k-label">' + c[1] + '</label><div class="flex gap-2">' +
      '<input type="color" id="set-' + c[0] + '-pick" aria-label="' + c[1] + ' (pemilih warna)" class="h-10 w-12 flex-none rounded border border-slate-300">' +
      '<input id="set-' + c[0] + '" class="k-input font-mono"></div></div>'
    );
  }).join('');
  $('set-presets').innerHTML = PRESETS.map(function (p, i) {
    return '<button type="button" class="k-btn-ghost k-btn-sm" data-preset="' + i + '"><span class="h-3 w-3 rounded-full border" style="background:' + p[1] + '"></span>' + p[0] + '</button>';
  }).join('');
  COLORS.forEach(function (c) {
    var pick = $('set-' + c[0] + '-pick');
    var text = $('set-' + c[0]);
    pick.addEventListener('input', function () {
      text.value = pick.value;
      previewSettings();
    });
    text.addEventListener('input', function () {
      if (HEX.test(text.value)) pick.value = text.value;
      previewSettings();
    });
  });
  $('set-presets').addEventListener('click', function (e) {
    var b = e.target.closest('[data-preset]');
    if (!b) return;
    var p = PRESETS[Number(b.getAttribute('data-preset'))];
    COLORS.forEach(function (c, i) {
      setColor(c[0], p[i + 1]);
    });
    previewSettings();
  });
}

function setColor(key, value) {
  $('set-' + key).value = value;
  if (HEX.test(value)) $('set-' + key + '-pick').value = value;
}

function logoField() {
  return $('set-logo').value.trim() || DEFAULT_LOGO;
}

function previewSettings() {
  var logo = logoOf({ app_logo: logoField() });
  $('set-logo-preview').src = logo;
  $('set-prev-logo').src = logo;
  $('set-prev-school').textContent = $('set-school').value.trim() || 'SMK / SMA Negeri Indonesia';
  $('set-prev-title').textContent = $('set-title').value.trim() || 'Kavaro Assessment System';
  var header = $('set-prev-header');
  header.style.backgroundColor = $('set-header_bg_color').value;
  header.style.color = $('set-header_text_color').value;
  var footer = $('set-prev-footer');
  footer.style.backgroundColor = $('set-footer_bg_color').value;
  footer.style.color = $('set-footer_text_color').value;
}

function loadSettingsForm() {
  api('GET', '/api/settings').then(function (r) {
    if (!r.ok || !isPlainObject(r.data)) return toast(failureText(r, 'Gagal memuat pengaturan'), 'error');
    var s = r.data;
    $('set-school').value = s.school_name || '';
    $('set-title').value = s.app_title || '';
    $('set-announcement').value = s.announcement || '';
    $('set-logo').value = s.app_logo && s.app_logo !== DEFAULT_LOGO ? s.app_logo : '';
    COLORS.forEach(function (c) {
      setColor(c[0], s[c[0]] || c[2]);
    });
    var v = parseInt(s.max_violations, 10);
    $('set-violations').value = isNaN(v) || v < 1 ? 5 : v;
    previewSettings();
  });
  loadDefaultPasswordFields();
}

function loadDefaultPasswordFields() {
  loadDefaultPasswords().then(function (data) {
    ['student', 'officer'].forEach(function (kind) {
      var item = data && data[kind];
      var input = $('set-default-' + kind);
      var note = $('set-default-' + kind + '-note');
      input.disabled = !item || !!item.from_env;
      input.value = item && !item.from_env ? item.password : '';
      note.textContent = !item ? 'Belum dapat dibaca.' : item.from_env ? 'Diatur oleh variabel server ' + item.env + ' (tidak dapat diubah di sini).' : '';
    });
  });
}

function uploadLogo() {
  var input = $('set-logo-file');
  var file = input.files[0];
  if (!file) return;
  if (!/^image\//.test(file.type)) {
    input.value = '';
    return toast('Berkas harus berupa gambar (PNG, JPG, SVG, WebP)!', 'error');
  }
  var fd = new FormData();
  fd.append('image', file);
  var done = busy($('settings-save'), 'Mengunggah Logo...');
  api('POST', '/api/admin/uploads', fd).then(function (r) {
    done();
    var url = r.ok && r.body ? r.body.url || (r.data && r.data.url) : '';
    if (!url) return toast('Gagal mengunggah logo: ' + failureText(r, 'tidak ada alamat gambar'), 'error');
    $('set-logo').value = url;
    previewSettings();
    toast('Logo berhasil diunggah! Klik "Simpan Semua Pengaturan" untuk menerapkan secara permanen.', 'success', 7000);
  });
}

function violationsValue() {
  var v = parseInt($('set-violations').value, 10);
  if (isNaN(v) || v === 0) return '5';
  return String(v < 0 ? 1 : v);
}

function saveSettings(e) {
  e.preventDefault();
  var body = {
    school_name: $('set-school').value.trim(),
    app_title: $('set-title').value.trim(),
    announcement: $('set-announcement').value.trim(),
    app_logo: $('set-logo').value.trim(),
    max_violations: violationsValue(),
  };
  COLORS.forEach(function (c) {
    body[c[0]] = $('set-' + c[0]).value.trim();
  });
  var passwords = {};
  ['student', 'officer'].forEach(function (kind) {
    var input = $('set-default-' + kind);
    if (!input.disabled) passwords[kind] = input.value.trim();
  });
  var done = busy($('settings-save'), 'Menyimpan...');
  api('POST', '/api/admin/settings', body)
    .then(function (r) {
      if (!r.ok) return r;
      if (Object.keys(passwords).length === 0) return r;
      return api('POST', '/api/admin/default-passwords', passwords);
    })
    .then(function (r) {
      done();
      if (!r.ok) return toast(failureText(r, 'Gagal menyimpan pengaturan'), 'error');
      refreshBranding();
      loadDefaultPasswordFields();
      toast('Pengaturan aplikasi & identitas lembaga berhasil disimpan!', 'success');
    });
}

var settingsPane = { open: loadSettingsForm };

// ---- administrator accounts ------------------------------------------------------------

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

var adminUsersPane = { open: loadAdmins };

// ---- wiring --------------------------------------------------------------------------

function wire() {
  $('regional-refresh').addEventListener('click', loadRegional);
  $('regional-filter').addEventListener('change', loadRegional);
  $('regional-search').addEventListener('input', renderRegional);

  $('students-search').addEventListener('input', function () {
    clearTimeout(students.timer);
    students.timer = setTimeout(loadStudents, 300);
  });
  ['students-cabang', 'students-school', 'students-class'].forEach(function (id) {
    $(id).addEventListener('change', loadStudents);
  });
  $('students-filter').addEventListener('click', loadStudents);
  $('students-add').addEventListener('click', openAddStudent);
  $('students-import').addEventListener('click', openImportStudents);
  rowAction($('students-rows'), function () { return students.rows; }, { reset: resetStudentPassword, remove: deleteStudent });

  $('officers-add').addEventListener('click', openAddOfficer);
  rowAction($('officers-rows'), function () { return officers.rows; }, { reset: resetOfficerPassword, remove: deleteOfficer });

  buildColorFields();
  ['set-school', 'set-title', 'set-logo'].forEach(function (id) {
    $(id).addEventListener('input', previewSettings);
  });
  $('set-logo-reset').addEventListener('click', function () {
    $('set-logo').value = '';
    $('set-logo-file').value = '';
    previewSettings();
  });
  $('set-logo-file').addEventListener('change', uploadLogo);
  $('settings-form').addEventListener('submit', saveSettings);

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
}

export var peoplePanes = {
  dashboard: dashboardPane,
  regional: regionalPane,
  students: studentsPane,
  officers: officersPane,
  settings: settingsPane,
  'admin-users': adminUsersPane,
};
export var wirePeople = wire;

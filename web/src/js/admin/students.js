// The staff portal's students pane: the roster with its filters, adding one student,
// the CSV import, password resets, deletes and the login cards of a class or a selection.
import { api, messageOf } from '../core/api.js';
import { confirm } from '../core/dialog.js';
import { byId as $, escapeHtml as esc, hide, show } from '../core/dom.js';
import { isPlainObject, num } from '../core/json.js';
import { busy, toast } from '../core/toast.js';
import { dialog, failureText, fillSelect, listState, promptText, rowAction, rowsOf, sessionCounts } from './common.js';
import { loadDefaultPasswords } from './default-passwords.js';

var students = { timer: null, rows: [], chosen: {} };

// The districts, schools and classes on record: the roster's filters and the district
// pickers of the student and officer dialogs.
export function loadFilters() {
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
  listState(body, 'loading', 'Memuat data siswa...', { cols: 9 });
  var q = ['search', 'class_name', 'school', 'cabang']
    .map(function (k, i) {
      var v = [$('students-search'), $('students-class'), $('students-school'), $('students-cabang')][i].value.trim();
      return k + '=' + encodeURIComponent(v);
    })
    .join('&');
  api('GET', '/api/admin/students?' + q).then(function (r) {
    if (!r.ok) return listState(body, 'error', 'Gagal memuat: ' + failureText(r, 'tidak ada jawaban'), { cols: 9, retry: loadStudents });
    students.rows = rowsOf(r);
    students.chosen = {};
    $('students-all').checked = false;
    if (students.rows.length === 0) return listState(body, 'empty', 'Belum ada data siswa ditemukan.', { cols: 9 });
    body.innerHTML = students.rows
      .map(function (s, i) {
        return (
          '<tr><td><input type="checkbox" class="h-4 w-4 align-middle" data-choose="' + i + '" aria-label="' + esc('Pilih ' + s.full_name) + '"></td>' +
          '<td>' + (i + 1) + '</td><td class="font-mono">' + esc(s.username) + '</td><td class="font-semibold">' + esc(s.full_name) + '</td><td>' +
          esc(s.school || 'Umum') + '</td><td>' + esc(s.cabang || 'Pusat') + '</td><td>' + esc(s.class_name || '-') + '</td><td>' + esc(s.session_group || '-') +
          '</td><td class="whitespace-nowrap"><button type="button" class="k-btn-ghost k-btn-sm" data-reset="' + i + '">Reset Pass</button> ' +
          '<button type="button" class="k-btn-danger k-btn-sm" data-delete="' + i + '">Hapus</button></td></tr>'
        );
      })
      .join('');
  });
}

// ---- login cards ---------------------------------------------------------------------

function chosenIds() {
  return Object.keys(students.chosen).filter(function (id) {
    return students.chosen[id];
  });
}

// The cards open in a page of their own, ready to print: the checked students, or else
// the class chosen in the filter.
function openCards() {
  var ids = chosenIds();
  var cls = $('students-class').value.trim();
  if (ids.length === 0 && !cls) return toast('Centang siswa atau pilih kelas pada filter untuk mencetak kartu login', 'error');
  var q = ids.length ? 'ids=' + ids.join(',') : 'class_name=' + encodeURIComponent(cls);
  window.open('/kartu-login.html?' + q, '_blank', 'noopener');
}

function choose(e) {
  var box = e.target.closest('[data-choose]');
  if (!box) return;
  var s = students.rows[Number(box.getAttribute('data-choose'))];
  if (s) students.chosen[s.id] = box.checked;
}

function chooseAll() {
  var on = $('students-all').checked;
  students.chosen = {};
  $('students-rows').querySelectorAll('[data-choose]').forEach(function (box) {
    box.checked = on;
    var s = students.rows[Number(box.getAttribute('data-choose'))];
    if (s && on) students.chosen[s.id] = true;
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

export var studentsPane = {
  wire: function () {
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
    $('students-cards').addEventListener('click', openCards);
    $('students-rows').addEventListener('change', choose);
    $('students-all').addEventListener('change', chooseAll);
    rowAction($('students-rows'), function () { return students.rows; }, { reset: resetStudentPassword, remove: deleteStudent });
  },
  open: function () {
    loadFilters();
    loadStudents();
    loadDefaultPasswords();
  },
};

// What a proctor can do from the monitoring pane: reset a student's login (which
// deletes the attempt), force one session to finish, and finish every session whose
// time is up. Each asks first and reloads the pane once the server has answered.
import { confirm } from '../../core/dialog.js';
import { escapeHtml as esc } from '../../core/dom.js';
import { isPlainObject, num } from '../../core/json.js';
import { busy, toast, toastError } from '../../core/toast.js';

// Closes and grades every session of the exam whose time is up, after a question.
export function finishExpired(scope, pane, button, reload) {
  if (!pane || !pane.exam) return;
  var n = num(pane.counts && pane.counts.expired);
  confirm({
    title: 'Selesaikan Sesi Waktu Habis',
    html:
      '<p>Selesaikan <b>' + esc(n) + ' sesi</b> ujian [<b>' + esc(pane.exam.title) + '</b>] yang waktunya sudah habis? ' +
      'Jawaban yang tersimpan langsung dinilai; sesi yang masih berjalan tidak tersentuh.</p>',
    confirmText: 'Ya, Selesaikan',
    danger: true,
  }).then(function (yes) {
    if (!yes || scope.closed) return;
    var done = busy(button, 'Memproses...');
    scope.api('POST', '/api/admin/exams/' + encodeURIComponent(pane.exam.id) + '/finish-expired', {}).then(function (r) {
      done();
      if (!r.ok) return toastError(r, 'Gagal menyelesaikan sesi yang waktunya habis');
      var out = isPlainObject(r.data) ? r.data : r.body || {};
      var failed = num(out.failed);
      toast(
        num(out.finished) + ' sesi waktu habis berhasil diselesaikan' + (failed ? '; ' + failed + ' gagal, coba lagi.' : '.'),
        failed ? 'error' : 'success'
      );
      reload();
    });
  });
}

// A reset deletes the attempt; a student who only changes computers just logs in
// again, so the question says both.
export function resetSession(scope, s, button, reload) {
  var name = s.full_name || s.username;
  var lost = [num(s.answered_count) + ' jawaban tersimpan'];
  if (num(s.violations_count) > 0) lost.push(num(s.violations_count) + ' catatan pelanggaran');
  if (s.status !== 'in_progress') lost.push('nilai yang sudah keluar');
  lost.push('waktu pengerjaannya');
  confirm({
    title: 'Reset Login Peserta',
    html:
      '<p>Reset login untuk peserta [<b>' + esc(name) + '</b>]? Reset <b>menghapus</b> sesi ujian ini beserta ' +
      esc(lost.join(', ')) + '. Siswa harus memulai ujian dari awal dengan token.</p>' +
      '<p class="mt-2 rounded-lg bg-blue-50 p-2 text-blue-900">Siswa yang hanya berganti perangkat <b>tidak perlu direset</b>: ' +
      'cukup masuk kembali dari perangkat baru, ujian berlanjut dengan jawaban yang sudah tersimpan.</p>',
    confirmText: 'Ya, Hapus Sesi',
    danger: true,
  }).then(function (yes) {
    if (!yes || scope.closed) return;
    var done = busy(button, 'Mereset...');
    scope.api('POST', '/api/admin/sessions/' + encodeURIComponent(s.session_id) + '/reset').then(function (r) {
      done();
      if (!r.ok) return toastError(r, 'Gagal reset sesi');
      toast(
        scope.portal === 'cabang'
          ? 'Sesi login untuk ' + name + ' berhasil di-reset. Siswa kini dapat login kembali.'
          : 'Sesi siswa [' + name + '] berhasil direset.',
        'success'
      );
      reload();
    });
  });
}

export function forceFinish(scope, s, button, reload) {
  var name = s.full_name || s.username;
  confirm({
    title: 'Paksa Selesai',
    html:
      '<p>Paksa selesaikan ujian peserta [<b>' + esc(name) + '</b>]? Jawaban yang tersimpan akan langsung dinilai.</p>' +
      '<p class="mt-2">Tersimpan ' + esc(num(s.answered_count)) + ' dari ' + esc(num(s.total_questions)) +
      ' soal. Soal yang belum dijawab dihitung salah dan siswa tidak dapat melanjutkan ujian ini.</p>',
    confirmText: 'Ya, Selesaikan',
    danger: true,
  }).then(function (yes) {
    if (!yes || scope.closed) return;
    var done = busy(button, 'Memproses...');
    scope.api('POST', '/api/admin/sessions/' + encodeURIComponent(s.session_id) + '/finish', { session_id: s.session_id }).then(function (r) {
      done();
      if (!r.ok) return toastError(r, 'Gagal menghentikan sesi');
      toast('Ujian siswa [' + name + '] berhasil diselesaikan.', 'success');
      reload();
    });
  });
}

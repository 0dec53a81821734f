// Staff portal: question banks, the Word import with its upload progress, the question
// preview and the question editor.
import { api, reportUnauthorized } from '../core/api.js';
import { closeDialog, confirm } from '../core/dialog.js';
import { byId as $, escapeHtml as esc, hide, show } from '../core/dom.js';
import { isPlainObject, num, parseJson } from '../core/json.js';
import { busy, toast } from '../core/toast.js';
import { rich } from '../rich.js';
import { isEssayCode, isSingleAnswer, typeName } from '../question-types.js';
import { dialog, failureText, listState, promptText, rowsOf } from './common.js';

var LETTERS = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ';
var TYPES = [
  ['PG', 'Pilihan Ganda Tunggal (PG - 1 Kunci)'],
  ['PGX', 'Pilihan Ganda Kompleks (PGX - Multi Kunci)'],
  ['BNR', 'Benar / Salah (BNR - Pernyataan Berpasangan)'],
  ['JDX', 'Menjodohkan (JDX - Kolom Kiri & Kanan)'],
  ['SKT', 'Isian Singkat (SKT - Pencocokan Teks)'],
  ['ESY', 'Esai / Uraian (ESY - Koreksi Rubrik Guru)'],
];
var SYMBOLS = ['√', 'π', '±', '≠', '≤', '≥', '°', '×', '÷', '∞'];
var BASMALAH = 'بِسْمِ ٱللَّهِ ٱلرَّحْمَٰنِ ٱلرَّحِيمِ';

var banks = { rows: [], preview: null, questions: [] };
var editor = { mode: 'new', id: 0, bankId: 0, type: 'PG', position: 0, saved: '' };

// ---- dialogs made once -------------------------------------------------------------

function modal(id, title, body, wide) {
  var el = document.createElement('div');
  el.id = id;
  el.className = 'k-modal hidden';
  el.setAttribute('role', 'dialog');
  el.setAttribute('aria-modal', 'true');
  el.setAttribute('aria-labelledby', id + '-title');
  el.innerHTML = '<div class="k-modal-box ' + (wide ? 'max-w-4xl' : '') + '"><div class="flex items-start justify-between gap-3 border-b border-slate-200 px-5 py-3">' +
    '<h2 id="' + id + '-title" class="text-lg font-bold text-slate-900">' + title + '</h2>' +
    '<button type="button" class="k-btn-ghost k-btn-sm" data-close aria-label="Tutup"><i class="fa-solid fa-xmark"></i></button></div>' +
    '<div class="p-5">' + body + '</div></div>';
  document.body.appendChild(el);
  return el;
}

function buildDialogs() {
  modal('dlg-bank', 'Buat Bank Soal Baru',
    '<form id="bank-form" class="space-y-3">' +
      '<div><label for="bank-code" class="k-label">Kode Bank Soal *</label><input id="bank-code" class="k-input uppercase" required placeholder="Contoh: B_INDO_XII"></div>' +
      '<div><label for="bank-title" class="k-label">Mata Pelajaran / Judul *</label><input id="bank-title" class="k-input" required></div>' +
      '<div><label for="bank-desc" class="k-label">Deskripsi (Opsional)</label><textarea id="bank-desc" rows="2" class="k-input"></textarea></div>' +
      '<div class="flex justify-end gap-2"><button type="button" class="k-btn-ghost" data-close>Batal</button><button id="bank-save" type="submit" class="k-btn-primary">Simpan</button></div></form>');
  modal('dlg-docx', 'Impor Soal Dokumen (.docx)',
    '<form id="docx-form" class="space-y-3">' +
      '<p class="text-sm text-slate-600">Bank tujuan: <b id="docx-bank"></b></p>' +
      '<div><label for="docx-file" class="k-label">Berkas Word (.docx)</label><input id="docx-file" type="file" accept=".docx" class="block w-full text-sm"></div>' +
      '<p class="text-xs text-slate-500">Mendukung template "Extraordinary CBT" dengan kode tipe PG, PGX, BNR, JDX dan ESY, serta soal bernomor dan tabel soal.</p>' +
      '<div id="docx-progress" class="hidden"><div class="flex justify-between text-xs text-slate-600"><span id="docx-progress-text">Mengunggah...</span><span id="docx-progress-pct">0%</span></div>' +
      '<div class="mt-1 h-2 rounded bg-slate-100" role="progressbar" aria-label="Kemajuan unggah" aria-valuemin="0" aria-valuemax="100" aria-valuenow="0" id="docx-bar"><div id="docx-bar-fill" class="h-2 rounded bg-blue-600" style="width:0%"></div></div></div>' +
      '<div id="docx-summary" class="hidden k-note" role="status"></div>' +
      '<section id="docx-preview" class="hidden space-y-2" aria-labelledby="docx-preview-head"><h3 id="docx-preview-head" class="text-sm font-bold text-slate-800"></h3>' +
      '<div id="docx-warnings"></div><div id="docx-questions" class="max-h-[50vh] space-y-2 overflow-y-auto pr-1"></div></section>' +
      '<div class="flex flex-wrap justify-end gap-2"><button type="button" class="k-btn-ghost" data-close>Tutup</button><button id="docx-start" type="submit" class="k-btn-primary"><i class="fa-solid fa-eye"></i>Pratinjau</button>' +
      '<button id="docx-confirm" type="button" class="k-btn-primary hidden"><i class="fa-solid fa-floppy-disk"></i>Simpan ke Bank Soal</button></div></form>', true);
  modal('dlg-preview', '<span id="preview-title"></span>',
    '<div class="flex flex-wrap items-center justify-between gap-2"><p id="preview-total" class="text-sm font-semibold text-slate-600"></p>' +
      '<div class="flex flex-wrap gap-2"><button id="preview-clear" type="button" class="k-btn-danger k-btn-sm">Kosongkan Soal</button>' +
      '<button id="preview-add" type="button" class="k-btn-primary k-btn-sm"><i class="fa-solid fa-plus"></i>Tambah Soal Manual</button></div></div>' +
      '<div id="preview-list" class="mt-3 space-y-3"></div>', true);
  modal('dlg-editor', '<span id="editor-title"></span>',
    '<form id="editor-form" class="space-y-3" novalidate>' +
      '<div id="editor-alert" class="hidden k-note border-red-200 bg-red-50 text-red-700" role="alert"></div>' +
      '<div class="grid gap-3 sm:grid-cols-3"><div class="sm:col-span-2"><label for="ed-type" class="k-label">Tipe Butir Soal</label><select id="ed-type" class="k-input">' +
      TYPES.map(function (t) { return '<option value="' + t[0] + '">' + t[1] + '</option>'; }).join('') + '</select></div>' +
      '<div><label for="ed-weight" class="k-label">Bobot Nilai</label><input id="ed-weight" type="number" step="0.1" min="0.1" value="1.0" class="k-input"></div></div>' +
      '<div><label for="ed-text" class="k-label">Teks Soal</label><div id="ed-toolbar" class="mb-1 flex flex-wrap gap-1" role="toolbar" aria-label="Format teks soal">' +
      [['b', 'B', 'Tebal'], ['i', 'I', 'Miring'], ['u', 'U', 'Garis bawah'], ['sup', 'x²', 'Superskrip'], ['sub', 'x₂', 'Subskrip']].map(function (t) {
        return '<button type="button" class="k-btn-ghost k-btn-sm" data-wrap="' + t[0] + '" aria-label="' + t[2] + '">' + t[1] + '</button>';
      }).join('') +
      SYMBOLS.map(function (s) { return '<button type="button" class="k-btn-ghost k-btn-sm" data-insert="' + s + '" aria-label="Sisipkan ' + s + '">' + s + '</button>'; }).join('') +
      '<label class="k-btn-ghost k-btn-sm cursor-pointer"><i class="fa-solid fa-image"></i>Unggah Gambar<input id="ed-image" type="file" accept="image/*" class="sr-only"></label>' +
      '<button type="button" id="ed-image-url" class="k-btn-ghost k-btn-sm"><i class="fa-solid fa-link"></i>URL Gambar</button>' +
      '<button type="button" id="ed-basmalah" class="k-btn-ghost k-btn-sm font-arabic" aria-label="Sisipkan Basmalah">بسم</button>' +
      '<button type="button" id="ed-preview-toggle" class="k-btn-ghost k-btn-sm" aria-expanded="false">Lihat Pratinjau</button></div>' +
      '<textarea id="ed-text" rows="6" dir="auto" class="k-input font-mono"></textarea>' +
      '<div id="ed-preview" class="rich-preview hidden mt-2 rounded-xl border border-dashed border-slate-300 bg-slate-50 p-3 text-sm"></div></div>' +
      '<div id="ed-answers" class="space-y-2"></div>' +
      '<div class="flex justify-end gap-2 border-t border-slate-200 pt-3"><button type="button" class="k-btn-ghost" data-close>Batal</button><button id="ed-save" type="submit" class="k-btn-primary">Simpan Butir Soal</button></div></form>', true);
}

// ---- bank list -------------------------------------------------------------------------

function bankById(id) {
  return banks.rows.filter(function (b) { return b.id === id; })[0];
}

export function loadBanks() {
  return api('GET', '/api/admin/banks').then(function (r) {
    if (!r.ok) {
      listState($('banks-list'), 'error', 'Gagal memuat bank soal: ' + failureText(r, 'tidak ada jawaban'), { retry: loadBanks });
      return null;
    }
    banks.rows = rowsOf(r);
    renderBanks();
    return banks.rows;
  });
}
export function bankRows() {
  return banks.rows;
}

function renderBanks() {
  var box = $('banks-list');
  if (banks.rows.length === 0) return listState(box, 'empty', 'Belum ada bank soal. Buat bank soal dan unggah dokumen Word (.docx).');
  box.innerHTML = banks.rows.map(function (b) {
    var used = num(b.exams_count) > 0;
    return (
      '<article class="k-card flex flex-col gap-2"><div class="flex flex-wrap items-center justify-between gap-2"><span class="rounded bg-slate-900 px-2 py-0.5 font-mono text-xs font-bold text-white">' + esc(b.code) + '</span>' +
      (used ? '<span class="rounded-full bg-amber-100 px-2 py-0.5 text-xs font-bold text-amber-700" title="' + esc('Digunakan di jadwal: ' + (b.exam_titles || '')) + '">Dipakai di ' + num(b.exams_count) + ' Jadwal</span>'
        : '<span class="rounded-full bg-slate-100 px-2 py-0.5 text-xs font-bold text-slate-500">Belum Dipakai</span>') + '</div>' +
      '<h3 class="font-bold text-slate-900">' + esc(b.title) + '</h3><p class="text-sm text-slate-500">' + esc(b.description || 'Tidak ada deskripsi') + '</p>' +
      (used ? '<p class="text-xs text-slate-500">Jadwal: ' + esc(b.exam_titles || '-') + '</p>' : '') +
      '<p class="text-sm font-semibold text-blue-700">' + num(b.questions_count) + ' Soal</p>' +
      '<div class="mt-auto flex flex-wrap gap-1.5 pt-2"><button type="button" class="k-btn-danger k-btn-sm" data-act="clear" data-id="' + b.id + '">Kosongkan</button>' +
      '<button type="button" class="k-btn-danger k-btn-sm" data-act="delete" data-id="' + b.id + '">Hapus</button>' +
      '<button type="button" class="k-btn-ghost k-btn-sm" data-act="import" data-id="' + b.id + '"><i class="fa-solid fa-file-word"></i>Import .docx</button>' +
      '<button type="button" class="k-btn-ghost k-btn-sm" data-act="export" data-id="' + b.id + '" title="Unduh bank soal sebagai dokumen Word yang dapat diimpor kembali"><i class="fa-solid fa-file-arrow-down"></i>Unduh .docx</button>' +
      '<button type="button" class="k-btn-primary k-btn-sm" data-act="view" data-id="' + b.id + '"><i class="fa-solid fa-eye"></i>Lihat Soal</button></div></article>'
    );
  }).join('');
}

function openNewBank() {
  var form = $('bank-form');
  form.reset();
  var close = dialog($('dlg-bank'), { focus: $('bank-code') });
  form.onsubmit = function (e) {
    e.preventDefault();
    var body = { code: $('bank-code').value.trim().toUpperCase(), title: $('bank-title').value.trim(), description: $('bank-desc').value.trim() };
    var done = busy($('bank-save'), 'Menyimpan...');
    api('POST', '/api/admin/banks', body).then(function (r) {
      done();
      if (!r.ok) return toast(failureText(r, 'Gagal membuat bank soal'), 'error');
      close();
      loadBanks();
      toast('Bank soal berhasil dibuat', 'success');
    });
  };
}

function deleteBank(b) {
  if (num(b.exams_count) > 0) {
    var titles = String(b.exam_titles || '').split(',').map(function (t) { return '• ' + t.trim(); }).join('\n');
    return confirm({
      title: 'Bank Soal Dipakai',
      html: '<p class="whitespace-pre-line">' + esc('Bank Soal "' + b.title + '" TIDAK DAPAT DIHAPUS karena sedang digunakan dalam ' + num(b.exams_count) + ' jadwal ujian:\n' + titles + '\n\nSilakan hapus atau alihkan jadwal ujian terkait terlebih dahulu.') + '</p>',
      confirmText: 'Mengerti',
      cancelText: 'Tutup',
    });
  }
  confirm({
    title: 'Hapus Bank Soal',
    html: '<p class="whitespace-pre-line">' + esc('Apakah Anda yakin ingin MENGHAPUS bank soal:\n"' + b.title + '"?\n\nPerhatian: Bank soal ini memiliki ' + num(b.questions_count) + ' butir soal yang akan ikut terhapus permanen. Tindakan ini tidak dapat dibatalkan.') + '</p>',
    confirmText: 'Hapus',
    danger: true,
  }).then(function (yes) {
    if (!yes) return;
    api('DELETE', '/api/admin/banks/' + b.id).then(function (r) {
      if (!r.ok) return toast(failureText(r, 'Gagal menghapus bank soal'), 'error');
      toast('Bank soal "' + b.title + '" berhasil dihapus.', 'success');
      loadBanks();
    });
  });
}

function clearBank(b, count) {
  var n = count === undefined ? num(b.questions_count) : count;
  if (n === 0) return toast('Bank soal "' + b.title + '" sudah dalam keadaan kosong (0 butir soal).', 'info');
  var used = num(b.exams_count);
  var text = used > 0
    ? 'PERINGATAN KERAS:\nBank soal "' + b.title + '" sedang digunakan di ' + used + ' jadwal ujian!\n\nJika dikosongkan, seluruh (' + n + ') butir soal akan dihapus sehingga jadwal ujian tidak akan memiliki soal.\n\nApakah Anda benar-benar yakin ingin mengosongkan bank soal ini?'
    : 'Apakah Anda yakin ingin MENGOSONGKAN seluruh (' + n + ') butir soal di bank:\n"' + b.title + '"?\n\nBank soal akan tetap ada tetapi seluruh butir soal di dalamnya akan dihapus bersih.';
  confirm({ title: 'Kosongkan Bank Soal', html: '<p class="whitespace-pre-line">' + esc(text) + '</p>', confirmText: 'Kosongkan', danger: true }).then(function (yes) {
    if (!yes) return;
    api('POST', '/api/admin/banks/' + b.id + '/clear').then(function (r) {
      if (!r.ok) return toast(failureText(r, 'Gagal mengosongkan butir soal'), 'error');
      toast('Seluruh butir soal di bank "' + b.title + '" berhasil dikosongkan.', 'success');
      loadBanks();
      if (banks.preview && banks.preview.id === b.id) closeDialog($('dlg-preview'));
    });
  });
}

// ---- Word import ---------------------------------------------------------------------

// Counts per type of the questions a bank holds now minus those it held before.
function typeCounts(questions) {
  var out = {};
  questions.forEach(function (q) {
    out[q.question_type] = (out[q.question_type] || 0) + 1;
  });
  return out;
}

function questionsOf(bankId) {
  return api('GET', '/api/admin/banks/' + bankId + '/questions').then(function (r) {
    return r.ok ? rowsOf(r) : null;
  });
}

// The upload with progress events: fetch cannot report them.
function uploadWithProgress(url, form, onProgress) {
  return new Promise(function (resolve) {
    var xhr = new XMLHttpRequest();
    xhr.open('POST', url);
    xhr.withCredentials = true;
    xhr.upload.onprogress = function (e) {
      if (e.lengthComputable) onProgress(e.loaded / e.total);
    };
    xhr.upload.onload = function () {
      onProgress(1);
    };
    xhr.onload = function () {
      var body = parseJson(xhr.responseText);
      var ok = xhr.status >= 200 && xhr.status < 300 && isPlainObject(body) && body.status === 'success';
      var answer = { ok: ok, status: xhr.status, body: body || null, data: body && body.data, message: (body && body.message) || '', unauthorized: xhr.status === 401 };
      if (answer.unauthorized) reportUnauthorized(answer);
      resolve(answer);
    };
    xhr.onerror = xhr.ontimeout = function () {
      resolve({ ok: false, status: 0, body: null, message: 'Tidak dapat terhubung ke server (unggahan terputus)', unauthorized: false });
    };
    xhr.send(form);
  });
}

function setProgress(fraction, text) {
  var pct = Math.round(fraction * 100);
  $('docx-bar-fill').style.width = pct + '%';
  $('docx-bar').setAttribute('aria-valuenow', String(pct));
  $('docx-progress-pct').textContent = pct + '%';
  $('docx-progress-text').textContent = text;
}

// The parsed questions as students will see them, each with what looks wrong in it.
function renderImportPreview(data) {
  var qs = Array.isArray(data.questions) ? data.questions.filter(isPlainObject) : [];
  var warnings = Array.isArray(data.warnings) ? data.warnings.filter(isPlainObject) : [];
  var byQuestion = {};
  warnings.forEach(function (w) {
    var k = num(w.question);
    (byQuestion[k] = byQuestion[k] || []).push(w);
  });
  $('docx-preview-head').textContent = 'Pratinjau: ' + qs.length + ' butir soal, ' + warnings.length + ' peringatan';
  var general = byQuestion[0] || [];
  $('docx-warnings').innerHTML = warnings.length
    ? '<div class="k-note border-amber-200 bg-amber-50 text-amber-900" role="alert"><p class="font-semibold">Periksa ' + warnings.length + ' peringatan sebelum menyimpan.</p>' +
      (general.length ? '<ul class="ml-5 list-disc">' + general.map(function (w) { return '<li>' + esc(w.message) + '</li>'; }).join('') + '</ul>' : '') + '</div>'
    : '<p class="k-note border-emerald-200 bg-emerald-50 text-emerald-800">Tidak ada peringatan.</p>';
  $('docx-questions').innerHTML = qs.map(function (q, i) {
    var pos = num(q.position) || i + 1;
    var own = byQuestion[pos] || [];
    return '<article class="rich-preview rounded-xl border p-3 ' + (own.length ? 'border-amber-300' : 'border-slate-200') + '" data-position="' + pos + '">' +
      '<div class="flex flex-wrap items-center gap-2 text-xs"><span class="font-bold">#' + pos + '</span>' +
      '<span class="rounded bg-slate-900 px-1.5 font-bold text-white" title="' + esc(q.question_type) + '">' + esc(q.type_name || typeName(q.question_type)) + '</span></div>' +
      (own.length ? '<ul class="mt-1 space-y-0.5 text-xs font-semibold text-amber-800">' + own.map(function (w) {
        return '<li class="docx-warning"><i class="fa-solid fa-triangle-exclamation"></i> ' + esc(w.message) + '</li>';
      }).join('') + '</ul>' : '') +
      '<div class="mt-2 text-sm">' + rich(q.question_text) + '</div>' + answerHtml(q) + '</article>';
  }).join('');
  show($('docx-preview'));
}

function openImport(b) {
  var form = $('docx-form');
  var previewId = '';
  form.reset();
  $('docx-bank').textContent = '[' + b.code + '] ' + b.title;
  hide($('docx-progress'));
  hide($('docx-summary'));
  hide($('docx-preview'));
  hide($('docx-confirm'));
  dialog($('dlg-docx'), { focus: $('docx-file') });
  // Another file means another preview.
  $('docx-file').onchange = function () {
    previewId = '';
    hide($('docx-preview'));
    hide($('docx-confirm'));
  };
  form.onsubmit = function (e) {
    e.preventDefault();
    var file = $('docx-file').files[0];
    if (!file) return toast('Pilih file dokumen .docx terlebih dahulu', 'error');
    var done = busy($('docx-start'), 'Membaca Dokumen...');
    show($('docx-progress'));
    hide($('docx-summary'));
    hide($('docx-preview'));
    hide($('docx-confirm'));
    previewId = '';
    setProgress(0, 'Mengunggah dokumen...');
    var fd = new FormData();
    fd.append('file', file);
    uploadWithProgress('/api/admin/banks/' + b.id + '/import-docx/preview', fd, function (f) {
      setProgress(f, f < 1 ? 'Mengunggah dokumen...' : 'Membaca soal di server...');
    }).then(function (r) {
      done();
      if (!r.ok || !isPlainObject(r.data)) {
        setProgress(0, 'Gagal');
        return importSummary(false, failureText(r, 'Gagal membaca dokumen .docx'));
      }
      setProgress(1, 'Pratinjau siap; belum ada soal yang disimpan');
      previewId = String(r.data.preview_id || '');
      renderImportPreview(r.data);
      show($('docx-confirm'));
    });
  };
  $('docx-confirm').onclick = function () {
    if (!previewId) return toast('Buat pratinjau terlebih dahulu', 'error');
    var done = busy($('docx-confirm'), 'Menyimpan...');
    questionsOf(b.id).then(function (before) {
      return api('POST', '/api/admin/banks/' + b.id + '/import-docx/confirm', { preview_id: previewId }).then(function (r) {
        if (!r.ok) {
          done();
          return importSummary(false, failureText(r, 'Gagal menyimpan soal ke bank soal'));
        }
        var n = num(r.body.imported_count);
        return questionsOf(b.id).then(function (after) {
          done();
          // The same preview must not go in twice by a second click.
          previewId = '';
          $('docx-file').value = '';
          hide($('docx-confirm'));
          hide($('docx-preview'));
          setProgress(1, 'Selesai');
          loadBanks();
          importSummary(true, 'Sukses mengimpor ' + n + ' butir soal dari dokumen Word!', before, after);
          toast('Sukses mengimpor ' + n + ' butir soal dari dokumen Word!', 'success');
        });
      });
    });
  };
}

// The dialog stays open with the counts per type, so a table read as essays shows.
// ---- Word download ------------------------------------------------------------------

// The name the server gave the file (its UTF-8 form when there is one).
function downloadName(res, fallback) {
  var cd = res.headers.get('Content-Disposition') || '';
  var m = /filename\*=UTF-8''([^;]+)/i.exec(cd);
  if (m) {
    try {
      return decodeURIComponent(m[1]);
    } catch (e) {
      /* the plain form below */
    }
  }
  m = /filename="([^"]+)"/i.exec(cd);
  return m ? m[1] : fallback;
}

// Fetched first rather than followed as a link, so a refusal shows as a message on this
// page instead of replacing it.
function downloadDocx(b, btn) {
  var done = busy(btn, 'Menyiapkan...');
  fetch('/api/admin/banks/' + b.id + '/export-docx', { credentials: 'same-origin', cache: 'no-store' })
    .then(function (res) {
      if (!res.ok) {
        return res.text().then(function (text) {
          var body = parseJson(text);
          if (res.status === 401) reportUnauthorized({ ok: false, status: 401, body: body, unauthorized: true });
          throw new Error(isPlainObject(body) && body.message ? body.message : 'Gagal mengunduh bank soal (HTTP ' + res.status + ')');
        });
      }
      return res.blob().then(function (blob) {
        var a = document.createElement('a');
        a.href = URL.createObjectURL(blob);
        a.download = downloadName(res, 'bank-soal.docx');
        document.body.appendChild(a);
        a.click();
        a.remove();
        setTimeout(function () {
          URL.revokeObjectURL(a.href);
        }, 10000);
      });
    })
    .catch(function (err) {
      toast(err instanceof TypeError ? 'Tidak dapat terhubung ke server' : err && err.message ? err.message : 'Gagal mengunduh bank soal', 'error');
    })
    .then(done);
}

function importSummary(good, text, before, after) {
  var box = $('docx-summary');
  box.className = 'k-note ' + (good ? 'border-emerald-200 bg-emerald-50 text-emerald-800' : 'border-red-200 bg-red-50 text-red-700');
  var html = '<p class="font-semibold">' + esc(text) + '</p>';
  if (good && before && after) {
    var was = typeCounts(before);
    var now = typeCounts(after);
    var rows = Object.keys(now).map(function (t) {
      var added = now[t] - (was[t] || 0);
      return added > 0 ? '<li><b>' + esc(typeName(t)) + '</b>: ' + added + ' soal</li>' : '';
    }).join('');
    if (rows) html += '<p class="mt-1">Rincian per tipe:</p><ul class="ml-5 list-disc" id="docx-type-counts">' + rows + '</ul>';
  }
  box.innerHTML = html;
  show(box);
}

// ---- preview ----------------------------------------------------------------------------

function parseOptions(q) {
  var v = q.options;
  if (typeof v === 'string') v = parseJson(v);
  return Array.isArray(v) ? v.filter(isPlainObject) : [];
}

function tokens(answer) {
  return String(answer || '').split(',').map(function (t) { return t.trim().toUpperCase(); });
}

function verdictTrue(token) {
  return token === undefined || token === '' || token === 'Y' || token === 'B' || token === '1';
}

function same(a, b) {
  return String(a).trim().toUpperCase() === String(b).trim().toUpperCase();
}

function answerHtml(q) {
  var opts = parseOptions(q);
  var t = q.question_type;
  if (t === 'BNR') {
    var v = tokens(q.correct_answer);
    return '<ol class="mt-2 space-y-1 text-sm">' + opts.map(function (o, i) {
      var yes = verdictTrue(v[i]);
      return '<li class="flex gap-2"><span class="font-bold">' + (i + 1) + '.</span><div class="flex-1">' + rich(o.text) + '</div><span class="text-xs font-bold ' + (yes ? 'text-emerald-700' : 'text-red-700') + '">Kunci: ' + (yes ? '✓ Benar' : '✕ Salah') + '</span></li>';
    }).join('') + '</ol>';
  }
  if (t === 'JDX' || t === 'JD') {
    return '<p class="mt-2 text-xs font-bold text-slate-500">Daftar Pilihan / Pasangan:</p><ul class="space-y-1 text-sm">' + opts.map(function (o, i) {
      return '<li class="flex gap-2"><span class="font-mono font-bold">[' + esc(o.key || i + 1) + ']</span>' + rich(o.text) + '</li>';
    }).join('') + '</ul><p class="mt-1 text-xs font-semibold text-emerald-700">Kunci Pasangan: ' + esc(q.correct_answer) + '</p>';
  }
  if (opts.length) {
    var keys = tokens(q.correct_answer);
    return '<ul class="mt-2 space-y-1 text-sm">' + opts.map(function (o, i) {
      var key = String(o.key || LETTERS[i]);
      var marked = isSingleAnswer(t) ? String(q.correct_answer).trim() === String(i) || same(q.correct_answer, key)
        : t === 'PGX' ? keys.indexOf(String(i)) >= 0 || keys.indexOf(key.toUpperCase()) >= 0 : false;
      return '<li class="flex gap-2 rounded-lg px-2 py-1 ' + (marked ? 'bg-emerald-50' : '') + '"><span class="font-bold">' + esc(key) + '.</span><div class="flex-1">' + rich(o.text) + '</div>' +
        (marked ? '<span class="text-xs font-bold text-emerald-700">KUNCI</span>' : '') + '</li>';
    }).join('') + '</ul>';
  }
  if (t === 'SKT') return '<p class="mt-2 text-sm font-semibold text-emerald-700">Kunci Jawaban Teks: ' + esc(q.correct_answer) + '</p>';
  if (isEssayCode(t)) return '<p class="mt-2 text-xs font-bold text-slate-500">Pedoman / Kunci Rubrik Esai:</p>' + rich(q.correct_answer);
  return '';
}

function renderPreview() {
  var list = $('preview-list');
  var qs = banks.questions;
  $('preview-total').textContent = 'Total: ' + qs.length + ' Soal Terdaftar';
  if (qs.length === 0) {
    list.innerHTML = '<div class="k-card text-center"><p class="font-semibold text-slate-600">Belum Ada Butir Soal pada Bank Ini</p>' +
      '<button type="button" class="k-btn-primary mt-3" data-first>Tambah Butir Soal Pertama</button></div>';
    return;
  }
  list.innerHTML = qs.map(function (q, i) {
    return '<article class="rich-preview rounded-xl border border-slate-200 p-3"><div class="flex flex-wrap items-center gap-2 text-xs"><span class="font-bold">#' + (i + 1) + '</span>' +
      '<span class="rounded bg-slate-900 px-1.5 font-bold text-white" title="' + esc(q.question_type) + '">' + esc(typeName(q.question_type)) + '</span><span class="text-slate-500">Bobot: ' + esc(q.score_weight || 1) + '</span>' +
      '<span class="ml-auto flex gap-1"><button type="button" class="k-btn-ghost k-btn-sm" data-edit="' + i + '">Edit</button><button type="button" class="k-btn-danger k-btn-sm" data-del="' + i + '">Hapus</button></span></div>' +
      '<div class="mt-2 text-sm">' + rich(q.question_text) + '</div>' + answerHtml(q) + '</article>';
  }).join('');
}

function loadPreview() {
  var b = banks.preview;
  listState($('preview-list'), 'loading', 'Memuat butir soal...');
  return api('GET', '/api/admin/banks/' + b.id + '/questions').then(function (r) {
    if (!r.ok) return listState($('preview-list'), 'error', 'Gagal memuat butir soal: ' + failureText(r, 'tidak ada jawaban'), { retry: loadPreview });
    banks.questions = rowsOf(r);
    renderPreview();
  });
}

function openPreview(b) {
  banks.preview = { id: b.id, title: b.title };
  $('preview-title').textContent = 'Butir Soal: ' + b.title;
  dialog($('dlg-preview'));
  loadPreview();
}

function deleteQuestion(q) {
  confirm({ title: 'Hapus Butir Soal', text: 'Apakah Anda yakin ingin menghapus butir soal ini dari bank soal?', confirmText: 'Hapus', danger: true }).then(function (yes) {
    if (!yes) return;
    api('DELETE', '/api/admin/questions/' + q.id).then(function (r) {
      if (!r.ok) return toast('Gagal menghapus butir soal' + (r.message ? ': ' + failureText(r, '') : ''), 'error');
      toast('Butir soal berhasil dihapus', 'success');
      loadPreview();
      loadBanks();
    });
  });
}

// ---- editor: answer rows by type -----------------------------------------------------------

function optionRow(type, i, text, marked) {
  var input = type === 'PG' ? 'radio' : 'checkbox';
  return '<div class="flex items-start gap-2" data-row><input type="' + input + '" name="ed-mark" class="mt-3 h-4 w-4" aria-label="Tandai opsi ' + LETTERS[i] + ' sebagai kunci"' + (marked ? ' checked' : '') + '>' +
    '<span class="mt-2 w-5 font-bold" data-letter>' + LETTERS[i] + '</span><textarea rows="2" class="k-input" aria-label="Teks opsi ' + LETTERS[i] + '">' + esc(text) + '</textarea>' +
    '<button type="button" class="k-btn-danger k-btn-sm mt-1" data-remove aria-label="Hapus opsi"><i class="fa-solid fa-trash"></i></button></div>';
}

function statementRow(i, text, yes) {
  var name = 'ed-v-' + Math.random().toString(36).slice(2);
  return '<div class="flex flex-wrap items-center gap-2" data-row><span class="w-5 font-bold" data-letter>' + (i + 1) + '</span><input class="k-input flex-1" aria-label="Pernyataan ' + (i + 1) + '" value="' + esc(text) + '">' +
    '<label class="text-sm"><input type="radio" name="' + name + '" value="Y"' + (yes ? ' checked' : '') + '> ✓ Benar</label><label class="text-sm"><input type="radio" name="' + name + '" value="N"' + (yes ? '' : ' checked') + '> ✕ Salah</label>' +
    '<button type="button" class="k-btn-danger k-btn-sm" data-remove aria-label="Hapus pernyataan"><i class="fa-solid fa-trash"></i></button></div>';
}

function pairRow(i, left, right) {
  var l = LETTERS[i];
  return '<div class="grid gap-2 rounded-lg border border-slate-200 p-2 sm:grid-cols-[1fr_1fr_auto]" data-row><label class="block"><span class="k-label" data-letter>Pernyataan Kiri #' + (i + 1) + ' (' + l + '1)</span><input class="k-input" value="' + esc(left) + '"></label>' +
    '<label class="block"><span class="k-label">Pasangan Kanan (' + l + '2)</span><input class="k-input" value="' + esc(right) + '"></label>' +
    '<button type="button" class="k-btn-danger k-btn-sm self-end" data-remove aria-label="Hapus pasangan"><i class="fa-solid fa-trash"></i></button></div>';
}

// Builds the answer section of a type from the given content.
// content: {options: [{key,text}], answer: text} or null for the type's defaults.
function buildAnswers(type, content) {
  var box = $('ed-answers');
  var opts = content ? content.options : null;
  var answer = content ? content.answer : '';
  var html = '';
  if (type === 'PG' || type === 'PGX') {
    var rows = opts && opts.length ? opts : [{}, {}, {}, {}];
    var keys = tokens(answer);
    html = '<p class="k-label">Opsi Jawaban (tandai kunci)</p><div id="ed-rows" class="space-y-2">' + rows.map(function (o, i) {
      var marked = content ? keys.indexOf(String(o.key || '').toUpperCase()) >= 0 || keys.indexOf(LETTERS[i]) >= 0 || keys.indexOf(String(i)) >= 0 : type === 'PG' && i === 0;
      if (content && content.marks) marked = !!content.marks[i];
      return optionRow(type, i, o.text || '', marked);
    }).join('') + '</div><button type="button" class="k-btn-ghost k-btn-sm" data-add>Tambah Opsi</button>';
  } else if (type === 'BNR') {
    var st = opts && opts.length ? opts : [{}, {}, {}];
    var v = tokens(answer);
    html = '<p class="k-label">Pernyataan</p><div id="ed-rows" class="space-y-2">' + st.map(function (o, i) {
      var tok = v[i];
      return statementRow(i, o.text || '', !(tok === 'N' || tok === 'S' || tok === '0'));
    }).join('') + '</div><button type="button" class="k-btn-ghost k-btn-sm" data-add>Tambah Pernyataan</button>';
  } else if (type === 'JDX' || type === 'JD') {
    var pairs = splitPairs(opts || []);
    while (pairs.length < 3) pairs.push(['', '']);
    html = '<div id="ed-rows" class="space-y-2">' + pairs.map(function (p, i) { return pairRow(i, p[0], p[1]); }).join('') +
      '</div><button type="button" class="k-btn-ghost k-btn-sm" data-add>Tambah Pasangan</button>';
  } else if (type === 'SKT') {
    html = '<label for="ed-key" class="k-label">Kunci Jawaban Teks Singkat</label><input id="ed-key" class="k-input" required value="' + esc(answer) + '"><p class="text-xs text-slate-500">Pencocokan dilakukan otomatis (case-insensitive & trim spasi).</p>';
  } else if (type === 'ESY') {
    html = '<label for="ed-key" class="k-label">Pedoman Kunci Jawaban / Rubrik Esai</label><textarea id="ed-key" rows="4" class="k-input">' + esc(answer) + '</textarea>';
  } else {
    html = '<p class="k-note border-amber-200 bg-amber-50 text-amber-800">Tipe ' + esc(type) + ' berasal dari impor dokumen dan tidak dapat disunting di formulir ini; hanya teks dan bobot yang ikut tersimpan.</p>';
  }
  box.innerHTML = html;
}

function splitPairs(opts) {
  var numbered = opts.some(function (o) { return /[12]$/.test(String(o.key || '')); });
  var left;
  var right;
  if (numbered) {
    left = opts.filter(function (o) { return /1$/.test(String(o.key || '')); });
    right = opts.filter(function (o) { return !/1$/.test(String(o.key || '')); });
  } else {
    var half = Math.ceil(opts.length / 2);
    left = opts.slice(0, half);
    right = opts.slice(half);
  }
  var out = [];
  for (var i = 0; i < Math.max(left.length, right.length); i++) out.push([(left[i] || {}).text || '', (right[i] || {}).text || '']);
  return out;
}

function renumber() {
  var type = editor.type;
  $('ed-answers').querySelectorAll('[data-row]').forEach(function (row, i) {
    var label = row.querySelector('[data-letter]');
    if (type === 'PG' || type === 'PGX') label.textContent = LETTERS[i];
    else if (type === 'BNR') label.textContent = String(i + 1);
    else label.textContent = 'Pernyataan Kiri #' + (i + 1) + ' (' + LETTERS[i] + '1)';
  });
}

function addRow() {
  var rows = $('ed-rows');
  var n = rows.querySelectorAll('[data-row]').length;
  if (n >= LETTERS.length) return;
  var t = editor.type;
  var html = t === 'PG' || t === 'PGX' ? optionRow(t, n, '', false) : t === 'BNR' ? statementRow(n, '', true) : pairRow(n, '', '');
  rows.insertAdjacentHTML('beforeend', html);
}

// What the form holds now, in the stored form; {error} when a check fails.
function collect() {
  var t = editor.type;
  var text = $('ed-text').value.trim();
  if (!text) return { error: 'Teks butir soal wajib diisi' };
  var weight = parseFloat($('ed-weight').value);
  var out = { question_text: text, question_type: t, options: '', correct_answer: '', score_weight: isNaN(weight) ? 1.0 : weight };
  var rows = Array.prototype.slice.call($('ed-answers').querySelectorAll('[data-row]'));
  if (t === 'PG' || t === 'PGX') {
    if (rows.length < 2) return { error: 'Minimal harus memiliki 2 pilihan opsi jawaban' };
    var marked = [];
    var opts = rows.map(function (row, i) {
      if (row.querySelector('input[name="ed-mark"]').checked) marked.push(LETTERS[i]);
      return { key: LETTERS[i], text: row.querySelector('textarea').value.trim() };
    });
    if (marked.length === 0) return { error: t === 'PG' ? 'Tandai satu kunci jawaban yang benar' : 'Centang setidaknya satu kunci jawaban yang benar' };
    out.options = JSON.stringify(opts);
    out.correct_answer = t === 'PG' ? marked[0] : marked.join(',');
  } else if (t === 'BNR') {
    if (rows.length === 0) return { error: 'Minimal harus ada 1 pernyataan untuk tipe Benar / Salah' };
    out.options = JSON.stringify(rows.map(function (row, i) { return { key: String(i), text: row.querySelector('input.k-input').value.trim() }; }));
    out.correct_answer = rows.map(function (row) {
      var c = row.querySelector('input[type="radio"]:checked');
      return c ? c.value : 'Y';
    }).join(',');
  } else if (t === 'JDX' || t === 'JD') {
    if (rows.length === 0) return { error: 'Minimal harus ada 1 pasangan untuk tipe Menjodohkan' };
    var lefts = [];
    var rights = [];
    var pairs = [];
    rows.forEach(function (row, i) {
      var inputs = row.querySelectorAll('input');
      lefts.push({ key: LETTERS[i] + '1', text: inputs[0].value.trim() });
      rights.push({ key: LETTERS[i] + '2', text: inputs[1].value.trim() });
      pairs.push(LETTERS[i] + '1-' + LETTERS[i] + '2');
    });
    out.options = JSON.stringify(lefts.concat(rights));
    out.correct_answer = pairs.join(',');
  } else if (t === 'SKT') {
    out.correct_answer = $('ed-key').value.trim();
    if (!out.correct_answer) return { error: 'Kunci jawaban isian singkat wajib diisi' };
  } else if (t === 'ESY') {
    out.correct_answer = $('ed-key').value.trim();
  } else {
    out.options = editor.original ? editor.original.options || '' : '';
    out.correct_answer = editor.original ? editor.original.correct_answer || '' : '';
  }
  return out;
}

// A picture of the whole form, to tell whether anything was typed since it opened.
function snapshot() {
  var values = [$('ed-type').value, $('ed-weight').value, $('ed-text').value];
  $('ed-answers').querySelectorAll('input, textarea').forEach(function (el) {
    values.push(el.type === 'radio' || el.type === 'checkbox' ? String(el.checked) : el.value);
  });
  return values.join('\u0001');
}

function changeType() {
  var next = $('ed-type').value;
  var prev = editor.type;
  var choice = (prev === 'PG' || prev === 'PGX') && (next === 'PG' || next === 'PGX');
  if (choice) {
    // Single and multiple choice share their options: keep them and the marks.
    var rows = Array.prototype.slice.call($('ed-answers').querySelectorAll('[data-row]'));
    var marks = [];
    var opts = rows.map(function (row, i) {
      var checked = row.querySelector('input[name="ed-mark"]').checked;
      marks.push(next === 'PG' ? checked && marks.indexOf(true) < 0 : checked);
      return { key: LETTERS[i], text: row.querySelector('textarea').value };
    });
    editor.type = next;
    return buildAnswers(next, { options: opts, answer: '', marks: marks });
  }
  var typed = Array.prototype.some.call($('ed-answers').querySelectorAll('input:not([type=radio]):not([type=checkbox]), textarea'), function (el) {
    return el.value.trim() !== '';
  });
  var ask = typed
    ? confirm({ title: 'Ganti Tipe Soal', text: 'Mengganti tipe akan mengosongkan isian jawaban yang sudah diketik. Lanjutkan?', confirmText: 'Ganti Tipe', danger: true })
    : Promise.resolve(true);
  ask.then(function (yes) {
    if (!yes) {
      $('ed-type').value = prev;
      return;
    }
    editor.type = next;
    buildAnswers(next, null);
  });
}

function openEditor(q, position) {
  editor.mode = q ? 'edit' : 'new';
  editor.id = q ? q.id : 0;
  editor.bankId = banks.preview.id;
  editor.original = q || null;
  editor.type = q ? q.question_type : 'PG';
  $('editor-title').textContent = q ? 'Edit Butir Soal #' + position + ' (ID: ' + q.id + ')' : 'Tambah Butir Soal Baru';
  hide($('editor-alert'));
  var select = $('ed-type');
  var known = TYPES.some(function (t) { return t[0] === editor.type; });
  select.querySelectorAll('option[data-extra]').forEach(function (o) { o.remove(); });
  if (!known) select.insertAdjacentHTML('beforeend', '<option data-extra value="' + esc(editor.type) + '">' + esc(editor.type) + '</option>');
  select.value = editor.type;
  $('ed-weight').value = q ? num(q.score_weight) || 1 : '1.0';
  $('ed-text').value = q ? q.question_text || '' : '';
  buildAnswers(editor.type, q ? { options: parseOptions(q), answer: q.correct_answer } : null);
  $('ed-preview').classList.add('hidden');
  $('ed-preview-toggle').textContent = 'Lihat Pratinjau';
  $('ed-preview-toggle').setAttribute('aria-expanded', 'false');
  editor.saved = snapshot();
  editor.close = dialog($('dlg-editor'), {
    focus: $('ed-text'),
    beforeClose: function () {
      if (snapshot() === editor.saved) return true;
      return confirm({ title: 'Tutup Editor', text: 'Perubahan pada butir soal ini belum disimpan. Tutup dan buang perubahan?', confirmText: 'Buang Perubahan', danger: true });
    },
  });
}

function editorAlert(text) {
  var box = $('editor-alert');
  box.textContent = text;
  show(box);
  box.scrollIntoView({ block: 'nearest' });
}

function saveQuestion(e) {
  e.preventDefault();
  var body = collect();
  if (body.error) return editorAlert(body.error);
  hide($('editor-alert'));
  var done = busy($('ed-save'), 'Menyimpan...');
  var request = editor.mode === 'edit' ? api('PUT', '/api/admin/questions/' + editor.id, body) : api('POST', '/api/admin/banks/' + editor.bankId + '/questions', body);
  request.then(function (r) {
    done();
    // An ended login keeps the editor open with what was typed; saving again after
    // logging in sends it.
    if (!r.ok) return editorAlert(failureText(r, 'Gagal menyimpan butir soal'));
    editor.close();
    loadPreview();
    loadBanks();
    toast('Butir soal berhasil disimpan', 'success');
  });
}

// ---- editor: toolbar -------------------------------------------------------------------

function insertAtCaret(text) {
  var ta = $('ed-text');
  var start = ta.selectionStart;
  ta.value = ta.value.slice(0, start) + text + ta.value.slice(ta.selectionEnd);
  ta.selectionStart = ta.selectionEnd = start + text.length;
  ta.focus();
  updatePreview();
}

function wrapSelection(tag) {
  var ta = $('ed-text');
  var s = ta.selectionStart;
  var e = ta.selectionEnd;
  var open = '<' + tag + '>';
  ta.value = ta.value.slice(0, s) + open + ta.value.slice(s, e) + '</' + tag + '>' + ta.value.slice(e);
  ta.selectionStart = s + open.length;
  ta.selectionEnd = e + open.length;
  ta.focus();
  updatePreview();
}

function insertImage(url) {
  var ta = $('ed-text');
  var before = ta.value.slice(0, ta.selectionStart);
  insertAtCaret((before && !/\n$/.test(before) ? '\n' : '') + '<img src="' + esc(url) + '" alt="gambar">\n');
}

function uploadImage() {
  var input = $('ed-image');
  var file = input.files[0];
  if (!file) return;
  var fd = new FormData();
  fd.append('image', file);
  api('POST', '/api/admin/uploads', fd).then(function (r) {
    input.value = '';
    var url = r.ok && r.body ? r.body.url : '';
    if (!url) return toast(r.message ? 'Gagal mengunggah gambar: ' + failureText(r, '') : 'Gagal mengunggah gambar', 'error');
    insertImage(url);
    toast('Gambar berhasil diunggah dan disisipkan ke butir soal', 'success');
  });
}

function updatePreview() {
  var box = $('ed-preview');
  if (box.classList.contains('hidden')) return;
  var text = $('ed-text').value;
  box.innerHTML = text.trim() ? rich(text) : '<p class="text-slate-400">Ketik teks soal untuk melihat pratinjau...</p>';
}

// ---- wiring --------------------------------------------------------------------------------

function wire() {
  buildDialogs();
  $('banks-new').addEventListener('click', openNewBank);
  $('banks-list').addEventListener('click', function (e) {
    var btn = e.target.closest('[data-act]');
    if (!btn) return;
    var b = bankById(Number(btn.getAttribute('data-id')));
    if (!b) return;
    ({ clear: clearBank, delete: deleteBank, export: downloadDocx, import: openImport, view: openPreview })[btn.getAttribute('data-act')](b, btn);
  });
  $('preview-list').addEventListener('click', function (e) {
    var edit = e.target.closest('[data-edit]');
    var del = e.target.closest('[data-del]');
    if (e.target.closest('[data-first]')) return openEditor(null);
    if (edit) return openEditor(banks.questions[Number(edit.getAttribute('data-edit'))], Number(edit.getAttribute('data-edit')) + 1);
    if (del) deleteQuestion(banks.questions[Number(del.getAttribute('data-del'))]);
  });
  $('preview-add').addEventListener('click', function () {
    openEditor(null);
  });
  $('preview-clear').addEventListener('click', function () {
    var b = bankById(banks.preview.id);
    if (b) clearBank(b, banks.questions.length);
  });
  $('ed-type').addEventListener('change', changeType);
  $('ed-answers').addEventListener('click', function (e) {
    if (e.target.closest('[data-add]')) return addRow();
    var rm = e.target.closest('[data-remove]');
    if (rm) {
      rm.closest('[data-row]').remove();
      renumber();
    }
  });
  $('ed-toolbar').addEventListener('click', function (e) {
    var w = e.target.closest('[data-wrap]');
    var ins = e.target.closest('[data-insert]');
    if (w) wrapSelection(w.getAttribute('data-wrap'));
    if (ins) insertAtCaret(ins.getAttribute('data-insert'));
  });
  $('ed-image').addEventListener('change', uploadImage);
  $('ed-image-url').addEventListener('click', function () {
    promptText('Alamat gambar (URL):').then(function (url) {
      if (url && url.trim()) insertImage(url.trim());
    });
  });
  $('ed-basmalah').addEventListener('click', function () {
    insertAtCaret(BASMALAH);
  });
  $('ed-preview-toggle').addEventListener('click', function () {
    var box = $('ed-preview');
    var opening = box.classList.contains('hidden');
    box.classList.toggle('hidden', !opening);
    this.textContent = opening ? 'Sembunyikan Pratinjau' : 'Lihat Pratinjau';
    this.setAttribute('aria-expanded', String(opening));
    updatePreview();
  });
  $('ed-text').addEventListener('input', updatePreview);
  $('editor-form').addEventListener('submit', saveQuestion);
}

export var banksPane = { wire: wire, open: loadBanks };

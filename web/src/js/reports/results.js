// The results pane of the report panes: the finished sessions of an exam, their CSV and
// (for staff) one student's answer sheet.
import { messageOf } from '../core/api.js';
import { escapeHtml as esc, hide, show } from '../core/dom.js';
import { isPlainObject, num, parseJson } from '../core/json.js';
import { dateTimeOf as dateTime } from '../core/time.js';
import { busy, toast } from '../core/toast.js';
import { isEssayCode, typeName } from '../question-types.js';
import { rich } from '../rich.js';
import { chartFrame, chartIn, markLinePlugin, TONE, wordsTable } from './charts.js';
import { clockSeconds, examTitleWithBank, parseOptions, PASS_MARK, pct, plainText, titleOf, verdictWord } from './format.js';
import { badge, BTN_GREEN, BTN_PLAIN, BTN_SMALL, card, columnsOf, header, LIST_BOX, modal, modalHead, notice, nowrap, oneLine, selectField, table } from './ui.js';

function passBadge(row) {
  return num(row.passed) === 1 ? badge('LULUS', 'green') : badge('BELUM LULUS', 'amber');
}

// A score with essays still unscored is not final yet.
function pendingBadge(r) {
  var n = num(r.essays_pending);
  return n > 0 ? '<div class="mt-1" data-role="essays-pending">' + badge(n + ' esai belum dinilai', 'amber') + '</div>' : '';
}

var RESULT_COLUMNS = {
  admin: [
    ['No', function (r, i) { return i + 1; }],
    ['NIS', function (r) { return esc(r.username); }],
    ['Nama Lengkap', function (r) { return oneLine(r.full_name, 'font-semibold text-slate-900', 'lg:max-w-[11rem]'); }],
    ['Kelas', function (r) { return nowrap(r.class_name || '-'); }],
    ['Jadwal Ujian', function (r) { return oneLine(r.exam_title || '-', '', 'lg:max-w-[7rem]'); }],
    ['Lama', function (r) { return nowrap(r.duration_spent || '-'); }],
    ['Benar', function (r) { return esc(num(r.correct_count)); }],
    ['Salah', function (r) { return esc(num(r.incorrect_count)); }],
    ['Nilai', function (r) {
      return '<span class="font-mono font-bold">' + pct(r.percentage) + '</span>' + pendingBadge(r);
    }],
    ['Status', passBadge],
    ['Detail', function () {
      return '<button type="button" data-action="sheet" class="' + BTN_SMALL + ' border border-blue-300 bg-blue-50 text-blue-800 hover:bg-blue-100">' +
        '<i class="fa-solid fa-file-lines"></i>Lembar Jawaban</button>';
    }],
  ],
  cabang: [
    ['No', function (r, i) { return i + 1; }],
    ['Nama Peserta', function (r) { return oneLine(r.full_name, 'font-semibold text-slate-900'); }],
    ['NIS', function (r) { return esc(r.username); }],
    ['Asal Sekolah', function (r) { return oneLine(r.school || 'Umum'); }],
    ['Wilayah', function (r) { return nowrap(r.cabang || 'Pusat'); }],
    ['Kelas', function (r) { return nowrap(r.class_name || '-'); }],
    ['Benar', function (r) { return esc(num(r.correct_count)); }],
    ['Salah', function (r) { return esc(num(r.incorrect_count)); }],
    ['Nilai Akhir', function (r) {
      var good = num(r.percentage) >= PASS_MARK;
      return '<span class="font-mono font-bold ' + (good ? 'text-emerald-700' : 'text-amber-700') + '">' + pct(r.percentage) + '</span>' + pendingBadge(r);
    }],
    ['Waktu Selesai', function (r) { return nowrap(dateTime(r.end_time)); }],
  ],
};

var RESULTS_TEXT = {
  admin: { title: 'Laporan & Rekap Nilai Ujian', subtitle: '', first: 'Semua Jadwal Ujian', export: 'Export ke Excel (CSV)' },
  cabang: {
    title: 'Rekap Nilai Siswa Wilayah',
    subtitle: 'Lihat perolehan nilai siswa di wilayah tugas Anda dan unduh hasil dalam format Excel / CSV.',
    first: '-- Pilih Jadwal Ujian --',
    export: 'Export CSV / Excel',
  },
};

export function openResults(scope) {
  var text = RESULTS_TEXT[scope.portal];
  var rows = [];
  scope.root.innerHTML =
    '<div class="space-y-4">' +
    header(text.title, text.subtitle) +
    '<div class="flex flex-wrap items-end gap-3 rounded-xl border border-slate-200 bg-white p-3">' +
    selectField('res-exam', 'Jadwal Ujian') +
    '<button type="button" data-action="refresh" class="' + BTN_PLAIN + '"><i class="fa-solid fa-rotate"></i>Muat Ulang</button>' +
    '<button type="button" data-action="export" class="' + BTN_GREEN + '"><i class="fa-solid fa-file-csv"></i>' + esc(text.export) + '</button>' +
    (scope.portal === 'admin' && !scope.officer
      ? '<button type="button" data-action="export-xlsx" class="' + BTN_GREEN + '"><i class="fa-solid fa-file-excel"></i>Excel (.xlsx)</button>'
      : '') +
    '</div>' +
    '<div data-role="summary" class="hidden grid grid-cols-2 gap-3 md:grid-cols-4"></div>' +
 chartFrame('score-chart', 'Sebaran Nilai', 'h-56 sm:h-64') +
    '<p data-role="pending" class="hidden rounded-lg border border-amber-200 bg-amber-50 px-3 py-2 text-sm text-amber-900" role="status"></p>' +
    '<div data-role="list" class="' + LIST_BOX + '"></div>' +
    '</div>';
  var list = scope.find('list');
  var chart = chartIn(scope, 'score-chart');
  var seq = 0;

  function load() {
    var examId = scope.find('exam').value;
    var mine = ++seq;
    hide(scope.find('summary'));
    hide(scope.find('pending'));
    chart.clear();
    if (scope.portal === 'cabang' && !examId) {
      list.innerHTML = notice('empty', 'Silakan pilih jadwal ujian terlebih dahulu.');
      return;
    }
    list.innerHTML = notice('loading', 'Memuat rekap nilai...');
    scope.api('GET', '/api/admin/results' + scope.query(examId)).then(function (r) {
      if (mine !== seq) return;
      if (!r.ok) {
        list.innerHTML = notice('error', 'Gagal memuat rekap nilai: ' + messageOf(r, 'Gagal memuat hasil ujian'));
        return;
      }
      rows = Array.isArray(r.data) ? r.data : [];
      renderSummary(scope, rows);
      // One exam's scores only: the scores of different exams do not share a scale.
      if (examId && rows.length) drawScores(chart, rows);
      list.innerHTML = rows.length
        ? table(columnsOf(RESULT_COLUMNS[scope.portal]), rows, function (row, i) {
            return 'data-index="' + i + '"';
          })
        : notice('empty', emptyText());
    });
    countUnfinished(scope, examId, function () {
      return mine === seq;
    });
  }

  function emptyText() {
    if (scope.portal === 'admin') return 'Belum ada hasil nilai ujian.';
    return 'Belum ada peserta ' + (scope.region ? 'dari ' + scope.region : 'pada jadwal ini') + ' yang menyelesaikan ujian ini.';
  }

  function exportCsv(format) {
    var examId = scope.find('exam').value;
    if (scope.portal === 'cabang') {
      if (!examId) return toast('Pilih jadwal ujian yang ingin di-export terlebih dahulu.', 'error');
      window.open('/api/admin/results/export' + scope.query(examId), '_blank', 'noopener');
      return;
    }
    window.location.href = '/api/admin/results/export' + scope.query(examId) + (format ? '&format=' + format : '');
  }

  // A new score shows in its row at once; the sheet keeps its place.
  function rescored(index, sheet) {
    var row = rows[index];
    var tr = list.querySelector('tr[data-index="' + index + '"]');
    if (!row || !tr) return;
    ['total_score', 'percentage', 'passed', 'correct_count', 'incorrect_count', 'essays_pending'].forEach(function (k) {
      if (sheet[k] !== undefined) row[k] = sheet[k];
    });
    var columns = RESULT_COLUMNS[scope.portal];
    var cells = tr.querySelectorAll('td > div');
    // The last cell holds the button the sheet returns focus to: leave it.
    for (var i = 0; i < columns.length - 1 && i < cells.length; i++) cells[i].innerHTML = columns[i][1](row, index);
    renderSummary(scope, rows);
    if (scope.find('exam').value) drawScores(chart, rows);
  }

  scope.root.addEventListener('click', function (e) {
    var button = e.target.closest('[data-action]');
    if (!button || scope.closed) return;
    var action = button.getAttribute('data-action');
    if (action === 'refresh') load();
    if (action === 'export') exportCsv();
    if (action === 'export-xlsx') exportCsv('xlsx');
    if (action === 'sheet') {
      var index = Number(button.closest('tr').getAttribute('data-index'));
      var row = rows[index];
      if (row)
        openAnswerSheet(scope, row.session_id, function (sheet) {
          rescored(index, sheet);
        });
    }
  });
  scope.find('exam').addEventListener('change', function () {
    scope.rememberExam('results');
    load();
  });

  function start() {
    list.innerHTML = notice('loading', 'Memuat rekap nilai...');
    scope.loadExams({ menu: 'results', first: text.first, label: scope.portal === 'cabang' ? examTitleWithBank : titleOf }).then(load);
  }
  start();
  return { refresh: start };
}

function renderSummary(scope, rows) {
  var box = scope.find('summary');
  if (!rows.length) return;
  var total = 0;
  var passed = 0;
  rows.forEach(function (r) {
    total += num(r.percentage);
    if (num(r.passed) === 1) passed += 1;
  });
  box.innerHTML =
    card('Peserta Selesai', String(rows.length)) +
    card('Rata-rata Nilai', pct(total / rows.length)) +
    card('Lulus', String(passed), pct((passed / rows.length) * 100) + '%', 'text-emerald-700') +
    card('Belum Lulus', String(rows.length - passed), pct(((rows.length - passed) / rows.length) * 100) + '%', 'text-amber-700');
  show(box);
}

var BIN_WIDTH = 10;

// Sessions per score band of 10 (the last band holds 100 too).
function scoreBands(rows) {
  var counts = [];
  for (var i = 0; i < 100 / BIN_WIDTH; i++) counts.push(0);
  rows.forEach(function (r) {
    var p = Math.max(0, Math.min(100, num(r.percentage)));
    counts[Math.min(counts.length - 1, Math.floor(p / BIN_WIDTH))] += 1;
  });
  return counts;
}

function bandName(i) {
  return i * BIN_WIDTH + '–' + (i + 1) * BIN_WIDTH;
}

// Bands wholly below the pass mark in amber, wholly from it in green, the one it cuts in blue.
function bandTone(i) {
  if ((i + 1) * BIN_WIDTH <= PASS_MARK) return TONE.amber;
  if (i * BIN_WIDTH >= PASS_MARK) return TONE.green;
  return TONE.blue;
}

function drawScores(chart, rows) {
  var counts = scoreBands(rows);
  var passed = rows.filter(function (r) {
    return num(r.passed) === 1;
  }).length;
  var labels = counts.map(function (n, i) {
    return bandName(i);
  });
  var summary =
    'Sebaran nilai ' + rows.length + ' peserta dalam rentang 10 poin, dengan garis batas lulus ' + PASS_MARK + '. ' +
    passed + ' peserta lulus, ' + (rows.length - passed) + ' belum lulus.';
  var words = wordsTable(
    'Jumlah peserta per rentang nilai (rentang 70–80 berarti 70 sampai di bawah 80; rentang terakhir termasuk 100). Batas lulus: ' + PASS_MARK + '.',
    ['Rentang Nilai', 'Jumlah Peserta'],
    counts.map(function (n, i) {
      return [bandName(i), String(n)];
    })
  );
  chart.draw(
    {
      type: 'bar',
      data: {
        labels: labels,
        datasets: [{ label: 'Jumlah Peserta', data: counts, backgroundColor: counts.map(function (n, i) { return bandTone(i); }), categoryPercentage: 1, barPercentage: 0.92 }],
      },
      options: {
        animation: { duration: 300 },
        layout: { padding: { top: 20 } },
        scales: {
          x: { title: { display: true, text: 'Nilai' }, grid: { display: false } },
          y: { beginAtZero: true, ticks: { precision: 0 }, title: { display: true, text: 'Peserta' } },
        },
        plugins: {
          legend: { display: false },
          markLine: { at: PASS_MARK / 100, color: '#b91c1c', label: 'Batas Lulus ' + PASS_MARK },
        },
      },
      plugins: [markLinePlugin],
    },
    summary,
    words
  );
}

// The results list only finished sessions; say how many are still open, so a proctor
// does not take the list for the whole class.
function countUnfinished(scope, examId, current) {
  scope.api('GET', '/api/admin/monitoring' + scope.query(examId)).then(function (r) {
    if (!current()) return;
    var box = scope.find('pending');
    if (!r.ok) {
      box.textContent = 'Jumlah sesi yang belum selesai tidak dapat dimuat: ' + messageOf(r, 'Gagal memuat data monitoring');
      show(box);
      return;
    }
    var open = (Array.isArray(r.data) ? r.data : []).filter(function (s) {
      return s.status !== 'completed';
    }).length;
    if (open === 0) return;
    box.textContent = open + ' sesi belum selesai (masih mengerjakan) dan belum masuk rekap nilai ini.';
    show(box);
  });
}

// ---- answer sheet (staff) ----------------------------------------------------------

// "2 benar, 3 salah, 1 tidak dijawab": the server counts a blank answer as incorrect too.
function accuracyText(d) {
  var blank = num(d.unanswered_count);
  var wrong = Math.max(0, num(d.incorrect_count) - blank);
  return num(d.correct_count) + ' benar, ' + wrong + ' salah, ' + blank + ' tidak dijawab';
}

function openAnswerSheet(scope, sessionId, onScored) {
  if (!scope.sheet) scope.sheet = modal(scope, 'sheet-title');
  var m = scope.sheet;
  var canScore = scope.portal === 'admin' && !scope.officer;
  var sheet = null;
  m.box.innerHTML =
    modalHead('sheet-title', 'Lembar Jawaban &amp; Detil Pengerjaan', '...') +
    '<div class="grid grid-cols-2 gap-3 p-4 sm:p-5 lg:grid-cols-4" data-role="figures">' +
    card('Nilai Akhir', '-') + card('Ketepatan Jawaban', '-') + card('Lama Pengerjaan', '-') + card('Rentang Waktu', '-') +
    '</div><p data-role="essays-pending" class="hidden mx-4 mb-3 rounded-lg border border-amber-200 bg-amber-50 px-3 py-2 text-sm text-amber-900 sm:mx-5" role="status"></p>' +
    '<div data-role="answers" class="space-y-3 px-4 pb-5 sm:px-5">' +
    notice('loading', 'Mengambil lembar jawaban & hasil penilaian siswa...') + '</div>';
  m.open();
  var answers = m.box.querySelector('[data-role="answers"]');

  function renderFigures(d) {
    m.box.querySelector('[data-role="figures"]').innerHTML =
      card('Nilai Akhir', pct(d.percentage), num(d.passed) === 1 ? 'LULUS' : 'BELUM LULUS', num(d.passed) === 1 ? 'text-emerald-700' : 'text-amber-700') +
      card('Ketepatan Jawaban', accuracyText(d), 'dari ' + num(d.total_questions) + ' Soal', '', 'text-lg') +
      card('Lama Pengerjaan', d.duration_spent || '-') +
      card('Rentang Waktu', clockSeconds(d.start_time) + ' - ' + clockSeconds(d.end_time), '', '', 'text-lg');
    var pending = m.box.querySelector('[data-role="essays-pending"]');
    var n = num(d.essays_pending);
    pending.textContent = n + ' esai belum dinilai: nilai akhir dapat berubah setelah semua esai dinilai.';
    if (n > 0) show(pending);
    else hide(pending);
  }

  function render(d) {
    sheet = d;
    m.box.querySelector('[data-role="subtitle"]').innerHTML =
      '<b>' + esc(d.full_name) + '</b> (NIS: ' + esc(d.username) + ') • Kelas: ' + esc(d.class_name || '-') + ' • Ujian: ' + esc(d.exam_title);
    renderFigures(d);
    var items = Array.isArray(d.answers) ? d.answers : [];
    answers.innerHTML = items.length
      ? items.map(function (a) {
          return answerCard(a, canScore);
        }).join('')
      : notice('empty', 'Belum ada data butir soal / jawaban untuk sesi ini.');
  }

  function fetchSheet() {
    return scope.api('GET', '/api/admin/sessions/' + encodeURIComponent(sessionId) + '/details');
  }

  fetchSheet().then(function (r) {
    if (!r.ok || !isPlainObject(r.data)) {
      answers.innerHTML = notice('error', 'Gagal memuat lembar jawaban: ' + messageOf(r, 'Gagal memuat detail jawaban.'));
      return;
    }
    render(r.data);
  });

  // The answers element is new with each sheet, and so is its listener.
  answers.addEventListener('submit', function (e) {
    var form = e.target.closest('form[data-role="essay-score"]');
    if (!form) return;
    e.preventDefault();
    saveEssay(form);
  });

  function saveEssay(form) {
    var input = form.querySelector('input[name="score"]');
    var status = form.querySelector('[data-role="score-status"]');
    var max = Number(input.getAttribute('max'));
    var value = input.value.trim() === '' ? NaN : Number(input.value);
    if (!isFinite(value) || value < 0 || value > max) {
      status.textContent = 'Nilai harus angka antara 0 dan ' + num(max) + '.';
      status.className = 'text-xs font-semibold text-red-700';
      input.focus();
      return;
    }
    var button = form.querySelector('button[type="submit"]');
    var done = busy(button, 'Menyimpan...');
    var questionId = Number(form.getAttribute('data-question'));
    scope.api('POST', '/api/admin/sessions/' + encodeURIComponent(sessionId) + '/essay-score', { question_id: questionId, score: value }).then(function (r) {
      if (!r.ok) {
        done();
        status.textContent = messageOf(r, 'Gagal menyimpan nilai esai');
        status.className = 'text-xs font-semibold text-red-700';
        return;
      }
      // The new total first, then the whole sheet again for the scorer and the verdicts.
      var result = (r.data && r.data.result) || {};
      Object.keys(result).forEach(function (k) {
        sheet[k] = result[k];
      });
      renderFigures(sheet);
      fetchSheet().then(function (again) {
        done();
        if (again.ok && isPlainObject(again.data)) {
          render(again.data);
          var saved = answers.querySelector('form[data-question="' + questionId + '"] button[type="submit"]');
          if (saved) saved.focus();
        }
        toast('Nilai esai tersimpan. Nilai akhir: ' + pct(sheet.percentage) + '.', 'success');
        if (onScored) onScored(sheet);
      });
    });
  }
}

// The staff's own score for an essay, with who gave it and when.
function essayForm(a) {
  var id = 'essay-score-' + esc(a.question_id);
  var scored = a.hand_scored
    ? 'Dinilai oleh <b>' + esc(a.scored_by || '-') + '</b> pada ' + esc(dateTime(a.scored_at))
    : '<span class="font-semibold text-amber-800">Belum dinilai</span>';
  return (
    '<form data-role="essay-score" data-question="' + esc(a.question_id) + '" class="mt-3 flex flex-wrap items-end gap-2 rounded-lg border border-blue-200 bg-blue-50 p-3 text-sm" novalidate>' +
    '<label for="' + id + '" class="text-xs font-semibold text-slate-700">Nilai Esai (0 - ' + esc(num(a.score_weight)) + ')' +
    '<input id="' + id + '" name="score" type="number" inputmode="decimal" min="0" max="' + esc(num(a.score_weight)) + '" step="0.01" value="' +
    (a.hand_scored ? esc(num(a.score)) : '') + '" class="mt-1 block w-28 rounded-lg border border-slate-300 px-2 py-1.5 text-sm"></label>' +
    '<button type="submit" class="' + BTN_SMALL + ' min-h-9 bg-blue-600 text-white hover:bg-blue-700"><i class="fa-solid fa-floppy-disk"></i>Simpan Nilai</button>' +
    '<p class="min-w-0 basis-full text-xs text-slate-600" data-role="scored-by">' + scored + '</p>' +
    '<p class="basis-full" data-role="score-status" aria-live="polite"></p>' +
    '</form>'
  );
}

function same(a, b) {
  return String(a).trim().toUpperCase() === String(b).trim().toUpperCase();
}

// Does an answer text name this option (by key, by position from 0, or by its text)?
function names(value, opt, i) {
  var v = String(value || '').trim();
  if (v === '') return false;
  return same(v, opt.key) || v === String(i) || v === String(opt.text).trim();
}

function tokens(value) {
  return String(value || '')
    .split(',')
    .map(function (t) {
      return t.trim();
    })
    .filter(Boolean);
}

function chosen(value, opt, i, multi) {
  if (!multi) return names(value, opt, i);
  return tokens(value).some(function (t) {
    return names(t, opt, i);
  });
}

function labelOf(value, opts) {
  var v = String(value || '').trim();
  if (v === '') return '(Tidak Menjawab / Kosong)';
  for (var i = 0; i < opts.length; i++) {
    if (v === String(i) || same(v, opts[i].key)) return opts[i].key + '. ' + plainText(opts[i].text);
  }
  return v;
}

// True/false statements and matching pairs as words: the student's answer is a JSON
// object (row key → verdict or right key), the key a list ("Y,N" or "A1-A2,B1-B2").
function structuredLabel(type, value, opts, isKey) {
  var text = String(value || '').trim();
  if (text === '' || text === '{}') return '(Tidak Menjawab / Kosong)';
  var given = isKey ? null : parseJson(text);
  if (!isKey && !isPlainObject(given)) return text;
  if (type === 'BNR') {
    var list = isKey ? tokens(text) : null;
    return opts
      .map(function (o, i) {
        var v = isKey ? list[i] : given[o.key] !== undefined ? given[o.key] : given[String(i)];
        return i + 1 + '. ' + verdictWord(v);
      })
      .join(', ');
  }
  var textOf = {};
  opts.forEach(function (o) {
    textOf[o.key] = plainText(o.text);
  });
  var pairs = isKey
    ? tokens(text).map(function (p) {
        return p.split('-');
      })
    : Object.keys(given).map(function (k) {
        return [k, given[k]];
      });
  return pairs
    .map(function (p) {
      return (textOf[p[0]] || p[0]) + ' → ' + (textOf[p[1]] || p[1] || '-');
    })
    .join('; ');
}

// Waiting for a score is the server's word (a blank essay owes none); an essay given
// part of its weight is scored, not wrong.
function essayOrVerdictBadge(a, essay, right) {
  if (a.score_pending === true) return badge('BELUM DINILAI', 'amber');
  if (essay && !a.hand_scored) return badge('TIDAK DIJAWAB', 'slate');
  if (right) return badge('BENAR', 'green');
  return essay ? badge('DINILAI', 'blue') : badge('SALAH', 'red');
}

function answerCard(a, canScore) {
  var right = num(a.is_correct) === 1;
  var opts = parseOptions(a.options);
  var multi = a.question_type === 'PGX';
  var body = '';
  var structured = a.question_type === 'BNR' || a.question_type === 'JDX' || a.question_type === 'JD';
  if (opts.length && structured) {
    body = '<ol class="mt-3 list-decimal space-y-1 pl-6 text-sm">' + opts.map(function (o) {
      return '<li>' + (a.question_type === 'BNR' ? '' : '<b>' + esc(o.key) + '</b> ') + rich(o.text, 'span') + '</li>';
    }).join('') + '</ol>';
  } else if (opts.length) {
    body = '<ul class="mt-3 space-y-1.5">' + opts.map(function (o, i) {
      var mine = chosen(a.student_answer, o, i, multi);
      var key = chosen(a.correct_answer, o, i, multi);
      var tone = key ? 'border-emerald-300 bg-emerald-50' : mine ? 'border-red-300 bg-red-50' : 'border-slate-200';
      var mark = mine && key ? badge('Pilihan Siswa & Kunci', 'green') : mine ? badge('Pilihan Siswa (Salah)', 'red') : key ? badge('Kunci Jawaban', 'green') : '';
      return '<li class="flex flex-wrap items-start gap-2 rounded-lg border p-2 ' + tone + '"><span class="font-bold">' + esc(o.key) + '.</span>' +
        '<div class="min-w-0 flex-1">' + rich(o.text) + '</div>' + mark + '</li>';
    }).join('') + '</ul>';
  }
  var studentLabel, keyLabel;
  if (structured) {
    studentLabel = structuredLabel(a.question_type, a.student_answer, opts, false);
    keyLabel = structuredLabel(a.question_type, a.correct_answer, opts, true);
  } else if (multi) {
    studentLabel = tokens(a.student_answer).map(function (t) { return labelOf(t, opts); }).join(', ') || labelOf('', opts);
    keyLabel = tokens(a.correct_answer).map(function (t) { return labelOf(t, opts); }).join(', ');
  } else {
    studentLabel = labelOf(a.student_answer, opts);
    keyLabel = labelOf(a.correct_answer, opts);
  }
  var essay = isEssayCode(a.question_type);
  var verdict = essay
    ? '<div class="mt-3 rounded-lg bg-slate-50 p-3 text-sm text-slate-800"><p class="font-bold">Jawaban Siswa:</p><p class="whitespace-pre-wrap break-words">' +
      esc(String(a.student_answer || '').trim() || '(Tidak Menjawab / Kosong)') + '</p>' +
      (String(a.correct_answer || '').trim() ? '<p class="mt-2 text-xs text-slate-600">Kunci / Pedoman: ' + esc(a.correct_answer) + '</p>' : '') + '</div>' +
      (canScore && (a.score_pending === true || a.hand_scored) ? essayForm(a) : '')
    : right
    ? '<p class="mt-3 text-sm text-emerald-800">Pilihan Siswa: <b>' + esc(studentLabel) + '</b> • Kunci Sesuai (+' + esc(num(a.score)) + ' Poin)</p>'
    : '<div class="mt-3 rounded-lg bg-red-50 p-3 text-sm text-red-900"><p class="font-bold">Jawaban Siswa Tidak Sesuai Kunci</p>' +
      '<p>Pilihan Jawaban Siswa (Keliru): <b>' + esc(studentLabel) + '</b></p><p>Kunci Jawaban Seharusnya: <b>' + esc(keyLabel) + '</b></p></div>';
  return (
    '<article class="rounded-xl border border-slate-200 p-4" data-answer="' + esc(a.number) + '">' +
    '<div class="flex flex-wrap items-center gap-2 text-xs"><span class="font-extrabold text-slate-900">#' + esc(a.number) + '</span>' +
    badge(typeName(a.question_type), 'slate') + '<span class="text-slate-500">Skor: ' + esc(num(a.score)) + ' / ' + esc(num(a.score_weight)) + '</span>' +
    essayOrVerdictBadge(a, essay, right) + '</div>' +
    '<div class="mt-2 text-sm text-slate-800">' + rich(a.question_text) + '</div>' + body + verdict + '</article>'
  );
}

// The item analysis pane of the report panes: summary, one row per question and (for
// staff) the distractors of each.
import { messageOf } from '../core/api.js';
import { escapeHtml as esc, hide, show } from '../core/dom.js';
import { isPlainObject, num } from '../core/json.js';
import { toast } from '../core/toast.js';
import { isSingleAnswer, typeCodeHtml } from '../question-types.js';
import { rich } from '../rich.js';
import { chartFrame, chartIn, TONE, wordsTable, zonesPlugin } from './charts.js';
import { examTitleWithBank, letter, pct, plainText, two, verdictWord } from './format.js';
import { badge, BTN_GREEN, BTN_PLAIN, BTN_SMALL, card, columnsOf, header, LIST_BOX, modal, modalHead, notice, selectField, table } from './ui.js';

var TONE_OF = {
  Mudah: 'green', Sedang: 'blue', Sukar: 'red',
  'Sangat Baik': 'green', Baik: 'blue', Cukup: 'amber', Buruk: 'red',
  'Sangat Layak': 'green', Layak: 'blue', 'Perlu Revisi': 'amber', 'Tidak Layak': 'red',
};

function category(value, name) {
  return '<span class="font-mono">' + two(value) + '</span> ' + badge(name || '-', TONE_OF[name] || 'slate');
}

function shortText(html) {
  var t = plainText(html);
  return t.length > 75 ? t.slice(0, 72) + '...' : t;
}

// The key as the teacher wrote it and the answer sheet shows it: the option letters the
// server marks correct, never a stored position counted from 0.
function keyText(q) {
  var marked = (Array.isArray(q.distractors) ? q.distractors : []).filter(function (d) {
    return d && d.is_correct;
  });
  if (marked.length) return marked.map(function (d) { return d.key; }).join(', ');
  var key = String(q.correct_answer || '').trim();
  if (!key) return '-';
  var parts = key.split(',').map(function (t) { return t.trim(); });
  if (isSingleAnswer(q.question_type) || q.question_type === 'PGX') {
    return parts.map(function (t) { return /^\d+$/.test(t) ? letter(Number(t)) : t; }).join(', ');
  }
  if (q.question_type === 'BNR') return parts.map(function (t, i) { return i + 1 + '. ' + verdictWord(t); }).join(', ');
  return key;
}

var ANALYSIS_COLUMNS = {
  admin: [
    ['No', function (q) { return esc(q.number); }],
    ['Tipe', function (q) { return typeCodeHtml(q.question_type, esc); }],
    ['Soal', function (q) { return '<span class="block min-w-[11rem] text-slate-700">' + esc(shortText(q.question_text)) + '</span>'; }],
    ['Kunci', function (q) { return '<span class="font-mono">' + esc(keyText(q)) + '</span>'; }],
    ['Benar / Salah', function (q) { return esc(num(q.total_correct)) + ' / ' + esc(num(q.total_incorrect)); }],
    ['Tingkat Kesukaran', function (q) { return category(q.difficulty_index, q.difficulty_category); }],
    ['Daya Pembeda', function (q) { return category(q.discrimination_index, q.discrimination_category); }],
    ['Status & Rekomendasi', function (q) {
      return badge(q.feasibility_status || '-', TONE_OF[q.feasibility_status] || 'slate') +
        '<p class="mt-1 min-w-[12rem] text-xs text-slate-600">' + esc(q.recommendation) + '</p>';
    }],
    ['Distraktor', function () {
      return '<button type="button" data-action="distractors" class="' + BTN_SMALL + ' border border-blue-300 bg-blue-50 text-blue-800 hover:bg-blue-100">' +
        '<i class="fa-solid fa-chart-bar"></i>Distraktor</button>';
    }],
  ],
  // The regional portal shows no keys: officers watch, they do not need the answers.
  cabang: [
    ['No', function (q) { return esc(q.number); }],
    ['Tipe Soal', function (q) { return typeCodeHtml(q.question_type, esc); }],
    ['Total Jawab', function (q) { return esc(num(q.total_correct) + num(q.total_incorrect)); }],
    ['Benar', function (q) { return esc(num(q.total_correct)); }],
    ['Tingkat Kesukaran', function (q) { return category(q.difficulty_index, q.difficulty_category); }],
    ['Daya Pembeda', function (q) { return category(q.discrimination_index, q.discrimination_category); }],
    ['Status Soal', function (q) { return badge(q.feasibility_status || '-', TONE_OF[q.feasibility_status] || 'slate'); }],
  ],
};

var ANALYSIS_TEXT = {
  admin: { title: 'Analisis Butir Soal & Kelayakan Asesmen', subtitle: '', first: 'Pilih Jadwal Ujian' },
  cabang: {
    title: 'Analisis Kualitas Butir Soal',
    subtitle: 'Statistik Tingkat Kesukaran (TK) dan Daya Pembeda (DP) soal ujian.',
    first: '-- Pilih Jadwal Ujian --',
  },
};

export function openAnalysis(scope) {
  var text = ANALYSIS_TEXT[scope.portal];
  var questions = [];
  var seq = 0;
  var admin = scope.portal === 'admin';
  scope.root.innerHTML =
    '<div class="space-y-4">' +
    header(text.title, text.subtitle) +
    '<div class="flex flex-wrap items-end gap-3 rounded-xl border border-slate-200 bg-white p-3">' +
    selectField('ana-exam', 'Jadwal Ujian') +
    '<button type="button" data-action="refresh" class="' + BTN_PLAIN + '"><i class="fa-solid fa-rotate"></i>Analisis Ulang</button>' +
    (admin && !scope.officer
      ? '<button type="button" data-action="export" class="' + BTN_GREEN + '"><i class="fa-solid fa-file-csv"></i>Export Analisis (CSV)</button>' +
        '<button type="button" data-action="export-xlsx" class="' + BTN_GREEN + '"><i class="fa-solid fa-file-excel"></i>Excel (.xlsx)</button>'
      : '') +
    '</div>' +
    '<div data-role="summary" class="hidden grid grid-cols-2 gap-3 sm:grid-cols-3 xl:grid-cols-5"></div>' +
    chartFrame('item-chart', 'Peta Butir Soal: Tingkat Kesukaran × Daya Pembeda', 'h-72 sm:h-80') +
    '<div data-role="list" class="' + LIST_BOX + '"></div>' +
    '</div>';
  var list = scope.find('list');
  var chart = chartIn(scope, 'item-chart');

  // A point of the chart names its question: its row comes into view, marked, and on the
  // staff portal the question opens with its distractors.
  function openQuestion(i) {
    var tr = list.querySelector('tr[data-index="' + i + '"]');
    if (!tr) return;
    var marked = list.querySelector('tr[aria-current]');
    if (marked) marked.removeAttribute('aria-current');
    tr.setAttribute('aria-current', 'true');
    tr.scrollIntoView({ block: 'center' });
    if (admin && questions[i]) openDistractors(scope, questions[i]);
  }

  function load() {
    var examId = scope.find('exam').value;
    var mine = ++seq;
    hide(scope.find('summary'));
    chart.clear();
    if (!examId) {
      list.innerHTML = notice('empty', admin ? 'Pilih jadwal ujian di atas untuk menampilkan analisis butir soal.' : 'Silakan pilih jadwal ujian terlebih dahulu.');
      return;
    }
    list.innerHTML = notice('loading', admin ? 'Menganalisis butir soal secara psikometrik...' : 'Menganalisis butir soal...');
    scope.api('GET', '/api/admin/exams/' + encodeURIComponent(examId) + '/item-analysis').then(function (r) {
      if (mine !== seq) return;
      if (!r.ok || !isPlainObject(r.data)) {
        list.innerHTML = notice('error', 'Gagal: ' + messageOf(r, 'Gagal memuat analisis butir soal.'));
        return;
      }
      questions = Array.isArray(r.data.questions) ? r.data.questions : [];
      renderAnalysisSummary(scope, r.data.summary || {});
      if (!questions.length) {
        list.innerHTML = notice('empty', admin ? 'Belum ada butir soal dalam bank soal ujian ini.' : 'Belum ada data pengerjaan yang cukup untuk dianalisis.');
        return;
      }
      list.innerHTML = table(columnsOf(ANALYSIS_COLUMNS[scope.portal]), questions, function (q, i) {
        return 'data-index="' + i + '"';
      });
      drawItems(chart, questions, openQuestion);
    });
  }

  scope.root.addEventListener('click', function (e) {
    var button = e.target.closest('[data-action]');
    if (!button || scope.closed) return;
    var action = button.getAttribute('data-action');
    if (action === 'refresh') load();
    if (action === 'export' || action === 'export-xlsx') {
      var examId = scope.find('exam').value;
      if (!examId) return toast('Pilih jadwal ujian terlebih dahulu', 'error');
      window.location.href =
        '/api/admin/exams/' + encodeURIComponent(examId) + '/item-analysis/export' + (action === 'export-xlsx' ? '?format=xlsx' : '');
    }
    if (action === 'distractors') {
      var q = questions[Number(button.closest('tr').getAttribute('data-index'))];
      if (q) openDistractors(scope, q);
    }
  });
  scope.find('exam').addEventListener('change', function () {
    scope.rememberExam('item-analysis');
    load();
  });

  function start() {
    list.innerHTML = notice('loading', 'Memuat daftar ujian...');
    scope
      .loadExams({
        menu: 'item-analysis',
        first: text.first,
        pickFirst: admin,
        label: admin
          ? function (e) {
              return (e.title || '-') + ' (' + (e.bank_code || (num(e.is_multistage) ? 'MULTI' : '-')) + ')';
            }
          : examTitleWithBank,
      })
      .then(function (exams) {
        if (exams === null) {
          list.innerHTML = notice('error', 'Gagal memuat daftar ujian. Tekan "Analisis Ulang" untuk mencoba lagi.');
          return;
        }
        load();
      });
  }
  start();
  return { refresh: start };
}

// The verdict zones of the difficulty (P, x) × discrimination (D, y) plane, as the server
// decides a question's status: the first rule that applies wins, so later zones are drawn
// over earlier ones. D below 0.15 is "Tidak Layak"; D below 0.25 with P above 0.85 or
// below 0.2 "Perlu Revisi"; D from 0.3 with P from 0.25 to 0.75 "Sangat Layak"; the
// rest "Layak".
var VERDICTS = ['Sangat Layak', 'Layak', 'Perlu Revisi', 'Tidak Layak'];
var ZONES = [
  { x: [0, 1], y: [-1, 1], color: '#eff6ff' },
  { x: [0.25, 0.75], y: [0.3, 1], color: '#d1fae5' },
  { x: [0.85, 1], y: [-1, 0.25], color: '#fef3c7' },
  { x: [0, 0.2], y: [-1, 0.25], color: '#fef3c7' },
  { x: [0, 1], y: [-1, 0.15], color: '#fee2e2' },
];

// Axis figures as the table writes them (0.25, not a locale's rounded "0,3").
function fixed(digits) {
  return function (v) {
    return Number(v).toFixed(digits);
  };
}

function drawItems(chart, questions, onPick) {
  var datasets = VERDICTS.map(function (verdict) {
    var tone = TONE[TONE_OF[verdict]];
    // Points on the frame (P 1, D 1) show whole: they may reach past the plot.
    return { label: verdict, data: [], backgroundColor: tone, borderColor: '#ffffff', borderWidth: 1.5, pointRadius: 7, pointHoverRadius: 9, clip: 10 };
  });
  var counts = {};
  questions.forEach(function (q, i) {
    var at = VERDICTS.indexOf(q.feasibility_status);
    if (at === -1) return;
    datasets[at].data.push({ x: num(q.difficulty_index), y: num(q.discrimination_index), i: i, number: q.number });
    counts[q.feasibility_status] = (counts[q.feasibility_status] || 0) + 1;
  });
  var summary =
    'Peta ' + questions.length + ' butir soal: tingkat kesukaran (0 sampai 1) mendatar, daya pembeda (-1 sampai 1) tegak, dengan zona status kelayakan. ' +
    VERDICTS.map(function (v) {
      return v + ': ' + (counts[v] || 0) + ' soal';
    }).join(', ') + '.';
  var words = wordsTable(
    'Tingkat kesukaran, daya pembeda dan status tiap soal.',
    ['No', 'Tingkat Kesukaran', 'Daya Pembeda', 'Status'],
    questions.map(function (q) {
      return [String(q.number), two(q.difficulty_index), two(q.discrimination_index), q.feasibility_status || '-'];
    })
  );
  chart.draw(
    {
      type: 'scatter',
      data: { datasets: datasets },
      options: {
        animation: false,
        interaction: { mode: 'nearest', intersect: true },
        layout: { padding: { top: 10, right: 12 } },
        scales: {
          x: { min: 0, max: 1, ticks: { stepSize: 0.1, callback: fixed(1) }, title: { display: true, text: 'Tingkat Kesukaran (P)' } },
          y: { min: -1, max: 1, ticks: { stepSize: 0.25, callback: fixed(2) }, title: { display: true, text: 'Daya Pembeda (D)' } },
        },
        plugins: {
          zones: { zones: ZONES },
          legend: { position: 'bottom', labels: { usePointStyle: true, boxHeight: 8 } },
          tooltip: {
            callbacks: {
              label: function (item) {
                var p = item.raw;
                return 'Soal #' + p.number + ': P ' + two(p.x) + ', D ' + two(p.y) + ' (' + item.dataset.label + ')';
              },
            },
          },
        },
        onClick: function (e, elements, c) {
          if (!elements.length) return;
          var el = elements[0];
          onPick(c.data.datasets[el.datasetIndex].data[el.index].i);
        },
        onHover: function (e, elements, c) {
          c.canvas.style.cursor = elements.length ? 'pointer' : 'default';
        },
      },
      plugins: [zonesPlugin],
    },
    summary,
    words
  );
}

function renderAnalysisSummary(scope, s) {
  var box = scope.find('summary');
  box.innerHTML =
    card('Total Peserta & Soal', num(s.total_participants) + ' / ' + num(s.total_questions)) +
    card('Reliabilitas (KR-20)', two(s.reliability_kr20), s.reliability_category || 'Belum Dianalisis') +
    card('Sangat Layak / Diterima', String(num(s.count_very_feasible) + num(s.count_feasible)), '', 'text-emerald-700') +
    card('Perlu Revisi', String(num(s.count_needs_revision)), '', 'text-amber-700') +
    card('Tidak Layak / Ditolak', String(num(s.count_unfeasible)), '', 'text-red-700');
  show(box);
}

function openDistractors(scope, q) {
  if (!scope.distractors) scope.distractors = modal(scope, 'dist-title');
  var m = scope.distractors;
  var list = Array.isArray(q.distractors) ? q.distractors : [];
  var blocks = list.length
    ? list.map(function (d) {
        var width = Math.max(0, Math.min(100, num(d.percentage)));
        return (
          '<div class="rounded-xl border p-3 ' + (d.is_correct ? 'border-emerald-300 bg-emerald-50' : 'border-slate-200') + '">' +
          '<div class="flex flex-wrap items-start gap-2"><span class="font-bold">' + esc(d.key) + '.</span><div class="min-w-0 flex-1">' + rich(d.text) + '</div>' +
          (d.is_correct ? badge('KUNCI', 'green') : '') +
          '<span class="font-mono text-sm font-bold">' + pct(d.percentage) + '% (' + esc(num(d.count)) + ' siswa)</span></div>' +
          '<div class="mt-2 h-2 rounded-full bg-slate-100"><div class="h-2 rounded-full ' + (d.is_correct ? 'bg-emerald-500' : 'bg-blue-500') + '" style="width:' + width + '%"></div></div>' +
          '<p class="mt-1 text-xs text-slate-500">Kelompok Atas: ' + esc(num(d.upper_count)) + ' siswa • Kelompok Bawah: ' + esc(num(d.lower_count)) + ' siswa</p></div>'
        );
      }).join('')
    : notice('empty', 'Soal ini bukan tipe pilihan ganda (PG) dengan opsi tunggal.');
  m.box.innerHTML =
    modalHead('dist-title', 'Analisis Soal #' + esc(q.number) + ' • Kelayakan: ' + esc(q.feasibility_status),
      'Status: ' + esc(q.feasibility_status) + ' • ' + esc(q.recommendation)) +
    '<div class="space-y-3 p-4 sm:p-5"><div class="rounded-xl bg-slate-50 p-3 text-sm">' + rich(q.question_text) + '</div>' +
    '<div class="flex flex-wrap gap-4 text-sm"><span>Tingkat Kesukaran: ' + category(q.difficulty_index, q.difficulty_category) + '</span>' +
    '<span>Daya Pembeda: ' + category(q.discrimination_index, q.discrimination_category) + '</span></div>' + blocks + '</div>';
  m.open();
}

// The chosen exam's progress per class: who has not started, who is working, who has
// finished (and who left), as stacked bars redrawn with each poll. Counts the rows the
// pane got; each row's state is the server's.
import { TONE, wordsTable } from '../charts.js';

// The pane's states, gathered as the bars show them.
var GROUPS = [
  { label: 'Belum Mulai', tone: TONE.slate, states: [] },
  { label: 'Mengerjakan', tone: TONE.blue, states: ['in_progress', 'paused', 'expired'] },
  { label: 'Selesai', tone: TONE.green, states: ['completed'] },
  { label: 'Ditinggalkan', tone: TONE.amber, states: ['abandoned'] },
];
var NOT_STARTED = 0;
var ROW_PX = 44;
var FRAME_PX = 110;

function groupOf(state) {
  for (var g = 1; g < GROUPS.length; g++) if (GROUPS[g].states.indexOf(state) !== -1) return g;
  return -1;
}

// {class name: [count per group]}, classes in name order.
function progressByClass(sessions, notStarted) {
  var by = {};
  function add(className, g) {
    if (g === -1) return;
    var name = className || '-';
    if (!by[name]) by[name] = GROUPS.map(function () {
      return 0;
    });
    by[name][g] += 1;
  }
  sessions.forEach(function (s) {
    add(s.class_name, groupOf(s.state));
  });
  notStarted.forEach(function (p) {
    add(p.class_name, NOT_STARTED);
  });
  var names = Object.keys(by).sort(function (a, b) {
    return a.localeCompare(b, 'id', { numeric: true });
  });
  return { names: names, counts: names.map(function (n) {
    return by[n];
  }) };
}

// filtered: the pane's rows are those under the chosen filters, and so are the bars.
export function drawProgress(chart, sessions, notStarted, filtered) {
  var p = progressByClass(sessions, notStarted);
  if (!p.names.length) return chart.clear();
  chart.setHeight(FRAME_PX + ROW_PX * p.names.length);
  var summary =
    'Kemajuan ' + p.names.length + ' kelas' + (filtered ? ' (menurut saringan yang dipilih)' : '') + ': ' +
    p.names.map(function (name, i) {
      return name + ' ' + GROUPS.map(function (g, k) {
        return p.counts[i][k] + ' ' + g.label.toLowerCase();
      }).join(', ');
    }).join('; ') + '.';
  var words = wordsTable(
    'Jumlah siswa per kelas menurut kemajuan ujian' + (filtered ? ', menurut saringan yang dipilih.' : '.'),
    ['Kelas'].concat(GROUPS.map(function (g) {
      return g.label;
    })),
    p.names.map(function (name, i) {
      return [name].concat(p.counts[i].map(String));
    })
  );
  chart.draw(
    {
      type: 'bar',
      data: {
        labels: p.names,
        datasets: GROUPS.map(function (g, k) {
          return { label: g.label, backgroundColor: g.tone, data: p.counts.map(function (c) {
            return c[k];
          }), maxBarThickness: 28 };
        }),
      },
      options: {
        indexAxis: 'y',
        animation: { duration: 400 },
        scales: {
          x: { stacked: true, beginAtZero: true, ticks: { precision: 0 }, title: { display: true, text: 'Siswa' } },
          y: { stacked: true, ticks: { autoSkip: false } },
        },
        plugins: { legend: { position: 'bottom', labels: { boxWidth: 14 } } },
      },
    },
    summary,
    words
  );
}

// The report panes' charts, drawn on a canvas by Chart.js, each with the same facts in words
// beside it (hidden from the eye, read by screen readers). Only the pieces drawn here are
// registered, so the bundle carries no other chart types.
import { BarController, BarElement, CategoryScale, Chart, Legend, LinearScale, PointElement, ScatterController, Tooltip } from 'chart.js';
import { escapeHtml as esc, hide, show } from '../core/dom.js';

Chart.register(BarController, BarElement, CategoryScale, LinearScale, PointElement, ScatterController, Tooltip, Legend);

export var TONE = {
  green: '#059669',
  blue: '#2563eb',
  amber: '#d97706',
  red: '#dc2626',
  slate: '#94a3b8',
};

// The frame of one chart: a title, a canvas filling a box of fixed height (the chart
// follows the box's width), and the text alternative. role names the figure; the canvas
// and the words are found by it.
export function chartFrame(role, title, height) {
  return (
    '<figure data-role="' + role + '" class="hidden min-w-0 rounded-xl border border-slate-200 bg-white p-3">' +
    '<figcaption class="text-sm font-bold text-slate-800">' + esc(title) + '</figcaption>' +
    '<div data-role="' + role + '-box" class="relative mt-2 w-full ' + height + '">' +
    // Until the chart has followed a narrower window, its canvas never widens the page.
    '<canvas role="img" class="block max-w-full"></canvas></div>' +
    '<div data-role="' + role + '-text" class="sr-only"></div>' +
    '</figure>'
  );
}

// Draws into the frame named role, and draws again in place (the bars move from where they
// were). The chart is let go when the pane closes.
export function chartIn(scope, role) {
  var chart = null;
  function figure() {
    return scope.find(role);
  }
  scope.onClose(function () {
    if (chart) chart.destroy();
    chart = null;
  });
  return {
    // summary: a sentence for the canvas; words: the HTML of the text alternative.
    draw: function (config, summary, words) {
      var fig = figure();
      show(fig);
      var canvas = fig.querySelector('canvas');
      canvas.setAttribute('aria-label', summary);
      fig.querySelector('[data-role="' + role + '-text"]').innerHTML = words;
      // The box sets the size, in the first drawing and every one after it.
      config.options = Object.assign({ responsive: true, maintainAspectRatio: false }, config.options);
      if (chart && chart.config.type === config.type) {
        chart.data.labels = config.data.labels;
        config.data.datasets.forEach(function (d, i) {
          if (chart.data.datasets[i]) Object.assign(chart.data.datasets[i], d);
          else chart.data.datasets.push(d);
        });
        chart.data.datasets.length = config.data.datasets.length;
        chart.options = config.options;
        chart.update();
        return chart;
      }
      if (chart) chart.destroy();
      chart = new Chart(canvas, config);
      // Where the chart can be reached from the page, as the library's own lookup would.
      canvas.chart = chart;
      return chart;
    },
    clear: function () {
      hide(figure());
    },
    // The height of the chart's box in pixels, for charts that grow with their rows.
    setHeight: function (px) {
      scope.find(role + '-box').style.height = px + 'px';
      if (chart) chart.resize();
    },
  };
}

// A plain table for the text alternative: head cells, then rows of cells (texts).
export function wordsTable(caption, head, rows) {
  return (
    '<table><caption>' + esc(caption) + '</caption><thead><tr>' +
    head.map(function (h) {
      return '<th scope="col">' + esc(h) + '</th>';
    }).join('') +
    '</tr></thead><tbody>' +
    rows.map(function (cells) {
      return '<tr>' + cells.map(function (c) {
        return '<td>' + esc(c) + '</td>';
      }).join('') + '</tr>';
    }).join('') +
    '</tbody></table>'
  );
}

// Paints rectangles in data units under the grid and the points: zones [{x: [from, to],
// y: [from, to], color}], later ones over earlier ones (opaque colours, so a zone shows
// one shade wherever it lies).
export var zonesPlugin = {
  id: 'zones',
  beforeDraw: function (chart, args, options) {
    var zones = (options && options.zones) || [];
    var x = chart.scales.x;
    var y = chart.scales.y;
    var area = chart.chartArea;
    var ctx = chart.ctx;
    ctx.save();
    ctx.beginPath();
    ctx.rect(area.left, area.top, area.right - area.left, area.bottom - area.top);
    ctx.clip();
    zones.forEach(function (z) {
      var left = x.getPixelForValue(z.x[0]);
      var right = x.getPixelForValue(z.x[1]);
      var top = y.getPixelForValue(z.y[1]);
      var bottom = y.getPixelForValue(z.y[0]);
      ctx.fillStyle = z.color;
      ctx.fillRect(left, top, right - left, bottom - top);
    });
    ctx.restore();
  },
};

// A vertical line at a share (0 to 1) of the x axis's width, with its label above the
// plot (the chart leaves room for it with a top padding), clear of the bars.
export var markLinePlugin = {
  id: 'markLine',
  afterDatasetsDraw: function (chart, args, options) {
    if (!options || options.at === undefined || options.at === null) return;
    var area = chart.chartArea;
    var px = area.left + (area.right - area.left) * options.at;
    var ctx = chart.ctx;
    ctx.save();
    ctx.strokeStyle = options.color;
    ctx.lineWidth = 2;
    ctx.setLineDash([6, 4]);
    ctx.beginPath();
    ctx.moveTo(px, area.top);
    ctx.lineTo(px, area.bottom);
    ctx.stroke();
    ctx.setLineDash([]);
    ctx.fillStyle = options.color;
    ctx.font = 'bold 12px Inter, sans-serif';
    // The label stays inside the chart: on the left of the line near the right edge.
    var width = ctx.measureText(options.label).width;
    var rightSide = px + 6 + width <= area.right;
    ctx.textAlign = rightSide ? 'left' : 'right';
    ctx.fillText(options.label, rightSide ? px + 6 : px - 6, area.top - 6);
    ctx.restore();
  },
};

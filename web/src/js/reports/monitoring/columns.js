// The columns of the monitoring list and the pieces of its cells.
import { escapeHtml as esc } from '../../core/dom.js';
import { num } from '../../core/json.js';
import { pad2 } from '../../core/time.js';
import { badge, BTN_SMALL, nowrap, oneLine } from '../ui.js';

// "1:02:03", or "2:03" under an hour.
export function clock(seconds) {
  var h = Math.floor(seconds / 3600);
  var m = Math.floor((seconds % 3600) / 60);
  var s = seconds % 60;
  return (h ? h + ':' + pad2(m) : String(m)) + ':' + pad2(s);
}

var STATE_BADGES = {
  in_progress: ['MENGERJAKAN', 'blue'],
  paused: ['DIJEDA', 'amber'],
  expired: ['WAKTU HABIS', 'red'],
  completed: ['SELESAI', 'green'],
  abandoned: ['DITINGGALKAN', 'slate'],
};

function stateBadge(s) {
  if (s.in_break) return badge('ISTIRAHAT', 'amber');
  var b = STATE_BADGES[s.state] || STATE_BADGES[s.status] || ['SELESAI', 'green'];
  return badge(b[0], b[1]);
}

function timeLeft(s) {
  if (s.state === 'expired' || s.expired) return '<span class="font-bold text-red-700">Waktu habis</span>';
  if (s.in_break && s.break_remaining_seconds !== null && s.break_remaining_seconds !== undefined) {
    return '<span class="text-xs text-amber-800">Istirahat <span class="font-mono" data-seconds="' + esc(num(s.break_remaining_seconds)) +
      '" data-done="0:00">' + clock(num(s.break_remaining_seconds)) + '</span></span>';
  }
  if (s.remaining_seconds === null || s.remaining_seconds === undefined) return '<span class="text-slate-400">-</span>';
  return '<span class="font-mono font-bold text-slate-900" data-seconds="' + esc(num(s.remaining_seconds)) + '" data-done="Waktu habis">' +
    clock(num(s.remaining_seconds)) + '</span>';
}

function canReset(scope, s) {
  return s.status === 'in_progress' || !scope.officer;
}

export function monitoringColumns(scope, text, examMode) {
  var columns = [
    {
      label: 'Peserta / NIS',
      cell: function (s) {
        return oneLine(s.full_name, 'font-semibold text-slate-900', 'lg:max-w-[10rem]') + oneLine('NIS: ' + s.username, 'text-xs text-slate-500', 'lg:max-w-[10rem]');
      },
    },
    {
      label: 'Sekolah / Wilayah',
      cell: function (s) {
        // Most rows of an exam share their school: it gives way to the columns a proctor watches.
        return oneLine(s.school || 'Umum', '', 'lg:max-w-[7rem]') + oneLine(s.cabang || 'Pusat', 'text-xs text-slate-500', 'lg:max-w-[7rem]');
      },
    },
    {
      label: 'Kelas',
      cell: function (s) {
        return nowrap(s.class_name || '-');
      },
    },
    examMode
      ? {
          label: 'Kelompok',
          cell: function (s) {
            return nowrap(s.session_group || '-');
          },
        }
      : {
          label: 'Jadwal Ujian',
          cell: function (s) {
            return oneLine(s.exam_title, '', 'lg:max-w-[8rem]');
          },
        },
    {
      label: 'Status',
      cell: function (s) {
        if (examMode) return stateBadge(s);
        return s.status === 'in_progress' ? badge('MENGERJAKAN', 'blue') : badge('SELESAI', 'green');
      },
    },
    examMode && {
      label: 'Sisa Waktu',
      cell: timeLeft,
    },
    {
      label: 'Soal Terjawab',
      cell: function (s) {
        return '<span class="whitespace-nowrap font-mono">' + esc(num(s.answered_count)) + ' / ' + esc(num(s.total_questions)) + '</span>';
      },
    },
    {
      label: 'Pelanggaran',
      cell: function (s) {
        var v = num(s.violations_count);
        return v > 0 ? badge(v + ' Kali', 'red') : '0';
      },
    },
    {
      label: text.actions,
      cell: function (s) {
        var out = '';
        if (canReset(scope, s)) {
          out +=
            '<button type="button" data-action="reset" title="Reset Login agar siswa dapat masuk kembali dari perangkat lain" class="' +
            BTN_SMALL + ' border border-amber-300 bg-amber-50 text-amber-800 hover:bg-amber-100"><i class="fa-solid fa-rotate-left"></i>Reset Login</button>';
        }
        if (!scope.officer && scope.portal === 'admin' && s.status === 'in_progress') {
          out +=
            '<button type="button" data-action="finish" class="' + BTN_SMALL +
            ' border border-red-300 bg-red-50 text-red-700 hover:bg-red-100"><i class="fa-solid fa-flag-checkered"></i>Paksa Selesai</button>';
        }
        // One line in the wide table: the table scrolls sideways rather than stack them.
        return '<div class="flex flex-wrap gap-1.5 lg:flex-nowrap">' + (out || '<span class="text-xs text-slate-400">-</span>') + '</div>';
      },
    },
  ];
  return columns.filter(Boolean);
}

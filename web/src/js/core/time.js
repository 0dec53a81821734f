// Times in the server's zone: a server time keeps its own offset, so it shows as the
// server meant it whatever the browser's zone.

var MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'Mei', 'Jun', 'Jul', 'Agu', 'Sep', 'Okt', 'Nov', 'Des'];

export function pad2(n) {
  return (n < 10 ? '0' : '') + n;
}

// A point in time as the wall clock of a given UTC offset (minutes east):
//   {time, offset, year, month (1-12), day, hour, minute, second, dayKey 'YYYY-MM-DD'}
export function zonedAt(time, offset) {
  var d = new Date(time + offset * 60000);
  var z = {
    time: time,
    offset: offset,
    year: d.getUTCFullYear(),
    month: d.getUTCMonth() + 1,
    day: d.getUTCDate(),
    hour: d.getUTCHours(),
    minute: d.getUTCMinutes(),
    second: d.getUTCSeconds(),
  };
  z.dayKey = z.year + '-' + pad2(z.month) + '-' + pad2(z.day);
  return z;
}

var STAMP = /^(\d{4})-(\d{2})-(\d{2})[T ](\d{2}):(\d{2})(?::(\d{2})(?:\.\d+)?)?\s*(Z|[+-]\d{2}:?\d{2})?$/i;

// Reads a server time ("2026-05-02T06:00:00+07:00") and keeps it in its own offset.
// null when unreadable.
export function zoned(text) {
  var m = typeof text === 'string' ? STAMP.exec(text.trim()) : null;
  if (!m) return null;
  var fields = [Number(m[1]), Number(m[2]) - 1, Number(m[3]), Number(m[4]), Number(m[5]), Number(m[6] || 0)];
  var offset;
  if (!m[7]) {
    // No offset: the browser's own zone is the best guess.
    var local = new Date(fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]);
    offset = -local.getTimezoneOffset();
  } else if (m[7].toUpperCase() === 'Z') {
    offset = 0;
  } else {
    var sign = m[7].charAt(0) === '-' ? -1 : 1;
    var digits = m[7].replace(/[^0-9]/g, '');
    offset = sign * (Number(digits.slice(0, 2)) * 60 + Number(digits.slice(2, 4)));
  }
  var time = Date.UTC(fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]) - offset * 60000;
  return zonedAt(time, offset);
}

// "06:05"
export function formatClock(z) {
  return pad2(z.hour) + ':' + pad2(z.minute);
}

// "3 Mei"
export function formatDayMonth(z) {
  return z.day + ' ' + MONTHS[z.month - 1];
}

// "03 Mei 2026"
export function formatDate(z) {
  return pad2(z.day) + ' ' + MONTHS[z.month - 1] + ' ' + z.year;
}

// "03-05-2026 06:05"
export function formatDateTime(z) {
  return pad2(z.day) + '-' + pad2(z.month) + '-' + z.year + ' ' + formatClock(z);
}

// "03-05-2026 06:05", or "-" when the server time does not read.
export function dateTimeOf(text) {
  var z = zoned(text);
  return z ? formatDateTime(z) : '-';
}

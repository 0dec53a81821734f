// Times in the server's zone. Staff pages read the server's offset once at start-up
// (loadServerZone) and then show every time in it, whatever the browser's zone or the
// offset a time was sent with (database times come as UTC). Until then, or where it
// cannot be read, a time keeps its own offset.
import { api } from './api.js';
import { isPlainObject } from './json.js';

var MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'Mei', 'Jun', 'Jul', 'Agu', 'Sep', 'Okt', 'Nov', 'Des'];

// Minutes east of UTC of the server's zone; null while unknown.
var serverOffset = null;

// Reads the server's zone from its health report (its local time with offset). Resolves
// once known or given up on; the page then shows times as the school reads them.
export function loadServerZone() {
  return api('GET', '/api/health', undefined, { timeout: 5000, ignore401: true }).then(function (r) {
    var details = r.body && isPlainObject(r.body.details) ? r.body.details : null;
    var z = details ? zoned(details.timestamp) : null;
    if (z) serverOffset = z.offset;
  });
}

export function setServerOffset(minutes) {
  serverOffset = minutes;
}

// Minutes east of UTC the page shows times in: the server's, else the browser's.
export function shownOffset() {
  return serverOffset !== null ? serverOffset : -new Date().getTimezoneOffset();
}

// The wall clock now, as the server's zone reads it.
export function zonedNow() {
  return zonedAt(Date.now(), shownOffset());
}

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

// Reads a server time ("2026-05-02T06:00:00+07:00", "2026-05-02T23:00:00Z") as the
// server's zone shows it (in its own offset while that zone is unknown). null when
// unreadable.
export function zoned(text) {
  var m = typeof text === 'string' ? STAMP.exec(text.trim()) : null;
  if (!m) return null;
  var fields = [Number(m[1]), Number(m[2]) - 1, Number(m[3]), Number(m[4]), Number(m[5]), Number(m[6] || 0)];
  var offset;
  if (!m[7]) {
    // No offset: a wall-clock time of the server's zone (the browser's, failing that).
    offset = serverOffset;
    if (offset === null) offset = -new Date(fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]).getTimezoneOffset();
  } else if (m[7].toUpperCase() === 'Z') {
    offset = 0;
  } else {
    var sign = m[7].charAt(0) === '-' ? -1 : 1;
    var digits = m[7].replace(/[^0-9]/g, '');
    offset = sign * (Number(digits.slice(0, 2)) * 60 + Number(digits.slice(2, 4)));
  }
  var time = Date.UTC(fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]) - offset * 60000;
  return zonedAt(time, serverOffset !== null ? serverOffset : offset);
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

// "06:05:09"
export function formatClockSeconds(z) {
  return formatClock(z) + ':' + pad2(z.second);
}

// "2026-05-03T06:05", as a datetime-local field holds it.
export function formatField(z) {
  return z.dayKey + 'T' + formatClock(z);
}

// "+07:00" of an offset in minutes.
export function formatOffset(minutes) {
  var abs = Math.abs(minutes);
  return (minutes < 0 ? '-' : '+') + pad2(Math.floor(abs / 60)) + ':' + pad2(abs % 60);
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

// Figures, times and texts as the report panes show them.
import { isPlainObject, num, parseJson } from '../core/json.js';
import { formatClockSeconds, zoned, zonedNow } from '../core/time.js';

// The score from which the server counts a session as passed (its "passed" flag); the
// pages only draw it and colour by it, the verdict of each session stays the server's.
export var PASS_MARK = 75;

// Percentages everywhere with one decimal.
export function pct(v) {
  return num(v).toFixed(1);
}

export function two(v) {
  return num(v).toFixed(2);
}

export function clockSeconds(text) {
  var z = zoned(text);
  return z ? formatClockSeconds(z) : '-';
}

export function nowClock() {
  return formatClockSeconds(zonedNow());
}

// Question HTML as words, for short previews (an inert document: nothing loads or runs).
export function plainText(html) {
  var doc = new DOMParser().parseFromString(String(html || ''), 'text/html');
  return (doc.body.textContent || '').replace(/\s+/g, ' ').trim();
}

export function letter(i) {
  return String.fromCharCode(65 + i);
}

// A true/false verdict as a word.
export function verdictWord(v) {
  var t = String(v === undefined || v === null ? '' : v).trim().toUpperCase();
  if (t === 'Y' || t === 'B' || t === '1') return 'Benar';
  if (t === 'N' || t === 'S' || t === '0') return 'Salah';
  return '-';
}

export function parseOptions(text) {
  var list = parseJson(text);
  if (!Array.isArray(list)) return [];
  return list
    .map(function (o, i) {
      if (typeof o === 'string') return { key: letter(i), text: o };
      if (!isPlainObject(o)) return null;
      var key = o.key === undefined || o.key === null || o.key === '' ? letter(i) : String(o.key);
      return { key: key, text: o.text === undefined || o.text === null ? '' : String(o.text) };
    })
    .filter(Boolean);
}

export function titleOf(e) {
  return e.title || '-';
}

export function examTitleWithBank(e) {
  return (e.title || '-') + (e.bank_title ? ' (' + e.bank_title + ')' : '');
}

// The different non-empty values of one key of the rows, sorted.
export function distinct(rows, key) {
  var seen = {};
  rows.forEach(function (r) {
    if (r[key]) seen[r[key]] = true;
  });
  return Object.keys(seen).sort();
}

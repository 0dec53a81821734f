// How a question is answered on screen: its layout, the answer area's markup, and what a
// click turns the answer text into. Pure: no page state, no requests.
import { escapeHtml } from './core/dom.js';
import { isPlainObject, parseJson } from './core/json.js';
import { rich } from './rich.js';

var TEXT_TYPES = { ESY: true, SKT: true, essay: true };
// Keys the server gives matching items that came without one: L or R and a position.
var GIVEN_KEY = /^[LR]\d+$/;

function keyOf(o) {
  return o && typeof o.key === 'string' ? o.key : '';
}

function isPairKey(key) {
  return /[12]$/.test(key) && !GIVEN_KEY.test(key);
}

// Answered: present, not blank, not an empty JSON object or list.
export function isAnswered(value) {
  if (typeof value !== 'string') return false;
  var t = value.trim();
  if (t === '' || t === '{}' || t === '[]') return false;
  var parsed = parseJson(t);
  if (parsed !== null && typeof parsed === 'object') return Object.keys(parsed).length > 0;
  return true;
}

export function layoutOf(q) {
  var opts = q.options || [];
  if (q.question_type === 'BNR') return 'bnr';
  var pairKeys = opts.some(function (o) {
    return /[12]$/.test(keyOf(o));
  });
  if (q.question_type === 'JDX' || q.question_type === 'JD' || pairKeys) return 'match';
  if (TEXT_TYPES[q.question_type]) return 'text';
  if (q.question_type === 'PGX') return 'multi';
  return 'single';
}

function answerObject(text) {
  var parsed = parseJson(text);
  return isPlainObject(parsed) ? parsed : {};
}

// The two columns of a matching question. Items the server keyed L<n>/R<n> (they had no
// key of their own) go by that letter; keyed items by their last digit ("1" left);
// without keys ending in 1 or 2 the first half (rounded up) is the left column.
function matchingColumns(q) {
  var opts = q.options || [];
  var keyed = opts.some(function (o) {
    return isPairKey(keyOf(o));
  });
  var half = Math.ceil(opts.length / 2);
  var left = [];
  var right = [];
  opts.forEach(function (o, i) {
    var key = keyOf(o);
    var isLeft = GIVEN_KEY.test(key) ? key.charAt(0) === 'L' : keyed ? /1$/.test(key) : i < half;
    (isLeft ? left : right).push(o);
  });
  function named(prefix) {
    return function (o, i) {
      return { key: keyOf(o) || prefix + i, text: o.text };
    };
  }
  return { left: left.map(named('L')), right: right.map(named('R')) };
}

function rowKeyOf(o, i) {
  var key = keyOf(o);
  return key !== '' ? key : String(i);
}

// ---- markup -----------------------------------------------------------------------

function optionButton(index, selected, label, text, shape) {
  return (
    '<button type="button" data-option="' + index + '" aria-pressed="' + selected + '" class="answer-option flex min-h-11 w-full items-start gap-3 rounded-xl border-2 px-3 py-3 text-left transition sm:px-4 ' +
    (selected ? 'border-blue-500 bg-blue-50' : 'border-slate-200 hover:border-blue-300 hover:bg-slate-50') + '">' +
    '<span class="flex h-8 w-8 flex-none items-center justify-center ' + shape + ' font-bold ' +
    (selected ? 'bg-blue-600 text-white' : 'bg-slate-100 text-slate-600') + '">' + label + '</span>' +
    '<span class="min-w-0 flex-1 break-words pt-1">' + rich(text, 'span') + '</span>' +
    '</button>'
  );
}

function renderChoices(q, answer, multi) {
  var chosen = multi ? (answer === '' ? [] : answer.split(',')) : [answer];
  var buttons = (q.options || []).map(function (o, i) {
    var key = keyOf(o);
    var selected = key !== '' && chosen.indexOf(key) !== -1;
    var label = multi && selected ? '✓' : escapeHtml(key || '•');
    return optionButton(i, selected, label, o.text, multi ? 'rounded-lg' : 'rounded-full');
  });
  var note = multi
    ? '<p class="mb-3 rounded-xl bg-indigo-50 px-3 py-2 text-sm text-indigo-900">Pilihan Ganda Kompleks: Anda dapat memilih lebih dari satu jawaban yang benar.</p>'
    : '';
  return note + '<div class="space-y-2">' + buttons.join('') + '</div>';
}

function verdictButton(i, value, current) {
  var on = current === value;
  var yes = value === 'Y';
  var colours = yes
    ? on ? 'border-emerald-600 bg-emerald-600 text-white' : 'border-emerald-200 text-emerald-700 hover:bg-emerald-50'
    : on ? 'border-red-600 bg-red-600 text-white' : 'border-red-200 text-red-700 hover:bg-red-50';
  return (
    '<button type="button" data-bnr="' + i + '" data-value="' + value + '" aria-pressed="' + on + '" class="min-h-11 flex-1 rounded-lg border-2 px-3 text-sm font-bold sm:flex-none ' + colours + '">' +
    (yes ? '✓ Benar' : '✕ Salah') + '</button>'
  );
}

function renderTrueFalse(q, answer) {
  var verdicts = answerObject(answer);
  var rows = (q.options || []).map(function (o, i) {
    var v = verdicts[rowKeyOf(o, i)];
    return (
      '<div class="bnr-row flex flex-col gap-3 rounded-xl border border-slate-200 p-3 sm:flex-row sm:items-center">' +
      '<div class="min-w-0 flex-1 break-words">' + rich(o.text) + '</div>' +
      '<div class="flex flex-none gap-2">' + verdictButton(i, 'Y', v) + verdictButton(i, 'N', v) + '</div></div>'
    );
  });
  return (
    '<p class="mb-3 text-sm text-slate-600">Tentukan apakah masing-masing pernyataan berikut <strong>Benar</strong> atau <strong>Salah</strong>:</p>' +
    '<div class="space-y-2">' + rows.join('') + '</div>'
  );
}

function matchLeftItem(l, i, pairs, rightByKey, choice) {
  var chosen = choice === l.key;
  var linked = pairs[l.key] !== undefined;
  var partner = linked ? rightByKey[pairs[l.key]] : undefined;
  return (
    '<div class="match-left rounded-xl border-2 p-2 ' +
    (chosen ? 'border-blue-500 bg-blue-50' : linked ? 'border-emerald-400 bg-emerald-50' : 'border-slate-200') + '">' +
    '<button type="button" data-left="' + i + '" class="min-h-11 w-full break-words rounded-lg p-1 text-left">' +
    '<span class="mr-2 rounded bg-slate-800 px-1.5 py-0.5 font-mono text-xs text-white">' + escapeHtml(l.key) + '</span>' +
    rich(l.text, 'span') + '</button>' +
    (chosen ? '<p class="mt-1 px-1 text-xs font-semibold text-blue-700">Pilih pasangannya di kolom sebelah kanan...</p>' : '') +
    (linked
      ? '<div class="mt-2 flex items-center justify-between gap-2 rounded-lg bg-white px-2 py-1 text-xs text-emerald-800">' +
        '<span class="min-w-0 break-words"><i class="fa-solid fa-link mr-1" aria-hidden="true"></i>Terhubung: ' + rich(partner ? partner.text : pairs[l.key], 'span') + '</span>' +
        '<button type="button" data-unpair="' + i + '" class="min-h-11 flex-none rounded border border-red-200 px-3 font-semibold text-red-600 hover:bg-red-50">✕ Batal</button></div>'
      : '') +
    '</div>'
  );
}

function matchRightItem(r, i, used, choosing) {
  return (
    '<button type="button" data-right="' + i + '" class="match-right min-h-11 w-full break-words rounded-xl border-2 p-3 text-left ' +
    (used ? 'border-emerald-400 bg-emerald-50' : choosing ? 'border-blue-200 hover:border-blue-400 hover:bg-blue-50' : 'border-slate-200') + '">' +
    '<span class="mr-2 rounded bg-slate-500 px-1.5 py-0.5 font-mono text-xs text-white">' + escapeHtml(r.key) + '</span>' +
    rich(r.text, 'span') +
    (used ? '<span class="mt-1 block text-xs font-semibold text-emerald-700">✓ Terpasang</span>' : '') +
    '</button>'
  );
}

function renderMatching(q, answer, choice) {
  var cols = matchingColumns(q);
  var pairs = answerObject(answer);
  var rightByKey = {};
  var taken = {};
  cols.right.forEach(function (r) {
    rightByKey[r.key] = r;
  });
  Object.keys(pairs).forEach(function (l) {
    taken[pairs[l]] = true;
  });
  var leftHtml = cols.left.map(function (l, i) {
    return matchLeftItem(l, i, pairs, rightByKey, choice);
  });
  var rightHtml = cols.right.map(function (r, i) {
    return matchRightItem(r, i, taken[r.key] === true, choice !== null);
  });
  return (
    '<p class="mb-3 rounded-xl bg-blue-50 px-3 py-2 text-sm text-blue-900"><strong>Petunjuk:</strong> Klik butir di <strong>Kolom Kiri</strong>, lalu klik pasangannya di <strong>Kolom Kanan</strong> untuk menghubungkan.</p>' +
    '<div class="grid gap-4 md:grid-cols-2">' +
    '<div class="min-w-0"><h3 class="mb-2 text-sm font-bold text-slate-700">Kolom Kiri (Pernyataan)</h3><div class="space-y-2">' + leftHtml.join('') + '</div></div>' +
    '<div class="min-w-0"><h3 class="mb-2 text-sm font-bold text-slate-700">Kolom Kanan (Pasangan)</h3><div class="space-y-2">' + rightHtml.join('') + '</div></div>' +
    '</div>'
  );
}

function renderTextArea() {
  return (
    '<label for="answer-text" class="mb-2 block text-sm font-semibold text-slate-700">Tuliskan jawaban Anda:</label>' +
    '<textarea id="answer-text" rows="7" placeholder="Ketikkan jawaban Anda di sini..." class="w-full rounded-xl border border-slate-300 p-3 text-slate-900 focus:border-blue-500 focus:outline-none focus:ring-2 focus:ring-blue-200"></textarea>'
  );
}

// The answer area of a question; `choice` is the matching item chosen on the left.
export function render(q, answer, choice) {
  var text = typeof answer === 'string' ? answer : '';
  switch (layoutOf(q)) {
    case 'text':
      return renderTextArea();
    case 'bnr':
      return renderTrueFalse(q, text);
    case 'match':
      return renderMatching(q, text, choice);
    case 'multi':
      return renderChoices(q, text, true);
    default:
      return renderChoices(q, text, false);
  }
}

// ---- clicks -----------------------------------------------------------------------

// What a click on one of the area's buttons does. Returns {answer} for a new answer
// text, {choice} for a new matching choice (null: none), {alert} for a notice, or null.
export function click(q, answer, choice, button) {
  var opts = q.options || [];
  var text = typeof answer === 'string' ? answer : '';
  if (button.hasAttribute('data-option')) {
    var opt = opts[Number(button.getAttribute('data-option'))];
    if (!opt) return null;
    var key = keyOf(opt);
    if (layoutOf(q) !== 'multi') return { answer: key };
    if (key === '') return null;
    var keys = text === '' ? [] : text.split(',');
    var at = keys.indexOf(key);
    if (at === -1) keys.push(key);
    else keys.splice(at, 1);
    return { answer: keys.join(',') };
  }
  if (button.hasAttribute('data-bnr')) {
    var i = Number(button.getAttribute('data-bnr'));
    if (!opts[i]) return null;
    var verdicts = answerObject(text);
    verdicts[rowKeyOf(opts[i], i)] = button.getAttribute('data-value') === 'Y' ? 'Y' : 'N';
    return { answer: JSON.stringify(verdicts) };
  }
  var cols = matchingColumns(q);
  var pairs = answerObject(text);
  if (button.hasAttribute('data-left')) {
    var left = cols.left[Number(button.getAttribute('data-left'))];
    return left ? { choice: choice === left.key ? null : left.key } : null;
  }
  if (button.hasAttribute('data-right')) {
    var right = cols.right[Number(button.getAttribute('data-right'))];
    if (!right) return null;
    if (choice === null) return { alert: 'Silakan klik salah satu butir di Kolom Kiri terlebih dahulu.' };
    pairs[choice] = right.key;
    return { answer: JSON.stringify(pairs), choice: null };
  }
  if (button.hasAttribute('data-unpair')) {
    var l = cols.left[Number(button.getAttribute('data-unpair'))];
    if (!l) return null;
    delete pairs[l.key];
    return { answer: JSON.stringify(pairs) };
  }
  return null;
}


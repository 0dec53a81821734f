// Login cards: the students of a class or a selection, each with the password to use as
// the server decided it (the default while it is still theirs, else "(sudah diganti)"),
// under the school's name and logo, laid out for A4 paper.
import { api } from '../core/api.js';
import { loadSettings, logoOf } from '../core/branding.js';
import { byId as $, escapeHtml as esc, hide, show } from '../core/dom.js';
import { isPlainObject } from '../core/json.js';

// The students asked for, as the query the cards route takes.
function cardQuery() {
  var given = new URLSearchParams(window.location.search);
  var q = new URLSearchParams();
  ['class_name', 'ids'].forEach(function (key) {
    if (given.get(key)) q.set(key, given.get(key));
  });
  return q.toString();
}

function field(label, value, extra) {
  return '<dt class="text-slate-500">' + label + '</dt><dd class="' + (extra || '') + '">' + esc(value || '-') + '</dd>';
}

function cardHtml(c, brand) {
  var changed = c.password_changed === true;
  return (
    '<article class="login-card">' +
    '<div class="flex items-center gap-3 border-b border-slate-200 pb-2">' +
    '<img src="' + esc(brand.logo) + '" alt="" class="h-9 w-9 flex-none object-contain">' +
    '<div class="min-w-0"><p class="truncate text-sm font-extrabold uppercase text-slate-900">' + esc(brand.school) + '</p>' +
    '<p class="text-xs font-semibold text-slate-500">Kartu Login Peserta Ujian</p></div></div>' +
    '<dl>' +
    field('Nama', c.full_name, 'card-name') +
    field('Kelas', c.class_name) +
    field('NIS', c.username, 'font-mono') +
    field('Username', c.username, 'font-mono') +
    field('Password', c.password, changed ? 'italic text-slate-500' : 'font-mono text-base font-extrabold') +
    '</dl>' +
    '<p class="mt-auto pt-1 text-[9pt] text-slate-500">Masuk di ' + esc(window.location.origin + '/') + '</p>' +
    '</article>'
  );
}

function fail(text) {
  $('cards-summary').textContent = 'Kartu tidak dapat ditampilkan';
  $('cards-message').textContent = text;
  show($('cards-message'));
}

function render(cards, settings) {
  var brand = {
    school: (settings && settings.school_name) || 'Kavaro CBT',
    logo: logoOf(settings),
  };
  $('cards').innerHTML = cards.map(function (c) {
    return cardHtml(c, brand);
  }).join('');
  var given = new URLSearchParams(window.location.search).get('class_name');
  $('cards-summary').textContent = cards.length + ' kartu' + (given ? ' · Kelas ' + given : '') + ' · 8 kartu per halaman A4';
  if (cards.length === 0) return fail('Tidak ada siswa yang cocok untuk dicetak kartunya.');
  show($('cards-print'));
}

function start() {
  $('cards-print').addEventListener('click', function () {
    window.print();
  });
  hide($('cards-message'));
  Promise.all([loadSettings(), api('GET', '/api/admin/students/login-cards?' + cardQuery(), undefined, { ignore401: true })]).then(function (got) {
    var r = got[1];
    if (r.status === 401 || r.status === 403) return fail('Hanya staf yang dapat membuka kartu login. Silakan masuk di Portal Admin terlebih dahulu.');
    if (!r.ok) return fail(r.message || 'Gagal memuat kartu login');
    render(Array.isArray(r.data) ? r.data.filter(isPlainObject) : [], got[0]);
  });
}

start();

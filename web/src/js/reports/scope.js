// One open report pane: its requests (dropped once closed), its timers and listeners,
// and the exam picker it starts from.
import { api } from '../core/api.js';
import { escapeHtml as esc } from '../core/dom.js';
import { toastError } from '../core/toast.js';
import { heldDistrict, isOfficer } from './region.js';
import { notice } from './ui.js';

var SESSION_ENDED_TEXT = 'Sesi login Anda telah berakhir. Silakan masuk kembali.';
// The exam chosen last in each pane of each portal, so coming back finds it again.
var chosenExam = {};

// What an open pane owns: its requests (dropped once closed), its timers and its
// listeners. A 401 closes it and tells the page that the login ended.
export function Scope(pane, ctx) {
  // Everything goes into a root of its own, so the listeners of an earlier visit to
  // the same pane leave with its markup.
  this.root = document.createElement('div');
  pane.replaceChildren(this.root);
  this.ctx = ctx || {};
  this.user = this.ctx.user || {};
  this.portal = this.ctx.portal === 'cabang' ? 'cabang' : 'admin';
  this.officer = isOfficer(this.user);
  this.region = heldDistrict(this.user);
  this.closed = false;
  this.cleanups = [];
}

Scope.prototype.onClose = function (fn) {
  this.cleanups.push(fn);
};

Scope.prototype.close = function () {
  if (this.closed) return;
  this.closed = true;
  this.cleanups.splice(0).forEach(function (fn) {
    fn();
  });
};

var NEVER = new Promise(function () {});

// api() whose answer only arrives while the pane is open; a 401 ends the pane.
Scope.prototype.api = function (method, url, body) {
  var self = this;
  return api(method, url, body, { ignore401: true }).then(function (r) {
    if (self.closed) return NEVER;
    if (r.unauthorized) {
      self.loginEnded(r);
      return NEVER;
    }
    return r;
  });
};

Scope.prototype.loginEnded = function (answer) {
  this.close();
  var box = this.find('list');
  if (box) box.innerHTML = notice('error', SESSION_ENDED_TEXT);
  if (typeof this.ctx.onLoginEnded === 'function') this.ctx.onLoginEnded(answer);
};

Scope.prototype.find = function (role) {
  return this.root.querySelector('[data-role="' + role + '"]');
};

Scope.prototype.key = function (menu) {
  return this.portal + ':' + menu;
};

// Fills the exam picker. opts: {first: label of the empty option, label(exam), menu,
// pickFirst}. Resolves with the list, or null when it could not be read (the picker
// then says so and keeps nothing to choose).
Scope.prototype.loadExams = function (opts) {
  var self = this;
  var select = this.find('exam');
  return this.api('GET', '/api/admin/exams').then(function (r) {
    var exams = r.ok && Array.isArray(r.data) ? r.data : r.ok ? [] : null;
    if (exams === null) {
      select.innerHTML = '<option value="">Gagal memuat daftar ujian</option>';
      toastError(r, 'Gagal memuat daftar ujian');
      return null;
    }
    var keep = chosenExam[self.key(opts.menu)] || select.value;
    var known = exams.some(function (e) {
      return String(e.id) === String(keep);
    });
    if (!known) keep = opts.pickFirst && exams.length ? String(exams[0].id) : '';
    select.innerHTML =
      '<option value="">' + esc(opts.first) + '</option>' +
      exams
        .map(function (e) {
          return '<option value="' + esc(e.id) + '">' + esc(opts.label(e)) + '</option>';
        })
        .join('');
    select.value = keep;
    return exams;
  });
};

Scope.prototype.rememberExam = function (menu) {
  chosenExam[this.key(menu)] = this.find('exam').value;
};

// A query string of the chosen exam and, on the regional portal, the region.
Scope.prototype.query = function (examId) {
  var region = this.portal === 'cabang' ? this.region : '';
  return '?exam_id=' + encodeURIComponent(examId || '') + '&cabang=' + encodeURIComponent(region);
};

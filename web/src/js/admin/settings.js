// The staff portal's settings pane: the school's name and look, the announcement, the
// violation limit and the default passwords of new accounts.
import { api } from '../core/api.js';
import { DEFAULT_LOGO, logoOf } from '../core/branding.js';
import { byId as $ } from '../core/dom.js';
import { isPlainObject } from '../core/json.js';
import { busy, toast } from '../core/toast.js';
import { refreshBranding } from './branding.js';
import { failureText } from './common.js';
import { loadDefaultPasswords } from './default-passwords.js';

var COLORS = [
  ['header_bg_color', 'Latar Header', '#ffffff'],
  ['header_text_color', 'Teks Header', '#0f172a'],
  ['footer_bg_color', 'Latar Footer', '#ffffff'],
  ['footer_text_color', 'Teks Footer', '#64748b'],
];
var PRESETS = [
  ['Light Minimalist', '#ffffff', '#0f172a', '#ffffff', '#64748b'],
  ['Corporate Blue', '#1e40af', '#ffffff', '#1e3a8a', '#dbeafe'],
  ['Madrasah Green', '#065f46', '#ffffff', '#064e3b', '#a7f3d0'],
  ['Modern Dark Slate', '#0f172a', '#ffffff', '#0f172a', '#94a3b8'],
  ['Deep Violet', '#4c1d95', '#ffffff', '#3b0764', '#e9d5ff'],
];
var HEX = /^#[0-9a-fA-F]{6}$/;

function buildColorFields() {
  $('set-colors').innerHTML = COLORS.map(function (c) {
    return (
      '<div><label for="set-' + c[0] + '" class="k-label">' + c[1] + '</label><div class="flex gap-2">' +
      '<input type="color" id="set-' + c[0] + '-pick" aria-label="' + c[1] + ' (pemilih warna)" class="h-10 w-12 flex-none rounded border border-slate-300">' +
      '<input id="set-' + c[0] + '" class="k-input font-mono"></div></div>'
    );
  }).join('');
  $('set-presets').innerHTML = PRESETS.map(function (p, i) {
    return '<button type="button" class="k-btn-ghost k-btn-sm" data-preset="' + i + '"><span class="h-3 w-3 rounded-full border" style="background:' + p[1] + '"></span>' + p[0] + '</button>';
  }).join('');
  COLORS.forEach(function (c) {
    var pick = $('set-' + c[0] + '-pick');
    var text = $('set-' + c[0]);
    pick.addEventListener('input', function () {
      text.value = pick.value;
      previewSettings();
    });
    text.addEventListener('input', function () {
      if (HEX.test(text.value)) pick.value = text.value;
      previewSettings();
    });
  });
  $('set-presets').addEventListener('click', function (e) {
    var b = e.target.closest('[data-preset]');
    if (!b) return;
    var p = PRESETS[Number(b.getAttribute('data-preset'))];
    COLORS.forEach(function (c, i) {
      setColor(c[0], p[i + 1]);
    });
    previewSettings();
  });
}

function setColor(key, value) {
  $('set-' + key).value = value;
  if (HEX.test(value)) $('set-' + key + '-pick').value = value;
}

function logoField() {
  return $('set-logo').value.trim() || DEFAULT_LOGO;
}

function previewSettings() {
  var logo = logoOf({ app_logo: logoField() });
  $('set-logo-preview').src = logo;
  $('set-prev-logo').src = logo;
  $('set-prev-school').textContent = $('set-school').value.trim() || 'SMK / SMA Negeri Indonesia';
  $('set-prev-title').textContent = $('set-title').value.trim() || 'Kavaro Assessment System';
  var header = $('set-prev-header');
  header.style.backgroundColor = $('set-header_bg_color').value;
  header.style.color = $('set-header_text_color').value;
  var footer = $('set-prev-footer');
  footer.style.backgroundColor = $('set-footer_bg_color').value;
  footer.style.color = $('set-footer_text_color').value;
}

function loadSettingsForm() {
  api('GET', '/api/settings').then(function (r) {
    if (!r.ok || !isPlainObject(r.data)) return toast(failureText(r, 'Gagal memuat pengaturan'), 'error');
    var s = r.data;
    $('set-school').value = s.school_name || '';
    $('set-title').value = s.app_title || '';
    $('set-announcement').value = s.announcement || '';
    $('set-logo').value = s.app_logo && s.app_logo !== DEFAULT_LOGO ? s.app_logo : '';
    COLORS.forEach(function (c) {
      setColor(c[0], s[c[0]] || c[2]);
    });
    $('set-violations').value = violationLimitOf(s.max_violations);
    previewSettings();
  });
  loadDefaultPasswordFields();
}

function loadDefaultPasswordFields() {
  loadDefaultPasswords().then(function (data) {
    ['student', 'officer'].forEach(function (kind) {
      var item = data && data[kind];
      var input = $('set-default-' + kind);
      var note = $('set-default-' + kind + '-note');
      input.disabled = !item || !!item.from_env;
      input.value = item && !item.from_env ? item.password : '';
      note.textContent = !item ? 'Belum dapat dibaca.' : item.from_env ? 'Diatur oleh variabel server ' + item.env + ' (tidak dapat diubah di sini).' : '';
    });
  });
}

function uploadLogo() {
  var input = $('set-logo-file');
  var file = input.files[0];
  if (!file) return;
  if (!/^image\//.test(file.type)) {
    input.value = '';
    return toast('Berkas harus berupa gambar (PNG, JPG, SVG, WebP)!', 'error');
  }
  var fd = new FormData();
  fd.append('image', file);
  var done = busy($('settings-save'), 'Mengunggah Logo...');
  api('POST', '/api/admin/uploads', fd).then(function (r) {
    done();
    var url = r.ok && r.body ? r.body.url || (r.data && r.data.url) : '';
    if (!url) return toast('Gagal mengunggah logo: ' + failureText(r, 'tidak ada alamat gambar'), 'error');
    $('set-logo').value = url;
    previewSettings();
    toast('Logo berhasil diunggah! Klik "Simpan Semua Pengaturan" untuk menerapkan secara permanen.', 'success', 7000);
  });
}

// The limit as the server applies it: a whole number above 0, anything else 5.
function violationLimitOf(text) {
  var v = parseInt(text, 10);
  return isNaN(v) || v < 1 ? 5 : v;
}

function saveSettings(e) {
  e.preventDefault();
  var body = {
    school_name: $('set-school').value.trim(),
    app_title: $('set-title').value.trim(),
    announcement: $('set-announcement').value.trim(),
    app_logo: $('set-logo').value.trim(),
    max_violations: String(violationLimitOf($('set-violations').value)),
  };
  COLORS.forEach(function (c) {
    body[c[0]] = $('set-' + c[0]).value.trim();
  });
  var passwords = {};
  ['student', 'officer'].forEach(function (kind) {
    var input = $('set-default-' + kind);
    if (!input.disabled) passwords[kind] = input.value.trim();
  });
  var done = busy($('settings-save'), 'Menyimpan...');
  api('POST', '/api/admin/settings', body)
    .then(function (r) {
      if (!r.ok) return r;
      if (Object.keys(passwords).length === 0) return r;
      return api('POST', '/api/admin/default-passwords', passwords);
    })
    .then(function (r) {
      done();
      if (!r.ok) return toast(failureText(r, 'Gagal menyimpan pengaturan'), 'error');
      refreshBranding();
      loadDefaultPasswordFields();
      toast('Pengaturan aplikasi & identitas lembaga berhasil disimpan!', 'success');
    });
}

export var settingsPane = {
  wire: function () {
    buildColorFields();
    ['set-school', 'set-title', 'set-logo'].forEach(function (id) {
      $(id).addEventListener('input', previewSettings);
    });
    $('set-logo-reset').addEventListener('click', function () {
      $('set-logo').value = '';
      $('set-logo-file').value = '';
      previewSettings();
    });
    $('set-logo-file').addEventListener('change', uploadLogo);
    $('settings-form').addEventListener('submit', saveSettings);
  },
  open: loadSettingsForm,
};

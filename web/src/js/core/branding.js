// The site settings that brand the pages: logo and header and footer colours.
import { api } from './api.js';
import { isPlainObject } from './json.js';

export var DEFAULT_LOGO = '/images/tirelo-logo.png';

// The site settings, or null when they cannot be read (the built-in look stays).
export function loadSettings() {
  return api('GET', '/api/settings').then(function (r) {
    return r.ok && isPlainObject(r.data) ? r.data : null;
  });
}

export function logoOf(settings) {
  var logo = settings && typeof settings.app_logo === 'string' ? settings.app_logo.trim() : '';
  return logo && !/^\s*javascript:/i.test(logo) ? logo : DEFAULT_LOGO;
}

// Applies the header and footer colours. parts: {header, title, footer}, each an
// element or null; keep(el) tells which footer elements keep their own colour.
export function applyColors(settings, parts, keep) {
  function has(key) {
    return typeof settings[key] === 'string' && settings[key] !== '';
  }
  if (parts.header && has('header_bg_color')) parts.header.style.backgroundColor = settings.header_bg_color;
  if (parts.title && has('header_text_color')) parts.title.style.color = settings.header_text_color;
  var footer = parts.footer;
  if (!footer) return;
  if (has('footer_bg_color')) footer.style.backgroundColor = settings.footer_bg_color;
  if (has('footer_text_color')) {
    footer.style.color = settings.footer_text_color;
    footer.querySelectorAll('p, span').forEach(function (el) {
      if (!keep || !keep(el)) el.style.color = settings.footer_text_color;
    });
  }
}

// The staff portal's logo and school name, read again whenever the settings change.
import { loadSettings, logoOf } from '../core/branding.js';
import { byId as $ } from '../core/dom.js';

function applySettings(settings) {
  if (!settings) return;
  var logo = logoOf(settings);
  $('header-logo').src = logo;
  $('login-logo').src = logo;
  if (typeof settings.school_name === 'string' && settings.school_name.trim() !== '') {
    $('header-subtitle').textContent = settings.school_name;
  }
}

export function refreshBranding() {
  return loadSettings().then(applySettings);
}

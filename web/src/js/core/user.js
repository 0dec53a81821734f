// The stored user: a display copy only; the server decides by its login cookie.
import { api } from './api.js';
import { isPlainObject, parseJson } from './json.js';

var USER_KEYS = { student: 'cbt_student', admin: 'cbt_admin', cabang: 'cbt_cabang' };

// kind: 'student', 'admin' or 'cabang'. Text that is not JSON is removed.
export function storedUser(kind) {
  var key = USER_KEYS[kind];
  var raw = localStorage.getItem(key);
  if (raw === null) return null;
  var user = parseJson(raw);
  if (user === undefined) {
    localStorage.removeItem(key);
    return null;
  }
  return isPlainObject(user) ? user : null;
}

export function storeUser(kind, user) {
  localStorage.setItem(USER_KEYS[kind], JSON.stringify(user));
}

export function forgetUser(kind) {
  localStorage.removeItem(USER_KEYS[kind]);
}

// Leaving: ends the login session on the server (so the cookie left in this browser
// opens nothing for the next person at the computer) and forgets the stored user of
// this kind. Resolves once the server answered or could not be reached; never rejects.
export function logout(kind) {
  forgetUser(kind);
  return api('POST', '/api/auth/logout', undefined, { ignore401: true });
}

// Who an officer is held to (display only: the server holds officers to their region).

var OFFICER_ROLES = { monitoring: true, cabang: true };

export function isOfficer(user) {
  return !!user && OFFICER_ROLES[user.role] === true;
}

function isAllRegions(region) {
  var r = String(region || '')
    .trim()
    .toLowerCase();
  return r === '' || r === 'pusat' || r.indexOf('semua') !== -1 || r.indexOf('korwil') !== -1;
}

// The region an officer is held to, '' for everyone else. Staff are never held.
export function heldRegion(user) {
  return isOfficer(user) && !isAllRegions(user.cabang) ? String(user.cabang).trim() : '';
}

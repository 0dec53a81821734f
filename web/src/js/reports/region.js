// Who the caller is held to, as the server decided at login: /api/auth/me carries
// all_regions and the district. The server holds an officer to his district whatever a
// page asks; pages only show it.

var OFFICER_ROLES = { monitoring: true, cabang: true };

export function isOfficer(user) {
  return !!user && OFFICER_ROLES[user.role] === true;
}

// The district the user is held to, '' when he sees every district.
export function heldDistrict(user) {
  return !!user && user.all_regions === false && typeof user.district === 'string' ? user.district : '';
}

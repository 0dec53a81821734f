// The session list of the monitoring route kept between polls. The first poll of a list
// asks for all of it ("since=0"); later polls send back the version of the last answer and
// get only the sessions changed after it and the ids of those removed. When the server
// answers "full" (the version was unknown to it, or the list changed under it) the rows are
// replaced. Owns the rows by session id and the version; pure, no DOM.
export function createChangeTracker() {
  var base = null; // the list's URL without "since"; another list starts afresh
  var version = 0;
  var byId = new Map();

  // The URL to poll the list at base with.
  function url(listUrl) {
    if (listUrl !== base) {
      base = listUrl;
      version = 0;
      byId = new Map();
    }
    return listUrl + '&since=' + version;
  }

  // Takes an answer's body for the list at listUrl; returns the rows, newest session first.
  function take(listUrl, body) {
    if (listUrl !== base || !body) return rows();
    var changed = Array.isArray(body.data) ? body.data : [];
    var known = typeof body.version === 'number';
    if (body.full || !known) byId = new Map();
    changed.forEach(function (s) {
      byId.set(s.session_id, s);
    });
    (Array.isArray(body.removed) ? body.removed : []).forEach(function (id) {
      byId.delete(id);
    });
    version = known ? body.version : 0;
    return rows();
  }

  function rows() {
    return Array.from(byId.values()).sort(function (a, b) {
      return b.session_id - a.session_id;
    });
  }

  return { url: url, take: take };
}

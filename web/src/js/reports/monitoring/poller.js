// Loads the monitoring pane now and then every 5 seconds while it is open and the tab
// is visible, one request at a time. Owns the timer and the request under way.
var POLL_MS = 5000;

// request(): a promise of what to hand to onAnswer. A load asked for while one is under
// way runs when that one ends, and the older answer is dropped.
export function createPoller(scope, request, onAnswer) {
  var inFlight = false;
  var again = false;
  var timer = null;

  function schedule() {
    clearTimeout(timer);
    if (scope.closed || document.hidden) return;
    timer = setTimeout(load, POLL_MS);
  }

  function load() {
    if (scope.closed) return;
    if (inFlight) {
      again = true;
      return;
    }
    clearTimeout(timer);
    inFlight = true;
    request().then(function (answer) {
      inFlight = false;
      if (again) {
        again = false;
        return load();
      }
      onAnswer(answer);
      schedule();
    });
  }

  function onVisibility() {
    if (document.hidden) clearTimeout(timer);
    else load();
  }
  document.addEventListener('visibilitychange', onVisibility);
  scope.onClose(function () {
    clearTimeout(timer);
    document.removeEventListener('visibilitychange', onVisibility);
  });

  return { load: load };
}

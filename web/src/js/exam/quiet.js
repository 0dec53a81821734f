// What the page does itself must not count as the student leaving the exam: its own
// notices (an alert takes the focus) and its full-screen button. Owns the quiet time.

var quietUntil = 0;

export function quietFor(ms) {
  quietUntil = Date.now() + ms;
}

export function isQuiet() {
  return Date.now() < quietUntil;
}

// A notice of the page itself.
export function notify(text) {
  quietUntil = Infinity;
  window.alert(text);
  quietUntil = Date.now() + 1000;
}

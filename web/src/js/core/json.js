// Reading JSON that came from outside the page (server answers, browser storage).

// The parsed value, or undefined when the text is not JSON.
export function parseJson(text) {
  if (typeof text !== 'string') return undefined;
  try {
    return JSON.parse(text);
  } catch (e) {
    return undefined;
  }
}

export function isPlainObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

// A number field of an answer; anything that is not a finite number counts as 0.
export function num(v) {
  var n = Number(v);
  return isFinite(n) ? n : 0;
}

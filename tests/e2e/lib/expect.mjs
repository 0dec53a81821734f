// Small waiting helpers for conditions that settle asynchronously (background saves).
import assert from 'node:assert/strict';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Re-runs `probe` until `check` passes on its result, or fails with the last error.
export async function eventually(probe, check, { timeout = 20000, interval = 250 } = {}) {
  const deadline = Date.now() + timeout;
  let lastError;
  for (;;) {
    try {
      const value = await probe();
      check(value);
      return value;
    } catch (e) {
      lastError = e;
    }
    if (Date.now() > deadline) throw lastError;
    await sleep(interval);
  }
}

// Answer texts compared by meaning: JSON objects by their members, other texts exactly.
export function normaliseAnswer(text) {
  if (typeof text === 'string' && text.startsWith('{')) {
    try {
      const obj = JSON.parse(text);
      return Object.fromEntries(Object.entries(obj).sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0)));
    } catch {
      return text;
    }
  }
  return text;
}

export function assertAnswers(actual, expected) {
  const a = {};
  const e = {};
  for (const id of Object.keys(expected)) {
    a[id] = normaliseAnswer(actual ? actual[id] : undefined);
    e[id] = normaliseAnswer(expected[id]);
  }
  assert.deepEqual(a, e);
}

// Fails the test on any page error, anything the page's policy refuses, or any request that
// leaves the server under test.
export function watchPage(page, baseUrl) {
  const problems = [];
  page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
  // The pages' Content-Security-Policy refused something a page of ours tried to use. The
  // sanitiser parsing a hostile question (an onerror handler in its markup) is refused too:
  // that is the policy at work, not a page it breaks.
  page.on('console', (m) => {
    if (m.type() !== 'error' || !/Content Security Policy/i.test(m.text())) return;
    if (/\/assets\/purify\.min\.js$/.test(m.location().url || '')) return;
    problems.push(`policy: ${m.text()}`);
  });
  page.on('request', (r) => {
    const url = r.url();
    if (!url.startsWith(baseUrl) && !url.startsWith('data:') && !url.startsWith('about:')) {
      problems.push(`request outside the server: ${url}`);
    }
  });
  return {
    assertClean() {
      assert.deepEqual(problems, []);
    },
  };
}

// What a phone user would trip over: a page wider than the screen, and controls smaller
// than a fingertip (44 px). Lists the problems found on the visible page.
export async function layoutProblems(page, scope = 'body') {
  return page.evaluate((scopeSelector) => {
    const problems = [];
    const root = document.documentElement;
    if (root.scrollWidth > root.clientWidth) problems.push(`page is ${root.scrollWidth}px wide on a ${root.clientWidth}px screen`);
    const controls = document.querySelectorAll(`${scopeSelector} button, ${scopeSelector} label:has(input), ${scopeSelector} input:not([type=checkbox]), ${scopeSelector} textarea`);
    for (const el of controls) {
      const box = el.getBoundingClientRect();
      if (box.width === 0 || box.height === 0 || el.closest('.hidden')) continue;
      if (box.height < 44 || box.width < 44) {
        problems.push(`${el.tagName.toLowerCase()} "${el.textContent.trim().slice(0, 30)}" is ${Math.round(box.width)}x${Math.round(box.height)}`);
      }
      if (box.right > root.clientWidth + 0.5) problems.push(`${el.tagName.toLowerCase()} "${el.textContent.trim().slice(0, 30)}" sticks out to ${Math.round(box.right)}px`);
    }
    return problems;
  }, scope);
}

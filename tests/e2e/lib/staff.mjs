// What staff and students do around the report panes: a student sitting an exam through
// the API, and a staff pane opened in the browser.
import { ApiClient } from './server.mjs';

// Logs the student in, starts the exam with its token, saves `answers` ({question id:
// text}) and finishes when asked. Resolves with the session id.
export async function sitExam(baseUrl, student, exam, answers = {}, { finish = false } = {}) {
  const api = new ApiClient(baseUrl);
  await api.login(student.username, student.password);
  const started = await api.ok('POST', '/api/student/exams/start', { username: student.username, token: exam.token });
  const sessionId = started.data.session_id;
  const items = Object.entries(answers).map(([id, text]) => ({ question_id: Number(id), selected_answer: text }));
  if (items.length) await api.ok('POST', '/api/student/answers/save', { session_id: sessionId, answers: items });
  if (finish) await api.ok('POST', '/api/student/exams/finish', { session_id: sessionId });
  return sessionId;
}

// Logs the browser in as `username` (the cookie lands in the browser) and stores the
// display copy under `storageKey`, as the portals do after their own login.
export async function browserLogin(page, baseUrl, username, password, storageKey) {
  if (!page.url().startsWith(baseUrl)) await page.goto(`${baseUrl}/images/tirelo-logo.png`);
  await page.evaluate(
    async ({ username, password, storageKey }) => {
      const r = await fetch('/api/auth/login', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ username, password }),
      });
      const body = await r.json();
      if (body.status !== 'success') throw new Error(JSON.stringify(body));
      if (storageKey) localStorage.setItem(storageKey, JSON.stringify(body.data));
    },
    { username, password, storageKey }
  );
}

// The administrator page's open pane.
export const PANE = '#panes > section:not(.hidden)';

// Opens a menu of the administrator page (the staff cookie and the stored copy must be
// in the browser already). Resolves with the locator of its pane.
export async function openStaffPane(page, baseUrl, menu) {
  if (!page.url().startsWith(`${baseUrl}/admin.html`)) {
    await page.goto(`${baseUrl}/admin.html`);
    await page.locator('#screen-panel').waitFor();
  }
  await page.click(`#sidebar [data-menu="${menu}"]`);
  const pane = page.locator(`#pane-${menu}`);
  await pane.waitFor();
  return pane;
}

// Counts the requests to `path` the page makes from now on.
export function countRequests(page, path) {
  const seen = { count: 0 };
  page.on('request', (r) => {
    if (new URL(r.url()).pathname === path) seen.count += 1;
  });
  return seen;
}

// What would make a reader scroll sideways inside `selector`: the page or the box wider
// than the screen, anything sticking out past the box's right edge, or content cut off
// by a box that hides its overflow. A wide table may scroll sideways inside a wrapper of
// its own (overflow-x auto) that itself fits in the box.
export function sidewaysProblems(page, selector) {
  return page.evaluate((selector) => {
    const problems = [];
    const root = document.documentElement;
    if (root.scrollWidth > root.clientWidth) problems.push(`page is ${root.scrollWidth}px wide on ${root.clientWidth}px`);
    const box = document.querySelector(selector);
    if (box.scrollWidth > box.clientWidth + 1) problems.push(`${selector} scrolls: ${box.scrollWidth}px in ${box.clientWidth}px`);
    const right = box.getBoundingClientRect().right;
    const describe = (el) => `${el.tagName.toLowerCase()} "${el.textContent.trim().slice(0, 30)}"`;
    const scroller = (el) => ['auto', 'scroll'].includes(getComputedStyle(el).overflowX);
    // Inside a scrolling wrapper within the box: the reader scrolls the wrapper, not the page.
    const scrolledInside = (el) => {
      for (let p = el.parentElement; p && p !== box; p = p.parentElement) {
        if (scroller(p) && p.getBoundingClientRect().right <= right + 1) return true;
      }
      return false;
    };
    for (const el of box.querySelectorAll('*')) {
      // Words kept for screen readers only are clipped to nothing on purpose.
      if (el.closest('.hidden, .sr-only')) continue;
      const r = el.getBoundingClientRect();
      if (r.width > 0 && r.right > right + 1 && !scrolledInside(el)) problems.push(`${describe(el)} ends at ${Math.round(r.right)}px`);
      // Hidden overflow cuts content off with no way to reach it; a text cut short with
      // an ellipsis is meant to be.
      const style = getComputedStyle(el);
      const clips = ['hidden', 'clip'].includes(style.overflowX) && style.textOverflow !== 'ellipsis';
      if (clips && r.width > 0 && !el.matches('input, select, textarea') && el.scrollWidth > el.clientWidth + 1) {
        problems.push(`${describe(el)} cuts off ${el.scrollWidth - el.clientWidth}px`);
      }
    }
    return problems.slice(0, 10);
  }, selector);
}

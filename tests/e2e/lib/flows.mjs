// What a student does on the pages, step by step, shared by the suites.
import assert from 'node:assert/strict';

export async function loginOnPortal(page, baseUrl, student) {
  if (!page.url().startsWith(baseUrl)) await page.goto(`${baseUrl}/`);
  await page.locator('#screen-login').waitFor({ state: 'visible' });
  await page.fill('#username', student.username);
  await page.fill('#password', student.password);
  await page.click('#login-button');
}

export function examCard(page, title) {
  return page.locator('.exam-card', { has: page.locator('.exam-title', { hasText: title }) });
}

// From the dashboard: open the token dialog of the exam and enter its token; resolves
// with the session id once the exam room has loaded its first question.
export async function startExam(page, exam, { token = exam.token } = {}) {
  await examCard(page, exam.title).getByRole('button', { name: 'Masukkan Token & Mulai' }).click();
  await page.locator('#token-modal').waitFor({ state: 'visible' });
  await page.fill('#token-input', token);
  await page.click('#token-submit');
  await page.waitForURL(/\/exam\.html\?session_id=\d+$/);
  await page.locator('#q-position').waitFor();
  return Number(new URL(page.url()).searchParams.get('session_id'));
}

export async function loginAndStart(page, baseUrl, student, exam) {
  await loginOnPortal(page, baseUrl, student);
  await examCard(page, exam.title).waitFor();
  return startExam(page, exam);
}

export function option(page, text) {
  return page.locator('#q-answer .answer-option', { hasText: text });
}

export async function gotoQuestion(page, number) {
  await page.locator(`#palette button[data-goto="${number - 1}"]`).click();
  await page.locator('#q-position', { hasText: `Soal #${number} dari` }).waitFor();
}

export async function waitForBadge(page, text, timeout = 15000) {
  await page.locator('#sync-text', { hasText: text }).waitFor({ timeout });
}

// The session state as the server holds it, asked with the page's own login cookie.
export async function serverState(page, sessionId) {
  const res = await page.evaluate(async (id) => {
    const r = await fetch(`/api/student/sessions/${id}`, { cache: 'no-store' });
    return { status: r.status, body: await r.json() };
  }, sessionId);
  assert.equal(res.status, 200, JSON.stringify(res.body));
  return res.body.data;
}

export function localAnswers(page, sessionId) {
  return page.evaluate((id) => JSON.parse(localStorage.getItem(`cbt_exam_${id}_answers`) || '{}'), sessionId);
}

// Resolves, once listening, to {answer}: a promise of the JSON body of the next answer
// to `path`, read on its way through to the page (the page may navigate away before a
// plain response listener could read it).
export async function captureJson(page, path) {
  let resolve;
  const answer = new Promise((r) => (resolve = r));
  await page.route(`**${path}`, async (route) => {
    const response = await route.fetch();
    resolve(await response.json());
    await route.fulfill({ response });
  });
  return { answer };
}

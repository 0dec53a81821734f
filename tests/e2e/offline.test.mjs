// A student never loses an answer: not while the server is down, not when a failed
// save is followed by a closed tab, and not when the login session runs out.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { launchBrowser, recordDialogs, screenshot } from './lib/browser.mjs';
import { assertAnswers, eventually } from './lib/expect.mjs';
import { examCard, gotoQuestion, localAnswers, loginAndStart, loginOnPortal, option, serverState, startExam, waitForBadge } from './lib/flows.mjs';
import { skipReason } from './lib/server.mjs';
import { createSimpleExam, useServer } from './lib/seed.mjs';

describe('answers survive failures', { skip: skipReason() ?? false }, () => {
  const suite = useServer();

  it('keeps answering while the server is down and delivers everything once it is back', async () => {
    const { student, exam, ids } = await createSimpleExam(suite.admin, 3);
    const browser = await launchBrowser();
    try {
      const page = await browser.context.newPage();
      const sessionId = await loginAndStart(page, suite.server.url, student, exam);
      await option(page, 'Jawaban A').click();
      await eventually(() => serverState(page, sessionId), (s) => assertAnswers(s.saved_answers, { [ids[0]]: 'A' }));

      await suite.server.stop();
      await option(page, 'Jawaban C').click();
      await gotoQuestion(page, 2);
      await option(page, 'Jawaban B').click();
      await gotoQuestion(page, 3);
      await option(page, 'Jawaban D').click();
      await waitForBadge(page, 'Gagal sync (offline)');
      assert.equal(await page.textContent('#palette-counter'), '3 / 3');
      assertAnswers(await localAnswers(page, sessionId), { [ids[0]]: 'C', [ids[1]]: 'B', [ids[2]]: 'D' });
      await screenshot(page, '20-offline-badge');

      await suite.server.start();
      await waitForBadge(page, 'Tersimpan Otomatis', 20000);
      const expected = { [ids[0]]: 'C', [ids[1]]: 'B', [ids[2]]: 'D' };
      await eventually(() => serverState(page, sessionId), (s) => assertAnswers(s.saved_answers, expected));

      await page.reload();
      await page.locator('#q-position', { hasText: 'Soal #1 dari 3' }).waitFor();
      assert.equal(await option(page, 'Jawaban C').getAttribute('aria-pressed'), 'true');
      assert.equal(await page.textContent('#palette-counter'), '3 / 3');
    } finally {
      await browser.close();
    }
  });

  it('sends an answer that only the local cache holds as soon as the exam room opens again', async () => {
    const { student, exam, ids } = await createSimpleExam(suite.admin, 2);
    const browser = await launchBrowser();
    try {
      let page = await browser.context.newPage();
      const sessionId = await loginAndStart(page, suite.server.url, student, exam);
      await option(page, 'Jawaban A').click();
      await eventually(() => serverState(page, sessionId), (s) => assertAnswers(s.saved_answers, { [ids[0]]: 'A' }));

      // The server goes away; the tab is closed before any save gets through.
      await suite.server.stop();
      await option(page, 'Jawaban D').click();
      await gotoQuestion(page, 2);
      await option(page, 'Jawaban C').click();
      await waitForBadge(page, 'Gagal sync (offline)');
      assertAnswers(await localAnswers(page, sessionId), { [ids[0]]: 'D', [ids[1]]: 'C' });
      await page.close();
      await suite.server.start();
      const stale = await serverStateFrom(browser, suite.server.url, sessionId);
      assertAnswers(stale.saved_answers, { [ids[0]]: 'A', [ids[1]]: undefined });

      // A new tab (no stored session copy): nothing changes, yet both reach the suite.server.
      page = await browser.context.newPage();
      await page.goto(`${suite.server.url}/exam.html?session_id=${sessionId}`);
      await page.locator('#q-position', { hasText: 'Soal #1 dari 2' }).waitFor();
      assert.equal(await option(page, 'Jawaban D').getAttribute('aria-pressed'), 'true');
      await eventually(
        () => serverState(page, sessionId),
        (s) => assertAnswers(s.saved_answers, { [ids[0]]: 'D', [ids[1]]: 'C' })
      );
    } finally {
      await browser.close();
    }
  });

  it('asks the student to log in again when the login session is gone, and keeps the answers', async () => {
    const { student, exam, ids } = await createSimpleExam(suite.admin, 2);
    const browser = await launchBrowser();
    try {
      const page = await browser.context.newPage();
      const dialogs = recordDialogs(page);
      const sessionId = await loginAndStart(page, suite.server.url, student, exam);
      await option(page, 'Jawaban B').click();
      await eventually(() => serverState(page, sessionId), (s) => assertAnswers(s.saved_answers, { [ids[0]]: 'B' }));

      await browser.context.clearCookies();
      await gotoQuestion(page, 2);
      await option(page, 'Jawaban A').click();
      await page.locator('#auth-overlay').waitFor({ state: 'visible', timeout: 15000 });
      await page.getByText('Sesi Login Berakhir').waitFor();
      assert.equal(await page.textContent('#sync-text'), 'Gagal sync (offline)');
      assertAnswers(await localAnswers(page, sessionId), { [ids[0]]: 'B', [ids[1]]: 'A' });
      await screenshot(page, '21-login-expired');

      // Through the portal: it notices the stale login too, and sends the student back in.
      await page.click('#btn-relogin');
      await page.waitForURL(`${suite.server.url}/`);
      await page.locator('#login-error', { hasText: 'Sesi login Anda telah berakhir. Silakan masuk kembali.' }).waitFor();
      await loginOnPortal(page, suite.server.url, student);
      await examCard(page, exam.title).waitFor();
      assert.equal(await startExam(page, exam), sessionId);
      await eventually(
        () => serverState(page, sessionId),
        (s) => assertAnswers(s.saved_answers, { [ids[0]]: 'B', [ids[1]]: 'A' })
      );
      assert.deepEqual(dialogs, []);
    } finally {
      await browser.close();
    }
  });
});

// The session state read by a fresh page of the same browser (same login cookie).
async function serverStateFrom(browser, baseUrl, sessionId) {
  const page = await browser.context.newPage();
  try {
    await page.goto(`${baseUrl}/images/tirelo-logo.png`);
    return await serverState(page, sessionId);
  } finally {
    await page.close();
  }
}

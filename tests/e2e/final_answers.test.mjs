// An exam is never closed over answers the server does not hold: a failing last save
// holds the finish, an automatic finish retries until the server confirms, an expired
// login always says what to do, and a violation made while the room is still loading is
// not lost.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { launchBrowser, recordDialogs, screenshot } from './lib/browser.mjs';
import { assertAnswers, eventually } from './lib/expect.mjs';
import { examCard, gotoQuestion, loginAndStart, loginOnPortal, option, waitForBadge } from './lib/flows.mjs';
import { skipReason } from './lib/server.mjs';
import { createSimpleExam, useServer } from './lib/seed.mjs';

const FINISHED_ALERT = 'Ujian telah berhasil diselesaikan dan sesi Anda telah ditutup. Terima kasih!';
const TIMEOUT_ALERT = 'Waktu ujian telah habis! Jawaban Anda akan otomatis dikirim.';

describe('final answers and silent failures', { skip: skipReason() ?? false }, () => {
  const suite = useServer();

  function storedAnswers(sessionId) {
    const rows = suite.server.queryRows('SELECT question_id, selected_answer FROM student_answers WHERE session_id = ?', [sessionId]);
    return Object.fromEntries(rows.map((r) => [String(r.question_id), r.selected_answer]));
  }

  function sessionRow(sessionId) {
    return suite.server.queryRows('SELECT status FROM exam_sessions WHERE id = ?', [sessionId])[0];
  }

  // Counts the finish requests the page makes.
  function countFinishes(page) {
    const seen = [];
    page.on('request', (r) => {
      if (r.url().endsWith('/api/student/exams/finish')) seen.push(r);
    });
    return seen;
  }

  it('holds the finish while the last save fails, and closes with every answer once it gets through', async () => {
    const { student, exam, ids } = await createSimpleExam(suite.admin, 2);
    const browser = await launchBrowser();
    try {
      const page = await browser.context.newPage();
      const dialogs = recordDialogs(page);
      const finishes = countFinishes(page);
      const sessionId = await loginAndStart(page, suite.server.url, student, exam);
      await option(page, 'Jawaban B').click();
      await eventually(() => storedAnswers(sessionId), (a) => assertAnswers(a, { [ids[0]]: 'B' }));

      // A momentary fault: every save fails. The last answer only the page holds.
      await page.route('**/api/student/answers/save', (route) => route.abort('connectionreset'));
      await gotoQuestion(page, 2);
      await option(page, 'Jawaban B').click();
      await page.click('#btn-finish');
      await page.click('#btn-finish-confirm');
      const error = page.locator('#finish-error');
      await error.waitFor({ state: 'visible' });
      assert.match(await error.textContent(), /^Jawaban belum tersimpan di server \(Tidak dapat terhubung ke server/);
      assert.match(await error.textContent(), /ujian belum ditutup\.$/);
      assert.equal(await page.textContent('#btn-finish-confirm'), 'Ya, Selesaikan');
      assert.equal(finishes.length, 0);
      assert.equal(sessionRow(sessionId).status, 'in_progress');
      await screenshot(page, '40-final-save-failed');

      // The network is back: the same button now delivers, then closes.
      await page.unroute('**/api/student/answers/save');
      await page.click('#btn-finish-confirm');
      await page.waitForURL(`${suite.server.url}/`);
      assert.deepEqual(dialogs, [FINISHED_ALERT]);
      assertAnswers(storedAnswers(sessionId), { [ids[0]]: 'B', [ids[1]]: 'B' });
      const [result] = suite.server.queryRows('SELECT total_score, max_score FROM results WHERE session_id = ?', [sessionId]);
      assert.deepEqual(result, { total_score: 2, max_score: 2 });
    } finally {
      await browser.close();
    }
  });

  it('delivers the other answers when one question was removed from the bank meanwhile', async () => {
    const { student, exam, ids } = await createSimpleExam(suite.admin, 3);
    const browser = await launchBrowser();
    try {
      const page = await browser.context.newPage();
      recordDialogs(page);
      const sessionId = await loginAndStart(page, suite.server.url, student, exam);
      await page.route('**/api/student/answers/save', (route) => route.abort('connectionreset'));
      for (let n = 1; n <= 3; n++) {
        await gotoQuestion(page, n);
        await option(page, 'Jawaban B').click();
      }
      // Staff delete question 3 while its answer waits in the page.
      await suite.admin.ok('DELETE', `/api/admin/questions/${ids[2]}`);
      await page.unroute('**/api/student/answers/save');
      await page.click('#btn-finish');
      await page.click('#btn-finish-confirm');
      await page.waitForURL(`${suite.server.url}/`);
      assertAnswers(storedAnswers(sessionId), { [ids[0]]: 'B', [ids[1]]: 'B' });
      const [result] = suite.server.queryRows('SELECT total_score, max_score FROM results WHERE session_id = ?', [sessionId]);
      assert.deepEqual(result, { total_score: 2, max_score: 2 });
    } finally {
      await browser.close();
    }
  });

  it('retries the finish at time-out until the server is back, showing that it waits', async () => {
    const { student, exam, ids } = await createSimpleExam(suite.admin, 1, { duration_minutes: 1 });
    const browser = await launchBrowser();
    try {
      const page = await browser.context.newPage();
      await page.clock.install();
      const dialogs = recordDialogs(page);
      const sessionId = await loginAndStart(page, suite.server.url, student, exam);
      await option(page, 'Jawaban C').click();

      await suite.server.stop();
      await page.clock.fastForward(61000);
      const status = page.locator('#closing-status');
      await status.filter({ hasText: 'Mencoba lagi dalam' }).waitFor();
      assert.match(await status.textContent(), /^Jawaban belum tersimpan di server \(Tidak dapat terhubung ke server/);
      assert.equal(await page.textContent('#closing-reason'), 'Waktu ujian telah habis. Ujian Anda sedang ditutup.');
      assert.ok(await page.locator('#btn-closing-retry').isVisible());
      await screenshot(page, '41-timeout-retrying');
      // Still waiting after several rounds; nothing was closed.
      await page.clock.runFor(16000);
      await status.filter({ hasText: 'Mencoba lagi dalam' }).waitFor();
      assert.equal(sessionRow(sessionId).status, 'in_progress');

      await suite.server.start();
      // The next round (its timer runs on the page's clock) gets through.
      await eventually(
        async () => {
          await page.clock.runFor(1000);
          return page.url();
        },
        (url) => assert.equal(url, `${suite.server.url}/`)
      );
      assert.deepEqual(dialogs, [TIMEOUT_ALERT, FINISHED_ALERT]);
      assert.equal(sessionRow(sessionId).status, 'completed');
      assertAnswers(storedAnswers(sessionId), { [ids[0]]: 'C' });
    } finally {
      await browser.close();
    }
  });

  it('tells the student at every refused step that the login ended, also after the notice was closed', async () => {
    const { student, exam } = await createSimpleExam(suite.admin, 2, { duration_minutes: 1 });
    const browser = await launchBrowser();
    try {
      const page = await browser.context.newPage();
      await page.clock.install();
      const dialogs = recordDialogs(page);
      await loginAndStart(page, suite.server.url, student, exam);
      await browser.context.clearCookies();
      await option(page, 'Jawaban A').click();
      await page.clock.runFor(5500);
      const notice = page.locator('#auth-overlay');
      await notice.waitFor({ state: 'visible' });
      await page.click('#btn-auth-dismiss');
      await notice.waitFor({ state: 'hidden' });
      // Background saves do not keep bringing it back...
      await page.clock.runFor(5500);
      assert.ok(await notice.isHidden());

      // ...but finishing does, and says why in the dialog too.
      await page.click('#btn-finish');
      await page.click('#btn-finish-confirm');
      await notice.waitFor({ state: 'visible' });
      await page.locator('#finish-error', { hasText: 'Sesi login Anda telah berakhir.' }).waitFor();
      await page.keyboard.press('Escape');
      await notice.waitFor({ state: 'hidden' });
      await page.click('#btn-finish-cancel');

      // And so does the finish at time-out.
      await page.clock.fastForward(50000);
      await notice.waitFor({ state: 'visible' });
      await page.locator('#closing-status', { hasText: 'Sesi login Anda telah berakhir.' }).waitFor();
      await screenshot(page, '42-login-ended-at-timeout');
      assert.deepEqual(dialogs, [TIMEOUT_ALERT]);

      // Logging in again and entering the token carries on where the page stopped.
      await page.click('#btn-relogin');
      await page.waitForURL(`${suite.server.url}/`);
      await loginOnPortal(page, suite.server.url, student);
      await examCard(page, exam.title).waitFor();
    } finally {
      await browser.close();
    }
  });

  it('sends a violation made before the session state arrived once the session is known', async () => {
    const { student, exam } = await createSimpleExam(suite.admin, 1);
    const browser = await launchBrowser();
    try {
      const page = await browser.context.newPage();
      recordDialogs(page);
      await loginOnPortal(page, suite.server.url, student);
      // A slow school network: the session state takes its time.
      let release;
      const held = new Promise((r) => (release = r));
      await page.route('**/api/student/sessions/*', async (route) => {
        await held;
        await route.continue();
      });
      await examCard(page, exam.title).getByRole('button', { name: 'Masukkan Token & Mulai' }).click();
      await page.fill('#token-input', exam.token);
      await page.click('#token-submit');
      await page.waitForURL(/\/exam\.html\?session_id=\d+$/);
      const sessionId = Number(new URL(page.url()).searchParams.get('session_id'));
      await page.evaluate(() => window.dispatchEvent(new Event('blur')));
      await page.locator('#violation-overlay').waitFor({ state: 'visible' });
      assert.equal(await page.textContent('#violation-count'), '1 / maks 5 kali');

      const sent = page.waitForRequest((r) => r.url().endsWith('/api/student/sessions/violation'));
      release();
      assert.deepEqual(JSON.parse((await sent).postData()), {
        session_id: sessionId,
        violation_type: 'window_blur',
        details: 'Jendela ujian kehilangan fokus (terdeteksi membuka aplikasi lain)',
      });
      await eventually(
        () => suite.server.queryRows('SELECT violation_type FROM session_violations WHERE session_id = ?', [sessionId]),
        (rows) => assert.deepEqual(rows, [{ violation_type: 'window_blur' }])
      );
      await waitForBadge(page, 'Tersimpan Otomatis');
    } finally {
      await browser.close();
    }
  });
});

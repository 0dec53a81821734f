// Lab computers are shared: the next student must not find the previous one's answers in
// the browser, neither after a finished exam nor after a logout.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { launchBrowser, recordDialogs } from './lib/browser.mjs';
import { examCard, loginAndStart, loginOnPortal, option } from './lib/flows.mjs';
import { skipReason } from './lib/server.mjs';
import { createExam, createSimpleBank, createStudent, uniqueName, useServer } from './lib/seed.mjs';

describe('a shared computer', { skip: skipReason() ?? false }, () => {
  const suite = useServer();

  // Everything the pages keep about exams in this browser.
  const examTraces = (page) =>
    page.evaluate(() => ({
      local: Object.keys(localStorage).filter((k) => k.startsWith('cbt_exam_') || k === 'cbt_student'),
      session: Object.keys(sessionStorage),
    }));

  it('keeps nothing of a finished exam or of a student who logged out', async () => {
    const first = await createStudent(suite.admin);
    const { bank } = await createSimpleBank(suite.admin, uniqueName('Lab '), 2);
    const finished = await createExam(suite.admin, { bank_id: bank.id, title: uniqueName('Ujian Lab '), target_classes: [first.class_name] });
    const open = await createExam(suite.admin, { bank_id: bank.id, title: uniqueName('Ujian Lab Terbuka '), target_classes: [first.class_name] });
    const browser = await launchBrowser();
    try {
      const page = await browser.context.newPage();
      recordDialogs(page);
      const sessionId = await loginAndStart(page, suite.server.url, first, finished);
      await option(page, 'Jawaban A').click();
      await page.check('#chk-doubt');
      const during = await examTraces(page);
      assert.ok(during.local.includes(`cbt_exam_${sessionId}_answers`), JSON.stringify(during));
      await page.click('#btn-finish');
      await page.click('#btn-finish-confirm');
      await page.waitForURL(`${suite.server.url}/`);
      await examCard(page, open.title).waitFor();
      assert.deepEqual(await examTraces(page), { local: ['cbt_student'], session: [] });

      // An exam left open, then a logout.
      await examCard(page, open.title).getByRole('button', { name: 'Masukkan Token & Mulai' }).click();
      await page.fill('#token-input', open.token);
      await page.click('#token-submit');
      await page.locator('#q-position').waitFor();
      await option(page, 'Jawaban C').click();
      await page.goto(`${suite.server.url}/`);
      const [session] = (await page.context().cookies()).filter((c) => c.name === 'cbt_session');
      await page.click('#btn-logout-header');
      await page.getByRole('button', { name: 'Ya, Keluar' }).click();
      await page.locator('#screen-login').waitFor({ state: 'visible' });
      assert.deepEqual(await examTraces(page), { local: [], session: [] });
      // The server ended that login too: a copy of the old cookie opens nothing.
      const replay = await fetch(`${suite.server.url}/api/student/exams?username=${first.username}`, {
        headers: { Cookie: `cbt_session=${session.value}` },
      });
      assert.equal(replay.status, 401);

      // The next student starts clean.
      const next = await createStudent(suite.admin, { className: first.class_name });
      await loginOnPortal(page, suite.server.url, next);
      await examCard(page, open.title).waitFor();
      assert.deepEqual(await examTraces(page), { local: ['cbt_student'], session: [] });
    } finally {
      await browser.close();
    }
  });
});

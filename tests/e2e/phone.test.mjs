// Many students sit their exams on Android phones: both student pages must fit a 360 px
// screen without sideways scrolling, show the exams first, and have controls a finger
// can hit.
import assert from 'node:assert/strict';
import { before, describe, it } from 'node:test';
import { launchBrowser, PHONE, recordDialogs, screenshot } from './lib/browser.mjs';
import { layoutProblems } from './lib/expect.mjs';
import { examCard } from './lib/flows.mjs';
import { skipReason } from './lib/server.mjs';
import { createEveryTypeBank, createExam, createStudent, uniqueName, useServer } from './lib/seed.mjs';

describe('the student pages on a phone', { skip: skipReason() ?? false }, () => {
  const suite = useServer();
  before(async () => {
    await suite.admin.ok('POST', '/api/admin/settings', { school_name: 'SMA Negeri 1 Kavaro Kabupaten Banyumas' });
  });

  it('takes a student through every question type at 360x740 by touch', async () => {
    const student = await createStudent(suite.admin, { fullName: 'Muhammad Rizky Aditya Pratama' });
    const { bank } = await createEveryTypeBank(suite.admin);
    const exam = await createExam(suite.admin, {
      bank_id: bank.id,
      title: uniqueName('Ujian Ponsel '),
      target_classes: [student.class_name],
      randomize_options: 0,
    });
    const browser = await launchBrowser(PHONE);
    try {
      const page = await browser.context.newPage();
      const dialogs = recordDialogs(page);
      await page.goto(`${suite.server.url}/`);
      await page.locator('#screen-login').waitFor({ state: 'visible' });
      assert.deepEqual(await layoutProblems(page), []);
      await page.fill('#username', student.username);
      await page.fill('#password', student.password);
      await page.tap('#login-button');

      // The exam cards come before the profile and the instructions; the school's name
      // is shown whole.
      const card = examCard(page, exam.title);
      await card.waitFor();
      const listTop = (await page.locator('#exam-list').boundingBox()).y;
      const profileTop = (await page.locator('#profile-name').boundingBox()).y;
      assert.ok(listTop < profileTop, `exam list at ${listTop}px, profile at ${profileTop}px`);
      assert.ok(listTop < 740, 'the exam list starts on the first screen');
      assert.equal(await page.textContent('#header-title'), 'SMA Negeri 1 Kavaro Kabupaten Banyumas');
      assert.ok(await page.$eval('#header-title', (el) => el.scrollWidth <= el.clientWidth));
      assert.deepEqual(await layoutProblems(page), []);
      await screenshot(page, '60-phone-dashboard');

      await card.getByRole('button', { name: 'Masukkan Token & Mulai' }).tap();
      await page.locator('#token-modal').waitFor({ state: 'visible' });
      assert.deepEqual(await layoutProblems(page, '#token-modal'), []);
      await page.fill('#token-input', exam.token);
      await page.tap('#token-submit');
      await page.waitForURL(/\/exam\.html\?session_id=\d+$/);
      await page.locator('#q-position', { hasText: 'Soal #1 dari 6' }).waitFor();

      // Every kind of answer area fits and can be used with a finger.
      const answers = [
        async () => page.locator('#q-answer .answer-option', { hasText: 'Buku' }).tap(),
        async () => page.locator('#q-answer .answer-option', { hasText: 'Dua' }).tap(),
        async () => page.locator('.bnr-row', { hasText: 'Matahari' }).getByRole('button', { name: '✓ Benar' }).tap(),
        async () => {
          await page.locator('.match-left', { hasText: 'Jawa Tengah' }).locator('button[data-left]').tap();
          await page.locator('.match-right', { hasText: 'Semarang' }).tap();
        },
        async () => page.fill('#answer-text', 'Bandung'),
        async () => page.fill('#answer-text', 'Glukosa'),
      ];
      for (let i = 0; i < answers.length; i++) {
        await answers[i]();
        assert.deepEqual(await layoutProblems(page), [], `question ${i + 1}`);
        await screenshot(page, `6${i + 1}-phone-question-${i + 1}`);
        if (i < answers.length - 1) {
          await page.tap('#btn-next');
          await page.locator('#q-position', { hasText: `Soal #${i + 2} dari 6` }).waitFor();
        }
      }
      assert.equal(await page.textContent('#palette-counter'), '6 / 6');

      await page.tap('#btn-finish');
      await page.locator('#finish-modal').waitFor({ state: 'visible' });
      assert.deepEqual(await layoutProblems(page, '#finish-modal'), []);
      await screenshot(page, '67-phone-finish');
      await page.tap('#btn-finish-confirm');
      await page.waitForURL(`${suite.server.url}/`);
      await examCard(page, exam.title).locator('.exam-badge', { hasText: 'Selesai Dikerjakan' }).waitFor();
      assert.deepEqual(dialogs, ['Ujian telah berhasil diselesaikan dan sesi Anda telah ditutup. Terima kasih!']);
    } finally {
      await browser.close();
    }
  });
});

// Multi-stage exams, the minimum working time, the time-out and the violation limit.
// The page's clock is driven by the test, so no test waits out a real minute.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { launchBrowser, recordDialogs, screenshot } from './lib/browser.mjs';
import { captureJson, examCard, loginAndStart, option } from './lib/flows.mjs';
import { skipReason } from './lib/server.mjs';
import { createExam, createSimpleBank, createStudent, uniqueName, useServer } from './lib/seed.mjs';

const FINISHED_ALERT = 'Ujian telah berhasil diselesaikan dan sesi Anda telah ditutup. Terima kasih!';

describe('stages, time limits and the violation limit', { skip: skipReason() ?? false }, () => {
  const suite = useServer();

  it('runs a stage, its break and the last stage up to the time-out', async () => {
    const student = await createStudent(suite.admin);
    const practice = await createSimpleBank(suite.admin, uniqueName('Latihan '), 1);
    const main = await createSimpleBank(suite.admin, uniqueName('Pokok '), 2);
    const exam = await createExam(suite.admin, {
      target_classes: [student.class_name],
      title: uniqueName('Ujian Bertahap '),
      is_multistage: 1,
      randomize_options: 0,
      stages: [
        { stage_name: 'Latihan Soal', stage_type: 'practice', bank_id: practice.bank.id, duration_minutes: 10, break_duration_minutes: 1 },
        { stage_name: 'Ujian Inti', stage_type: 'main', bank_id: main.bank.id, duration_minutes: 10 },
      ],
    });
    const browser = await launchBrowser();
    try {
      const page = await browser.context.newPage();
      await page.clock.install();
      const dialogs = recordDialogs(page);
      const sessionId = await loginAndStart(page, suite.server.url, student, exam);

      // Stage 1 of 2.
      assert.ok(await page.locator('#stepper').isVisible());
      assert.equal(await page.locator('#stepper [aria-current="step"]').textContent(), '1Latihan Soal');
      assert.equal(await page.textContent('#exam-title'), `${exam.title} • Latihan Soal`);
      assert.equal(await page.textContent('#btn-finish-text'), 'Selesai Tahap 1');
      await option(page, 'Jawaban B').click();
      await page.click('#btn-finish');
      assert.equal(await page.textContent('#finish-title'), 'Konfirmasi Selesai Tahap 1');
      assert.equal(
        await page.textContent('#finish-text'),
        'Apakah Anda yakin ingin menyelesaikan Tahap 1 (Latihan Soal)? Sesi akan berpindah ke waktu jeda istirahat sebelum tahap berikutnya dibuka.'
      );
      await page.getByRole('button', { name: 'Ya, Selesaikan Tahap 1' }).click();

      // The break: its button waits for the countdown.
      await page.locator('#break-modal').waitFor({ state: 'visible' });
      assert.equal(await page.textContent('#break-next'), 'Tahap berikutnya: Ujian Inti');
      const continueButton = page.locator('#btn-break-continue');
      assert.ok(await continueButton.isDisabled());
      assert.match(await continueButton.textContent(), /^Tunggu Waktu Jeda \((60|59)s\)$/);
      await screenshot(page, '30-break-dialog');
      await page.clock.runFor(61000);
      await page.getByRole('button', { name: 'Masuk ke Tahap Berikutnya Sekarang' }).click();

      // Stage 2, the last one.
      await page.locator('#exam-title', { hasText: 'Ujian Inti' }).waitFor();
      await page.locator('#break-modal').waitFor({ state: 'hidden' });
      assert.equal(await page.textContent('#q-position'), 'Soal #1 dari 2');
      assert.equal(await page.locator('#stepper [aria-current="step"]').textContent(), '2Ujian Inti');
      assert.equal(await page.locator('#stepper .fa-check').count(), 1);
      assert.equal(await page.textContent('#btn-finish-text'), 'Selesai Ujian');
      await option(page, 'Jawaban B').click();
      await screenshot(page, '31-second-stage');

      // Time runs out: the page finishes on its own and the session is graded.
      const finishAnswer = await captureJson(page, '/api/student/exams/finish');
      await page.clock.fastForward(10 * 60 * 1000 + 2000);
      // Only the main stage counts: one of its two questions was answered, correctly.
      const finished = await finishAnswer.answer;
      assert.equal(finished.result.total_score, 1);
      assert.equal(finished.result.max_score, 2);
      await page.waitForURL(`${suite.server.url}/`);
      assert.deepEqual(dialogs, ['Waktu ujian telah habis! Jawaban Anda akan otomatis dikirim.', FINISHED_ALERT]);
      await examCard(page, exam.title).locator('.exam-badge', { hasText: 'Selesai Dikerjakan' }).waitFor();

      const rows = suite.server.queryRows('SELECT session_id, total_score, max_score FROM results WHERE exam_id = ?', [exam.id]);
      assert.equal(rows.length, 1);
      assert.equal(rows[0].session_id, sessionId);
      assert.equal(rows[0].total_score, 1);
      assert.equal(rows[0].max_score, 2);
    } finally {
      await browser.close();
    }
  });

  it('locks finishing until the minimum working time has passed', async () => {
    const student = await createStudent(suite.admin);
    const { bank } = await createSimpleBank(suite.admin, uniqueName('Minimum '), 1);
    const exam = await createExam(suite.admin, {
      target_classes: [student.class_name],
      bank_id: bank.id,
      title: uniqueName('Ujian Minimum '),
      duration_minutes: 30,
      min_duration_minutes: 1,
    });
    const browser = await launchBrowser();
    try {
      const page = await browser.context.newPage();
      await page.clock.install();
      const dialogs = recordDialogs(page);
      await loginAndStart(page, suite.server.url, student, exam);
      const finish = page.locator('#btn-finish');
      assert.equal(await finish.getAttribute('aria-disabled'), 'true');
      assert.match(await page.textContent('#min-badge'), /^Min: 0[01]:\d\d$/);
      assert.equal(await page.locator('#min-badge .fa-lock').count(), 1);
      // Marked disabled, yet a press must still explain how long is left.
      await finish.click({ force: true });
      assert.equal(dialogs.length, 1);
      assert.match(
        dialogs[0],
        /^Waktu minimum pengerjaan belum tercapai\. Anda baru dapat menyelesaikan tahap ini dalam [01] menit \d{1,2} detik lagi\.$/
      );
      assert.ok(await page.locator('#finish-modal').isHidden());

      await page.clock.runFor(62000);
      assert.equal(await finish.getAttribute('aria-disabled'), null);
      assert.ok(await page.locator('#min-badge').isHidden());
      await finish.click();
      await page.locator('#finish-modal').waitFor({ state: 'visible' });
      await page.click('#btn-finish-cancel');
      await page.locator('#finish-modal').waitFor({ state: 'hidden' });
      assert.equal(dialogs.length, 1);
    } finally {
      await browser.close();
    }
  });

  it('finishes the exam at the configured violation limit, counting one leave once', async () => {
    await suite.admin.ok('POST', '/api/admin/settings', { max_violations: '3' });
    try {
      const student = await createStudent(suite.admin);
      const { bank } = await createSimpleBank(suite.admin, uniqueName('Pelanggaran '), 1);
      const exam = await createExam(suite.admin, {
        bank_id: bank.id,
        title: uniqueName('Ujian Pelanggaran '),
        target_classes: [student.class_name],
      });
      const browser = await launchBrowser();
      try {
        const page = await browser.context.newPage();
        const dialogs = recordDialogs(page);
        await loginAndStart(page, suite.server.url, student, exam);
        const types = [];
        page.on('request', (r) => {
          if (r.url().endsWith('/api/student/sessions/violation')) types.push(JSON.parse(r.postData()).violation_type);
        });

        // A tab switch and the blur that comes with it are one violation.
        await page.evaluate(() => {
          Object.defineProperty(document, 'hidden', { configurable: true, get: () => true });
          document.dispatchEvent(new Event('visibilitychange'));
          window.dispatchEvent(new Event('blur'));
          delete document.hidden;
        });
        assert.equal(await page.textContent('#violation-count'), '1 / maks 3 kali');
        assert.equal(await page.textContent('#violation-details'), 'Siswa terdeteksi berpindah tab browser');
        await page.click('#btn-violation-return');

        await page.evaluate(() => window.dispatchEvent(new Event('blur')));
        assert.equal(await page.textContent('#violation-count'), '2 / maks 3 kali');
        await page.click('#btn-violation-return');
        assert.deepEqual(dialogs, []);

        await page.evaluate(() => window.dispatchEvent(new Event('blur')));
        await page.waitForURL(`${suite.server.url}/`);
        assert.deepEqual(dialogs, [
          'Anda telah melakukan pelanggaran lebih dari batas maksimal (3 kali). Ujian Anda otomatis dikunci.',
          FINISHED_ALERT,
        ]);
        assert.deepEqual(types, ['tab_switch', 'window_blur', 'window_blur']);
      } finally {
        await browser.close();
      }
    } finally {
      await suite.admin.ok('POST', '/api/admin/settings', { max_violations: '5' });
    }
  });
});

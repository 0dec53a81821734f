// Violations are counted fairly and the limit holds: a reload is not leaving, the room's
// own buttons are not violations, the count survives reloads and closes the exam even
// inside the minimum time, and a stage break neither counts nor costs time.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { launchBrowser, recordDialogs, screenshot } from './lib/browser.mjs';
import { eventually } from './lib/expect.mjs';
import { examCard, loginAndStart, option, startExam } from './lib/flows.mjs';
import { skipReason } from './lib/server.mjs';
import { createExam, createSimpleBank, createSimpleExam, createStudent, uniqueName, useServer } from './lib/seed.mjs';

const FINISHED_ALERT = 'Ujian telah berhasil diselesaikan dan sesi Anda telah ditutup. Terima kasih!';

describe('fair violations and stages', { skip: skipReason() ?? false }, () => {
  const suite = useServer();

  function violations(sessionId) {
    return suite.server
      .queryRows('SELECT violation_type FROM session_violations WHERE session_id = ? ORDER BY id', [sessionId])
      .map((r) => r.violation_type);
  }

  function sessionStatus(sessionId) {
    return suite.server.queryRows('SELECT status FROM exam_sessions WHERE id = ?', [sessionId])[0].status;
  }

  const blur = (page) => page.evaluate(() => window.dispatchEvent(new Event('blur')));

  it('counts leaving and coming back once, and a reload not at all', async () => {
    const { student, exam } = await createSimpleExam(suite.admin, 2);
    const browser = await launchBrowser();
    try {
      let page = await browser.context.newPage();
      recordDialogs(page);
      const sessionId = await loginAndStart(page, suite.server.url, student, exam);
      await option(page, 'Jawaban A').click();
      for (let i = 0; i < 2; i++) {
        await page.reload();
        await page.locator('#q-position').waitFor();
      }
      assert.ok(await page.locator('#violation-overlay').isHidden());

      // Away to another address, then back through the portal.
      await page.goto(`${suite.server.url}/images/tirelo-logo.png`);
      await page.goto(`${suite.server.url}/`);
      await examCard(page, exam.title).waitFor();
      await startExam(page, exam);
      await page.locator('#violation-overlay').waitFor({ state: 'visible' });
      assert.match(await page.textContent('#violation-details'), /^Siswa meninggalkan halaman ujian/);
      assert.equal(await page.textContent('#violation-count'), '1 / maks 5 kali');
      await eventually(() => violations(sessionId), (v) => assert.deepEqual(v, ['page_leave']));

      // Closed and opened again.
      await page.close();
      page = await browser.context.newPage();
      await page.goto(`${suite.server.url}/exam.html?session_id=${sessionId}`);
      await page.locator('#violation-count', { hasText: '2 / maks 5 kali' }).waitFor();
      await eventually(() => violations(sessionId), (v) => assert.deepEqual(v, ['page_leave', 'page_leave']));
    } finally {
      await browser.close();
    }
  });

  it('asks for full screen at the first action and does not count the room’s own full-screen button', async () => {
    const { student, exam } = await createSimpleExam(suite.admin, 2);
    const browser = await launchBrowser();
    try {
      const page = await browser.context.newPage();
      recordDialogs(page);
      const sessionId = await loginAndStart(page, suite.server.url, student, exam);
      const fullscreen = () => page.evaluate(() => document.fullscreenElement !== null);
      assert.equal(await fullscreen(), false);
      await option(page, 'Jawaban B').click();
      await eventually(fullscreen, (on) => assert.equal(on, true));

      await page.click('#btn-fullscreen');
      await eventually(fullscreen, (on) => assert.equal(on, false));
      await page.waitForTimeout(1500);
      assert.ok(await page.locator('#violation-overlay').isHidden());
      assert.deepEqual(violations(sessionId), []);

      // Leaving full screen any other way (the Escape key) is a violation.
      await page.click('#btn-fullscreen');
      await eventually(fullscreen, (on) => assert.equal(on, true));
      await page.evaluate(() => document.exitFullscreen());
      await page.locator('#violation-details', { hasText: 'Siswa keluar dari mode layar penuh (fullscreen)' }).waitFor();
      await eventually(() => violations(sessionId), (v) => assert.deepEqual(v, ['fullscreen_exit']));
    } finally {
      await browser.close();
    }
  });

  it('keeps the count across reloads and closes the exam at the limit inside the minimum time', async () => {
    await suite.admin.ok('POST', '/api/admin/settings', { max_violations: '3' });
    try {
      const { student, exam } = await createSimpleExam(suite.admin, 2, { duration_minutes: 60, min_duration_minutes: 45 });
      const browser = await launchBrowser();
      try {
        const page = await browser.context.newPage();
        const dialogs = recordDialogs(page);
        const sessionId = await loginAndStart(page, suite.server.url, student, exam);
        await option(page, 'Jawaban B').click();
        for (let i = 1; i <= 2; i++) {
          await blur(page);
          await page.locator('#violation-count', { hasText: `${i} / maks 3 kali` }).waitFor();
          await page.click('#btn-violation-return');
        }
        await eventually(() => violations(sessionId), (v) => assert.equal(v.length, 2));

        // A reload does not wipe the slate.
        await page.reload();
        await page.locator('#q-position').waitFor();
        assert.equal(await page.locator('#btn-finish').getAttribute('aria-disabled'), 'true');
        await blur(page);
        await page.waitForURL(`${suite.server.url}/`);
        assert.deepEqual(dialogs, [
          'Anda telah melakukan pelanggaran lebih dari batas maksimal (3 kali). Ujian Anda otomatis dikunci.',
          FINISHED_ALERT,
        ]);
        assert.equal(sessionStatus(sessionId), 'completed');
        const [result] = suite.server.queryRows('SELECT total_score FROM results WHERE session_id = ?', [sessionId]);
        assert.equal(result.total_score, 1);
      } finally {
        await browser.close();
      }
    } finally {
      await suite.admin.ok('POST', '/api/admin/settings', { max_violations: '5' });
    }
  });

  it('goes straight on after a stage without a break, showing the exam’s own stages', async () => {
    const student = await createStudent(suite.admin);
    const banks = [];
    for (const name of ['Pemanasan', 'Inti', 'Angket']) banks.push((await createSimpleBank(suite.admin, uniqueName(`${name} `), 1)).bank);
    const exam = await createExam(suite.admin, {
      title: uniqueName('Ujian Tiga Tahap '),
      target_classes: [student.class_name],
      is_multistage: 1,
      randomize_options: 0,
      stages: ['Pemanasan', 'Inti', 'Angket'].map((stage_name, i) => ({
        stage_name,
        bank_id: banks[i].id,
        duration_minutes: 10,
        min_duration_minutes: 0,
        break_duration_minutes: 0,
      })),
    });
    const browser = await launchBrowser();
    try {
      const page = await browser.context.newPage();
      await page.clock.install();
      const dialogs = recordDialogs(page);
      await loginAndStart(page, suite.server.url, student, exam);
      const steps = () => page.locator('#stepper .stage-step').allTextContents();
      assert.deepEqual(await steps(), ['1Pemanasan', '2Inti', '3Angket']);
      await screenshot(page, '53-three-stages');

      for (const [n, next] of [[1, 'Inti'], [2, 'Angket']]) {
        await option(page, 'Jawaban B').click();
        await page.click('#btn-finish');
        await page.getByRole('button', { name: `Ya, Selesaikan Tahap ${n}` }).click();
        // No wait: the next stage's questions are there without the clock moving.
        await page.locator('#exam-title', { hasText: next }).waitFor();
        await page.locator('#break-modal').waitFor({ state: 'hidden' });
        assert.equal(await page.locator('#stepper [aria-current="step"]').textContent(), `${n + 1}${next}`);
      }
      assert.equal(await page.textContent('#btn-finish-text'), 'Selesai Ujian');
      assert.deepEqual(dialogs, []);
    } finally {
      await browser.close();
    }
  });

  it('neither counts leaving during a break nor makes a reload after the break wait again', async () => {
    await suite.admin.ok('POST', '/api/admin/settings', { max_violations: '2' });
    try {
      const student = await createStudent(suite.admin);
      const first = (await createSimpleBank(suite.admin, uniqueName('Tahap1 '), 1)).bank;
      const second = (await createSimpleBank(suite.admin, uniqueName('Tahap2 '), 1)).bank;
      const exam = await createExam(suite.admin, {
        title: uniqueName('Ujian Jeda '),
        target_classes: [student.class_name],
        is_multistage: 1,
        stages: [
          { stage_name: 'Satu', bank_id: first.id, duration_minutes: 10, min_duration_minutes: 0, break_duration_minutes: 1 },
          { stage_name: 'Dua', bank_id: second.id, duration_minutes: 10, min_duration_minutes: 0 },
        ],
      });
      const browser = await launchBrowser();
      try {
        const page = await browser.context.newPage();
        const dialogs = recordDialogs(page);
        const sessionId = await loginAndStart(page, suite.server.url, student, exam);
        await page.click('#btn-finish');
        await page.getByRole('button', { name: 'Ya, Selesaikan Tahap 1' }).click();
        await page.locator('#break-modal').waitFor({ state: 'visible' });

        // Away three times during the break, above the limit of two.
        for (let i = 0; i < 3; i++) {
          await blur(page);
          await page.evaluate(() => window.dispatchEvent(new Event('focus')));
        }
        await eventually(
          () => suite.server.queryRows('SELECT during_break FROM session_violations WHERE session_id = ?', [sessionId]),
          (rows) => {
            assert.ok(rows.length >= 3, `${rows.length} reported`);
            assert.ok(rows.every((r) => r.during_break === 1), JSON.stringify(rows));
          }
        );
        assert.ok(await page.locator('#violation-overlay').isHidden());
        assert.equal(sessionStatus(sessionId), 'in_progress');

        // The break runs out while the student is away; back in, nothing to wait for.
        suite.server.execSql("UPDATE exam_sessions SET stage_start_time = datetime('now', '-5 minutes') WHERE id = ?", [sessionId]);
        await page.reload();
        const go = page.getByRole('button', { name: 'Masuk ke Tahap Berikutnya Sekarang' });
        await go.waitFor();
        assert.ok(await go.isEnabled());
        await go.click();
        await page.locator('#exam-title', { hasText: 'Dua' }).waitFor();
        await blur(page);
        assert.equal(await page.textContent('#violation-count'), '1 / maks 2 kali');
        assert.deepEqual(dialogs, []);
      } finally {
        await browser.close();
      }
    } finally {
      await suite.admin.ok('POST', '/api/admin/settings', { max_violations: '5' });
    }
  });
});

// The staff pages as a teacher reads them: every time in the school's zone whatever the
// browser's, and an essay left blank not waiting for a score nobody owes.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { launchBrowser, screenshot } from './lib/browser.mjs';
import { ADMIN_PASSWORD, skipReason } from './lib/server.mjs';
import { addQuestion, createBank, createExam, createSimpleBank, createSimpleExam, createStudent, storeQuestion, uniqueName, useServer } from './lib/seed.mjs';
import { browserLogin, openStaffPane, PANE, sidewaysProblems, sitExam } from './lib/staff.mjs';

// The school runs on Jakarta time (UTC+7); the browsers sit far west of it, so a session
// that ran just after 05:00 in Jakarta is the evening before for them.
const SCHOOL_ZONE = 'Asia/Jakarta';
const BROWSER_ZONES = ['America/Los_Angeles', 'UTC'];

describe('staff pages as a teacher reads them', { skip: skipReason() ?? false }, () => {
  const suite = useServer({ env: { TZ: SCHOOL_ZONE } });

  // One finished session of a choice and two essays, only the first essay written; it
  // ran 22:29:40-22:30:10 UTC, 05:29:40-05:30:10 on 3 May in Jakarta.
  async function essaySession() {
    const student = await createStudent(suite.admin);
    const bank = await createBank(suite.admin, uniqueName('Bank Waktu '));
    const choice = await addQuestion(suite.admin, bank.id, {
      text: 'Pilih A',
      type: 'PG',
      options: ['A', 'B', 'C', 'D'].map((k) => ({ key: k, text: `Jawaban ${k}` })),
      correct: 'A',
    });
    const written = await addQuestion(suite.admin, bank.id, { text: 'Jelaskan fotosintesis.', type: 'ESY', correct: '', weight: 4 });
    const blank = await addQuestion(suite.admin, bank.id, { text: 'Jelaskan respirasi.', type: 'ESY', correct: '', weight: 2 });
    const exam = await createExam(suite.admin, { bank_id: bank.id, title: uniqueName('Ujian Subuh '), target_classes: [student.class_name] });
    const session = await sitExam(suite.server.url, student, exam, { [choice.id]: 'A', [written.id]: 'Tumbuhan membuat glukosa.', [blank.id]: '' }, { finish: true });
    suite.server.execSql('UPDATE exam_sessions SET start_time = ?, end_time = ? WHERE id = ?', ['2026-05-02 22:29:40', '2026-05-02 22:30:10', session]);
    return { student, exam };
  }

  async function openSheet(page, student, exam) {
    await browserLogin(page, suite.server.url, 'admin', ADMIN_PASSWORD, 'cbt_admin');
    await openStaffPane(page, suite.server.url, 'results');
    await page.locator(`${PANE} select[data-role="exam"]`).selectOption(String(exam.id));
    await page.locator(`${PANE} tr`, { hasText: student.full_name }).getByRole('button', { name: 'Lembar Jawaban' }).click();
    const sheet = page.getByRole('dialog', { name: 'Lembar Jawaban & Detil Pengerjaan' });
    await sheet.locator('article[data-answer="3"]').waitFor();
    return sheet;
  }

  for (const zone of BROWSER_ZONES) {
    it(`shows the answer sheet and the regional results in the school's time with the browser in ${zone}`, async () => {
      const { student, exam } = await essaySession();
      const officer = { username: uniqueName('mon_waktu').toLowerCase(), password: 'pengawas-waktu' };
      await suite.admin.ok('POST', '/api/admin/regional-officers', { username: officer.username, full_name: 'Pengawas', cabang: '', password_hash: officer.password });
      const browser = await launchBrowser({ timezoneId: zone });
      try {
        const page = await browser.context.newPage();
        const sheet = await openSheet(page, student, exam);
        const figures = sheet.locator('[data-role="figures"]');
        await figures.filter({ hasText: 'Rentang Waktu' }).waitFor();
        assert.match(await figures.textContent(), /Rentang Waktu\s*05:29:40 - 05:30:10/);

        const regional = await browser.context.newPage();
        await regional.goto(`${suite.server.url}/cabang.html`);
        await regional.fill('#login-username', officer.username);
        await regional.fill('#login-password', officer.password);
        await regional.click('#login-button');
        await regional.locator('#screen-panel').waitFor();
        await regional.getByRole('tab', { name: 'Laporan & Nilai' }).click();
        await regional.locator('#pane-results select[data-role="exam"]').selectOption(String(exam.id));
        const row = regional.locator('#pane-results tr[data-index]', { hasText: student.full_name });
        await row.waitFor();
        assert.equal((await row.locator('td').last().textContent()).trim(), '03-05-2026 05:30');
        // The page's own clock is the school's too, in the one format of the page.
        assert.match(await regional.locator('#ov-updated').textContent(), /^Terakhir diperbarui: \d{2}:\d{2}:\d{2}$/);
      } finally {
        await browser.close();
      }
    });
  }

  it('marks only the written essay as waiting for a score, as the results count it', async () => {
    const { student, exam } = await essaySession();
    const browser = await launchBrowser();
    try {
      const page = await browser.context.newPage();
      await browserLogin(page, suite.server.url, 'admin', ADMIN_PASSWORD, 'cbt_admin');
      await openStaffPane(page, suite.server.url, 'results');
      await page.locator(`${PANE} select[data-role="exam"]`).selectOption(String(exam.id));
      const row = page.locator(`${PANE} tr`, { hasText: student.full_name });
      await row.locator('[data-role="essays-pending"]', { hasText: '1 esai belum dinilai' }).waitFor();

      const sheet = await openSheet(page, student, exam);
      assert.match(await sheet.locator('[data-role="essays-pending"]').textContent(), /^1 esai belum dinilai/);
      assert.match(await sheet.locator('[data-role="figures"]').textContent(), /Ketepatan Jawaban\s*1 benar, 1 salah, 1 tidak dijawab\s*dari 3 Soal/);
      const written = sheet.locator('article[data-answer="2"]');
      const blank = sheet.locator('article[data-answer="3"]');
      assert.match(await written.textContent(), /BELUM DINILAI/);
      assert.equal(await written.locator('input[name="score"]').count(), 1);
      assert.doesNotMatch(await blank.textContent(), /BELUM DINILAI|Belum dinilai/);
      assert.match(await blank.textContent(), /TIDAK DIJAWAB.*\(Tidak Menjawab \/ Kosong\)/s);
      assert.equal(await blank.locator('input[name="score"]').count(), 0);
    } finally {
      await browser.close();
    }
  });

  it('shows keys as the letters the teacher wrote and imported questions by their type names', async () => {
    const student = await createStudent(suite.admin);
    const bank = await createBank(suite.admin, uniqueName('Bank Impor '));
    const options = ['A', 'B', 'C', 'D'].map((k) => ({ key: k, text: `Pilihan ${k}` }));
    // As the Word importer stores them: English codes, the key as a position from 0.
    const imported = storeQuestion(suite.server, bank.id, { text: 'Soal impor', type: 'multiple_choice', options, correct: '2' });
    storeQuestion(suite.server, bank.id, { text: 'Esai impor', type: 'essay', correct: 'Pedoman' });
    const written = await addQuestion(suite.admin, bank.id, { text: 'Soal editor', type: 'PG', options, correct: 'C' });
    const exam = await createExam(suite.admin, { bank_id: bank.id, title: uniqueName('Ujian Kunci '), target_classes: [student.class_name], randomize_options: 0 });
    await sitExam(suite.server.url, student, exam, { [imported.id]: '2', [written.id]: 'C' }, { finish: true });
    const browser = await launchBrowser();
    try {
      const page = await browser.context.newPage();
      await browserLogin(page, suite.server.url, 'admin', ADMIN_PASSWORD, 'cbt_admin');
      await openStaffPane(page, suite.server.url, 'banks');
      await page.locator('#banks-list article', { hasText: bank.code || bank.title }).getByRole('button', { name: 'Lihat Soal' }).click();
      const cards = page.locator('#preview-list article');
      await cards.nth(2).waitFor();
      const texts = await cards.allInnerTexts();
      assert.match(texts[0], /Pilihan Ganda/);
      assert.doesNotMatch(texts.join('\n'), /multiple_choice|essay/);
      assert.match(texts[1], /Esai \/ Uraian/);
      for (const i of [0, 2]) {
        const marked = await cards.nth(i).locator('li', { hasText: 'KUNCI' }).innerText();
        assert.match(marked, /^C\./, `question ${i + 1}: ${marked}`);
      }
      await page.keyboard.press('Escape');

      await openStaffPane(page, suite.server.url, 'item-analysis');
      await page.locator(`${PANE} select[data-role="exam"]`).selectOption(String(exam.id));
      const rows = page.locator(`${PANE} [data-role="list"] tbody tr`);
      await rows.nth(2).waitFor();
      const keys = await rows.evaluateAll((trs) => trs.map((tr) => {
        const cells = Array.from(tr.querySelectorAll('td'));
        return [cells[1].textContent.trim(), cells[3].textContent.trim()];
      }));
      assert.deepEqual(keys, [['PG', 'C'], ['ESY', 'Pedoman'], ['PG', 'C']]);
      assert.equal(await rows.first().locator('abbr').getAttribute('title'), 'Pilihan Ganda');
    } finally {
      await browser.close();
    }
  });

  it('tells the proctor to pick an exam in the all-exams view and opens a running one in one click', async () => {
    const fullName = `Siswa Dengan Nama Yang Sangat Panjang Sekali Untuk Dibaca ${uniqueName('')}`;
    const { exam } = await createSimpleExam(suite.admin, 2);
    const student = await createStudent(suite.admin, { fullName });
    const own = await createExam(suite.admin, { bank_id: exam.bank_id, title: uniqueName('Ujian Pagi '), target_classes: [student.class_name] });
    await sitExam(suite.server.url, student, own, {});
    const browser = await launchBrowser({ viewport: { width: 1366, height: 768 } });
    try {
      const page = await browser.context.newPage();
      await browserLogin(page, suite.server.url, 'admin', ADMIN_PASSWORD, 'cbt_admin');
      await openStaffPane(page, suite.server.url, 'monitoring');
      const hint = page.locator(`${PANE} [data-role="pick-hint"]`);
      await hint.locator('button', { hasText: own.title }).waitFor();
      assert.match(await hint.textContent(), /Pilih satu jadwal ujian.*sisa waktu.*belum mulai.*token/s);
      // The full name stays one line, whole on hover.
      const name = page.locator(`${PANE} tr p[title="${fullName}"]`);
      assert.equal(await name.evaluate((el) => el.scrollWidth > el.clientWidth), true);
      await screenshot(page, 'reading-monitoring-all-1366x768');
      await hint.locator('button', { hasText: own.title }).click();
      await page.locator(`${PANE} [data-role="token"]`, { hasText: own.token }).waitFor();
      assert.equal(await page.locator(`${PANE} select[data-role="exam"]`).inputValue(), String(own.id));
      assert.equal(await hint.isHidden(), true);
      for (const size of [{ width: 1366, height: 768 }, { width: 768, height: 1024 }]) {
        await page.setViewportSize(size);
        await page.waitForTimeout(150);
        await screenshot(page, `reading-monitoring-exam-${size.width}x${size.height}`);
      }
    } finally {
      await browser.close();
    }
  });

  it('keeps each monitoring row one line high at school screen sizes, the wide table scrolling inside its box', async () => {
    const names = ['Muhammad Rizky Aditya Pratama Nugroho Wicaksono', 'Siti Nurhaliza Rahmawati Putri Kusumaningrum', 'Bagus'];
    const className = `XII MIPA ${uniqueName('').slice(-3)}`;
    const { bank } = await createSimpleBank(suite.admin, uniqueName('Bank Ruang '), 3);
    const exam = await createExam(suite.admin, { bank_id: bank.id, title: uniqueName('Penilaian Akhir Semester Matematika Wajib '), target_classes: [className] });
    for (let i = 0; i < 12; i++) {
      const student = await createStudent(suite.admin, { className, fullName: names[i % names.length], school: 'SMA Negeri 1 Kabupaten Semarang Jawa Tengah', cabang: 'Kabupaten Semarang' });
      await sitExam(suite.server.url, student, exam, {}, { finish: i % 4 === 0 });
    }
    const browser = await launchBrowser({ viewport: { width: 1366, height: 768 } });
    try {
      const page = await browser.context.newPage();
      await browserLogin(page, suite.server.url, 'admin', ADMIN_PASSWORD, 'cbt_admin');
      await openStaffPane(page, suite.server.url, 'monitoring');
      await page.locator(`${PANE} select[data-role="exam"]`).selectOption(String(exam.id));
      await page.locator(`${PANE} [data-role="list"] tbody tr`).nth(11).waitFor();
      for (const size of [{ width: 1366, height: 768 }, { width: 768, height: 1024 }]) {
        await page.setViewportSize(size);
        await page.waitForTimeout(150);
        const where = `at ${size.width}x${size.height}`;
        assert.deepEqual(await sidewaysProblems(page, PANE), [], where);
        const rows = await page.locator(`${PANE} [data-role="list"] tbody tr`).evaluateAll((trs) =>
          trs.map((tr) => {
            const lines = (el) => Math.round(el.getBoundingClientRect().height / parseFloat(getComputedStyle(el).lineHeight));
            const [name, nis] = tr.querySelectorAll('td:first-child p');
            const buttons = [...tr.querySelectorAll('td:last-child button')].map((b) => b.getBoundingClientRect());
            const box = tr.closest('[data-role="list"]').getBoundingClientRect();
            return {
              name: name.title,
              lines: [lines(name), lines(nis)],
              classLines: tr.querySelector('td:nth-child(3) span').getClientRects().length,
              oneRowOfButtons: new Set(buttons.map((b) => Math.round(b.top))).size === 1,
              buttonsInView: buttons.every((b) => b.left >= box.left && b.right <= box.right),
            };
          })
        );
        for (const row of rows) {
          assert.ok(names.includes(row.name), `${row.name} ${where}`);
          assert.deepEqual(row.lines, [1, 1], `name and NIS of ${row.name} ${where}`);
          assert.equal(row.classLines, 1, `class of ${row.name} ${where}`);
          assert.ok(row.oneRowOfButtons && row.buttonsInView, `actions of ${row.name} ${where}`);
        }
        await screenshot(page, `reading-monitoring-rows-${size.width}x${size.height}`);
      }
    } finally {
      await browser.close();
    }
  });

  it('counts a page that scrolls sideways or cuts content off, not a table that scrolls inside its own box', async () => {
    const browser = await launchBrowser({ viewport: { width: 800, height: 600 } });
    try {
      const page = await browser.context.newPage();
      const wide = '<table><tr><td style="min-width:1200px">wide</td></tr></table>';
      const cases = [
        ['<div style="overflow-x:auto">' + wide + '</div>', 0],
        ['<div>' + wide + '</div>', 1],
        ['<div style="overflow:hidden">' + wide + '</div>', 1],
        ['<div style="overflow-x:auto;width:1200px">' + wide + '</div>', 1],
        ['<div style="overflow-x:auto"><p style="width:200px;overflow:hidden;text-overflow:ellipsis;white-space:nowrap">' + 'cut short '.repeat(40) + '</p></div>', 0],
      ];
      for (const [html, problems] of cases) {
        await page.setContent(`<body style="margin:0"><section id="box">${html}</section></body>`);
        const found = await sidewaysProblems(page, '#box');
        assert.equal(found.length > 0, problems > 0, `${html}: ${found.join('; ')}`);
      }
    } finally {
      await browser.close();
    }
  });
});

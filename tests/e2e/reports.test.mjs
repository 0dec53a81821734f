// The staff report panes in the browser: a proctor watches an exam, force-finishes one
// session and resets another, reads the results, their CSV and an answer sheet, and the
// item analysis; the live list polls only while it is open and visible.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { describe, it } from 'node:test';
import { launchBrowser, screenshot } from './lib/browser.mjs';
import { eventually, watchPage } from './lib/expect.mjs';
import { ADMIN_PASSWORD, skipReason } from './lib/server.mjs';
import { addQuestion, createBank, createEveryTypeBank, createExam, createSimpleBank, createSimpleExam, createStudent, uniqueName, useServer } from './lib/seed.mjs';
import { browserLogin, countRequests, openStaffPane, PANE, sidewaysProblems, sitExam } from './lib/staff.mjs';

const SIZES = [
  { width: 1280, height: 800 },
  { width: 1366, height: 768 },
  { width: 768, height: 1024 },
];

const MONITORING = /\/api\/admin\/monitoring\?/;
const RESULTS = /\/api\/admin\/results\?/;

function row(page, name) {
  return page.locator(`${PANE} tr`, { hasText: name });
}

async function confirmWith(page, answer) {
  const dialog = page.locator('#kavaro-confirm');
  await dialog.waitFor({ state: 'visible' });
  const text = await page.textContent('#kavaro-confirm-text');
  await dialog.locator(`[data-answer="${answer}"]`).click();
  await dialog.waitFor({ state: 'hidden' });
  return text;
}

async function pickExam(page, exam) {
  await page.locator(`${PANE} select[data-role="exam"]`).selectOption(String(exam.id));
}

describe('staff report panes', { skip: skipReason() ?? false }, () => {
  const suite = useServer();

  // Four students on one exam of four questions (key B): one answered all and is
  // force-finished, one is reset, one finished with two right, one is still working.
  async function examDay() {
    const { student: done, exam, ids } = await createSimpleExam(suite.admin, 4);
    const others = [];
    for (const name of ['Reset', 'Selesai', 'Masih']) {
      others.push(await createStudent(suite.admin, { className: done.class_name, fullName: `Siswa ${name} ${exam.id}` }));
    }
    const [reset, finished, working] = others;
    const all = Object.fromEntries(ids.map((id) => [id, 'B']));
    const sessions = {
      forced: await sitExam(suite.server.url, done, exam, all),
      reset: await sitExam(suite.server.url, reset, exam, { [ids[0]]: 'A' }),
      finished: await sitExam(suite.server.url, finished, exam, { [ids[0]]: 'B', [ids[1]]: 'B', [ids[2]]: 'C' }, { finish: true }),
      working: await sitExam(suite.server.url, working, exam, { [ids[3]]: 'D' }),
    };
    return { exam, ids, students: { forced: done, reset, finished, working }, sessions };
  }

  it('takes a proctor from monitoring through results, CSV and answer sheet to the item analysis', async () => {
    const day = await examDay();
    const { forced, reset, finished, working } = day.students;
    const browser = await launchBrowser({ viewport: SIZES[0], acceptDownloads: true });
    try {
      const page = await browser.context.newPage();
      const watch = watchPage(page, suite.server.url);
      await browserLogin(page, suite.server.url, 'admin', ADMIN_PASSWORD, 'cbt_admin');

      await openStaffPane(page, suite.server.url, 'monitoring');
      await pickExam(page, day.exam);
      await page.locator(`${PANE} tr[data-session]`).nth(3).waitFor();
      assert.equal(await page.locator(`${PANE} tr[data-session]`).count(), 4);
      assert.match(await row(page, forced.full_name).textContent(), /MENGERJAKAN.*4 \/ 4/s);

      // Force-finish: the question names the student and what happens to the answers.
      await row(page, forced.full_name).getByRole('button', { name: 'Paksa Selesai' }).click();
      const finishText = await confirmWith(page, 'yes');
      assert.match(finishText, new RegExp(`Paksa selesaikan ujian peserta \\[${forced.full_name}\\]\\? Jawaban yang tersimpan akan langsung dinilai\\.`));
      assert.match(finishText, /Tersimpan 4 dari 4 soal/);
      await page.locator('.kavaro-toast', { hasText: `Ujian siswa [${forced.full_name}] berhasil diselesaikan.` }).waitFor();
      await eventually(() => row(page, forced.full_name).textContent(), (t) => assert.match(t, /SELESAI/));
      assert.equal(await row(page, forced.full_name).getByRole('button', { name: 'Paksa Selesai' }).count(), 0);

      // Reset: saying no keeps the session; the question says what is lost and that a
      // new device needs no reset.
      await row(page, reset.full_name).getByRole('button', { name: 'Reset Login' }).click();
      const resetText = await confirmWith(page, 'no');
      assert.match(resetText, /menghapus sesi ujian ini beserta 1 jawaban tersimpan, waktu pengerjaannya/);
      assert.match(resetText, /berganti perangkat tidak perlu direset/);
      assert.equal(suite.server.queryRows('SELECT id FROM exam_sessions WHERE id = ?', [day.sessions.reset]).length, 1);
      await row(page, reset.full_name).getByRole('button', { name: 'Reset Login' }).click();
      await confirmWith(page, 'yes');
      await page.locator('.kavaro-toast', { hasText: `Sesi siswa [${reset.full_name}] berhasil direset.` }).waitFor();
      await row(page, reset.full_name).waitFor({ state: 'detached' });
      assert.equal(suite.server.queryRows('SELECT id FROM exam_sessions WHERE id = ?', [day.sessions.reset]).length, 0);

      // Results: the two finished sessions, and word of the one still open.
      await openStaffPane(page, suite.server.url, 'results');
      await pickExam(page, day.exam);
      await page.locator(`${PANE} tr[data-index]`).nth(1).waitFor();
      assert.equal(await page.locator(`${PANE} tr[data-index]`).count(), 2);
      assert.match(await row(page, forced.full_name).textContent(), /100\.0.*LULUS/s);
      assert.match(await row(page, finished.full_name).textContent(), /50\.0.*BELUM LULUS/s);
      await page.locator(`${PANE} [data-role="pending"]`, { hasText: '1 sesi belum selesai' }).waitFor();

      const [download] = await Promise.all([page.waitForEvent('download'), page.getByRole('button', { name: 'Export ke Excel (CSV)' }).click()]);
      const csv = readFileSync(await download.path(), 'utf8').replace(/^\uFEFF/, '').trim().split('\n');
      assert.equal(csv.length, 3, csv.join('\n'));
      assert.match(csv[0], /^No,NIS \/ Username,Nama Lengkap/);
      const byName = (name) => csv.find((line) => line.includes(name));
      assert.match(byName(forced.full_name), /,4,0,4,4\.00,4\.00,100\.00,LULUS,/);
      assert.match(byName(finished.full_name), /,2,2,4,2\.00,4\.00,50\.00,BELUM LULUS,/);
      assert.equal(byName(working.full_name), undefined);

      // The answer sheet of the student who finished with two right.
      await row(page, finished.full_name).getByRole('button', { name: 'Lembar Jawaban' }).click();
      const sheet = page.getByRole('dialog', { name: 'Lembar Jawaban & Detil Pengerjaan' });
      await sheet.locator('article[data-answer="4"]').waitFor();
      assert.match(await sheet.textContent(), new RegExp(`${finished.full_name} \\(NIS: ${finished.username}\\)`));
      assert.match(await sheet.textContent(), /Nilai Akhir50\.0BELUM LULUS/);
      assert.equal(await sheet.locator('article', { hasText: 'BENAR' }).count(), 2);
      const third = await sheet.locator('article[data-answer="3"]').textContent();
      assert.match(third, /Pilihan Jawaban Siswa \(Keliru\): C\. Jawaban C/);
      assert.match(third, /Kunci Jawaban Seharusnya: B\. Jawaban B/);
      assert.match(await sheet.locator('article[data-answer="4"]').textContent(), /\(Tidak Menjawab \/ Kosong\)/);
      await screenshot(page, 'reports-answer-sheet-1280');
      await page.keyboard.press('Escape');
      await sheet.waitFor({ state: 'hidden' });
      assert.equal(await page.evaluate(() => document.activeElement.textContent.trim()), 'Lembar Jawaban');

      // Item analysis with the distractors of the first question.
      await openStaffPane(page, suite.server.url, 'item-analysis');
      await pickExam(page, day.exam);
      await page.locator(`${PANE} tr[data-index]`).nth(3).waitFor();
      assert.match(await page.locator(`${PANE} [data-role="summary"]`).textContent(), /Total Peserta & Soal2 \/ 4/);
      await page.locator(`${PANE} tr[data-index="0"]`).getByRole('button', { name: 'Distraktor' }).click();
      const distractors = page.getByRole('dialog', { name: /Analisis Soal #1/ });
      await distractors.waitFor();
      assert.match(await distractors.textContent(), /B\.Jawaban BKUNCI100\.0% \(2 siswa\)/);
      assert.match(await distractors.textContent(), /Kelompok Atas: 1 siswa • Kelompok Bawah: 1 siswa/);
      await page.keyboard.press('Escape');

      // Every pane at the three screen sizes: nothing sticks out sideways.
      for (const menu of ['monitoring', 'results', 'item-analysis']) {
        await openStaffPane(page, suite.server.url, menu);
        await pickExam(page, day.exam);
        await page.locator(`${PANE} tbody tr`).first().waitFor();
        for (const size of SIZES) {
          await page.setViewportSize(size);
          // The pane lays itself out again after a resize (and a poll may redraw it).
          await eventually(
            () => sidewaysProblems(page, PANE),
            (problems) => assert.deepEqual(problems, [], `${menu} at ${size.width}x${size.height}`),
            { timeout: 5000 },
          );
          await screenshot(page, `reports-${menu}-${size.width}x${size.height}`);
        }
        await page.setViewportSize(SIZES[0]);
      }
      watch.assertClean();
    } finally {
      await browser.close();
    }
  });

  it('polls the live list every 5 s, one request at a time, only while open and visible, and stops at a lost login', async () => {
    const { student, exam } = await createSimpleExam(suite.admin, 2);
    await sitExam(suite.server.url, student, exam, {});
    const browser = await launchBrowser();
    try {
      const page = await browser.context.newPage();
      await browserLogin(page, suite.server.url, 'admin', ADMIN_PASSWORD, 'cbt_admin');
      const seen = countRequests(page, '/api/admin/monitoring');
      await openStaffPane(page, suite.server.url, 'monitoring');
      await row(page, student.full_name).waitFor();
      await eventually(() => seen.count, (n) => assert.ok(n >= 3, `${n} requests`), { timeout: 16000 });

      // Hidden tab: no polling; visible again: at once.
      await page.evaluate(() => {
        Object.defineProperty(document, 'hidden', { configurable: true, get: () => true });
        document.dispatchEvent(new Event('visibilitychange'));
      });
      const whileHidden = seen.count;
      await page.waitForTimeout(6500);
      assert.equal(seen.count, whileHidden);
      await page.evaluate(() => {
        Object.defineProperty(document, 'hidden', { configurable: true, get: () => false });
        document.dispatchEvent(new Event('visibilitychange'));
      });
      await eventually(() => seen.count, (n) => assert.equal(n, whileHidden + 1));

      // A slow answer: clicks meanwhile start nothing new, one reload follows it.
      let release;
      const held = new Promise((r) => (release = r));
      let arrived = 0;
      await page.route(MONITORING, async (route) => {
        arrived += 1;
        if (arrived === 1) await held;
        await route.continue();
      });
      const refresh = page.getByRole('button', { name: 'Refresh' });
      await refresh.click();
      await eventually(() => arrived, (n) => assert.equal(n, 1));
      for (let i = 0; i < 3; i++) await refresh.click();
      await page.waitForTimeout(6000);
      assert.equal(arrived, 1);
      release();
      await eventually(() => arrived, (n) => assert.equal(n, 2));
      await page.unroute(MONITORING);

      // Leaving the pane stops the timer.
      await openStaffPane(page, suite.server.url, 'dashboard');
      const afterClose = seen.count;
      await page.waitForTimeout(6500);
      assert.equal(seen.count, afterClose);

      // A lost login: the pane says so, tells the page once and polls no more.
      await openStaffPane(page, suite.server.url, 'monitoring');
      await row(page, student.full_name).waitFor();
      await page.route(MONITORING, (route) =>
        route.fulfill({ status: 401, contentType: 'application/json', body: '{"status":"error","message":"Silakan login"}' })
      );
      await page.getByRole('button', { name: 'Refresh' }).click();
      await page.locator('#login-ended').waitFor();
      const atLoss = seen.count;
      await page.waitForTimeout(6000);
      assert.equal(seen.count, atLoss);
      assert.match(await page.textContent(PANE), /Sesi login Anda telah berakhir\. Silakan masuk kembali\./);
    } finally {
      await browser.close();
    }
  });

  it('after the first poll asks only for the changes and merges them: a new session, an answer, a reset', async () => {
    const { student, exam, ids } = await createSimpleExam(suite.admin, 2);
    const other = await createStudent(suite.admin, { className: student.class_name });
    const first = await sitExam(suite.server.url, student, exam, {});
    const browser = await launchBrowser();
    try {
      const page = await browser.context.newPage();
      const answers = [];
      page.on('response', async (r) => {
        const url = new URL(r.url());
        if (url.pathname === '/api/admin/monitoring') answers.push({ since: url.searchParams.get('since'), body: await r.json() });
      });
      await browserLogin(page, suite.server.url, 'admin', ADMIN_PASSWORD, 'cbt_admin');
      await openStaffPane(page, suite.server.url, 'monitoring');
      await row(page, student.full_name).waitFor();
      assert.equal(answers[0].since, '0');
      assert.equal(answers[0].body.full, true);

      // Between two polls another student starts and answers: the polls after it carry his
      // session once, with the answer, and each sends back the version of the one before.
      const seen = answers.length;
      const second = await sitExam(suite.server.url, other, exam, { [ids[0]]: 'A' });
      const refresh = page.getByRole('button', { name: 'Refresh' });
      await refresh.click();
      await row(page, other.full_name).waitFor();
      await row(page, student.full_name).waitFor();
      const later = answers.slice(seen);
      later.forEach((a, i) => {
        assert.equal(a.body.full, false);
        assert.equal(a.since, String(answers[seen + i - 1].body.version));
      });
      const carried = later.flatMap((a) => a.body.data || []).filter((s) => s.session_id === second);
      assert.equal(carried.length, 1);
      assert.equal(carried[0].answered_count, 1);

      // A reset elsewhere: a poll after it removes the row, the others stay.
      const beforeReset = answers.length;
      await suite.admin.ok('POST', `/api/admin/sessions/${first}/reset`);
      await refresh.click();
      await row(page, student.full_name).waitFor({ state: 'detached' });
      await row(page, other.full_name).waitFor();
      const told = answers.slice(beforeReset).filter((a) => (a.body.removed || []).includes(first));
      assert.equal(told.length, 1);
    } finally {
      await browser.close();
    }
  });

  it('shows every kind of answer in words on the answer sheet, and no question markup runs', async () => {
    const { bank, questions } = await createEveryTypeBank(suite.admin);
    const student = await createStudent(suite.admin);
    const exam = await createExam(suite.admin, { bank_id: bank.id, title: uniqueName('Ujian Semua Tipe '), target_classes: [student.class_name] });
    const [pg, pgx, bnr, jdx] = questions.map((q) => q.id);
    await sitExam(
      suite.server.url,
      student,
      exam,
      { [pg]: 'A', [pgx]: 'A,C', [bnr]: '{"0":"Y","1":"Y","2":"Y"}', [jdx]: '{"A1":"A2","B1":"B2"}' },
      { finish: true }
    );
    const browser = await launchBrowser();
    try {
      const page = await browser.context.newPage();
      await browserLogin(page, suite.server.url, 'admin', ADMIN_PASSWORD, 'cbt_admin');
      await openStaffPane(page, suite.server.url, 'results');
      await pickExam(page, exam);
      await row(page, student.full_name).getByRole('button', { name: 'Lembar Jawaban' }).click();
      const sheet = page.getByRole('dialog', { name: 'Lembar Jawaban & Detil Pengerjaan' });
      await sheet.locator('article[data-answer="6"]').waitFor();
      const card = (n) => sheet.locator(`article[data-answer="${n}"]`).textContent();
      assert.match(await card(1), /Pilihan Siswa: A\. Buku • Kunci Sesuai/);
      assert.match(await card(2), /Pilihan Siswa: A\. Dua, C\. Lima • Kunci Sesuai \(\+2 Poin\)/);
      assert.match(await card(3), /Pilihan Jawaban Siswa \(Keliru\): 1\. Benar, 2\. Benar, 3\. Benar/);
      assert.match(await card(3), /Kunci Jawaban Seharusnya: 1\. Benar, 2\. Salah, 3\. Benar/);
      assert.match(await card(4), /Pilihan Siswa: Jawa Tengah → Semarang; Jawa Timur → Surabaya • Kunci Sesuai/);
      assert.match(await card(5), /\(Tidak Menjawab \/ Kosong\)/);
      assert.equal(await page.evaluate(() => window.__xss), undefined);
      assert.equal(await sheet.locator('article[data-answer="1"] img[src="/images/tirelo-logo.png"]').count(), 1);
    } finally {
      await browser.close();
    }
  });

  it('scores an essay by hand in the answer sheet: the figures, the scorer and the results list follow', async () => {
    const student = await createStudent(suite.admin);
    const bank = await createBank(suite.admin, uniqueName('Bank Esai '));
    const choice = await addQuestion(suite.admin, bank.id, {
      text: 'Pilih A',
      type: 'PG',
      options: ['A', 'B'].map((k) => ({ key: k, text: `Jawaban ${k}` })),
      correct: 'A',
    });
    const essay = await addQuestion(suite.admin, bank.id, { text: 'Jelaskan fotosintesis.', type: 'ESY', correct: 'Glukosa', weight: 4 });
    const exam = await createExam(suite.admin, { bank_id: bank.id, title: uniqueName('Ujian Esai '), target_classes: [student.class_name] });
    await sitExam(suite.server.url, student, exam, { [choice.id]: 'A', [essay.id]: 'Tumbuhan membuat glukosa dan oksigen dari cahaya.' }, { finish: true });
    const browser = await launchBrowser({ viewport: SIZES[0] });
    try {
      const page = await browser.context.newPage();
      const watch = watchPage(page, suite.server.url);
      await browserLogin(page, suite.server.url, 'admin', ADMIN_PASSWORD, 'cbt_admin');
      await openStaffPane(page, suite.server.url, 'results');
      await pickExam(page, exam);
      // Exact matching gave the essay nothing: 1 of 5.
      await eventually(() => row(page, student.full_name).textContent(), (t) => assert.match(t, /20\.0\s*1 esai belum dinilai.*BELUM LULUS/s));

      await row(page, student.full_name).getByRole('button', { name: 'Lembar Jawaban' }).click();
      const sheet = page.getByRole('dialog', { name: 'Lembar Jawaban & Detil Pengerjaan' });
      const card = sheet.locator('article[data-answer="2"]');
      await card.locator('input[name="score"]').waitFor();
      assert.match(await sheet.locator('[data-role="essays-pending"]').textContent(), /^1 esai belum dinilai/);
      assert.match(await card.textContent(), /BELUM DINILAI.*Tumbuhan membuat glukosa.*Belum dinilai/s);
      assert.equal(await sheet.locator('article[data-answer="1"] input[name="score"]').count(), 0);
      const input = card.locator('input[name="score"]');
      assert.deepEqual(
        await input.evaluate((el) => [el.min, el.max, el.step]),
        ['0', '4', '0.01']
      );

      // Out of range: said in place, nothing sent.
      const posts = countRequests(page, '/essay-score');
      for (const bad of ['4.5', '-1', '']) {
        await input.fill(bad);
        await card.getByRole('button', { name: 'Simpan Nilai' }).click();
        await card.locator('[data-role="score-status"]', { hasText: 'Nilai harus angka antara 0 dan 4.' }).waitFor();
      }
      assert.equal(posts.count, 0);

      await input.fill('3.5');
      await card.getByRole('button', { name: 'Simpan Nilai' }).click();
      await page.locator('.kavaro-toast', { hasText: 'Nilai esai tersimpan. Nilai akhir: 90.0.' }).waitFor();
      await eventually(() => sheet.locator('[data-role="figures"]').textContent(), (t) => assert.match(t, /Nilai Akhir90\.0LULUS/));
      await eventually(() => card.textContent(), (t) => assert.match(t, /Skor: 3\.5 \/ 4DINILAI.*Dinilai oleh admin pada/s));
      assert.equal(await card.locator('input[name="score"]').inputValue(), '3.5');
      assert.ok(await sheet.locator('[data-role="essays-pending"]').isHidden());
      await screenshot(page, 'reports-essay-score-1280');
      await page.setViewportSize(SIZES[2]);
      assert.deepEqual(await sidewaysProblems(page, '[role="dialog"]:not(.hidden)'), []);
      await screenshot(page, 'reports-essay-score-768');
      await page.setViewportSize(SIZES[0]);
      await page.keyboard.press('Escape');
      await sheet.waitFor({ state: 'hidden' });

      // The list behind shows the new score at once, and after a reload.
      await eventually(() => row(page, student.full_name).textContent(), (t) => assert.match(t, /90\.0.*LULUS/s));
      assert.doesNotMatch(await row(page, student.full_name).textContent(), /esai belum dinilai/);
      await page.getByRole('button', { name: 'Muat Ulang' }).click();
      await eventually(() => row(page, student.full_name).textContent(), (t) => assert.match(t, /90\.0.*LULUS/s));
      const [download] = await Promise.all([page.waitForEvent('download'), page.getByRole('button', { name: 'Excel (.xlsx)' }).click()]);
      assert.match(download.suggestedFilename(), /\.xlsx$/);
      assert.equal(readFileSync(await download.path()).subarray(0, 2).toString(), 'PK');
      watch.assertClean();
    } finally {
      await browser.close();
    }
  });

  // One exam of 60 minutes: one student working, one whose time ran out two hours ago, one
  // finished, one not started; the last in another class.
  it('gives the proctor of one exam its token, filters with counts, time left, who has not started, and finishes the expired', async () => {
    const working = await createStudent(suite.admin, { fullName: uniqueName('Siswa Bekerja ') });
    const otherClass = uniqueName('XI ');
    const late = await createStudent(suite.admin, { className: working.class_name, fullName: uniqueName('Siswa Terlambat ') });
    const done = await createStudent(suite.admin, { className: working.class_name, fullName: uniqueName('Siswa Tuntas ') });
    const waiting = await createStudent(suite.admin, { className: otherClass, fullName: uniqueName('Siswa Menunggu ') });
    const { bank, questions } = await createSimpleBank(suite.admin, uniqueName('Bank '), 2);
    const ids = questions.map((q) => String(q.id));
    const exam = await createExam(suite.admin, { bank_id: bank.id, title: uniqueName('Ujian Pengawas '), target_classes: [working.class_name, otherClass] });
    await sitExam(suite.server.url, working, exam, { [ids[0]]: 'B' });
    const lateSession = await sitExam(suite.server.url, late, exam, { [ids[0]]: 'B' });
    await sitExam(suite.server.url, done, exam, {}, { finish: true });
    suite.server.execSql("UPDATE exam_sessions SET start_time = datetime('now', '-2 hours'), stage_start_time = datetime('now', '-2 hours') WHERE id = ?", [
      lateSession,
    ]);
    const browser = await launchBrowser({ viewport: SIZES[0] });
    try {
      const page = await browser.context.newPage();
      const watch = watchPage(page, suite.server.url);
      await browserLogin(page, suite.server.url, 'admin', ADMIN_PASSWORD, 'cbt_admin');
      await openStaffPane(page, suite.server.url, 'monitoring');
      await pickExam(page, exam);
      await page.locator(`${PANE} tr[data-session]`).nth(2).waitFor();
      assert.equal(await page.locator(`${PANE} [data-role="token"]`).textContent(), exam.token);

      const chip = (label) => page.locator(`${PANE} [data-action="status"]`, { hasText: label });
      const chips = async () =>
        (await page.locator(`${PANE} [data-action="status"]`).allTextContents()).map((t) => t.replace(/\s+/g, ' ').trim()).join(', ');
      assert.equal(await chips(), 'Semua 4, Mengerjakan 1, Dijeda 0, Waktu Habis 1, Selesai 1, Ditinggalkan 0, Belum Mulai 1');
      assert.match(await row(page, late.full_name).textContent(), /WAKTU HABIS.*Waktu habis/s);
      assert.match(await row(page, done.full_name).textContent(), /SELESAI/);
      // The running session counts down on the page between polls.
      const left = row(page, working.full_name).locator('[data-seconds]');
      const first = await left.textContent();
      assert.match(first, /^(59|60):\d\d$/);
      await eventually(() => left.textContent(), (t) => assert.notEqual(t, first));
      const waitingList = page.locator(`${PANE} [data-role="not-started"]`);
      assert.match(await waitingList.textContent(), new RegExp(`Belum Mulai \\(1 siswa\\).*${waiting.full_name}.*NIS: ${waiting.username}`, 's'));
      await screenshot(page, 'reports-monitoring-exam-1280');
      await page.setViewportSize(SIZES[2]);
      assert.deepEqual(await sidewaysProblems(page, PANE), []);
      await screenshot(page, 'reports-monitoring-exam-768');
      await page.setViewportSize(SIZES[0]);

      // A state chip narrows the list, the counts stay; the class and the search narrow both.
      await chip('Waktu Habis').click();
      await eventually(() => page.locator(`${PANE} tr[data-session]`).count(), (n) => assert.equal(n, 1));
      assert.match(await page.locator(`${PANE} tr[data-session]`).textContent(), new RegExp(late.full_name));
      assert.equal(await chip('Waktu Habis').getAttribute('aria-pressed'), 'true');
      assert.ok(await waitingList.isHidden());
      await chip('Semua').click();
      await page.locator(`${PANE} select[data-role="class"]`).selectOption(otherClass);
      await eventually(chips, (t) => assert.equal(t, 'Semua 1, Mengerjakan 0, Dijeda 0, Waktu Habis 0, Selesai 0, Ditinggalkan 0, Belum Mulai 1'));
      assert.equal(await page.locator(`${PANE} tr[data-session]`).count(), 0);
      await page.locator(`${PANE} select[data-role="class"]`).selectOption('');
      // The server searches the exam's pane by name and NIS; the box says no more than that.
      assert.equal(await page.locator(`${PANE} [data-role="search"]`).getAttribute('placeholder'), 'Cari nama / NIS...');
      await page.locator(`${PANE} [data-role="search"]`).fill(done.username);
      await eventually(chips, (t) => assert.match(t, /^Semua 1, .*Selesai 1,/));
      assert.equal(await page.locator(`${PANE} tr[data-session]`).count(), 1);
      await page.locator(`${PANE} [data-role="search"]`).fill('');
      await eventually(chips, (t) => assert.match(t, /^Semua 4, /));

      // Finishing the expired: a question first; no keeps them, yes finishes the one.
      const finish = page.getByRole('button', { name: 'Selesaikan 1 Sesi Waktu Habis' });
      await finish.click();
      await confirmWith(page, 'no');
      assert.equal(suite.server.queryRows('SELECT status FROM exam_sessions WHERE id = ?', [lateSession])[0].status, 'in_progress');
      await finish.click();
      assert.match(await confirmWith(page, 'yes'), /Selesaikan 1 sesi ujian/);
      await page.locator('.kavaro-toast', { hasText: '1 sesi waktu habis berhasil diselesaikan.' }).waitFor();
      await eventually(() => row(page, late.full_name).textContent(), (t) => assert.match(t, /SELESAI/));
      await finish.waitFor({ state: 'hidden' });
      assert.match(await row(page, working.full_name).textContent(), /MENGERJAKAN/);
      assert.equal(suite.server.queryRows('SELECT status FROM exam_sessions WHERE id = ?', [lateSession])[0].status, 'completed');
      watch.assertClean();
    } finally {
      await browser.close();
    }
  });

  it('tells a failed load from an empty one', async () => {
    const browser = await launchBrowser();
    try {
      const page = await browser.context.newPage();
      await browserLogin(page, suite.server.url, 'admin', ADMIN_PASSWORD, 'cbt_admin');
      const { exam } = await createSimpleExam(suite.admin, 1);
      await openStaffPane(page, suite.server.url, 'results');
      await pickExam(page, exam);
      await page.locator(`${PANE} [data-state="empty"]`, { hasText: 'Belum ada hasil nilai ujian.' }).waitFor();

      await page.route(RESULTS, (route) =>
        route.fulfill({ status: 500, contentType: 'application/json', body: '{"status":"error","message":"database is locked"}' })
      );
      await page.getByRole('button', { name: 'Muat Ulang' }).click();
      await page.locator(`${PANE} [data-state="error"]`, { hasText: 'Gagal memuat rekap nilai: database is locked' }).waitFor();
      await page.unroute(RESULTS);

      await page.route(MONITORING, (route) => route.abort('connectionreset'));
      await openStaffPane(page, suite.server.url, 'monitoring');
      await page.locator(`${PANE} [data-state="error"]`, { hasText: 'Gagal memuat data monitoring: Tidak dapat terhubung ke server' }).waitFor();
    } finally {
      await browser.close();
    }
  });
});

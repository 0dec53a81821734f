// A student's whole way through one exam with a question of every type, and the
// portal's own rules around it.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { launchBrowser, recordDialogs, screenshot } from './lib/browser.mjs';
import { assertAnswers, eventually, watchPage } from './lib/expect.mjs';
import { captureJson, examCard, gotoQuestion, loginOnPortal, option, serverState } from './lib/flows.mjs';
import { skipReason } from './lib/server.mjs';
import { createEveryTypeBank, createExam, createSimpleBank, createStudent, uniqueName, useServer } from './lib/seed.mjs';

const FINISHED_ALERT = 'Ujian telah berhasil diselesaikan dan sesi Anda telah ditutup. Terima kasih!';

describe('student portal and exam room', { skip: skipReason() ?? false }, () => {
  const suite = useServer();

  it('takes a student from login through every question type to a graded result', async () => {
    const student = await createStudent(suite.admin, { className: 'XII IPA 1', fullName: 'Rahma Aulia' });
    const { bank, questions } = await createEveryTypeBank(suite.admin);
    const exam = await createExam(suite.admin, {
      bank_id: bank.id,
      title: uniqueName('Ujian Semua Tipe '),
      target_classes: ['XII IPA 1'],
    });
    const [pg, pgx, bnr, jdx, skt, esy] = questions.map((q) => String(q.id));

    const browser = await launchBrowser();
    try {
      const page = await browser.context.newPage();
      const watch = watchPage(page, suite.server.url);
      const dialogs = recordDialogs(page);

      // Login screen.
      await page.goto(`${suite.server.url}/`);
      await page.locator('#screen-login').waitFor({ state: 'visible' });
      assert.equal(await page.title(), 'Portal Siswa | CBT Computer Based Test');
      await page.getByText('Masuk Ujian CBT').waitFor();
      await screenshot(page, '01-login');

      // Dashboard with the profile and the exam card.
      await loginOnPortal(page, suite.server.url, student);
      await page.locator('#screen-dashboard').waitFor({ state: 'visible' });
      assert.equal(await page.textContent('#profile-name'), 'Rahma Aulia');
      assert.equal(await page.textContent('#profile-username'), student.username);
      assert.equal(await page.textContent('#profile-class'), 'XII IPA 1');
      assert.equal(await page.textContent('#profile-session'), 'Sesi 2');
      assert.equal(await page.textContent('#profile-avatar'), 'R');
      const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('cbt_student')));
      assert.equal(stored.username, student.username);
      assert.equal(stored.role, 'student');
      const card = examCard(page, exam.title);
      await card.waitFor();
      assert.equal(await card.locator('.exam-badge').textContent(), 'Aktif Setiap Saat');
      const cardText = await card.textContent();
      for (const text of ['Fleksibel (Kapan Saja)', '60 Menit', '6 Soal', bank.code]) {
        assert.ok(cardText.includes(text), `card shows ${text}: ${cardText}`);
      }
      await screenshot(page, '02-dashboard');

      // Token dialog: typed in lower case, sent in upper case.
      await card.getByRole('button', { name: 'Masukkan Token & Mulai' }).click();
      await page.locator('#token-modal').waitFor({ state: 'visible' });
      assert.equal(await page.textContent('#token-exam-title'), exam.title);
      assert.equal(await page.textContent('#token-exam-duration'), '60 Menit');
      assert.equal(await page.textContent('#token-exam-questions'), '6 Butir');
      await page.locator('#token-input').pressSequentially(exam.token.toLowerCase());
      assert.equal(await page.inputValue('#token-input'), exam.token);
      await screenshot(page, '03-token-dialog');
      const startRequest = page.waitForRequest((r) => r.url().endsWith('/api/student/exams/start'));
      await page.click('#token-submit');
      assert.deepEqual(JSON.parse((await startRequest).postData()), { token: exam.token, username: student.username });
      await page.waitForURL(/\/exam\.html\?session_id=\d+$/);
      const sessionId = Number(new URL(page.url()).searchParams.get('session_id'));

      // Exam room header.
      await page.locator('#q-position', { hasText: 'Soal #1 dari 6' }).waitFor();
      assert.equal(await page.title(), 'Ujian Berlangsung | Kavaro');
      assert.equal(await page.textContent('#exam-title'), exam.title);
      assert.equal(await page.textContent('#participant-name'), 'Rahma Aulia (XII IPA 1)');
      assert.equal(await page.textContent('#btn-finish-text'), 'Selesai Ujian');
      assert.ok(await page.locator('#stepper').isHidden());

      // 1. Single choice, with rich content made safe.
      assert.equal(await page.textContent('#q-type'), 'PG');
      assert.equal(await page.locator('#q-text strong').textContent(), 'Bahasa');
      assert.equal(await page.locator('#q-text em').textContent(), 'Arab');
      assert.equal(await page.locator('#q-text .rich-content').getAttribute('dir'), 'rtl');
      assert.equal(await page.locator('#q-text img[src="/images/tirelo-logo.png"]').count(), 1);
      assert.equal(await page.locator('#question-area script, #question-area [onerror], #question-area [onclick]').count(), 0);
      await option(page, 'Buku').click();
      assert.equal(await option(page, 'Buku').getAttribute('aria-pressed'), 'true');
      assert.equal(await page.evaluate(() => window.__xss), undefined);
      await screenshot(page, '04-question-PG');

      // 2. Multiple choice: keys in the order chosen.
      await page.click('#btn-next');
      await page.getByText('Pilihan Ganda Kompleks: Anda dapat memilih lebih dari satu jawaban yang benar.').waitFor();
      await option(page, 'Lima').click();
      await option(page, 'Dua').click();
      await screenshot(page, '05-question-PGX');

      // 3. True/false rows.
      await page.click('#btn-next');
      await page.locator('#q-type', { hasText: 'BNR' }).waitFor();
      const row = (text) => page.locator('.bnr-row', { hasText: text });
      await row('Matahari').getByRole('button', { name: '✓ Benar' }).click();
      await row('Air mendidih').getByRole('button', { name: '✕ Salah' }).click();
      await row('Bulan').getByRole('button', { name: '✓ Benar' }).click();
      await screenshot(page, '06-question-BNR');

      // 4. Matching: a right item needs a chosen left item first.
      await page.click('#btn-next');
      await page.getByText('Kolom Kiri (Pernyataan)').waitFor();
      await page.locator('.match-right', { hasText: 'Semarang' }).click();
      await page.locator('.match-left', { hasText: 'Jawa Tengah' }).locator('button[data-left]').click();
      await page.getByText('Pilih pasangannya di kolom sebelah kanan...').waitFor();
      await page.locator('.match-right', { hasText: 'Semarang' }).click();
      await page.locator('.match-left', { hasText: 'Jawa Timur' }).locator('button[data-left]').click();
      await page.locator('.match-right', { hasText: 'Surabaya' }).click();
      assert.equal(await page.getByText('✓ Terpasang').count(), 2);
      assert.equal(await page.locator('.match-left .fa-link').count(), 2);
      assert.equal(await page.getByText('Terhubung:').count(), 2);
      // The link is drawn by the icon font the server bundles, so it shows on computers
      // without an emoji font.
      const icon = await page.evaluate(async () => {
        await document.fonts.ready;
        const before = getComputedStyle(document.querySelector('.match-left .fa-link'), '::before');
        return {
          family: before.fontFamily,
          loaded: [...document.fonts].some((f) => f.family.replace(/"/g, '') === 'Font Awesome 6 Free' && f.weight === '900' && f.status === 'loaded'),
          emoji: /\p{Extended_Pictographic}/u.test(document.querySelector('#q-answer').textContent.replace(/[✓✕]/g, '')),
        };
      });
      assert.deepEqual(icon, { family: '"Font Awesome 6 Free"', loaded: true, emoji: false });
      // With every pair undone the answer is "{}", which counts as unanswered.
      await page.getByRole('button', { name: '✕ Batal' }).first().click();
      await page.getByRole('button', { name: '✕ Batal' }).click();
      assert.equal(await page.textContent('#palette-counter'), '3 / 6');
      await page.locator('.match-left', { hasText: 'Jawa Tengah' }).locator('button[data-left]').click();
      await page.locator('.match-right', { hasText: 'Semarang' }).click();
      await page.locator('.match-left', { hasText: 'Jawa Timur' }).locator('button[data-left]').click();
      await page.locator('.match-right', { hasText: 'Surabaya' }).click();
      assert.equal(await page.textContent('#palette-counter'), '4 / 6');
      await screenshot(page, '07-question-JDX');

      // 5. Short answer and 6. essay, the essay marked doubtful.
      await page.click('#btn-next');
      await page.getByText('Tuliskan jawaban Anda:').waitFor();
      assert.equal(await page.getAttribute('#answer-text', 'placeholder'), 'Ketikkan jawaban Anda di sini...');
      await page.locator('#answer-text').pressSequentially(' bandung ');
      await screenshot(page, '08-question-SKT');
      await page.click('#btn-next');
      await page.locator('#q-type', { hasText: 'ESY' }).waitFor();
      await page.fill('#answer-text', 'Glukosa dan oksigen');
      await page.check('#chk-doubt');
      assert.equal(await page.textContent('#btn-next'), 'Soal Terakhir ✓');
      assert.equal(await page.textContent('#palette-counter'), '6 / 6');
      await screenshot(page, '09-question-ESY');

      const expected = {
        [pg]: 'A',
        [pgx]: 'C,A',
        [bnr]: '{"0":"Y","1":"N","2":"Y"}',
        [jdx]: '{"A1":"A2","B1":"B2"}',
        [skt]: ' bandung ',
        [esy]: 'Glukosa dan oksigen',
      };
      await eventually(
        () => serverState(page, sessionId),
        (state) => assertAnswers(state.saved_answers, expected)
      );
      await page.locator('#sync-text', { hasText: 'Tersimpan Otomatis' }).waitFor();

      // A reload brings every answer and mark back.
      await page.reload();
      await page.locator('#q-position', { hasText: 'Soal #1 dari 6' }).waitFor();
      assert.equal(await option(page, 'Buku').getAttribute('aria-pressed'), 'true');
      assert.equal(await page.textContent('#palette-counter'), '6 / 6');
      assert.match(await page.getAttribute('#palette button[data-goto="5"]', 'class'), /bg-amber-400/);
      await gotoQuestion(page, 2);
      assert.equal(await option(page, 'Dua').getAttribute('aria-pressed'), 'true');
      assert.equal(await option(page, 'Lima').getAttribute('aria-pressed'), 'true');
      assert.equal(await option(page, 'Empat').getAttribute('aria-pressed'), 'false');
      await gotoQuestion(page, 3);
      assert.equal(await row('Air mendidih').getByRole('button', { name: '✕ Salah' }).getAttribute('aria-pressed'), 'true');
      await gotoQuestion(page, 4);
      assert.equal(await page.getByText('✓ Terpasang').count(), 2);
      await gotoQuestion(page, 5);
      assert.equal(await page.inputValue('#answer-text'), ' bandung ');
      await gotoQuestion(page, 6);
      assert.equal(await page.inputValue('#answer-text'), 'Glukosa dan oksigen');
      assert.ok(await page.isChecked('#chk-doubt'));

      // Leaving the window counts as a violation and is reported.
      const violationRequest = page.waitForRequest((r) => r.url().endsWith('/api/student/sessions/violation'));
      const violationResponse = page.waitForResponse((r) => r.url().endsWith('/api/student/sessions/violation'));
      await page.evaluate(() => window.dispatchEvent(new Event('blur')));
      const sent = JSON.parse((await violationRequest).postData());
      assert.deepEqual(sent, {
        session_id: sessionId,
        violation_type: 'window_blur',
        details: 'Jendela ujian kehilangan fokus (terdeteksi membuka aplikasi lain)',
      });
      const answer = await (await violationResponse).json();
      assert.equal(answer.status, 'success');
      assert.ok(answer.total_violations >= 1);
      await page.locator('#violation-overlay').waitFor({ state: 'visible' });
      await page.getByText('Peringatan Pelanggaran!').waitFor();
      assert.equal(await page.textContent('#violation-count'), '1 / maks 5 kali');
      await screenshot(page, '10-violation-warning');
      await page.click('#btn-violation-return');
      await page.locator('#violation-overlay').waitFor({ state: 'hidden' });

      // Finish: the summary, then back on the portal with the exam done.
      await page.click('#btn-finish');
      await page.locator('#finish-modal').waitFor({ state: 'visible' });
      assert.equal(await page.textContent('#finish-title'), 'Konfirmasi Selesai Ujian');
      assert.deepEqual(
        await Promise.all(['#stat-total', '#stat-answered', '#stat-doubt', '#stat-empty'].map((s) => page.textContent(s))),
        ['6', '6', '1', '0']
      );
      await screenshot(page, '11-finish-dialog');
      const finishAnswer = await captureJson(page, '/api/student/exams/finish');
      await page.click('#btn-finish-confirm');
      // Graded at once: every answer above is correct, weights included.
      const finished = await finishAnswer.answer;
      assert.equal(finished.data.is_stage_transition, false);
      assert.equal(finished.result.total_score, 7);
      assert.equal(finished.result.max_score, 7);
      assert.equal(finished.result.percentage, 100);
      assert.equal(finished.result.passed, 1);
      await page.waitForURL(`${suite.server.url}/`);
      assert.deepEqual(dialogs, ['Silakan klik salah satu butir di Kolom Kiri terlebih dahulu.', FINISHED_ALERT]);
      assert.equal(await page.evaluate(() => sessionStorage.getItem('cbt_active_session')), null);
      const doneCard = examCard(page, exam.title);
      await doneCard.locator('.exam-badge', { hasText: 'Selesai Dikerjakan' }).waitFor();
      assert.ok(await doneCard.getByRole('button', { name: 'Ujian Telah Selesai Dilaksanakan' }).isDisabled());
      await screenshot(page, '12-dashboard-done');
      watch.assertClean();
    } finally {
      await browser.close();
    }

    // The same grading as it is stored for the staff views.
    const rows = suite.server.queryRows(
      `SELECT r.total_score, r.max_score, r.percentage, r.passed,
              (SELECT COUNT(*) FROM student_answers a WHERE a.session_id = r.session_id AND a.is_correct = 1) AS correct_count
         FROM results r JOIN users u ON u.id = r.user_id WHERE r.exam_id = ? AND u.username = ?`,
      [exam.id, student.username]
    );
    assert.equal(rows.length, 1);
    const [row] = rows;
    assert.equal(row.correct_count, 6);
    assert.equal(row.total_score, 7);
    assert.equal(row.max_score, 7);
    assert.equal(row.percentage, 100);
    assert.equal(row.passed, 1);
  });

  it('refuses a five-character token without asking the server', async () => {
    const student = await createStudent(suite.admin);
    const { bank } = await createSimpleBank(suite.admin, 'Token Pendek', 1);
    const exam = await createExam(suite.admin, {
      bank_id: bank.id,
      title: uniqueName('Ujian Token '),
      target_classes: [student.class_name],
    });
    const browser = await launchBrowser();
    try {
      const page = await browser.context.newPage();
      const starts = [];
      page.on('request', (r) => {
        if (r.url().includes('/api/student/exams/start')) starts.push(r.url());
      });
      await loginOnPortal(page, suite.server.url, student);
      const card = examCard(page, exam.title);
      await card.getByRole('button', { name: 'Masukkan Token & Mulai' }).click();
      await page.fill('#token-input', exam.token.slice(0, 5));
      await page.click('#token-submit');
      await page.locator('#token-error', { hasText: 'Token ujian harus terdiri dari 6 karakter alfanumerik' }).waitFor();
      assert.deepEqual(starts, []);
      assert.ok(await page.locator('#token-modal').isVisible());

      // A wrong token of the right length is the server's to refuse.
      await page.fill('#token-input', 'ZZZZZZ');
      await page.click('#token-submit');
      await page.locator('#token-error', { hasText: 'token ujian tidak valid atau ujian sedang tidak aktif' }).waitFor();
      assert.equal(starts.length, 1);
      assert.equal(await page.textContent('#token-submit'), 'Mulai Mengerjakan');
      await page.click('#token-cancel');
      await page.locator('#token-modal').waitFor({ state: 'hidden' });

      // From the keyboard: the dialog takes the focus, Escape closes it, the focus returns.
      const opener = card.getByRole('button', { name: 'Masukkan Token & Mulai' });
      await opener.focus();
      await page.keyboard.press('Enter');
      await page.locator('#token-modal').waitFor({ state: 'visible' });
      await eventually(() => page.evaluate(() => document.activeElement.id), (id) => assert.equal(id, 'token-input'));
      await page.keyboard.press('Escape');
      await page.locator('#token-modal').waitFor({ state: 'hidden' });
      assert.equal(await opener.evaluate((el) => el === document.activeElement), true);
    } finally {
      await browser.close();
    }
  });

  it('sends a teacher who logs in on the portal to the administrator portal', async () => {
    const username = uniqueName('guru').toLowerCase();
    suite.server.insertAccount({ username, password: 'guru-rahasia', fullName: 'Guru Pengawas', role: 'teacher' });
    const browser = await launchBrowser();
    try {
      const page = await browser.context.newPage();
      await loginOnPortal(page, suite.server.url, { username, password: 'guru-rahasia' });
      await page.waitForURL(`${suite.server.url}/admin.html`);
      const storage = await page.evaluate(() => ({
        admin: JSON.parse(localStorage.getItem('cbt_admin')),
        student: localStorage.getItem('cbt_student'),
      }));
      assert.equal(storage.admin.username, username);
      assert.equal(storage.admin.role, 'teacher');
      assert.equal(storage.student, null);
    } finally {
      await browser.close();
    }
  });

  it('shows a wrong password, and the all-schedules button when nothing is on today', async () => {
    const className = uniqueName('XII KOSONG ');
    const student = await createStudent(suite.admin, { className });
    const { bank } = await createSimpleBank(suite.admin, 'Jadwal Besok', 1);
    // Two days ahead, so the start lies on a later calendar day in UTC as well.
    const later = new Date(Date.now() + 2 * 24 * 3600 * 1000);
    const day = `${later.getFullYear()}-${String(later.getMonth() + 1).padStart(2, '0')}-${String(later.getDate()).padStart(2, '0')}`;
    const exam = await createExam(suite.admin, {
      bank_id: bank.id,
      title: uniqueName('Ujian Besok '),
      target_classes: [className],
      start_time: `${day}T10:00`,
      end_time: `${day}T12:00`,
    });
    const browser = await launchBrowser();
    try {
      const page = await browser.context.newPage();
      await loginOnPortal(page, suite.server.url, { username: student.username, password: 'salah-sekali' });
      await page.locator('#login-error', { hasText: 'username atau password salah' }).waitFor();
      assert.equal(await page.textContent('#login-button'), 'Masuk ke Ruang Ujian');

      await page.fill('#password', student.password);
      await page.click('#login-button');
      await page.getByText('Tidak Ada Jadwal Ujian Aktif Hari Ini').waitFor();
      await page.getByRole('button', { name: 'Tampilkan Semua Jadwal Kelas Saya' }).click();
      const card = examCard(page, exam.title);
      await card.waitFor();
      assert.equal(await page.textContent('#list-subtitle'), 'Menampilkan semua jadwal ujian (hari ini, mendatang, & selesai)');
      assert.equal(await card.locator('.exam-badge').textContent(), 'Mendatang');
      assert.ok(await card.getByRole('button', { name: 'Ujian Belum Dimulai' }).isDisabled());
      assert.match(await card.textContent(), /\d{1,2} \w{3}, 10:00 - 12:00 WIB/);

      // Logging out asks first (Escape says no and gives the focus back), then forgets
      // the stored student.
      await page.focus('#btn-logout-header');
      await page.keyboard.press('Enter');
      await page.locator('#kavaro-confirm').waitFor({ state: 'visible' });
      await page.keyboard.press('Escape');
      await page.locator('#kavaro-confirm').waitFor({ state: 'hidden' });
      assert.equal(await page.evaluate(() => document.activeElement.id), 'btn-logout-header');
      assert.ok(await page.locator('#screen-dashboard').isVisible());
      await page.click('#btn-logout-header');
      await page.locator('#kavaro-confirm-text', { hasText: 'Apakah Anda yakin ingin keluar dari akun ujian?' }).waitFor();
      await page.getByRole('button', { name: 'Ya, Keluar' }).click();
      await page.locator('#screen-login').waitFor({ state: 'visible' });
      assert.equal(await page.evaluate(() => localStorage.getItem('cbt_student')), null);
    } finally {
      await browser.close();
    }
  });

  it('waits in the login queue and goes in by itself when its turn comes', async () => {
    const student = await createStudent(suite.admin, { className: uniqueName('XII ANTRE ') });
    const browser = await launchBrowser();
    try {
      const page = await browser.context.newPage();
      // The server paces a login storm: the first two answers ask to come back in a second.
      let asked = 0;
      await page.route('**/api/auth/login', (route) => {
        asked += 1;
        if (asked > 2) return route.continue();
        return route.fulfill({
          status: 503,
          headers: { 'Content-Type': 'application/json', 'Retry-After': '1' },
          body: JSON.stringify({ status: 'error', message: 'Mohon tunggu, antrean masuk …' }),
        });
      });
      await loginOnPortal(page, suite.server.url, student);
      await page.locator('#login-wait', { hasText: 'Mohon tunggu, antrean masuk …' }).waitFor({ state: 'visible' });
      assert.ok(await page.locator('#login-error').isHidden(), 'a queued login is not an error');
      assert.ok(await page.locator('#login-button').isDisabled());
      await page.locator('#screen-dashboard').waitFor({ state: 'visible' });
      assert.equal(asked, 3);
      assert.ok(await page.locator('#login-wait').isHidden());
    } finally {
      await browser.close();
    }
  });

  it('tells a schedule that failed to load from an empty one', async () => {
    const student = await createStudent(suite.admin);
    const { bank } = await createSimpleBank(suite.admin, 'Jadwal Gagal', 1);
    const exam = await createExam(suite.admin, { bank_id: bank.id, title: uniqueName('Ujian Gagal Muat '), target_classes: [student.class_name] });
    const browser = await launchBrowser();
    try {
      const page = await browser.context.newPage();
      await page.route('**/api/student/exams?*', (route) =>
        route.fulfill({ status: 500, contentType: 'application/json', body: '{"status":"error","message":"database is locked"}' })
      );
      await loginOnPortal(page, suite.server.url, student);
      await page.getByText('Gagal memuat jadwal ujian: database is locked').waitFor();
      assert.equal(await page.getByText('Tidak Ada Jadwal Ujian Aktif Hari Ini').count(), 0);
      await page.unroute('**/api/student/exams?*');
      await page.getByRole('button', { name: 'Coba Lagi' }).click();
      await examCard(page, exam.title).waitFor();
    } finally {
      await browser.close();
    }
  });

  it('sends the student home when the exam room cannot load the session', async () => {
    const student = await createStudent(suite.admin);
    const browser = await launchBrowser();
    try {
      const page = await browser.context.newPage();
      const dialogs = recordDialogs(page);
      await loginOnPortal(page, suite.server.url, student);
      await page.locator('#screen-dashboard').waitFor({ state: 'visible' });
      await page.goto(`${suite.server.url}/exam.html?session_id=987654321`);
      await page.waitForURL(`${suite.server.url}/`);
      assert.deepEqual(dialogs, ['Sesi ujian tidak ditemukan. Anda akan dialihkan ke halaman utama.']);
    } finally {
      await browser.close();
    }
  });
});


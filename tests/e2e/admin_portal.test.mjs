// The staff portal in a real browser: the administrator's day up to the report panes,
// the people and settings panes, an ended login in the middle of editing, and every
// pane at the screen sizes schools use.
import assert from 'node:assert/strict';
import { dirname, join } from 'node:path';
import { describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';
import { launchBrowser, screenshot } from './lib/browser.mjs';
import { createStudent, createBank, addQuestion, storeQuestion, uniqueName, useServer } from './lib/seed.mjs';
import { ApiClient, ADMIN_PASSWORD, OFFICER_PASSWORD, skipReason } from './lib/server.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const DOCX = join(root, 'tests', 'fixtures', 'docx', 'template.docx');
const PICTURE = join(root, 'public', 'images', 'tirelo-logo.png');
const SIZES = [
  { width: 1280, height: 800 },
  { width: 1366, height: 768 },
  { width: 768, height: 1024 },
];
const MENUS = ['dashboard', 'regional', 'students', 'banks', 'exams', 'monitoring', 'results', 'item-analysis', 'officers', 'settings', 'admin-users'];

async function loginAdmin(page, baseUrl) {
  await page.goto(`${baseUrl}/admin.html`);
  await page.fill('#login-username', 'admin');
  await page.fill('#login-password', ADMIN_PASSWORD);
  await page.click('#login-submit');
  await page.locator('#screen-panel').waitFor({ state: 'visible' });
}

async function menu(page, id) {
  await page.click(`[data-menu="${id}"]`);
  await page.locator(`#pane-${id}`).waitFor({ state: 'visible' });
}

// The page's confirmation dialog: checks its text and answers yes.
async function confirmWith(page, pattern) {
  const box = page.locator('#kavaro-confirm');
  await box.waitFor({ state: 'visible' });
  assert.match(await box.locator('#kavaro-confirm-text').innerText(), pattern);
  await box.locator('[data-answer="yes"]').click();
}

// Visible form fields that no label names (their ids, or their markup when they have none).
function unlabelled(page) {
  return page.evaluate(() =>
    Array.from(document.querySelectorAll('input, select, textarea'))
      .filter((el) => el.offsetParent !== null && el.type !== 'hidden')
      .filter((el) => !(el.labels && el.labels.length) && !el.getAttribute('aria-label') && !el.getAttribute('aria-labelledby'))
      .map((el) => el.id || el.outerHTML.slice(0, 80)),
  );
}

async function toast(page, text) {
  await page.locator('.kavaro-toast', { hasText: text }).first().waitFor();
}

describe('staff portal', { skip: skipReason() ?? false }, () => {
  const suite = useServer();

  it('carries the administrator from login through banks, the Word import, the editor and a schedule to the report panes', async () => {
    const { server, admin } = suite;
    const className = uniqueName('XII IPA ');
    const student = await createStudent(admin, { className });
    const browser = await launchBrowser({ viewport: SIZES[0] });
    try {
      const page = await browser.context.newPage();
      const errors = [];
      page.on('pageerror', (e) => errors.push(String(e)));
      await loginAdmin(page, server.url);
      assert.equal(await page.locator('#role-badge').innerText(), 'PROKTOR PUSAT');
      assert.equal(await page.locator('[data-menu][aria-current="page"]').getAttribute('data-menu'), 'dashboard');
      assert.deepEqual(
        await page.locator('[data-menu]').evaluateAll((bs) => bs.map((b) => b.textContent.trim())),
        ['Dashboard', 'Monitoring KabupatenJATENG', 'Data Siswa & Import', 'Bank Soal (.docx)', 'Jadwal Ujian & Token', 'Monitoring Peserta',
          'Laporan & Export Nilai', 'Analisis Butir Soal', 'Akun Pengawas WilayahCABANG', 'Pengaturan Aplikasi', 'Akun Admin & Password'],
      );
      await page.locator('#stat-students', { hasText: /^[1-9]/ }).waitFor();

      // A bank, then a Word file into it with progress and a summary per type.
      await menu(page, 'banks');
      const code = uniqueName('BANK');
      await page.click('#banks-new');
      await page.fill('#bank-code', code.toLowerCase());
      await page.fill('#bank-title', 'Bahasa Indonesia XII');
      await page.click('#bank-save');
      await toast(page, 'Bank soal berhasil dibuat');
      const card = page.locator('#banks-list article', { hasText: code });
      await card.getByRole('button', { name: 'Import .docx' }).click();
      await page.setInputFiles('#docx-file', DOCX);
      await page.click('#docx-start');
      // The preview first: the questions as students see them, nothing stored yet.
      await page.locator('#docx-preview-head', { hasText: /^Pratinjau: [1-9]\d* butir soal/ }).waitFor();
      assert.ok((await page.locator('#docx-questions article').count()) > 0);
      const unstored = (await admin.ok('GET', '/api/admin/banks')).data.find((b) => b.code === code);
      assert.equal(unstored.questions_count, 0);
      await screenshot(page, 'admin-dialog-import-preview-1366');
      await page.setViewportSize({ width: 768, height: 1024 });
      await screenshot(page, 'admin-dialog-import-preview-768');
      await page.setViewportSize({ width: 1366, height: 768 });
      await page.click('#docx-confirm');
      await page.locator('#docx-summary', { hasText: 'Sukses mengimpor' }).waitFor();
      assert.ok(await page.locator('#docx-preview').isHidden());
      assert.equal(await page.locator('#docx-bar').getAttribute('aria-valuenow'), '100');
      await screenshot(page, 'admin-dialog-import-docx');
      const counted = await page.locator('#docx-type-counts li').allInnerTexts();
      assert.ok(counted.length >= 2, `counts per type: ${counted}`);
      const bankRow = (await admin.ok('GET', '/api/admin/banks')).data.find((b) => b.code === code);
      assert.ok(bankRow.questions_count > 0);
      await page.keyboard.press('Escape');
      await page.locator('#dlg-docx').waitFor({ state: 'hidden' });
      // Focus goes back to the button that opened the dialog.
      assert.equal(await page.evaluate(() => document.activeElement.textContent.trim()), 'Import .docx');

      // A question whose HTML came from a shared file must not run or call out: the server
      // refuses to save it, and one stored before that is shown without it.
      const hostile = {
        text:
          'Perhatikan <img src=x onerror="window.__pwned=1"> dan <img src="https://contoh.invalid/a.png"> <b>tebal</b>' +
          ' <img src="/api/admin/backup"> <video poster="/api/admin/backup"></video>',
        type: 'SKT',
        correct: 'ya',
      };
      const refused = await admin.request('POST', `/api/admin/banks/${bankRow.id}/questions`, {
        question_text: hostile.text,
        question_type: hostile.type,
        correct_answer: hostile.correct,
      });
      assert.equal(refused.status, 400);
      storeQuestion(server, bankRow.id, hostile);
      // Previewing it must not fetch a staff route in the administrator's name.
      const routed = [];
      const onRequest = (r) => new URL(r.url()).pathname.startsWith('/api/admin/backup') && routed.push(r.url());
      page.on('request', onRequest);
      await card.getByRole('button', { name: 'Lihat Soal' }).click();
      await page.locator('#preview-list article').first().waitFor();
      assert.equal(await page.evaluate(() => window.__pwned), undefined);
      assert.equal(await page.locator('#preview-list img[src^="https:"], #preview-list [onerror]').count(), 0);
      assert.equal(await page.locator('#preview-list img[src^="/api/"], #preview-list [poster]').count(), 0);
      page.off('request', onRequest);
      assert.deepEqual(routed, []);

      // Edit the first question: an uploaded picture goes into its text.
      await page.locator('#preview-list [data-edit="0"]').click();
      await page.locator('#dlg-editor').waitFor({ state: 'visible' });
      await page.setInputFiles('#ed-image', PICTURE);
      await toast(page, 'Gambar berhasil diunggah');
      const text = await page.inputValue('#ed-text');
      assert.match(text, /<img src="\/uploads\/[^"]+"/);
      assert.deepEqual(await unlabelled(page), []);
      await page.click('#ed-preview-toggle');
      await page.locator('#ed-preview img[src^="/uploads/"]').waitFor();
      await screenshot(page, 'admin-dialog-editor');
      await page.click('#ed-save');
      await toast(page, 'Butir soal berhasil disimpan');
      await page.locator('#preview-list article').first().locator('img[src^="/uploads/"]').waitFor();
      await screenshot(page, 'admin-dialog-preview');
      await page.keyboard.press('Escape');

      // A schedule with a token for the student's class.
      await menu(page, 'exams');
      await page.click('#exams-new');
      await page.fill('#ex-title', 'Ujian Bahasa Indonesia');
      await page.locator('#ex-bank option', { hasText: code }).waitFor({ state: 'attached' });
      await page.selectOption('#ex-bank', String(bankRow.id));
      await page.fill('#ex-token', 'abc234');
      // A new exam starts with today's school hours; the test widens the window so it
      // runs at any hour, and the times go out with the browser's offset.
      assert.match(await page.inputValue('#ex-start'), /T07:00$/);
      assert.match(await page.inputValue('#ex-end'), /T17:00$/);
      const [from, to] = await page.evaluate(() => {
        const f = (d) => `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
        const now = new Date();
        return [f(new Date(now.getTime() - 86400000)) + 'T00:00', f(new Date(now.getTime() + 86400000)) + 'T23:59'];
      });
      await page.fill('#ex-start', from);
      await page.fill('#ex-end', to);
      await page.locator('#ex-classes input[value="' + className + '"]').check();
      await screenshot(page, 'admin-dialog-exam');
      assert.deepEqual(await unlabelled(page), []);
      const sent = page.waitForRequest((r) => r.url().endsWith('/api/admin/exams') && r.method() === 'POST');
      await page.click('#ex-save');
      const body = JSON.parse((await sent).postData());
      assert.equal(body.token, 'ABC234');
      assert.match(body.start_time, /T00:00:00[+-]\d{2}:\d{2}$/);
      assert.match(body.end_time, /T23:59:00[+-]\d{2}:\d{2}$/);
      assert.deepEqual(body.target_classes, [className]);
      await toast(page, 'Jadwal ujian berhasil dibuat!');
      await page.locator('#exams-list [data-token]', { hasText: 'ABC234' }).waitFor();

      // The student takes it through the API.
      const exam = (await admin.ok('GET', '/api/admin/exams')).data.find((e) => e.token === 'ABC234');
      const pupil = new ApiClient(server.url);
      await pupil.login(student.username, student.password);
      const started = (await pupil.ok('POST', '/api/student/exams/start', { token: 'ABC234', username: student.username })).data;
      const q = started.questions[0];
      await pupil.ok('POST', '/api/student/answers/save', { session_id: started.session_id, answers: [{ question_id: q.id, selected_answer: 'A' }] });
      await pupil.ok('POST', '/api/student/exams/finish', { session_id: started.session_id });
      assert.equal(exam.title, 'Ujian Bahasa Indonesia');

      // The report menus open whatever the reports script provides, without errors.
      for (const id of ['monitoring', 'results', 'item-analysis']) {
        await menu(page, id);
        assert.notEqual((await page.locator(`#pane-${id}`).innerText()).trim(), '');
      }
      assert.deepEqual(errors, []);
    } finally {
      await browser.close();
    }
  });

  it('manages students, officers, settings and the default passwords', async () => {
    const { server, admin } = suite;
    const browser = await launchBrowser({ viewport: SIZES[1] });
    try {
      const page = await browser.context.newPage();
      await loginAdmin(page, server.url);
      await menu(page, 'students');
      await page.locator('#pane-students [data-default-password]', { hasText: 'diatur oleh server' }).waitFor();

      // Adding with an empty password sends it empty: the server gives the default.
      const nis = uniqueName('n').toLowerCase();
      await page.click('#students-add');
      await page.fill('#st-username', nis);
      await page.fill('#st-name', 'Ani Lestari');
      const added = page.waitForRequest((r) => r.url().endsWith('/api/admin/students') && r.method() === 'POST');
      await page.click('#st-save');
      assert.equal(JSON.parse((await added).postData()).password_hash, '');
      await toast(page, 'Siswa berhasil ditambahkan');
      await page.locator('#students-rows tr', { hasText: nis }).waitFor();

      // Pasted rows; one already exists, so the page asks before overwriting.
      const fresh = uniqueName('n').toLowerCase();
      await page.click('#students-import');
      await page.fill('#imp-text', `${nis},Ani Lestari,XII A,Sesi 1,rahasia9\n${fresh},Budi,XII A,Sesi 1,rahasia9`);
      await page.click('#imp-start');
      await confirmWith(page, /1 NIS sudah terdaftar/);
      await toast(page, 'Berhasil mengimpor 2 siswa!');
      // A text without a single row is not a success.
      await page.click('#students-import');
      await page.fill('#imp-text', 'NIS,Nama');
      await page.click('#imp-start');
      await page.locator('#imp-result', { hasText: /tidak|gagal|kosong/i }).waitFor();
      await page.keyboard.press('Escape');

      // Deleting names what goes with the student.
      await page.fill('#students-search', fresh);
      await page.locator('#students-rows tr', { hasText: fresh }).waitFor();
      await page.locator('#students-rows tr', { hasText: fresh }).getByRole('button', { name: 'Hapus' }).click();
      await confirmWith(page, /Hapus data siswa: Budi\? Siswa ini belum memiliki sesi ujian\./);
      await page.locator('#students-rows', { hasText: 'Belum ada data siswa ditemukan.' }).waitFor();

      // Officers.
      await menu(page, 'officers');
      const officer = uniqueName('mon_').toLowerCase();
      await page.click('#officers-add');
      await page.fill('#of-username', officer);
      await page.fill('#of-name', 'Pak Pengawas');
      await page.click('#of-save');
      await toast(page, `Akun pengawas untuk Pak Pengawas (${officer}) berhasil dibuat!`);
      await page.locator('#officers-rows tr', { hasText: officer }).getByText('KORWIL JATENG').waitFor();
      assert.ok(await new ApiClient(server.url).login(officer, OFFICER_PASSWORD));
      // The badge is what the server holds each officer to, not his label or his name.
      const pusat = uniqueName('mon_').toLowerCase();
      const named = uniqueName('korwil_').toLowerCase();
      await admin.ok('POST', '/api/admin/regional-officers', { username: pusat, full_name: 'Pusat', cabang: 'Pusat', password_hash: '' });
      await admin.ok('POST', '/api/admin/regional-officers', { username: named, full_name: 'Kota', cabang: 'Kota Semarang', password_hash: '' });
      await menu(page, 'officers');
      await page.locator('#officers-rows tr', { hasText: pusat }).getByText('KORWIL JATENG').waitFor();
      await page.locator('#officers-rows tr', { hasText: named }).getByText('PENGAWAS KABUPATEN').waitFor();

      // Settings: a cleared violation field sends 5; the header follows the new name.
      await menu(page, 'settings');
      await page.locator('#set-school').waitFor();
      await page.waitForFunction(() => document.getElementById('set-school').value !== '');
      await page.fill('#set-school', 'SMA Negeri 9 Contoh');
      await page.fill('#set-violations', '');
      await page.click('[data-preset="2"]');
      assert.equal(await page.inputValue('#set-header_bg_color'), '#065f46');
      const saved = page.waitForRequest((r) => r.url().endsWith('/api/admin/settings'));
      await page.click('#settings-save');
      const settings = JSON.parse((await saved).postData());
      assert.equal(settings.max_violations, '5');
      assert.equal(settings.header_bg_color, '#065f46');
      await toast(page, 'Pengaturan aplikasi & identitas lembaga berhasil disimpan!');
      await page.locator('#header-subtitle', { hasText: 'SMA Negeri 9 Contoh' }).waitFor();
      assert.equal(await page.locator('#set-default-student').isDisabled(), true);

      // Administrator accounts: a short password never leaves the page.
      await menu(page, 'admin-users');
      await page.locator('#admins-list [data-pick]').first().waitFor();
      let posted = false;
      page.on('request', (r) => {
        if (r.url().endsWith('/change-password')) posted = true;
      });
      await page.fill('#admin-pass-old', ADMIN_PASSWORD);
      // Four characters for the browser's own check, three once trimmed for the page's.
      await page.fill('#admin-pass-new', 'abc ');
      await page.fill('#admin-pass-confirm', 'abc ');
      await page.click('#admin-pass-save');
      await page.locator('#admin-pass-alert', { hasText: 'Password baru minimal 4 karakter demi keamanan.' }).waitFor();
      assert.equal(posted, false);
      assert.ok(admin);
    } finally {
      await browser.close();
    }
  });

  it('routes by role and keeps an open editor when the login ends', async () => {
    const { server, admin } = suite;
    const student = await createStudent(admin);
    const bank = await createBank(admin, 'Bank Sesi Berakhir');
    await addQuestion(admin, bank.id, { text: 'Soal awal', type: 'SKT', correct: 'x' });
    const browser = await launchBrowser({ viewport: SIZES[0] });
    try {
      const page = await browser.context.newPage();
      await page.goto(`${server.url}/admin.html`);
      await page.evaluate(() => localStorage.setItem('cbt_admin', '{rusak'));
      await page.reload();
      await page.locator('#login-form').waitFor();
      assert.equal(await page.evaluate(() => localStorage.getItem('cbt_admin')), null);

      await page.fill('#login-username', student.username);
      await page.fill('#login-password', student.password);
      await page.click('#login-submit');
      await page.locator('#login-error', { hasText: 'Akun ini adalah siswa, silakan masuk melalui Portal Siswa' }).waitFor();

      await loginAdmin(page, server.url);
      await menu(page, 'banks');
      await page.locator('#banks-list article', { hasText: 'Bank Sesi Berakhir' }).getByRole('button', { name: 'Lihat Soal' }).click();
      await page.click('#preview-add');
      await page.fill('#ed-text', 'Teks yang sedang diketik');
      // Single to multiple choice keeps the options typed.
      await page.locator('#ed-answers textarea').first().fill('Opsi pertama');
      await page.selectOption('#ed-type', 'PGX');
      assert.equal(await page.locator('#ed-answers textarea').first().inputValue(), 'Opsi pertama');
      await page.locator('#ed-answers input[name="ed-mark"]').first().check();
      await page.locator('#ed-answers textarea').nth(1).fill('Opsi kedua');

      await browser.context.clearCookies();
      await page.click('#ed-save');
      await page.locator('#login-ended').waitFor({ state: 'visible' });
      await page.fill('#login-username', 'admin');
      await page.fill('#login-password', ADMIN_PASSWORD);
      await page.click('#login-submit');
      await page.locator('#screen-login').waitFor({ state: 'hidden' });
      assert.equal(await page.inputValue('#ed-text'), 'Teks yang sedang diketik');
      await page.click('#ed-save');
      await toast(page, 'Butir soal berhasil disimpan');
      const stored = (await admin.ok('GET', `/api/admin/banks/${bank.id}/questions`)).data;
      const made = stored.find((q) => q.question_text === 'Teks yang sedang diketik');
      assert.equal(made.question_type, 'PGX');
      assert.equal(made.correct_answer, 'A');
    } finally {
      await browser.close();
    }
  });

  it('schedules a multi-stage exam on its main bank, keeps an empty window, and will not save without the class list', async () => {
    const { server, admin } = suite;
    const banks = [];
    for (const title of ['Latihan', 'Pokok', 'Survei']) banks.push(await createBank(admin, `Bank ${title} ${uniqueName('')}`));
    const browser = await launchBrowser({ viewport: SIZES[0] });
    try {
      const page = await browser.context.newPage();
      await loginAdmin(page, server.url);
      await menu(page, 'exams');
      await page.click('#exams-new');
      const title = uniqueName('Tiga Tahap ');
      await page.fill('#ex-title', title);
      await page.selectOption('#ex-mode', 'multi');
      for (let i = 0; i < 3; i++) {
        await page.locator(`#ex-s${i + 1}-bank option[value="${banks[i].id}"]`).waitFor({ state: 'attached' });
        await page.selectOption(`#ex-s${i + 1}-bank`, String(banks[i].id));
      }
      await page.fill('#ex-start', '');
      await page.fill('#ex-end', '');
      const sent = page.waitForRequest((r) => r.url().endsWith('/api/admin/exams') && r.method() === 'POST');
      await page.click('#ex-save');
      const body = JSON.parse((await sent).postData());
      assert.equal(body.bank_id, banks[1].id);
      assert.equal(body.duration_minutes, 95);
      assert.equal(body.min_duration_minutes, 5);
      assert.deepEqual([body.start_time, body.end_time], ['', '']);
      assert.deepEqual(body.stages.map((st) => [st.stage_type, st.bank_id, st.duration_minutes, st.break_duration_minutes]), [
        ['practice', banks[0].id, 15, 1],
        ['main', banks[1].id, 60, 1],
        ['survey', banks[2].id, 20, 0],
      ]);
      await toast(page, 'Jadwal ujian berhasil dibuat!');
      const card = page.locator('#exams-list article', { hasText: title });
      await card.getByText('Fleksibel (Setiap Saat)').waitFor();

      // Editing keeps the empty window; a failed class list stops the save.
      await page.route('**/api/admin/classes', (route) => route.abort('connectionreset'));
      await card.getByRole('button', { name: 'Edit' }).click();
      await page.locator('#ex-classes', { hasText: 'Gagal memuat kelas' }).waitFor();
      assert.deepEqual([await page.inputValue('#ex-start'), await page.inputValue('#ex-end')], ['', '']);
      let put = false;
      page.on('request', (r) => {
        if (r.method() === 'PUT') put = true;
      });
      await page.click('#ex-save');
      await page.locator('#exam-alert', { hasText: 'Daftar kelas gagal dimuat' }).waitFor();
      assert.equal(put, false);
      await page.unroute('**/api/admin/classes');
      await page.click('#ex-classes-retry');
      await page.locator('#ex-classes input[type=checkbox]').first().waitFor();
      const edited = page.waitForRequest((r) => r.method() === 'PUT');
      await page.click('#ex-save');
      const again = JSON.parse((await edited).postData());
      assert.deepEqual([again.start_time, again.end_time, again.bank_id], ['', '', banks[1].id]);
      await toast(page, 'Jadwal ujian berhasil diperbarui!');
    } finally {
      await browser.close();
    }
  });

  it('fits every pane at school screen sizes, with screenshots to look at', async () => {
    const { server } = suite;
    for (const size of SIZES) {
      const browser = await launchBrowser({ viewport: size });
      try {
        const page = await browser.context.newPage();
        await loginAdmin(page, server.url);
        for (const id of MENUS) {
          await menu(page, id);
          await page.waitForLoadState('networkidle');
          await screenshot(page, `admin-${id}-${size.width}x${size.height}`);
          const wide = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
          assert.ok(wide <= 0, `${id} at ${size.width}px scrolls sideways by ${wide}px`);
          if (!['monitoring', 'results', 'item-analysis'].includes(id)) assert.deepEqual(await unlabelled(page), [], id);
        }
      } finally {
        await browser.close();
      }
    }
  });
});

// The regional portal as an officer held to one district uses it: only that district's
// schools, sessions and results, no answer keys, a radar that polls only while its tab
// is open, and a lost login that stops everything.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { launchBrowser, screenshot } from './lib/browser.mjs';
import { eventually, watchPage } from './lib/expect.mjs';
import { skipReason } from './lib/server.mjs';
import { createExam, createSimpleBank, createStudent, uniqueName, useServer } from './lib/seed.mjs';
import { countRequests, sidewaysProblems, sitExam } from './lib/staff.mjs';

const SIZES = [
  { width: 1280, height: 800 },
  { width: 1366, height: 768 },
  { width: 768, height: 1024 },
];
const MONITORING = /\/api\/admin\/monitoring\?/;

describe('regional portal', { skip: skipReason() ?? false }, () => {
  const suite = useServer();

  // Students of two schools in Kota Semarang, one in Kab. Semarang (another district of
  // the same name) and one in Kab. Demak, on one exam: in each district one still
  // working and one finished.
  async function district() {
    const className = uniqueName('XII ');
    const { bank, questions } = await createSimpleBank(suite.admin, uniqueName('Bank '), 3);
    const exam = await createExam(suite.admin, { bank_id: bank.id, title: uniqueName('Ujian Bersama '), target_classes: [className], randomize_options: 0 });
    const make = (fullName, school, cabang) => createStudent(suite.admin, { className, fullName, school, cabang });
    const people = {
      smgWorking: await make('Ani Semarang', 'SMAN 1 Semarang', 'Kota Semarang'),
      smgDone: await make('Budi Semarang', 'SMAN 3 Semarang', 'Kota Semarang'),
      dmkWorking: await make('Citra Demak', 'SMAN 1 Demak', 'Kab. Demak'),
      dmkDone: await make('Dedi Demak', 'SMAN 1 Demak', 'Kab. Demak'),
      ungWorking: await make('Eko Ungaran', 'SMAN 1 Ungaran', 'Kab. Semarang'),
      ungDone: await make('Fajar Ungaran', 'SMAN 1 Ungaran', 'Kab. Semarang'),
    };
    const right = Object.fromEntries(questions.map((q) => [String(q.id), 'B']));
    await sitExam(suite.server.url, people.smgWorking, exam, { [questions[0].id]: 'B' });
    await sitExam(suite.server.url, people.smgDone, exam, right, { finish: true });
    await sitExam(suite.server.url, people.dmkWorking, exam, {});
    await sitExam(suite.server.url, people.dmkDone, exam, right, { finish: true });
    await sitExam(suite.server.url, people.ungWorking, exam, {});
    await sitExam(suite.server.url, people.ungDone, exam, right, { finish: true });
    const officer = { username: uniqueName('mon_smg').toLowerCase(), password: 'pengawas-smg' };
    await suite.admin.ok('POST', '/api/admin/regional-officers', {
      username: officer.username,
      full_name: 'Pengawas Kota Semarang',
      cabang: 'Kota Semarang',
      password_hash: officer.password,
    });
    return { exam, people, officer };
  }

  async function login(page, officer) {
    await page.goto(`${suite.server.url}/cabang.html`);
    await page.fill('#login-username', officer.username);
    await page.fill('#login-password', officer.password);
    await page.click('#login-button');
    await page.locator('#screen-panel').waitFor();
  }

  const tab = (page, name) => page.getByRole('tab', { name });

  it('holds an officer to his district on every tab, and polls the radar only while it is open', async () => {
    const { exam, officer } = await district();
    const browser = await launchBrowser({ viewport: SIZES[0] });
    try {
      const page = await browser.context.newPage();
      const watch = watchPage(page, suite.server.url);
      const exams = [];
      page.on('response', async (r) => {
        if (new URL(r.url()).pathname === '/api/admin/exams') exams.push(...((await r.json()).data || []));
      });
      await login(page, officer);
      assert.equal(await page.textContent('#role-badge'), 'PENGAWAS KOTA SEMARANG');
      assert.equal(await page.textContent('#user-line'), 'Pengawas Kota Semarang • Penugasan: Kota Semarang');

      // Overview: the district's two schools, the picker fixed to it.
      await page.locator('#ov-list tbody tr').nth(1).waitFor();
      assert.deepEqual(await page.locator('#ov-list tbody tr td:nth-child(3)').allTextContents(), ['SMAN 1 Semarang', 'SMAN 3 Semarang']);
      assert.match(await page.textContent('#ov-cards'), /^Wilayah TugasKota Semarang/);
      assert.ok(await page.locator('#ov-district').isDisabled());
      assert.deepEqual(await page.locator('#ov-district option').allTextContents(), ['Kota Semarang']);
      assert.match(await page.locator('#ov-list tbody tr', { hasText: 'SMAN 3 Semarang' }).textContent(), /1 \/ 1 siswa • 100%/);
      for (const size of SIZES) {
        await page.setViewportSize(size);
        await screenshot(page, `cabang-overview-${size.width}x${size.height}`);
      }
      await page.setViewportSize(SIZES[0]);

      // Radar: the district's sessions only, refreshed while the tab is open.
      const radarCalls = countRequests(page, '/api/admin/monitoring');
      await tab(page, 'Radar Siswa (Live)').click();
      await page.locator('#pane-radar select[data-role="exam"]').selectOption(String(exam.id));
      await page.locator('#pane-radar tr[data-session]').nth(1).waitFor();
      assert.deepEqual(
        (await page.locator('#pane-radar tr[data-session] td:first-child').allTextContents()).map((t) => t.split('NIS')[0]).sort(),
        ['Ani Semarang', 'Budi Semarang']
      );
      assert.match(await page.textContent('#pane-radar'), /Wilayah Radar Pengawasan: Kota Semarang/);
      // A finished session cannot be reset by an officer; a running one can.
      assert.equal(await page.locator('#pane-radar tr', { hasText: 'Budi Semarang' }).getByRole('button', { name: 'Reset Login' }).count(), 0);
      assert.equal(await page.locator('#pane-radar tr', { hasText: 'Ani Semarang' }).getByRole('button', { name: 'Reset Login' }).count(), 1);
      assert.equal(await page.getByRole('button', { name: 'Paksa Selesai' }).count(), 0);
      const opened = radarCalls.count;
      await eventually(() => radarCalls.count, (n) => assert.ok(n >= opened + 2, `${n - opened} refreshes`), { timeout: 14000 });
      for (const size of SIZES) {
        await page.setViewportSize(size);
        await page.waitForTimeout(150);
        assert.deepEqual(await sidewaysProblems(page, '#pane-radar'), [], `radar at ${size.width}x${size.height}`);
        await screenshot(page, `cabang-radar-${size.width}x${size.height}`);
      }
      await page.setViewportSize(SIZES[0]);

      // Results: leaving the radar stops it; only the district's finished student shows.
      await tab(page, 'Laporan & Nilai').click();
      const left = radarCalls.count;
      await page.locator('#pane-results', { hasText: 'Silakan pilih jadwal ujian terlebih dahulu.' }).waitFor();
      await page.locator('#pane-results select[data-role="exam"]').selectOption(String(exam.id));
      await page.locator('#pane-results tr[data-index]').first().waitFor();
      assert.deepEqual(await page.locator('#pane-results tr[data-index] td:nth-child(2)').allTextContents(), ['Budi Semarang']);
      await page.locator('#pane-results [data-role="pending"]', { hasText: '1 sesi belum selesai' }).waitFor();
      for (const size of SIZES) {
        await page.setViewportSize(size);
        await screenshot(page, `cabang-results-${size.width}x${size.height}`);
      }
      await page.setViewportSize(SIZES[0]);

      // Analysis without keys, over the whole exam (the three finished sessions).
      await tab(page, 'Analisis Soal').click();
      await page.locator('#pane-analysis select[data-role="exam"]').selectOption(String(exam.id));
      await page.locator('#pane-analysis tr[data-index]').nth(2).waitFor();
      assert.doesNotMatch(await page.textContent('#pane-analysis'), /Kunci/i);
      assert.match(await page.locator('#pane-analysis tr[data-index="0"]').textContent(), /^1PG33/);
      for (const size of SIZES) {
        await page.setViewportSize(size);
        await screenshot(page, `cabang-analysis-${size.width}x${size.height}`);
      }
      await page.setViewportSize(SIZES[0]);
      // Wait out the radar's period once more: nothing was asked since it was left,
      // apart from the results pane's own count of open sessions.
      await page.waitForTimeout(5500);
      assert.ok(radarCalls.count <= left + 1, `${radarCalls.count - left} calls after leaving`);

      // The exam list an officer gets carries no live token.
      assert.ok(exams.length > 0);
      assert.deepEqual(exams.filter((e) => e.token), []);

      // "Segarkan" brings exams made since into the pickers.
      const later = await createExam(suite.admin, { bank_id: exam.bank_id, title: uniqueName('Ujian Susulan '), target_classes: [] });
      await page.click('#btn-refresh');
      await page.locator(`#pane-analysis select[data-role="exam"] option[value="${later.id}"]`).waitFor({ state: 'attached' });
      assert.equal(await page.locator('#pane-analysis select[data-role="exam"]').inputValue(), String(exam.id));
      watch.assertClean();
    } finally {
      await browser.close();
    }
  });

  it('shows an officer his district however its students spell it, and not the town of the same name', async () => {
    const name = uniqueName('Wonosobo ');
    const className = uniqueName('XI ');
    const { bank } = await createSimpleBank(suite.admin, uniqueName('Bank '), 1);
    const exam = await createExam(suite.admin, { bank_id: bank.id, title: uniqueName('Ujian Kabupaten '), target_classes: [className] });
    const schools = { kab: `SMAN 1 ${name}`, kabupaten: `SMAN 2 ${name}`, kota: `SMAN 3 ${name}` };
    const people = [
      await createStudent(suite.admin, { className, fullName: 'Gita Kab', school: schools.kab, cabang: `Kab. ${name}` }),
      await createStudent(suite.admin, { className, fullName: 'Hana Kabupaten', school: schools.kabupaten, cabang: `Kabupaten ${name}` }),
      await createStudent(suite.admin, { className, fullName: 'Indra Kota', school: schools.kota, cabang: `Kota ${name}` }),
    ];
    for (const p of people) await sitExam(suite.server.url, p, exam, {});
    const officer = { username: uniqueName('mon_kab').toLowerCase(), password: 'pengawas-kab' };
    await suite.admin.ok('POST', '/api/admin/regional-officers', {
      username: officer.username,
      full_name: 'Pengawas Kabupaten',
      cabang: `Kab. ${name}`,
      password_hash: officer.password,
    });
    const browser = await launchBrowser();
    try {
      const page = await browser.context.newPage();
      await login(page, officer);
      await page.locator('#ov-list tbody tr').nth(1).waitFor();
      assert.deepEqual(await page.locator('#ov-list tbody tr td:nth-child(3)').allTextContents(), [schools.kab, schools.kabupaten]);
      await tab(page, 'Radar Siswa (Live)').click();
      await page.locator('#pane-radar select[data-role="exam"]').selectOption(String(exam.id));
      await page.locator('#pane-radar tr[data-session]').nth(1).waitFor();
      assert.deepEqual(
        (await page.locator('#pane-radar tr[data-session] td:first-child').allTextContents()).map((t) => t.split('NIS')[0]).sort(),
        ['Gita Kab', 'Hana Kabupaten']
      );
    } finally {
      await browser.close();
    }
  });

  it('tells a failed radar from an empty one, and returns to the login when it ends', async () => {
    const { officer } = await district();
    const empty = await createExam(suite.admin, {
      bank_id: (await createSimpleBank(suite.admin, uniqueName('Bank '), 1)).bank.id,
      title: uniqueName('Ujian Kosong '),
      target_classes: [],
    });
    const browser = await launchBrowser();
    try {
      const page = await browser.context.newPage();
      await login(page, officer);
      // A copy stored by an older page lacks the server's word on the district: the
      // page asks the server for it again at start.
      await page.evaluate(() => {
        const user = JSON.parse(localStorage.getItem('cbt_cabang'));
        delete user.all_regions;
        delete user.district;
        localStorage.setItem('cbt_cabang', JSON.stringify(user));
      });
      await page.reload();
      await page.locator('#screen-panel').waitFor();
      assert.equal(await page.textContent('#role-badge'), 'PENGAWAS KOTA SEMARANG');
      assert.ok(await page.locator('#ov-district').isDisabled());
      await tab(page, 'Radar Siswa (Live)').click();
      await page.locator('#pane-radar select[data-role="exam"]').selectOption(String(empty.id));
      await page
        .locator('#pane-radar [data-state="empty"]', { hasText: 'Tidak ada peserta dari Kota Semarang yang sedang aktif mengerjakan ujian.' })
        .waitFor();

      await page.route(MONITORING, (route) =>
        route.fulfill({ status: 500, contentType: 'application/json', body: '{"status":"error","message":"disk penuh"}' })
      );
      await page.reload();
      await tab(page, 'Radar Siswa (Live)').click();
      await page.locator('#pane-radar [data-state="error"]', { hasText: 'Gagal memuat radar peserta: disk penuh' }).waitFor();

      await page.unroute(MONITORING);
      await page.route(MONITORING, (route) =>
        route.fulfill({ status: 401, contentType: 'application/json', body: '{"status":"error","message":"Silakan login"}' })
      );
      await page.click('#btn-refresh');
      await page.locator('#login-alert', { hasText: 'Sesi login Anda telah berakhir. Silakan masuk kembali.' }).waitFor();
      assert.ok(await page.locator('#screen-panel').isHidden());
      assert.equal(await page.evaluate(() => localStorage.getItem('cbt_cabang')), null);
    } finally {
      await browser.close();
    }
  });

  it('refuses a teacher and shows an all-regions officer every district, whatever his name', async () => {
    const teacher = { username: uniqueName('guru').toLowerCase(), password: 'guru-pass' };
    suite.server.insertAccount({ username: teacher.username, password: teacher.password, fullName: 'Guru', role: 'teacher' });
    const korwil = { username: uniqueName('korwil_').toLowerCase(), password: 'korwil-pass' };
    await suite.admin.ok('POST', '/api/admin/regional-officers', { username: korwil.username, full_name: 'Korwil', cabang: '', password_hash: korwil.password });
    const pusat = { username: uniqueName('mon_').toLowerCase(), password: 'pusat-pass' };
    await suite.admin.ok('POST', '/api/admin/regional-officers', { username: pusat.username, full_name: 'Pusat', cabang: 'Pusat', password_hash: pusat.password });
    await district();
    const browser = await launchBrowser();
    try {
      const page = await browser.context.newPage();
      await page.goto(`${suite.server.url}/cabang.html`);
      await page.fill('#login-username', teacher.username);
      await page.fill('#login-password', teacher.password);
      await page.click('#login-button');
      await page.locator('#login-alert', { hasText: 'Akun ini tidak memiliki hak akses Pengawas Wilayah.' }).waitFor();

      await login(page, korwil);
      assert.equal(await page.textContent('#role-badge'), 'KORWIL JAWA TENGAH');
      await page.locator('#ov-list tbody tr', { hasText: 'SMAN 1 Demak' }).waitFor();
      assert.ok(await page.locator('#ov-district').isEnabled());
      assert.match(await page.textContent('#ov-cards'), /^Total Kabupaten/);
      await page.locator('#ov-district').selectOption('Kab. Demak');
      await eventually(() => page.locator('#ov-list tbody tr td:nth-child(2)').allTextContents(), (d) => assert.deepEqual([...new Set(d)], ['Kab. Demak']));

      // An officer of "Pusat" sees every district too.
      await page.evaluate(() => localStorage.clear());
      await browser.context.clearCookies();
      await login(page, pusat);
      assert.equal(await page.textContent('#role-badge'), 'KORWIL JAWA TENGAH');
      await page.locator('#ov-list tbody tr', { hasText: 'SMAN 1 Demak' }).waitFor();
      assert.ok(await page.locator('#ov-district').isEnabled());
    } finally {
      await browser.close();
    }
  });
});

// The Word import dialog previews before it stores: the questions as students see them,
// the warnings at the question they concern, a clear refusal of a file that is no Word
// document, and only the confirm stores the questions shown.
import assert from 'node:assert/strict';
import { dirname, join } from 'node:path';
import { describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';
import { launchBrowser, screenshot } from './lib/browser.mjs';
import { layoutProblems } from './lib/expect.mjs';
import { createBank, useServer } from './lib/seed.mjs';
import { ADMIN_PASSWORD, skipReason } from './lib/server.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const DOCX = join(root, 'tests', 'fixtures', 'docx', 'preview_warnings.docx');
const NOT_DOCX = join(root, 'tests', 'fixtures', 'docx', 'question_table.html');

describe('import preview', { skip: skipReason() ?? false }, () => {
  const suite = useServer();

  for (const viewport of [{ width: 1366, height: 768 }, { width: 768, height: 1024 }]) {
    it(`shows warnings and stores only on confirm at ${viewport.width}x${viewport.height}`, async () => {
      const { server, admin } = suite;
      const bank = await createBank(admin, 'Bank Pratinjau');
      const browser = await launchBrowser({ viewport });
      try {
        const page = await browser.context.newPage();
        const errors = [];
        page.on('pageerror', (e) => errors.push(String(e)));
        await page.goto(`${server.url}/admin.html`);
        await page.fill('#login-username', 'admin');
        await page.fill('#login-password', ADMIN_PASSWORD);
        await page.click('#login-submit');
        await page.click('[data-menu="banks"]');
        const card = page.locator('#banks-list article', { hasText: bank.code });
        await card.getByRole('button', { name: 'Import .docx' }).click();

        // A file that is no Word document: the reason, and nothing to save.
        await page.setInputFiles('#docx-file', NOT_DOCX);
        await page.getByRole('button', { name: 'Pratinjau' }).click();
        await page.locator('#docx-summary', { hasText: 'failed to open docx zip archive' }).waitFor();
        assert.ok(await page.locator('#docx-confirm').isHidden());

        await page.setInputFiles('#docx-file', DOCX);
        await page.getByRole('button', { name: 'Pratinjau' }).click();
        await page.locator('#docx-preview-head', { hasText: 'Pratinjau: 2 butir soal, 2 peringatan' }).waitFor();
        const first = page.locator('#docx-questions article[data-position="1"]');
        assert.match(await first.innerText(), /Pilihan Ganda[\s\S]*Soal belum memiliki kunci jawaban[\s\S]*Ibu kota Indonesia adalah/);
        const second = page.locator('#docx-questions article[data-position="2"]');
        assert.match(await second.innerText(), /Pilihan B memuat teks yang tampak seperti soal berikutnya/);
        assert.equal((await admin.ok('GET', `/api/admin/banks/${bank.id}/questions`)).data.length, 0);
        // Nothing of the dialog runs off the screen (staff pages keep their own button size).
        const offScreen = (await layoutProblems(page, '#dlg-docx')).filter((p) => !/ is \d+x\d+$/.test(p));
        assert.deepEqual(offScreen, []);
        await screenshot(page, `admin-import-preview-warnings-${viewport.width}`);

        await page.getByRole('button', { name: 'Simpan ke Bank Soal' }).click();
        await page.locator('#docx-summary', { hasText: 'Sukses mengimpor 2 butir soal' }).waitFor();
        const stored = (await admin.ok('GET', `/api/admin/banks/${bank.id}/questions`)).data;
        assert.deepEqual(
          stored.map((q) => [q.question_text, q.correct_answer]),
          [['Ibu kota Indonesia adalah', '0'], ['Planet terbesar adalah', '0']],
        );
        assert.ok(await page.locator('#docx-confirm').isHidden());
        assert.deepEqual(errors, []);
      } finally {
        await browser.close();
      }
    });
  }
});

// A bank downloaded from its card as a Word file, and that very file imported through the
// page into another bank: the same questions come back.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { describe, it } from 'node:test';
import { launchBrowser, screenshot } from './lib/browser.mjs';
import { createBank, createEveryTypeBank, EVERY_TYPE, useServer } from './lib/seed.mjs';
import { ADMIN_PASSWORD, skipReason } from './lib/server.mjs';

describe('bank as a Word file', { skip: skipReason() ?? false }, () => {
  const suite = useServer();

  it('downloads from the bank card and imports back into another bank', async () => {
    const { server, admin } = suite;
    const { bank } = await createEveryTypeBank(admin);
    const target = await createBank(admin, 'Bank Salinan Word');
    const browser = await launchBrowser({ viewport: { width: 1366, height: 768 }, acceptDownloads: true });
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
      await card.waitFor();
      await screenshot(page, 'admin-banks-word-1366');

      const [download] = await Promise.all([page.waitForEvent('download'), card.getByRole('button', { name: 'Unduh .docx' }).click()]);
      assert.match(download.suggestedFilename(), /^BankSoal_Bank_Semua_Tipe_Soal_\d{8}_\d{6}\.docx$/);
      const file = await download.path();
      assert.equal(readFileSync(file).subarray(0, 2).toString(), 'PK');

      const into = page.locator('#banks-list article', { hasText: target.code });
      await into.getByRole('button', { name: 'Import .docx' }).click();
      await page.setInputFiles('#docx-file', file);
      await page.click('#docx-start');
      await page.locator('#docx-confirm').click();
      await page.locator('#docx-summary', { hasText: `Sukses mengimpor ${EVERY_TYPE.length} butir soal` }).waitFor();

      // Markup Word cannot carry (a script, an unknown span) is left out; pictures that
      // are not uploads stay as written.
      const plain = (text) => text.replace(/<script>[^<]*<\/script>/g, '').replace(/<\/?span[^>]*>/g, '');
      const back = (await admin.ok('GET', `/api/admin/banks/${target.id}/questions`)).data;
      assert.deepEqual(
        back.map((q) => [q.question_type, q.question_text]),
        EVERY_TYPE.map((q) => [q.type, plain(q.text)]),
      );
      assert.deepEqual(
        back.map((q) => JSON.parse(q.options || '[]').map((o) => o.text)),
        EVERY_TYPE.map((q) => (q.options || []).map((o) => plain(o.text))),
      );

      await page.keyboard.press('Escape');
      await page.setViewportSize({ width: 768, height: 1024 });
      await screenshot(page, 'admin-banks-word-768');
      assert.deepEqual(errors, []);
    } finally {
      await browser.close();
    }
  });
});

// Login cards from the students pane: a class and a selection, printed to PDF on A4 with
// eight cards a page, and refused to anyone who is not staff.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { launchBrowser, screenshot } from './lib/browser.mjs';
import { uniqueName, useServer } from './lib/seed.mjs';
import { ADMIN_PASSWORD, STUDENT_PASSWORD, skipReason } from './lib/server.mjs';

// Pages of a PDF as Chromium writes it: one "/Type /Page" object each.
function pdfPages(pdf) {
  return (pdf.toString('latin1').match(/\/Type\s*\/Page(?!s)/g) || []).length;
}

describe('login cards', { skip: skipReason() ?? false }, () => {
  const suite = useServer();

  it('prints a class and a selection from the students pane, for staff only', async () => {
    const { server, admin } = suite;
    const className = uniqueName('KARTU ');
    const names = ['Ayu', 'Bayu', 'Candra', 'Dewi', 'Eka', 'Fajar', 'Gita', 'Hadi', 'Indah'];
    const made = [];
    for (const [i, name] of names.entries()) {
      const body = await admin.ok('POST', '/api/admin/students', {
        username: uniqueName('kartu').toLowerCase(),
        full_name: name,
        class_name: className,
        // Bayu chose his own password: his card must not show one.
        password_hash: i === 1 ? 'punya-bayu' : '',
      });
      made.push(body.data);
    }

    const browser = await launchBrowser({ viewport: { width: 1366, height: 768 } });
    try {
      const page = await browser.context.newPage();
      const errors = [];
      page.on('pageerror', (e) => errors.push(String(e)));
      await page.goto(`${server.url}/admin.html`);
      await page.fill('#login-username', 'admin');
      await page.fill('#login-password', ADMIN_PASSWORD);
      await page.click('#login-submit');
      await page.click('[data-menu="students"]');
      await page.locator('#students-class option', { hasText: className }).waitFor({ state: 'attached' });
      await page.selectOption('#students-class', className);
      await page.locator('#students-rows tr', { hasText: 'Indah' }).waitFor();

      // The whole class.
      const [cards] = await Promise.all([browser.context.waitForEvent('page'), page.click('#students-cards')]);
      cards.on('pageerror', (e) => errors.push(String(e)));
      await cards.locator('.login-card').nth(names.length - 1).waitFor();
      assert.equal(await cards.locator('.login-card').count(), names.length);
      const first = await cards.locator('.login-card').first().innerText();
      for (const text of ['Ayu', className, made[0].username, STUDENT_PASSWORD, 'Kartu Login Peserta Ujian']) assert.ok(first.includes(text), `${text} in ${first}`);
      const bayu = await cards.locator('.login-card', { hasText: 'Bayu' }).innerText();
      assert.ok(bayu.includes('(sudah diganti)') && !bayu.includes('punya-bayu'), bayu);
      assert.equal(await cards.locator('.login-card', { hasText: STUDENT_PASSWORD }).count(), names.length - 1);
      await screenshot(cards, 'login-cards-1366');
      await cards.setViewportSize({ width: 768, height: 1024 });
      await screenshot(cards, 'login-cards-768');

      // Nine cards on A4 at eight a page: two pages, the toolbar left off the paper.
      const pdf = await cards.pdf({ format: 'A4', preferCSSPageSize: true });
      assert.equal(pdf.subarray(0, 4).toString(), '%PDF');
      assert.equal(pdfPages(pdf), 2);
      await cards.emulateMedia({ media: 'print' });
      assert.equal(await cards.locator('.cards-toolbar').isVisible(), false);
      await cards.close();

      // A selection: the checked students only.
      await page.locator('#students-rows tr', { hasText: 'Candra' }).locator('[data-choose]').check();
      await page.locator('#students-rows tr', { hasText: 'Gita' }).locator('[data-choose]').check();
      const [chosen] = await Promise.all([browser.context.waitForEvent('page'), page.click('#students-cards')]);
      await chosen.locator('.login-card').nth(1).waitFor();
      assert.deepEqual(
        await chosen.locator('.login-card dd:nth-of-type(1)').allInnerTexts(),
        ['Candra', 'Gita'],
      );
      await chosen.close();
      assert.deepEqual(errors, []);
    } finally {
      await browser.close();
    }

    // Without a staff login the page shows no card.
    const stranger = await launchBrowser();
    try {
      const page = await stranger.context.newPage();
      await page.goto(`${server.url}/kartu-login.html?class_name=${encodeURIComponent(className)}`);
      await page.locator('#cards-message', { hasText: 'Hanya staf' }).waitFor();
      assert.equal(await page.locator('.login-card').count(), 0);
    } finally {
      await stranger.close();
    }
  });
});

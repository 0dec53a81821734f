// Formulas: typed in LaTeX in the question editor and seen drawn at once, stored as MathML,
// opened again as typed, and drawn for the student in the exam room; markup that is no
// formula is not let through with one.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { launchBrowser, screenshot } from './lib/browser.mjs';
import { loginAndStart } from './lib/flows.mjs';
import { skipReason, ADMIN_PASSWORD } from './lib/server.mjs';
import { browserLogin, openStaffPane, PANE, sitExam } from './lib/staff.mjs';
import { addQuestion, createBank, createExam, createStudent, storeQuestion, uniqueName, useServer } from './lib/seed.mjs';

describe('formulas', { skip: skipReason() ?? false }, () => {
  const suite = useServer();

  it('are typed in LaTeX, previewed, saved as MathML and drawn in the exam room', async () => {
    const { server, admin } = suite;
    const student = await createStudent(admin);
    const bank = await createBank(admin, 'Bank Rumus');
    // As the Word import stores them, with a handler slipped in by an older server.
    storeQuestion(server, bank.id, {
      type: 'PG',
      text: 'Matriks <math display="block"><mrow><mo>[</mo><mtable><mtr><mtd><mn>1</mn></mtd><mtd><mn>2</mn></mtd></mtr></mtable><mo>]</mo></mrow></math> <math><mi onmouseover="window.pwned=1" href="javascript:window.pwned=2">k</mi><annotation-xml encoding="text/html"><img src=x onerror="window.pwned=3"></annotation-xml></math>',
      options: [
        { key: 'A', text: '<math><msub><mi>H</mi><mn>2</mn></msub><mi>O</mi></math>' },
        { key: 'B', text: 'Garam' },
      ],
      correct: 'A',
    });
    const browser = await launchBrowser();
    try {
      const page = await browser.context.newPage();
      await browserLogin(page, server.url, 'admin', ADMIN_PASSWORD, 'cbt_admin');
      const pane = await openStaffPane(page, server.url, 'banks');
      await pane.locator('#banks-list article', { hasText: 'Bank Rumus' }).getByRole('button', { name: 'Lihat Soal' }).click();
      await page.click('#preview-add');
      await page.locator('#dlg-editor').waitFor({ state: 'visible' });
      await page.click('#ed-formula');
      await page.keyboard.type('\\frac{1}{2} + x^2');
      // Drawn as it is typed, without asking for the preview.
      const preview = page.locator('#ed-preview');
      await preview.locator('math mfrac').waitFor();
      assert.equal(await page.inputValue('#ed-text'), '\\( \\frac{1}{2} + x^2 \\)');
      assert.equal(await preview.locator('math msup mi').first().textContent(), 'x');
      const box = await preview.locator('math').first().boundingBox();
      assert.ok(box && box.width > 20 && box.height > 10, JSON.stringify(box));
      await page.locator('#ed-answers textarea').first().fill('\\(\\sqrt{x}\\)');
      await page.locator('#ed-answers textarea').nth(1).fill('Dua');
      await page.locator('#ed-answers input[name="ed-mark"]').first().check();
      await screenshot(page, 'formula-editor');
      await page.click('#ed-save');
      await page.locator('#dlg-editor').waitFor({ state: 'hidden' });

      const stored = (await admin.ok('GET', `/api/admin/banks/${bank.id}/questions`)).data;
      const made = stored.find((q) => q.question_text.includes('mfrac'));
      assert.ok(made, JSON.stringify(stored));
      assert.match(made.question_text, /^<math><semantics>.*<mfrac>.*<annotation encoding="application\/x-tex">\\frac\{1\}\{2\} \+ x\^2<\/annotation><\/semantics><\/math>$/);
      assert.match(made.options, /<msqrt>/);
      assert.doesNotMatch(made.question_text + made.options, /\\\(/);

      // Opened again, the formula reads as it was typed.
      await page.locator('#preview-list article', { hasText: '' }).last().getByRole('button', { name: /Edit/ }).click();
      await page.locator('#dlg-editor').waitFor({ state: 'visible' });
      assert.equal(await page.inputValue('#ed-text'), '\\(\\frac{1}{2} + x^2\\)');
      assert.equal(await page.locator('#ed-answers textarea').first().inputValue(), '\\(\\sqrt{x}\\)');
      await page.keyboard.press('Escape');
      await page.locator('#dlg-editor').waitFor({ state: 'hidden' });
      await page.keyboard.press('Escape');
      await page.locator('#dlg-preview').waitFor({ state: 'hidden' });

      const exam = await createExam(admin, {
        bank_id: bank.id,
        title: uniqueName('Ujian Rumus '),
        target_classes: [student.class_name],
        randomize_questions: 0,
        randomize_options: 0,
      });
      const room = await browser.context.newPage();
      await loginAndStart(room, server.url, student, exam);
      const content = room.locator('.rich-content');
      await content.locator('math mtable').first().waitFor();
      assert.equal(await content.locator('math msub').first().textContent(), 'H2');
      const mi = content.locator('math mi', { hasText: 'k' }).first();
      assert.equal(await mi.getAttribute('onmouseover'), null);
      assert.equal(await mi.getAttribute('href'), null);
      assert.equal(await room.locator('annotation-xml, img[src="x"]').count(), 0);
      await mi.hover();
      assert.equal(await room.evaluate(() => window.pwned), undefined);
      await screenshot(room, 'formula-exam-room');

      // The answer sheet and the item analysis draw them too.
      const other = await createStudent(admin, { className: student.class_name });
      const [matrix, typed] = stored.map((q) => q.id);
      await sitExam(server.url, other, exam, { [matrix]: 'A', [typed]: 'A' }, { finish: true });
      // The student's login took the browser's cookie: the administrator logs in again.
      await browserLogin(page, server.url, 'admin', ADMIN_PASSWORD, 'cbt_admin');
      await page.reload();
      await page.locator('#screen-panel').waitFor();
      await openStaffPane(page, server.url, 'results');
      await page.locator(`${PANE} select[data-role="exam"]`).selectOption(String(exam.id));
      await page.locator(`${PANE} tr`, { hasText: other.full_name }).getByRole('button', { name: 'Lembar Jawaban' }).click();
      const sheet = page.getByRole('dialog', { name: 'Lembar Jawaban & Detil Pengerjaan' });
      await sheet.locator('article[data-answer="2"] math mfrac').waitFor();
      await sheet.locator('article[data-answer="1"] math mtable').waitFor();
      await page.keyboard.press('Escape');
      await openStaffPane(page, server.url, 'item-analysis');
      await page.locator(`${PANE} select[data-role="exam"]`).selectOption(String(exam.id));
      await page.locator(`${PANE} tr[data-index="1"]`).getByRole('button', { name: 'Distraktor' }).click();
      const analysis = page.getByRole('dialog', { name: /Analisis Soal #2/ });
      await analysis.locator('math mfrac').waitFor();
      await analysis.locator('math msqrt').waitFor();
      assert.equal(await page.evaluate(() => window.pwned), undefined);
    } finally {
      await browser.close();
    }
  });
});

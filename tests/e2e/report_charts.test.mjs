// The report panes' charts in the browser: each is drawn (a sized canvas with something on
// it), carries its facts in words for a screen reader, follows the data, and fits a laptop
// and a tablet.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { launchBrowser, screenshot } from './lib/browser.mjs';
import { eventually, watchPage } from './lib/expect.mjs';
import { ADMIN_PASSWORD, skipReason } from './lib/server.mjs';
import { createSimpleExam, createStudent, useServer } from './lib/seed.mjs';
import { browserLogin, openStaffPane, PANE, sidewaysProblems, sitExam } from './lib/staff.mjs';

const SIZES = [
  { width: 1366, height: 768 },
  { width: 768, height: 1024 },
];

async function pickExam(page, exam) {
  await page.locator(`${PANE} select[data-role="exam"]`).selectOption(String(exam.id));
}

// The canvas's size on screen and how many of its pixels are painted.
async function canvasState(page, role) {
  return page.locator(`${PANE} [data-role="${role}"] canvas`).evaluate((c) => {
    const box = c.getBoundingClientRect();
    const data = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let painted = 0;
    for (let i = 3; i < data.length; i += 4) if (data[i] !== 0) painted += 1;
    return { width: box.width, height: box.height, painted, label: c.getAttribute('aria-label') || '' };
  });
}

async function assertDrawn(page, role) {
  const state = await eventually(
    () => canvasState(page, role),
    (s) => assert.ok(s.painted > 500, `${role} drawn: ${JSON.stringify(s)}`)
  );
  assert.ok(state.width > 250 && state.height > 150, `${role} sized: ${JSON.stringify(state)}`);
  return state;
}

// The text alternative's table as rows of cell texts.
async function wordsOf(page, role) {
  return page.locator(`${PANE} [data-role="${role}-text"] tbody tr`).evaluateAll((rows) =>
    rows.map((r) => [...r.cells].map((c) => c.textContent.trim()))
  );
}

describe('report charts', { skip: skipReason() ?? false }, () => {
  const suite = useServer();

  // Students of one class on one exam of four questions (key B), each finishing with
  // `rights[i]` right: 0 → 0 %, 3 → 75 % (exactly the pass mark), 4 → 100 %.
  async function finishedExam(rights) {
    const { student, exam, ids } = await createSimpleExam(suite.admin, 4);
    const students = [student];
    for (let i = 1; i < rights.length; i++) {
      students.push(await createStudent(suite.admin, { className: student.class_name, fullName: `Siswa ${i} ${exam.id}` }));
    }
    for (let i = 0; i < rights.length; i++) {
      const answers = Object.fromEntries(ids.map((id, k) => [id, k < rights[i] ? 'B' : 'A']));
      await sitExam(suite.server.url, students[i], exam, answers, { finish: true });
    }
    return { exam, ids, students };
  }

  it('draws the scores of the chosen exam in bands with the pass mark, and lists the bands in words', async () => {
    const { exam } = await finishedExam([0, 2, 3, 3, 4]);
    const browser = await launchBrowser({ viewport: SIZES[0] });
    try {
      const page = await browser.context.newPage();
      const watch = watchPage(page, suite.server.url);
      await browserLogin(page, suite.server.url, 'admin', ADMIN_PASSWORD, 'cbt_admin');
      await openStaffPane(page, suite.server.url, 'results');

      // All exams mixed: no chart, their scores do not share a scale.
      await page.locator(`${PANE} [data-role="list"] table`).waitFor();
      assert.equal(await page.locator(`${PANE} [data-role="score-chart"]`).isHidden(), true);

      await pickExam(page, exam);
      await page.locator(`${PANE} [data-role="score-chart"]`).waitFor();
      const state = await assertDrawn(page, 'score-chart');
      assert.match(state.label, /5 peserta.*batas lulus 75.*3 peserta lulus, 2 belum lulus/);
      const bands = await wordsOf(page, 'score-chart');
      assert.equal(bands.length, 10);
      // 0 % in the first band, 50 % in 50–60, both 75 % in 70–80, 100 % in the last.
      const counted = Object.fromEntries(bands.filter(([, n]) => n !== '0'));
      assert.deepEqual(counted, { '0–10': '1', '50–60': '1', '70–80': '2', '90–100': '1' });
      assert.match(await page.locator(`${PANE} [data-role="score-chart-text"] caption`).textContent(), /Batas lulus: 75/);

      // The pass mark's line is drawn in its own colour at three quarters of the axis.
      const line = await page.locator(`${PANE} [data-role="score-chart"] canvas`).evaluate((c) => {
        const chart = c.chart;
        const area = chart.chartArea;
        const x = Math.round(area.left + (area.right - area.left) * 0.75);
        const ratio = c.width / c.getBoundingClientRect().width;
        const ctx = c.getContext('2d');
        const reds = [];
        for (let y = Math.round(area.top + 20); y < area.bottom; y += 9) {
          const [r, g, b] = ctx.getImageData(Math.round(x * ratio), Math.round(y * ratio), 1, 1).data;
          reds.push(r > 150 && g < 80 && b < 80);
        }
        return reds.filter(Boolean).length / reds.length;
      });
      assert.ok(line > 0.3, `pass line drawn: ${line}`);

      for (const size of SIZES) {
        await page.setViewportSize(size);
        await assertDrawn(page, 'score-chart');
        assert.deepEqual(await sidewaysProblems(page, `${PANE} [data-role="score-chart"]`), []);
        await screenshot(page, `80-score-chart-${size.width}`);
      }
      watch.assertClean();
    } finally {
      await browser.close();
    }
  });
});

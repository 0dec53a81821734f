// The report panes' charts in the browser: each is drawn (a sized canvas with something on
// it), carries its facts in words for a screen reader, follows the data, and fits a laptop
// and a tablet.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { launchBrowser, screenshot } from './lib/browser.mjs';
import { eventually, watchPage } from './lib/expect.mjs';
import { ADMIN_PASSWORD, skipReason } from './lib/server.mjs';
import { createSimpleExam, createStudent, uniqueName, useServer } from './lib/seed.mjs';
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
    const frame = c.parentElement.getBoundingClientRect();
    return {
      width: box.width,
      height: box.height,
      fills: Math.abs(box.width - frame.width) < 2 && Math.abs(box.height - frame.height) < 2,
      painted,
      label: c.getAttribute('aria-label') || '',
    };
  });
}

async function assertDrawn(page, role) {
  const state = await eventually(
    () => canvasState(page, role),
    // Drawn, and redrawn to its box's size after the window changed.
    (s) => assert.ok(s.painted > 500 && s.fills, `${role} drawn: ${JSON.stringify(s)}`)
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

// Where on the screen the first point of a verdict's series is drawn.
function pointOf(page, verdict) {
  return page.locator(`${PANE} [data-role="item-chart"] canvas`).evaluate((c, verdict) => {
    const chart = c.chart;
    const set = chart.data.datasets.findIndex((d) => d.label === verdict);
    const el = chart.getDatasetMeta(set).data[0];
    const box = c.getBoundingClientRect();
    return { x: box.left + el.x, y: box.top + el.y };
  }, verdict);
}

describe('report charts', { skip: skipReason() ?? false }, () => {
  const suite = useServer();

  // Students of one class on one exam of four questions (key B), one per sheet: the
  // letters each chose, question by question ('BBAA': the first two right).
  async function finishedExam(sheets) {
    const { student, exam, ids } = await createSimpleExam(suite.admin, 4);
    const students = [student];
    for (let i = 1; i < sheets.length; i++) {
      students.push(await createStudent(suite.admin, { className: student.class_name, fullName: `Siswa ${i} ${exam.id}` }));
    }
    for (let i = 0; i < sheets.length; i++) {
      const answers = Object.fromEntries(ids.map((id, k) => [id, sheets[i][k]]));
      await sitExam(suite.server.url, students[i], exam, answers, { finish: true });
    }
    return { exam, ids, students };
  }

  it('draws the scores of the chosen exam in bands with the pass mark, and lists the bands in words', async () => {
    // 0 %, 50 %, 75 % (exactly the pass mark) twice, 100 %.
    const { exam } = await finishedExam(['AAAA', 'BBAA', 'BBBA', 'BBBA', 'BBBB']);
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
        // At once, before the chart has followed the window: nothing sticks out meanwhile.
        assert.deepEqual(await sidewaysProblems(page, PANE), []);
        await assertDrawn(page, 'score-chart');
        assert.deepEqual(await sidewaysProblems(page, `${PANE} [data-role="score-chart"]`), []);
        await screenshot(page, `80-score-chart-${size.width}`);
      }
      watch.assertClean();
    } finally {
      await browser.close();
    }
  });

  it('maps each question by difficulty and discrimination over the verdict zones, and a point opens its question', async () => {
    // Five students, the weakest with one right: questions 1 and 2 are "Layak" (P 0.8,
    // D 1), question 3 "Sangat Layak" (P 0.6, D 1), question 4, right for all, "Tidak
    // Layak" (P 1, D 0).
    const { exam } = await finishedExam(['AAAB', 'BBAB', 'BBBB', 'BBBB', 'BBBB']);
    const browser = await launchBrowser({ viewport: SIZES[0] });
    try {
      const page = await browser.context.newPage();
      const watch = watchPage(page, suite.server.url);
      await browserLogin(page, suite.server.url, 'admin', ADMIN_PASSWORD, 'cbt_admin');
      await openStaffPane(page, suite.server.url, 'item-analysis');
      await pickExam(page, exam);
      await page.locator(`${PANE} tr[data-index="3"]`).waitFor();
      const state = await assertDrawn(page, 'item-chart');
      assert.match(state.label, /4 butir soal.*Sangat Layak: 1 soal, Layak: 2 soal, Perlu Revisi: 0 soal, Tidak Layak: 1 soal/);
      assert.deepEqual(await wordsOf(page, 'item-chart'), [
        ['1', '0.80', '1.00', 'Layak'],
        ['2', '0.80', '1.00', 'Layak'],
        ['3', '0.60', '1.00', 'Sangat Layak'],
        ['4', '1.00', '0.00', 'Tidak Layak'],
      ]);

      // The zones as the server's rules draw them: the same shade within a verdict, another
      // across verdicts, on either side of each threshold. Samples avoid grid lines and points.
      const shades = await page.locator(`${PANE} [data-role="item-chart"] canvas`).evaluate((c) => {
        const chart = c.chart;
        const ratio = c.width / c.getBoundingClientRect().width;
        const ctx = c.getContext('2d');
        const at = (p, d) => {
          const x = chart.scales.x.getPixelForValue(p) * ratio;
          const y = chart.scales.y.getPixelForValue(d) * ratio;
          return [...ctx.getImageData(Math.round(x), Math.round(y), 1, 1).data].join(',');
        };
        return {
          veryGood: [at(0.45, 0.6), at(0.35, 0.9)],
          good: [at(0.45, 0.2), at(0.12, 0.6), at(0.82, 0.2), at(0.92, 0.6)],
          revise: [at(0.92, 0.2), at(0.12, 0.2)],
          poor: [at(0.45, -0.4), at(0.92, 0.1), at(0.12, 0.1)],
        };
      });
      for (const [zone, samples] of Object.entries(shades)) assert.equal(new Set(samples).size, 1, `${zone}: ${samples}`);
      assert.equal(new Set(Object.values(shades).map((s) => s[0])).size, 4, JSON.stringify(shades));

      // A tap on question 3's point: its row is marked and the question opens.
      const point = await pointOf(page, 'Sangat Layak');
      await page.mouse.click(point.x, point.y);
      await page.locator('#dist-title').waitFor();
      assert.match(await page.locator('#dist-title').textContent(), /Analisis Soal #3/);
      assert.equal(await page.locator(`${PANE} tr[aria-current]`).getAttribute('data-index'), '2');
      await screenshot(page, '81-item-chart-question');
      await page.keyboard.press('Escape');
      await page.locator('#dist-title').waitFor({ state: 'hidden' });

      for (const size of SIZES) {
        await page.setViewportSize(size);
        // At once, before the chart has followed the window: nothing sticks out meanwhile.
        assert.deepEqual(await sidewaysProblems(page, PANE), []);
        await assertDrawn(page, 'item-chart');
        assert.deepEqual(await sidewaysProblems(page, `${PANE} [data-role="item-chart"]`), []);
        await page.locator(`${PANE} [data-role="item-chart"]`).scrollIntoViewIfNeeded();
        await screenshot(page, `81-item-chart-${size.width}`);
      }
      watch.assertClean();
    } finally {
      await browser.close();
    }
  });

  it('opens a question from its point with a tap on a tablet', async () => {
    const { exam } = await finishedExam(['AAAB', 'BBAB', 'BBBB', 'BBBB', 'BBBB']);
    const browser = await launchBrowser({ viewport: SIZES[1], hasTouch: true });
    try {
      const page = await browser.context.newPage();
      await browserLogin(page, suite.server.url, 'admin', ADMIN_PASSWORD, 'cbt_admin');
      await openStaffPane(page, suite.server.url, 'item-analysis');
      await pickExam(page, exam);
      await page.locator(`${PANE} tr[data-index="3"]`).waitFor();
      await assertDrawn(page, 'item-chart');
      const point = await pointOf(page, 'Tidak Layak');
      await page.touchscreen.tap(point.x, point.y);
      await page.locator('#dist-title').waitFor();
      assert.match(await page.locator('#dist-title').textContent(), /Analisis Soal #4/);
      assert.equal(await page.locator(`${PANE} tr[aria-current]`).getAttribute('data-index'), '3');
    } finally {
      await browser.close();
    }
  });

  it('stacks the progress of each class in bars that follow the polling', async () => {
    const a = uniqueName('XII A');
    const b = uniqueName('XII B');
    const people = {};
    for (const [key, className] of [['a1', a], ['a2', a], ['a3', a], ['b1', b], ['b2', b], ['b3', b]]) {
      people[key] = await createStudent(suite.admin, { className, fullName: `Siswa ${key} ${className}` });
    }
    const { exam, ids } = await createSimpleExam(suite.admin, 2, { target_classes: [a, b] });
    await sitExam(suite.server.url, people.a1, exam, { [ids[0]]: 'B' }, { finish: true });
    await sitExam(suite.server.url, people.a2, exam, { [ids[0]]: 'B' });
    await sitExam(suite.server.url, people.b1, exam);

    const browser = await launchBrowser({ viewport: SIZES[0] });
    try {
      const page = await browser.context.newPage();
      const watch = watchPage(page, suite.server.url);
      await browserLogin(page, suite.server.url, 'admin', ADMIN_PASSWORD, 'cbt_admin');
      await openStaffPane(page, suite.server.url, 'monitoring');
      await pickExam(page, exam);
      await page.locator(`${PANE} [data-role="progress-chart"]`).waitFor();
      const state = await assertDrawn(page, 'progress-chart');
      assert.match(state.label, /2 kelas/);
      // Class, not started, working, finished, left.
      assert.deepEqual(await wordsOf(page, 'progress-chart'), [
        [a, '1', '1', '1', '0'],
        [b, '2', '1', '0', '0'],
      ]);

      // Two more of class B start: the next poll moves the bars, and the words with them.
      await sitExam(suite.server.url, people.b2, exam);
      await sitExam(suite.server.url, people.b3, exam, { [ids[1]]: 'A' });
      await eventually(
        () => wordsOf(page, 'progress-chart'),
        (rows) => assert.deepEqual(rows[1], [b, '0', '3', '0', '0']),
        { timeout: 15000 }
      );
      const drawn = await page.locator(`${PANE} [data-role="progress-chart"] canvas`).evaluate((c) =>
        c.chart.data.datasets.map((d) => d.data)
      );
      assert.deepEqual(drawn, [[1, 0], [1, 3], [1, 0], [0, 0]]);

      // A chosen class leaves the other out, and the words say the bars are filtered.
      await page.locator(`${PANE} select[data-role="class"]`).selectOption(a);
      await eventually(
        () => wordsOf(page, 'progress-chart'),
        (rows) => assert.deepEqual(rows, [[a, '1', '1', '1', '0']])
      );
      assert.match(await canvasState(page, 'progress-chart').then((s) => s.label), /menurut saringan/);
      await page.locator(`${PANE} select[data-role="class"]`).selectOption('');
      await eventually(
        () => wordsOf(page, 'progress-chart'),
        (rows) => assert.equal(rows.length, 2)
      );

      for (const size of SIZES) {
        await page.setViewportSize(size);
        // At once, before the chart has followed the window: nothing sticks out meanwhile.
        assert.deepEqual(await sidewaysProblems(page, PANE), []);
        await assertDrawn(page, 'progress-chart');
        assert.deepEqual(await sidewaysProblems(page, `${PANE} [data-role="progress-chart"]`), []);
        await page.locator(`${PANE} [data-role="progress-chart"]`).scrollIntoViewIfNeeded();
        await screenshot(page, `82-progress-chart-${size.width}`);
      }
      watch.assertClean();
    } finally {
      await browser.close();
    }
  });
});

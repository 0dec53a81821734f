// Questions and schedules shown as they were written: matching columns without keys,
// asterisks that are operators, a stray Arabic word, meaningful inline styles, and dates
// in the server's zone whatever the browser's.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { launchBrowser, recordDialogs, screenshot } from './lib/browser.mjs';
import { eventually, watchPage } from './lib/expect.mjs';
import { examCard, gotoQuestion, loginAndStart, loginOnPortal, option } from './lib/flows.mjs';
import { skipReason } from './lib/server.mjs';
import { addQuestion, createBank, createExam, createStudent, storeQuestion, uniqueName, useServer } from './lib/seed.mjs';

describe('question content', { skip: skipReason() ?? false }, () => {
  const suite = useServer();

  it('shows questions as written', async () => {
    const student = await createStudent(suite.admin);
    const bank = await createBank(suite.admin, 'Bank Tampilan');
    const plain = (texts) => texts.map((text) => ({ key: '', text }));
    const matching = await addQuestion(suite.admin, bank.id, {
      type: 'JDX',
      text: 'Jodohkan hewan dengan suaranya.',
      options: plain(['Kucing', 'Sapi', 'Ayam', 'Mengeong', 'Melenguh']),
      correct: 'L0-R3,L1-R4',
    });
    const abc = ['A', 'B'].map((k) => ({ key: k, text: `Pilihan ${k}` }));
    await addQuestion(suite.admin, bank.id, {
      type: 'PG',
      text: 'Hasil dari 2 * 3 * 4 adalah 24, sama dengan 2*3*4. Kata *miring* tetap miring.',
      options: abc,
      correct: 'A',
    });
    await addQuestion(suite.admin, bank.id, {
      type: 'PG',
      text: 'Kata كتاب dalam bahasa Indonesia berarti apa?',
      options: [
        { key: 'A', text: 'Buku' },
        { key: 'B', text: 'قلم' },
      ],
      correct: 'A',
    });
    // Stored as an older server took it: today's save refuses pictures of other hosts.
    storeQuestion(suite.server, bank.id, {
      type: 'PG',
      text:
        'Pilih kata yang <u>bergaris bawah</u> dan ' +
        '<span style="color: rgb(220, 38, 38); text-decoration: underline; position: fixed; top: 0; background-image: url(https://example.com/x.png)">merah</span>.' +
        '<img src="https://example.com/lacak.png" alt="luar">',
      options: abc,
      correct: 'A',
    });
    const exam = await createExam(suite.admin, {
      bank_id: bank.id,
      title: uniqueName('Ujian Tampilan '),
      target_classes: [student.class_name],
      randomize_options: 0,
    });

    const browser = await launchBrowser();
    try {
      const page = await browser.context.newPage();
      const watch = watchPage(page, suite.server.url);
      recordDialogs(page);
      const sessionId = await loginAndStart(page, suite.server.url, student, exam);

      // Matching without keys: the server names the items L0.. and R3..; the first
      // three are the left column.
      const left = await page.locator('.match-left button[data-left]').allTextContents();
      const right = await page.locator('.match-right').allTextContents();
      assert.deepEqual(left, ['L0Kucing', 'L1Sapi', 'L2Ayam']);
      assert.deepEqual(right, ['R3Mengeong', 'R4Melenguh']);
      await page.locator('.match-left', { hasText: 'Sapi' }).locator('button[data-left]').click();
      await page.locator('.match-right', { hasText: 'Melenguh' }).click();
      await screenshot(page, '50-keyless-matching');
      await eventually(
        () => suite.server.queryRows('SELECT selected_answer FROM student_answers WHERE session_id = ? AND question_id = ?', [sessionId, matching.id]),
        (rows) => assert.deepEqual(rows, [{ selected_answer: '{"L1":"R4"}' }])
      );

      // Asterisks between numbers are multiplication; *word* is emphasis.
      await gotoQuestion(page, 2);
      assert.equal(
        await page.textContent('#q-text'),
        'Hasil dari 2 * 3 * 4 adalah 24, sama dengan 2*3*4. Kata miring tetap miring.'
      );
      assert.deepEqual(await page.locator('#q-text em').allTextContents(), ['miring']);

      // One Arabic word does not turn an Indonesian question around; an Arabic option is
      // right to left.
      await gotoQuestion(page, 3);
      assert.equal(await page.locator('#q-text .rich-content').getAttribute('dir'), 'ltr');
      assert.equal(await option(page, 'قلم').locator('.rich-content').getAttribute('dir'), 'rtl');

      // Underline and colour carry meaning and stay; what could move or call out goes.
      await gotoQuestion(page, 4);
      assert.equal(await page.locator('#q-text u').textContent(), 'bergaris bawah');
      const style = await page.locator('#q-text span[style]').getAttribute('style');
      assert.match(style, /color: rgb\(220, 38, 38\)/);
      assert.match(style, /text-decoration: underline/);
      assert.doesNotMatch(style, /position|background|url/);
      assert.equal(await page.locator('#q-text img').getAttribute('src'), null);
      await screenshot(page, '51-styles-kept');
      watch.assertClean();
    } finally {
      await browser.close();
    }
  });
});

describe('schedule dates in the server zone', { skip: skipReason() ?? false }, () => {
  const suite = useServer({ env: { TZ: 'Asia/Jakarta' } });

  // Exam windows typed without an offset: the server reads them in WIB (+07:00).
  const WINDOWS = {
    tomorrowMorning: ['2031-05-03T06:00', '2031-05-03T08:00'],
    tonight: ['2031-05-02T21:00', '2031-05-02T23:30'],
    thisMorning: ['2031-05-02T06:00', '2031-05-02T07:30'],
    overMidnight: ['2031-05-02T19:00', '2031-05-03T01:00'],
    afterMidnight: ['2031-05-03T00:30', '2031-05-03T01:30'],
  };

  // What the student sees at a given moment, in a browser set to New York time.
  const CASES = [
    {
      now: '2031-05-02T20:00:00+07:00',
      expect: {
        tomorrowMorning: ['Mendatang', '3 Mei, 06:00 - 08:00 WIB'],
        tonight: ['Belum Dimulai', '21:00 - 23:30 WIB'],
        thisMorning: ['Waktu Berakhir', '06:00 - 07:30 WIB'],
        overMidnight: ['Aktif Hari Ini', '2 Mei - 3 Mei'],
        afterMidnight: ['Mendatang', '3 Mei, 00:30 - 01:30 WIB'],
      },
    },
    {
      now: '2031-05-03T00:10:00+07:00',
      expect: {
        tomorrowMorning: ['Belum Dimulai', '06:00 - 08:00 WIB'],
        tonight: ['Waktu Berakhir', '2 Mei, 21:00 - 23:30 WIB'],
        thisMorning: ['Waktu Berakhir', '2 Mei, 06:00 - 07:30 WIB'],
        overMidnight: ['Aktif Hari Ini', '2 Mei - 3 Mei'],
        afterMidnight: ['Belum Dimulai', '00:30 - 01:30 WIB'],
      },
    },
  ];

  it('shows days, times and states near midnight WIB as the server means them', async () => {
    const className = uniqueName('XII WIB ');
    const student = await createStudent(suite.admin, { className });
    const bank = await createBank(suite.admin, 'Bank Tanggal');
    await addQuestion(suite.admin, bank.id, { type: 'ESY', text: 'Tulis sesuatu.', correct: '' });
    const titles = {};
    for (const [name, [start, end]] of Object.entries(WINDOWS)) {
      titles[name] = uniqueName(`Ujian ${name} `);
      const exam = await createExam(suite.admin, { bank_id: bank.id, title: titles[name], target_classes: [className], start_time: start, end_time: end });
      assert.match(exam.start_time, /\+07:00$/);
    }
    const browser = await launchBrowser({ timezoneId: 'America/New_York' });
    try {
      for (const [i, c] of CASES.entries()) {
        const page = await browser.context.newPage();
        await page.clock.setFixedTime(new Date(c.now));
        if (i === 0) await loginOnPortal(page, suite.server.url, student);
        else await page.goto(`${suite.server.url}/`);
        await page.click('#tab-all');
        for (const [name, [badge, text]] of Object.entries(c.expect)) {
          const card = examCard(page, titles[name]);
          await card.waitFor();
          assert.equal(await card.locator('.exam-badge').textContent(), badge, `${c.now} ${name}`);
          assert.ok((await card.textContent()).includes(`Jadwal${text}`), `${c.now} ${name}: ${await card.textContent()}`);
        }
        await screenshot(page, `52-dates-${i}`);
        await page.close();
      }
    } finally {
      await browser.close();
    }
  });
});

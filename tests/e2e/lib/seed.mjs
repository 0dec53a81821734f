// Test data made through the administrator API, each name unique to its test.
import { after, before } from 'node:test';
import { ApiClient, ADMIN_PASSWORD, KavaroServer } from './server.mjs';

let counter = 0;
export function uniqueName(prefix) {
  counter += 1;
  return `${prefix}${Date.now().toString(36).slice(-5)}${counter}`.toUpperCase();
}

export async function adminClient(server) {
  const api = new ApiClient(server.url);
  await api.login('admin', ADMIN_PASSWORD);
  return api;
}

// One server and an administrator's client for the suite it is called in (its hooks
// start and remove them); the tests read `suite.server` and `suite.admin`.
export function useServer(options) {
  const suite = { server: null, admin: null };
  before(async () => {
    suite.server = await new KavaroServer(options).start();
    suite.admin = await adminClient(suite.server);
  });
  after(async () => {
    await suite.server?.dispose();
  });
  return suite;
}

// Each student gets a class of its own unless told otherwise, so the exams that other
// tests schedule for their students never show up on this one's list.
export async function createStudent(
  api,
  { className = uniqueName('XII '), fullName, school = 'SMAN 1 Semarang', cabang = 'Kota Semarang' } = {}
) {
  const username = uniqueName('nis').toLowerCase();
  const password = 'rahasia1';
  const body = await api.ok('POST', '/api/admin/students', {
    username,
    full_name: fullName || `Siswa ${username}`,
    class_name: className,
    session_group: 'Sesi 2',
    school,
    cabang,
    password_hash: password,
  });
  return { ...body.data, username, password, class_name: className };
}

export async function createBank(api, title) {
  const body = await api.ok('POST', '/api/admin/banks', {
    code: uniqueName('B'),
    title,
    description: 'Bank soal uji peramban',
  });
  return body.data;
}

// options: a list of {key, text}; stored as the JSON text the editor sends.
export async function addQuestion(api, bankId, { text, type, options = [], correct, weight = 1 }) {
  const body = await api.ok('POST', `/api/admin/banks/${bankId}/questions`, {
    question_text: text,
    question_type: type,
    options: options.length ? JSON.stringify(options) : '',
    correct_answer: correct,
    score_weight: weight,
  });
  return body.data;
}

// A question written straight into the database, as an older server stored it before
// question texts were held to our own pictures: what the pages must still show safely.
export function storeQuestion(server, bankId, { text, type, options = [], correct, weight = 1 }) {
  server.execSql(
    'INSERT INTO questions (bank_id, question_text, question_type, options, correct_answer, score_weight) VALUES (?, ?, ?, ?, ?, ?)',
    [bankId, text, type, options.length ? JSON.stringify(options) : '', correct, weight]
  );
  return server.queryRows('SELECT * FROM questions WHERE bank_id = ? ORDER BY id DESC LIMIT 1', [bankId])[0];
}

export async function createExam(api, fields) {
  const body = await api.ok('POST', '/api/admin/exams', {
    description: 'Ujian uji peramban',
    duration_minutes: 60,
    min_duration_minutes: 0,
    randomize_questions: 0,
    randomize_options: 1,
    target_classes: [],
    ...fields,
    token: fields.token || '',
  });
  return body.data;
}

// A bank with one question of every kind the exam room draws, with keys such that the
// answers given by answerEveryType() are all correct.
export const EVERY_TYPE = [
  {
    type: 'PG',
    text:
      '**Bahasa** *Arab*: ما معنى كلمة كتاب؟\n![ikon](/images/tirelo-logo.png)' +
      '<script>window.__xss = 1</script><img src="/images/tidak-ada.png" onerror="window.__xss = 2">',
    options: [
      { key: 'A', text: 'Buku' },
      { key: 'B', text: 'Pena' },
      { key: 'C', text: '<span onclick="window.__xss = 3">Meja</span>' },
    ],
    correct: 'A',
  },
  {
    type: 'PGX',
    text: 'Pilih semua bilangan prima berikut.',
    options: [
      { key: 'A', text: 'Dua' },
      { key: 'B', text: 'Empat' },
      { key: 'C', text: 'Lima' },
      { key: 'D', text: 'Sembilan' },
    ],
    correct: 'A,C',
    weight: 2,
  },
  {
    type: 'BNR',
    text: 'Tentukan kebenaran pernyataan tentang alam berikut.',
    options: [
      { key: '0', text: 'Matahari terbit di sebelah timur' },
      { key: '1', text: 'Air mendidih pada suhu 50 derajat Celsius' },
      { key: '2', text: 'Bulan mengelilingi Bumi' },
    ],
    correct: 'Y,N,Y',
  },
  {
    type: 'JDX',
    text: 'Jodohkan provinsi dengan ibu kotanya.',
    options: [
      { key: 'A1', text: 'Jawa Tengah' },
      { key: 'B1', text: 'Jawa Timur' },
      { key: 'A2', text: 'Semarang' },
      { key: 'B2', text: 'Surabaya' },
    ],
    correct: 'A1-A2,B1-B2',
  },
  { type: 'SKT', text: 'Ibu kota provinsi Jawa Barat adalah ....', correct: 'Bandung' },
  {
    type: 'ESY',
    text: 'Jelaskan secara singkat apa yang dihasilkan fotosintesis.',
    correct: 'Glukosa dan oksigen',
  },
];

export async function createEveryTypeBank(api) {
  const bank = await createBank(api, 'Bank Semua Tipe Soal');
  const questions = [];
  for (const q of EVERY_TYPE) questions.push(await addQuestion(api, bank.id, q));
  return { bank, questions };
}

// A bank of n plain single-choice questions ("Soal 1" ... with options "Jawaban A" ...).
export async function createSimpleBank(api, title, n) {
  const bank = await createBank(api, title);
  const questions = [];
  for (let i = 1; i <= n; i++) {
    questions.push(
      await addQuestion(api, bank.id, {
        type: 'PG',
        text: `${title} soal ${i}`,
        options: ['A', 'B', 'C', 'D'].map((k) => ({ key: k, text: `Jawaban ${k}` })),
        correct: 'B',
      })
    );
  }
  return { bank, questions };
}

// A student with a class of its own and an exam of n plain questions for that class,
// options in their stored order; `fields` override the exam's. ids: the question ids.
export async function createSimpleExam(api, n, fields = {}) {
  const student = await createStudent(api);
  const { bank, questions } = await createSimpleBank(api, uniqueName('Bank '), n);
  const exam = await createExam(api, {
    bank_id: bank.id,
    title: uniqueName('Ujian '),
    target_classes: [student.class_name],
    randomize_options: 0,
    ...fields,
  });
  return { student, exam, ids: questions.map((q) => String(q.id)) };
}

// A student with a class of its own and a multi-stage exam for it: one stage per name, each
// a bank of one plain question, 10 minutes and no minimum time; `stage` adds to every
// stage's fields (say a break), `fields` to the exam's.
export async function createStagedExam(api, names, { stage = {}, ...fields } = {}) {
  const student = await createStudent(api);
  const stages = [];
  for (const stage_name of names) {
    const { bank } = await createSimpleBank(api, uniqueName(`${stage_name} `), 1);
    stages.push({ stage_name, bank_id: bank.id, duration_minutes: 10, min_duration_minutes: 0, ...stage });
  }
  const exam = await createExam(api, {
    title: uniqueName('Ujian Bertahap '),
    target_classes: [student.class_name],
    is_multistage: 1,
    randomize_options: 0,
    stages,
    ...fields,
  });
  return { student, exam };
}

// What the student sees of the stage: the header with its stepper, one question at a
// time with its answer area, the palette of all questions, and what clicking and typing
// there does. Owns the stage's questions, the one shown and the matching item chosen.
import { byId as $, escapeHtml, hide, show } from '../core/dom.js';
import { storedUser } from '../core/user.js';
import * as Q from '../questions.js';
import { rich } from '../rich.js';
import { notify } from './quiet.js';
import { currentSession, goHome, isLastStage, isMultistage, stageNames, stageOrder } from './session.js';
import { answerOf, answerText, isDoubt, setAnswer, setDoubt } from './storage.js';
import { markChanged, saveNow } from './sync.js';

var questions = [];
var index = 0;
// The matching item chosen on the left, waiting for its partner (null: none).
var matchingChoice = null;

// A new stage's questions, shown from the first.
export function setQuestions(list) {
  questions = Array.isArray(list) ? list : [];
  index = 0;
  matchingChoice = null;
}

export function questionCount() {
  return questions.length;
}

// How far the student is: {total, answered, doubtful}.
export function tally() {
  var answered = 0;
  var doubtful = 0;
  questions.forEach(function (q) {
    var id = String(q.id);
    if (Q.isAnswered(answerOf(id))) answered++;
    if (isDoubt(id)) doubtful++;
  });
  return { total: questions.length, answered: answered, doubtful: doubtful };
}

function currentQuestion() {
  return questions[index];
}

function renderQuestion() {
  var q = currentQuestion();
  if (!q) return;
  var id = String(q.id);
  var total = questions.length;
  var weight = q.score_weight === undefined || q.score_weight === null ? 1 : q.score_weight;
  var navButton = 'min-h-11 flex-1 rounded-xl px-4 text-sm sm:flex-none ';
  $('question-area').innerHTML =
    '<div class="flex flex-wrap items-center justify-between gap-2 border-b border-slate-200 px-4 py-3 sm:px-5">' +
    '<h2 id="q-position" class="font-bold text-slate-900">Soal #' + (index + 1) + ' dari ' + total + '</h2>' +
    '<div class="flex items-center gap-2 text-xs font-semibold">' +
    '<span id="q-type" class="rounded-lg bg-blue-100 px-2 py-0.5 text-blue-700">' + escapeHtml(q.question_type) + '</span>' +
    '<span id="q-weight" class="rounded-lg bg-slate-100 px-2 py-0.5 text-slate-600">Bobot: ' + escapeHtml(weight) + '</span>' +
    '</div></div>' +
    '<div class="px-4 py-5 sm:px-5">' +
    '<div id="q-text" class="break-words text-base leading-relaxed text-slate-900">' + rich(q.question_text) + '</div>' +
    '<div id="q-answer" class="mt-6" data-layout="' + Q.layoutOf(q) + '">' + Q.render(q, answerOf(id), matchingChoice) + '</div>' +
    '</div>' +
    '<div class="flex flex-wrap items-center justify-between gap-2 border-t border-slate-200 px-4 py-3 sm:px-5">' +
    '<button id="btn-prev" type="button" class="' + navButton + 'border border-slate-300 font-semibold text-slate-700 hover:bg-slate-50 disabled:cursor-not-allowed disabled:opacity-40"' +
    (index === 0 ? ' disabled' : '') + '>← <span class="hidden sm:inline">Soal </span>Sebelumnya</button>' +
    '<label class="order-first flex min-h-11 w-full cursor-pointer items-center justify-center gap-2 rounded-xl border border-amber-200 bg-amber-50 px-3 text-sm font-semibold text-amber-800 sm:order-none sm:w-auto">' +
    '<input id="chk-doubt" type="checkbox" class="h-5 w-5 accent-amber-500"' + (isDoubt(id) ? ' checked' : '') + '>Ragu-ragu</label>' +
    '<button id="btn-next" type="button" class="' + navButton + 'bg-blue-600 font-bold text-white hover:bg-blue-700">' +
    (index === total - 1 ? 'Soal Terakhir ✓' : 'Berikutnya →') + '</button>' +
    '</div>';
  var textarea = $('answer-text');
  if (textarea) textarea.value = answerText(id);
}

function renderPalette() {
  var answered = 0;
  $('palette').innerHTML = questions
    .map(function (q, i) {
      var id = String(q.id);
      var done = Q.isAnswered(answerOf(id));
      if (done) answered++;
      var cls = isDoubt(id)
        ? 'bg-amber-400 text-white border-amber-400'
        : done
          ? 'bg-emerald-500 text-white border-emerald-500'
          : 'bg-slate-100 text-slate-600 border-slate-200';
      if (i === index) cls += ' ring-2 ring-blue-500 ring-offset-2';
      return '<button type="button" data-goto="' + i + '" class="palette-item h-11 rounded-lg border text-sm font-bold ' + cls + '">' + (i + 1) + '</button>';
    })
    .join('');
  $('palette-counter').textContent = answered + ' / ' + questions.length;
}

function stepItem(name, n, order) {
  var cls = n < order ? 'bg-emerald-100 text-emerald-700' : n === order ? 'bg-blue-600 text-white shadow' : 'bg-slate-100 text-slate-400 opacity-60';
  var mark = n < order ? '<i class="fa-solid fa-check"></i>' : String(n);
  // On a phone only the current stage shows its name; the others keep it as a title.
  var nameClass = n === order ? 'truncate' : 'hidden truncate sm:inline';
  return (
    (n > 1 ? '<li class="h-px w-3 flex-none bg-slate-300" aria-hidden="true"></li>' : '') +
    '<li class="stage-step flex min-w-0 items-center gap-1.5 rounded-full px-2.5 py-1 ' + cls + '" title="' + escapeHtml(name) + '"' +
    (n === order ? ' aria-current="step"' : '') + '>' +
    '<span class="flex h-4 w-4 flex-none items-center justify-center text-[10px]">' + mark + '</span>' +
    '<span class="' + nameClass + '">' + escapeHtml(name) + '</span></li>'
  );
}

function renderHeader() {
  var s = currentSession();
  var title = s.exam_title || 'Ujian CBT';
  var stepper = $('stepper');
  if (isMultistage()) {
    var order = stageOrder();
    title += ' • ' + (s.current_stage_name || 'Tahap ' + order);
    stepper.innerHTML = stageNames()
      .map(function (name, i) {
        return stepItem(name, i + 1, order);
      })
      .join('');
    show(stepper);
  } else {
    hide(stepper);
  }
  $('exam-title').textContent = title;
  $('btn-finish-text').textContent = isLastStage() ? 'Selesai Ujian' : 'Selesai Tahap ' + stageOrder();
}

export function renderEmpty() {
  $('question-area').innerHTML =
    '<div class="flex flex-col items-center px-6 py-16 text-center">' +
    '<i class="fa-regular fa-folder-open text-5xl text-slate-300"></i>' +
    '<h2 class="mt-4 text-xl font-bold text-slate-900">Daftar Soal Kosong</h2>' +
    '<p class="mt-2 max-w-md text-sm text-slate-500">Tidak ada butir soal yang ditemukan untuk jadwal ujian ini. Silakan hubungi proktor/guru pengawas.</p>' +
    '<button id="btn-home" type="button" class="mt-5 min-h-11 rounded-xl bg-blue-600 px-4 font-bold text-white hover:bg-blue-700">Kembali ke Beranda</button>' +
    '</div>';
  $('btn-home').addEventListener('click', goHome);
}

export function renderStage() {
  renderHeader();
  if (questions.length === 0) renderEmpty();
  else renderQuestion();
  renderPalette();
}

export function renderParticipant() {
  var student = storedUser('student');
  $('participant-name').textContent = !student
    ? 'Peserta'
    : (student.full_name || student.username || '') + ' (' + (student.class_name || 'Siswa') + ')';
}

// ---- answering and navigation -------------------------------------------------

function answer(id, value, redraw) {
  setAnswer(id, value);
  markChanged(id);
  if (redraw !== false) renderQuestion();
  renderPalette();
}

function goTo(i) {
  if (i < 0 || i >= questions.length) return;
  saveNow();
  index = i;
  matchingChoice = null;
  renderQuestion();
  renderPalette();
}

function onQuestionClick(event) {
  var q = currentQuestion();
  if (!q) return;
  if (event.target.closest('#btn-prev')) return goTo(index - 1);
  if (event.target.closest('#btn-next')) {
    if (index === questions.length - 1) saveNow();
    else goTo(index + 1);
    return;
  }
  var button = event.target.closest('#q-answer button');
  if (!button) return;
  var id = String(q.id);
  var outcome = Q.click(q, answerOf(id), matchingChoice, button);
  if (!outcome) return;
  if (outcome.alert) return notify(outcome.alert);
  if (outcome.choice !== undefined) matchingChoice = outcome.choice;
  if (outcome.answer !== undefined) answer(id, outcome.answer);
  else renderQuestion();
}

function onQuestionChange(event) {
  var q = currentQuestion();
  if (!q || event.target.id !== 'chk-doubt') return;
  setDoubt(String(q.id), event.target.checked);
  renderPalette();
}

function onQuestionInput(event) {
  var q = currentQuestion();
  if (!q || event.target.id !== 'answer-text') return;
  // Redrawing would lose the caret, so only the palette follows each keystroke.
  answer(String(q.id), event.target.value, false);
}

export function wireQuestions() {
  var area = $('question-area');
  area.addEventListener('click', onQuestionClick);
  area.addEventListener('change', onQuestionChange);
  area.addEventListener('input', onQuestionInput);
  $('palette').addEventListener('click', function (e) {
    var b = e.target.closest('button[data-goto]');
    if (b) goTo(Number(b.getAttribute('data-goto')));
  });
}

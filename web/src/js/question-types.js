// Question type codes as teachers read them. The bank editor offers the first six; the
// others come from Word imports and templates and read as the type they behave as.
var NAMES = {
  PG: 'Pilihan Ganda',
  PGX: 'Pilihan Ganda Kompleks',
  BNR: 'Benar / Salah',
  JDX: 'Menjodohkan',
  JD: 'Menjodohkan',
  SKT: 'Isian Singkat',
  ESY: 'Esai / Uraian',
  URT: 'Pilihan Ganda',
  STJ: 'Pilihan Ganda',
  multiple_choice: 'Pilihan Ganda',
  essay: 'Esai / Uraian',
  true_false: 'Benar / Salah',
};

// The editor's short code of the type a question behaves as, for narrow table columns.
var CODES = { URT: 'PG', STJ: 'PG', multiple_choice: 'PG', essay: 'ESY', true_false: 'PG', JD: 'JDX' };

// Types whose answer is one option (its key or its position counted from 0).
var SINGLE = { PG: true, URT: true, STJ: true, multiple_choice: true, true_false: true };

// "Pilihan Ganda" for "PG" or "multiple_choice"; an unknown code as it is.
export function typeName(code) {
  return NAMES[code] || String(code || '-');
}

// A type in a narrow column: its short code, the full name on hover.
export function typeCodeHtml(code, esc) {
  return '<abbr class="no-underline" title="' + esc(typeName(code)) + '">' + esc(CODES[code] || code || '-') + '</abbr>';
}

export function isSingleAnswer(code) {
  return SINGLE[code] === true;
}

export function isEssayCode(code) {
  return code === 'ESY' || code === 'essay';
}

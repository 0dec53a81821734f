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

// Types whose answer is one option (its key or its position counted from 0).
var SINGLE = { PG: true, URT: true, STJ: true, multiple_choice: true, true_false: true };

// "Pilihan Ganda" for "PG" or "multiple_choice"; an unknown code as it is.
export function typeName(code) {
  return NAMES[code] || String(code || '-');
}

export function isSingleAnswer(code) {
  return SINGLE[code] === true;
}

export function isEssayCode(code) {
  return code === 'ESY' || code === 'essay';
}

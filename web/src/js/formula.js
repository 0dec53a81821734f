// Formulas typed in LaTeX between \( \) (in the line) or \[ \] (on a line of their own):
// shown and saved as MathML, which the browser draws itself. The TeX source rides along
// inside the MathML, so an edited question opens with the formula as it was typed.
import temml from 'temml';

var TEX = /\\\(([\s\S]+?)\\\)|\\\[([\s\S]+?)\\\]/g;
var TEX_ANNOTATION = /<math\b([^>]*)>(?:(?!<\/math>)[\s\S])*?<annotation encoding="application\/x-tex">([\s\S]*?)<\/annotation>(?:(?!<\/math>)[\s\S])*?<\/math>/g;

function unescapeXml(s) {
  return s.replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&quot;/g, '"').replace(/&#39;/g, "'").replace(/&amp;/g, '&');
}

// One formula as MathML; a formula that does not parse shows its own error in red.
export function texToMathml(tex, block) {
  return temml.renderToString(tex, { displayMode: !!block, annotate: true, throwOnError: false });
}

// The text with every \( \) and \[ \] formula turned into MathML.
export function formulasToMathml(text) {
  return String(text).replace(TEX, function (m, inline, block) {
    return inline !== undefined ? texToMathml(inline.trim(), false) : texToMathml(block.trim(), true);
  });
}

// The reverse for formulas written here: back to \( \) or \[ \]. Formulas without their TeX
// source (those from Word) stay MathML.
export function mathmlToFormulas(text) {
  return String(text).replace(TEX_ANNOTATION, function (m, attrs, tex) {
    var block = /display="block"/.test(attrs);
    return (block ? '\\[' : '\\(') + unescapeXml(tex) + (block ? '\\]' : '\\)');
  });
}

export function hasFormula(text) {
  TEX.lastIndex = 0;
  return TEX.test(String(text));
}

// Rich question content (question texts, options, statements, matching items): a little
// markdown, then DOMPurify (loaded by the page before its script, as window.DOMPurify).
import { escapeHtml } from './core/dom.js';

var ARABIC_CHARS = '\u0600-\u06FF\u0750-\u077F\u08A0-\u08FF\uFB50-\uFDFF\uFE70-\uFEFF';
var ARABIC = new RegExp('[' + ARABIC_CHARS + ']');
var ARABIC_ALL = new RegExp('[' + ARABIC_CHARS + ']', 'g');
var LATIN = /[A-Za-z\u00C0-\u024F]/g;
var BLOCK_ELEMENT = /<(p|div|table|ul|ol|li|blockquote)\b/i;
// Inline styles that carry meaning in a question (underlined or coloured words) and
// cannot move or cover anything on the page.
var SAFE_STYLES = {
  color: true,
  'background-color': true,
  'font-weight': true,
  'font-style': true,
  'text-decoration': true,
  'text-decoration-line': true,
  'text-decoration-style': true,
  'text-decoration-color': true,
  'text-align': true,
  'vertical-align': true,
};
var SAFE_STYLE_VALUE = /^[#\w\s.,%()+-]*$/;

var PURIFY_CONFIG = {
  // Formulas come as MathML; the browser draws it. Their TeX source (an annotation inside
  // semantics) is kept but not drawn.
  USE_PROFILES: { html: true, mathMl: true },
  ADD_TAGS: ['semantics', 'annotation', 'none'],
  ADD_ATTR: ['encoding'],
  // Pictures, simple formatting and formulas only: nothing that navigates, takes input or
  // restyles the page around it.
  FORBID_TAGS: ['style', 'form', 'input', 'button', 'textarea', 'select', 'option', 'a', 'iframe', 'object', 'embed', 'link', 'meta', 'base', 'annotation-xml', 'maction'],
  FORBID_ATTR: ['class', 'id', 'name', 'srcset', 'formaction', 'action', 'poster', 'background', 'href', 'xlink:href'],
};

function safeStyle(text) {
  return String(text)
    .split(';')
    .map(function (decl) {
      var at = decl.indexOf(':');
      if (at < 0) return '';
      var name = decl.slice(0, at).trim().toLowerCase();
      var value = decl.slice(at + 1).trim();
      if (!SAFE_STYLES[name] || !SAFE_STYLE_VALUE.test(value) || /url|expression|var\(/i.test(value)) return '';
      return name + ': ' + value;
    })
    .filter(Boolean)
    .join('; ');
}

// Only our own pictures (uploaded ones under /uploads/, the pages' own under /images/: the
// rule the server applies when a question is saved) and inline pictures. A question must
// not make the viewer's browser call another host, nor a route of ours in the viewer's
// name (a preview fetching /api/admin/backup built a backup for the administrator).
var OWN_PICTURE = /^\/(uploads|images)\/[A-Za-z0-9._\/-]+\.(png|jpe?g|webp|gif|svg)$/i;
var DOT_OR_EMPTY_SEGMENT = /\/\.{0,2}(\/|$)/;
function ownAddress(src) {
  var s = String(src).trim();
  if (/^data:image\/(png|jpe?g|gif|webp);/i.test(s)) return true;
  return OWN_PICTURE.test(s) && !DOT_OR_EMPTY_SEGMENT.test(s);
}

var hooked = false;
function installHooks(purify) {
  if (hooked) return;
  hooked = true;
  purify.addHook('uponSanitizeAttribute', function (node, data) {
    if (data.attrName === 'style') {
      data.attrValue = safeStyle(data.attrValue);
      if (data.attrValue === '') data.keepAttr = false;
    }
    if (data.attrName === 'src' && !ownAddress(data.attrValue)) data.keepAttr = false;
  });
}

// `*x*` is emphasis only when the asterisks touch the text inside and stand apart from
// the words outside, so "2 * 3 * 4" and "2*3*4" keep their operators.
function markdown(text) {
  return text
    .replace(/!\[([^\]]*)\]\(([^)\s]+)\)/g, function (m, alt, src) {
      return '<img src="' + escapeHtml(src) + '" alt="' + escapeHtml(alt) + '">';
    })
    .replace(/(^|[^\w*])\*\*(?=\S)([\s\S]*?\S)\*\*(?![\w*])/g, '$1<strong>$2</strong>')
    .replace(/(^|[^\w*])\*([^\s*](?:[^*\n]*?[^\s*])?)\*(?![\w*])/g, '$1<em>$2</em>');
}

function richHtml(raw) {
  var text = String(raw === undefined || raw === null ? '' : raw);
  var purify = window.DOMPurify;
  if (!purify || typeof purify.sanitize !== 'function') {
    // Without the sanitiser nothing from the question is trusted as markup.
    return escapeHtml(text).replace(/\r?\n/g, '<br>');
  }
  installHooks(purify);
  var html = markdown(text);
  if (!BLOCK_ELEMENT.test(html)) html = html.replace(/\r?\n/g, '<br>');
  return purify.sanitize(html, PURIFY_CONFIG);
}

// Right to left only when the text is mainly Arabic: an Arabic word inside an
// Indonesian question must not turn the whole question around.
function isMainlyArabic(raw) {
  var text = String(raw === undefined || raw === null ? '' : raw).replace(/<[^>]*>/g, ' ');
  var arabic = (text.match(ARABIC_ALL) || []).length;
  return arabic > 0 && arabic > (text.match(LATIN) || []).length;
}

// The content inside a wrapper element (div, or `tag`), its direction set by what the
// reader will see (not by addresses or removed markup).
export function rich(raw, tag) {
  var html = richHtml(raw);
  var arabic = isMainlyArabic(html);
  var dir = arabic ? 'rtl' : ARABIC.test(html) ? 'ltr' : 'auto';
  var el = tag || 'div';
  return '<' + el + ' class="rich-content' + (arabic ? ' rich-arabic' : '') + '" dir="' + dir + '">' + html + '</' + el + '>';
}

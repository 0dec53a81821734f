// Joins the shared core (and, for pages that show questions, the rich-content and
// question-area helpers; for the staff pages the report panes) in front of each page's
// script, so every page loads one file of its own: dist/js/<page>.js.
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const src = join(root, 'src', 'js');
const out = join(root, 'dist', 'js');

const reports = ['reports.js', 'reports/monitoring.js', 'reports/results.js', 'reports/analysis.js'];
const pages = {
  student: ['core.js'],
  exam: ['core.js', 'rich.js', 'questions.js'],
  admin: ['core.js', 'rich.js', 'questions.js', ...reports, 'admin/common.js', 'admin/people.js', 'admin/banks.js', 'admin/exams.js'],
  cabang: ['core.js', 'rich.js', ...reports],
};

mkdirSync(out, { recursive: true });
for (const [page, shared] of Object.entries(pages)) {
  const parts = [...shared, `pages/${page}.js`];
  const text = parts.map((p) => `// ---- ${p} ----\n${readFileSync(join(src, p), 'utf8').trimEnd()}\n`).join('\n');
  writeFileSync(join(out, `${page}.js`), `// Built from web/src/js (${parts.join(' + ')}); edit the sources.\n${text}`);
}
console.log('page scripts written to', out);

// Copies the third-party page assets out of node_modules into dist/assets, so the server
// can embed them and the pages never need a CDN.
import { cpSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const modules = join(root, 'node_modules');
const dist = join(root, 'dist');
const assets = join(dist, 'assets');

if (process.argv.includes('--clean')) {
  rmSync(dist, { recursive: true, force: true });
  process.exit(0);
}

rmSync(dist, { recursive: true, force: true });
mkdirSync(assets, { recursive: true });

// Font Awesome: the stylesheet refers to ../webfonts/, so keep that layout.
const fa = join(modules, '@fortawesome', 'fontawesome-free');
mkdirSync(join(assets, 'fontawesome', 'css'), { recursive: true });
cpSync(join(fa, 'css', 'all.min.css'), join(assets, 'fontawesome', 'css', 'all.min.css'));
cpSync(join(fa, 'webfonts'), join(assets, 'fontawesome', 'webfonts'), { recursive: true });
cpSync(join(fa, 'LICENSE.txt'), join(assets, 'fontawesome', 'LICENSE.txt'));

// Web fonts: take the @font-face blocks of the wanted subsets from the fontsource
// stylesheets, point them at files beside the new stylesheet, and copy only woff2.
const fontsDir = join(assets, 'fonts');
mkdirSync(fontsDir, { recursive: true });
const fonts = [
  { pkg: 'inter', weights: [400, 500, 600, 700, 800], subsets: ['latin', 'latin-ext'] },
  { pkg: 'amiri', weights: [400, 700], subsets: ['arabic', 'latin'] },
];
let css = '/* Self-hosted web fonts (Inter, Amiri), SIL Open Font License 1.1 */\n';
for (const font of fonts) {
  const dir = join(modules, '@fontsource', font.pkg);
  for (const weight of font.weights) {
    const source = readFileSync(join(dir, `${weight}.css`), 'utf8');
    for (const block of source.split('/* ').slice(1)) {
      const name = block.slice(0, block.indexOf(' */'));
      const subset = font.subsets.find((s) => name === `${font.pkg}-${s}-${weight}-normal`);
      if (!subset) continue;
      const face = block
        .slice(block.indexOf('@font-face'))
        .replace(/,\s*url\(\.\/files\/[^)]+\.woff\) format\('woff'\)/g, '')
        .replace(/url\(\.\/files\//g, 'url(./');
      css += `/* ${name} */\n${face.trim()}\n`;
      const file = `${name}.woff2`;
      cpSync(join(dir, 'files', file), join(fontsDir, file));
    }
  }
  const licence = readdirSync(dir).find((f) => /^LICEN[CS]E/i.test(f));
  if (licence) cpSync(join(dir, licence), join(fontsDir, `${font.pkg}-${licence}`));
}
writeFileSync(join(fontsDir, 'fonts.css'), css);

// HTML sanitiser for question content.
const purify = join(modules, 'dompurify', 'dist');
cpSync(join(purify, 'purify.min.js'), join(assets, 'purify.min.js'));

console.log('vendor assets written to', assets);

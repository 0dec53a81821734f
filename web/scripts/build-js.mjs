// Bundles each page's script (src/js/pages/<page>.js and the modules it imports) into
// dist/js/<page>.js, one classic script per page that the server embeds.
import { build } from 'esbuild';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const pages = ['student', 'exam', 'admin', 'cabang', 'cards'];

await build({
  entryPoints: pages.map((page) => join(root, 'src', 'js', 'pages', `${page}.js`)),
  outdir: join(root, 'dist', 'js'),
  bundle: true,
  // A plain script in its own scope: the pages load it with <script src>, and a
  // Content-Security-Policy of script-src 'self' allows it.
  format: 'iife',
  // What the school computers' browsers run; the sources stay within it.
  target: ['es2017'],
  charset: 'utf8',
  legalComments: 'none',
  logLevel: 'warning',
});
console.log('page scripts written to', join(root, 'dist', 'js'));

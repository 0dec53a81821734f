// The pages must work on a school network without internet: every asset they load is
// one of ours, and every one of them exists in the tree the server embeds.
import assert from 'node:assert/strict';
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, posix } from 'node:path';
import { describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const publicDir = join(root, 'public');
const distDir = join(root, 'web', 'dist');

function walk(dir) {
  if (!existsSync(dir)) return [];
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    return statSync(path).isDirectory() ? walk(path) : [path];
  });
}

// The site path of a file: public/ and web/dist/ both sit at the root of the site.
function sitePath(file) {
  const base = file.startsWith(publicDir) ? publicDir : distDir;
  return '/' + file.slice(base.length + 1).split(/[\\/]/).join('/');
}

const siteFiles = new Set([...walk(publicDir), ...walk(distDir)].map(sitePath));

function resolves(ref, fromSitePath) {
  const path = ref.split(/[?#]/)[0];
  if (path === '') return true;
  const target = path.startsWith('/') ? path : posix.join(posix.dirname(fromSitePath), path);
  // Directory-style page links ("/", "/admin") are served by the server's page aliases.
  if (['/', '/admin', '/exam', '/landing', '/cabang', '/monitoring'].includes(target.replace(/\/$/, '') || '/')) return true;
  return siteFiles.has(target);
}

describe('page assets', () => {
  it('have been built into web/dist', () => {
    for (const asset of ['/assets/app.css', '/assets/fonts/fonts.css', '/assets/fontawesome/css/all.min.css', '/assets/purify.min.js']) {
      assert.ok(siteFiles.has(asset), `${asset} is missing: run "npm ci && npm run build" in web/`);
    }
  });

  it('are referenced by the pages only at local addresses that exist', () => {
    const problems = [];
    for (const file of walk(publicDir).filter((f) => f.endsWith('.html'))) {
      const html = readFileSync(file, 'utf8');
      for (const [, attr, ref] of html.matchAll(/\s(src|href)="([^"]*)"/g)) {
        if (/^[a-z][a-z0-9+.-]*:/i.test(ref) || ref.startsWith('//')) problems.push(`${sitePath(file)}: external ${attr} ${ref}`);
        else if (!ref.startsWith('#') && !resolves(ref, sitePath(file))) problems.push(`${sitePath(file)}: missing ${ref}`);
      }
    }
    assert.deepEqual(problems, []);
  });

  // A Content-Security-Policy of script-src 'self' must be possible: no script, handler
  // or javascript: address in the pages or in the markup the scripts write.
  it('run no inline script', () => {
    const problems = [];
    for (const file of walk(publicDir).filter((f) => f.endsWith('.html'))) {
      const html = readFileSync(file, 'utf8');
      for (const [tag] of html.matchAll(/<script\b[^>]*>/gi)) if (!/\ssrc="/.test(tag)) problems.push(`${sitePath(file)}: ${tag}`);
      for (const [, name] of html.matchAll(/<[a-z][^<>]*\s(on[a-z]+)\s*=/gi)) problems.push(`${sitePath(file)}: ${name}=`);
      if (/javascript:/i.test(html)) problems.push(`${sitePath(file)}: javascript:`);
    }
    for (const file of walk(join(distDir, 'js'))) {
      const text = readFileSync(file, 'utf8');
      for (const [markup] of text.matchAll(/<[a-z][^<>'"]*\son[a-z]+\s*=/gi)) problems.push(`${sitePath(file)}: ${markup}`);
    }
    assert.deepEqual(problems, []);
  });

  it('are each served from one place only', () => {
    const fromPublic = new Set(walk(publicDir).map(sitePath));
    assert.deepEqual(walk(distDir).map(sitePath).filter((p) => fromPublic.has(p)), []);
  });

  it('refer to no outside address from scripts or stylesheets', () => {
    const problems = [];
    const scripts = [...walk(publicDir), ...walk(join(distDir, 'js'))].filter((f) => f.endsWith('.js'));
    // XML namespace names (createElementNS, xmlns) are names, never fetched; nor is an
    // address in a comment that a bundled library brought along.
    const NAMESPACES = new Set(['http://www.w3.org/1998/Math/MathML', 'http://www.w3.org/2000/svg', 'http://www.w3.org/1999/xhtml']);
    for (const file of scripts) {
      for (const line of readFileSync(file, 'utf8').split('\n')) {
        if (/^\s*(\/\/|\/\*|\*)/.test(line)) continue;
        for (const m of line.matchAll(/https?:\/\/[^\s'"`)]+/g)) {
          if (!NAMESPACES.has(m[0])) problems.push(`${sitePath(file)}: ${m[0]}`);
        }
      }
    }
    for (const file of walk(distDir).filter((f) => f.endsWith('.css'))) {
      const css = readFileSync(file, 'utf8');
      for (const [, raw] of css.matchAll(/url\(([^)]*)\)/g)) {
        const ref = raw.trim().replace(/^['"]|['"]$/g, '');
        if (ref.startsWith('data:')) continue;
        if (/^[a-z][a-z0-9+.-]*:/i.test(ref) || ref.startsWith('//')) problems.push(`${sitePath(file)}: external ${ref}`);
        else if (!resolves(ref, sitePath(file))) problems.push(`${sitePath(file)}: missing ${ref}`);
      }
    }
    assert.deepEqual(problems, []);
  });
});

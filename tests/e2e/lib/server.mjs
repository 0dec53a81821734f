// Runs the real server binary in a temporary working directory on a free port, and
// talks to its JSON API with a cookie of its own.
import { spawn, execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export const BINARY = process.env.KAVARO_BINARY || '/work/main/build/kavaro';
export const ADMIN_PASSWORD = 'admin-e2e-pass';
export const STUDENT_PASSWORD = 'siswa-e2e';
export const OFFICER_PASSWORD = 'officer-e2e';

// Why a suite cannot run here, or null when it can.
export function skipReason() {
  if (!existsSync(BINARY)) return `server binary not found at ${BINARY} (set KAVARO_BINARY)`;
  return null;
}

function freePort() {
  return new Promise((resolve, reject) => {
    const srv = createServer();
    srv.unref();
    srv.on('error', reject);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export class KavaroServer {
  // env: extra environment for the process (TZ, for instance).
  constructor({ env = {} } = {}) {
    this.env = env;
    this.dir = mkdtempSync(join(tmpdir(), 'kavaro-e2e-'));
    this.port = 0;
    this.proc = null;
    this.log = '';
  }

  get url() {
    return `http://127.0.0.1:${this.port}`;
  }

  get dbPath() {
    return join(this.dir, 'cbt.db');
  }

  async start() {
    if (!this.port) this.port = await freePort();
    this.proc = spawn(BINARY, [], {
      cwd: this.dir,
      env: {
        ...process.env,
        APP_PORT: String(this.port),
        DB_PATH: this.dbPath,
        APP_ENV: 'test',
        ADMIN_INITIAL_PASSWORD: ADMIN_PASSWORD,
        DEFAULT_STUDENT_PASSWORD: STUDENT_PASSWORD,
        DEFAULT_OFFICER_PASSWORD: OFFICER_PASSWORD,
        ...this.env,
      },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    const exited = new Promise((resolve) => this.proc.once('exit', (code) => resolve(code)));
    this.exited = exited;
    this.proc.stdout.on('data', (d) => (this.log += d));
    this.proc.stderr.on('data', (d) => (this.log += d));
    // Poll the health route until the server answers; give up if it dies or hangs.
    for (let i = 0; i < 300; i++) {
      const code = await Promise.race([exited, sleep(100).then(() => undefined)]);
      if (code !== undefined) throw new Error(`server exited with ${code} during start:\n${this.log}`);
      try {
        const res = await fetch(`${this.url}/api/health`);
        if (res.status === 200) return this;
      } catch {
        /* not listening yet */
      }
    }
    throw new Error(`server did not become healthy:\n${this.log}`);
  }

  // Graceful stop, as an operator would do it; the same directory and port can be
  // started again afterwards.
  async stop() {
    if (!this.proc) return;
    const proc = this.proc;
    this.proc = null;
    if (proc.exitCode === null && proc.signalCode === null) {
      proc.kill('SIGTERM');
      const code = await Promise.race([this.exited, sleep(10000).then(() => 'timeout')]);
      if (code === 'timeout') {
        proc.kill('SIGKILL');
        await this.exited;
      }
    }
  }

  async dispose() {
    await this.stop();
    rmSync(this.dir, { recursive: true, force: true });
  }

  // Adds an account straight into the database. No route creates teachers, so this
  // is how a test gets one; the password is stored as a legacy plain value, which the
  // login accepts and upgrades.
  insertAccount({ username, password, fullName, role }) {
    const script = [
      'import sqlite3, sys',
      'c = sqlite3.connect(sys.argv[1], timeout=10)',
      'c.execute("INSERT INTO users (username, password_hash, full_name, role) VALUES (?, ?, ?, ?)", sys.argv[2:6])',
      'c.commit()',
    ].join('\n');
    execFileSync('python3', ['-c', script, this.dbPath, username, password, fullName, role]);
  }

  // Changes rows straight in the database, as staff tools or time would.
  execSql(sql, params = []) {
    const script = [
      'import json, sqlite3, sys',
      'c = sqlite3.connect(sys.argv[1], timeout=10)',
      'c.execute(sys.argv[2], json.loads(sys.argv[3]))',
      'c.commit()',
    ].join('\n');
    execFileSync('python3', ['-c', script, this.dbPath, sql, JSON.stringify(params)]);
  }

  // Reads rows straight from the database (objects keyed by column name).
  queryRows(sql, params = []) {
    const script = [
      'import json, sqlite3, sys',
      'c = sqlite3.connect(sys.argv[1], timeout=10)',
      'c.row_factory = sqlite3.Row',
      'rows = c.execute(sys.argv[2], json.loads(sys.argv[3])).fetchall()',
      'print(json.dumps([dict(r) for r in rows]))',
    ].join('\n');
    return JSON.parse(execFileSync('python3', ['-c', script, this.dbPath, sql, JSON.stringify(params)]).toString());
  }
}

// A JSON client holding one login cookie.
export class ApiClient {
  constructor(baseUrl) {
    this.baseUrl = baseUrl;
    this.cookie = '';
  }

  async request(method, path, body) {
    const headers = {};
    if (this.cookie) headers.Cookie = this.cookie;
    if (body !== undefined) headers['Content-Type'] = 'application/json';
    const res = await fetch(this.baseUrl + path, {
      method,
      headers,
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    for (const c of res.headers.getSetCookie()) {
      const m = /^cbt_session=([^;]*)/.exec(c);
      if (m) this.cookie = `cbt_session=${m[1]}`;
    }
    const text = await res.text();
    let json = null;
    try {
      json = JSON.parse(text);
    } catch {
      json = null;
    }
    return { status: res.status, body: json, text };
  }

  // Like request, but a non-2xx answer is an error naming the route and the answer.
  async ok(method, path, body) {
    const res = await this.request(method, path, body);
    if (res.status < 200 || res.status > 299 || !res.body || res.body.status !== 'success') {
      throw new Error(`${method} ${path} answered ${res.status}: ${res.text}`);
    }
    return res.body;
  }

  async login(username, password) {
    return (await this.ok('POST', '/api/auth/login', { username, password })).data;
  }
}

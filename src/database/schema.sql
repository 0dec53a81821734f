-- Kavaro schema. Every statement is create-if-missing or insert-or-ignore, so running
-- the script again changes nothing.

CREATE TABLE IF NOT EXISTS users (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    username TEXT NOT NULL UNIQUE,
    password_hash TEXT NOT NULL,
    full_name TEXT NOT NULL,
    role TEXT NOT NULL CHECK (role IN ('admin', 'teacher', 'student', 'monitoring', 'cabang')),
    class_name TEXT DEFAULT '',
    session_group TEXT DEFAULT '',
    school TEXT DEFAULT '',
    cabang TEXT DEFAULT '',
    created_at DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
    updated_at DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP
);

CREATE TABLE IF NOT EXISTS settings (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL,
    updated_at DATETIME DEFAULT CURRENT_TIMESTAMP
);

-- Passwords new student and officer accounts get when none is typed and the environment
-- sets none: kept so they stay the same across restarts and staff can tell them.
CREATE TABLE IF NOT EXISTS default_passwords (
    kind TEXT PRIMARY KEY,
    password TEXT NOT NULL,
    updated_at DATETIME DEFAULT CURRENT_TIMESTAMP
);

CREATE TABLE IF NOT EXISTS question_banks (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    code TEXT NOT NULL UNIQUE,
    title TEXT NOT NULL,
    description TEXT,
    created_by INTEGER NOT NULL REFERENCES users(id) ON DELETE RESTRICT,
    created_at DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
    updated_at DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP
);

CREATE TABLE IF NOT EXISTS questions (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    bank_id INTEGER NOT NULL REFERENCES question_banks(id) ON DELETE CASCADE,
    question_text TEXT NOT NULL,
    question_type TEXT NOT NULL DEFAULT 'PG' CHECK (question_type IN ('PG', 'PGX', 'ESY', 'SKT',
        'JD', 'JDX', 'URT', 'STJ', 'BNR', 'multiple_choice', 'essay', 'true_false')),
    options TEXT,
    correct_answer TEXT NOT NULL,
    score_weight REAL NOT NULL DEFAULT 1.0,
    created_at DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
    updated_at DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP
);

CREATE TABLE IF NOT EXISTS exams (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    bank_id INTEGER NOT NULL REFERENCES question_banks(id) ON DELETE RESTRICT,
    title TEXT NOT NULL,
    description TEXT,
    token TEXT NOT NULL,
    duration_minutes INTEGER NOT NULL DEFAULT 60,
    min_duration_minutes INTEGER NOT NULL DEFAULT 0,
    is_multistage INTEGER NOT NULL DEFAULT 0,
    start_time DATETIME,
    end_time DATETIME,
    is_active INTEGER NOT NULL DEFAULT 1,
    randomize_questions INTEGER NOT NULL DEFAULT 1,
    randomize_options INTEGER NOT NULL DEFAULT 1,
    target_classes TEXT DEFAULT '',
    created_at DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
    updated_at DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP
);

CREATE TABLE IF NOT EXISTS exam_stages (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    exam_id INTEGER NOT NULL REFERENCES exams(id) ON DELETE CASCADE,
    stage_order INTEGER NOT NULL DEFAULT 1,
    stage_name TEXT NOT NULL,
    stage_type TEXT NOT NULL DEFAULT 'practice',
    bank_id INTEGER NOT NULL REFERENCES question_banks(id) ON DELETE RESTRICT,
    duration_minutes INTEGER NOT NULL DEFAULT 15,
    min_duration_minutes INTEGER NOT NULL DEFAULT 5,
    break_duration_minutes INTEGER NOT NULL DEFAULT 2,
    created_at DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP
);

CREATE TABLE IF NOT EXISTS exam_sessions (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    exam_id INTEGER NOT NULL REFERENCES exams(id) ON DELETE CASCADE,
    user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    token_used TEXT NOT NULL,
    status TEXT NOT NULL DEFAULT 'in_progress' CHECK (status IN ('in_progress', 'completed',
        'abandoned', 'paused')),
    current_stage_order INTEGER NOT NULL DEFAULT 1,
    stage_start_time DATETIME DEFAULT CURRENT_TIMESTAMP,
    stage_status TEXT NOT NULL DEFAULT 'in_progress',
    start_time DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
    end_time DATETIME,
    ip_address TEXT,
    user_agent TEXT,
    created_at DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
    updated_at DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
    UNIQUE (exam_id, user_id)
);

CREATE TABLE IF NOT EXISTS student_answers (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    session_id INTEGER NOT NULL REFERENCES exam_sessions(id) ON DELETE CASCADE,
    question_id INTEGER NOT NULL REFERENCES questions(id) ON DELETE CASCADE,
    stage_order INTEGER NOT NULL DEFAULT 1,
    selected_answer TEXT,
    is_correct INTEGER DEFAULT 0,
    score REAL DEFAULT 0.0,
    answered_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    updated_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    UNIQUE (session_id, question_id)
);

CREATE TABLE IF NOT EXISTS session_violations (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    session_id INTEGER NOT NULL REFERENCES exam_sessions(id) ON DELETE CASCADE,
    violation_type TEXT NOT NULL, -- 'tab_switch', 'window_blur', 'fullscreen_exit', 'page_leave'
    details TEXT,
    -- 1: recorded during a break between stages; kept for the proctors, not counted
    -- toward the violation limit.
    during_break INTEGER NOT NULL DEFAULT 0,
    created_at DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP
);

CREATE TABLE IF NOT EXISTS results (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    session_id INTEGER NOT NULL UNIQUE REFERENCES exam_sessions(id) ON DELETE CASCADE,
    user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    exam_id INTEGER NOT NULL REFERENCES exams(id) ON DELETE CASCADE,
    total_score REAL NOT NULL DEFAULT 0.0,
    max_score REAL NOT NULL DEFAULT 0.0,
    percentage REAL NOT NULL DEFAULT 0.0,
    passed INTEGER NOT NULL DEFAULT 0,
    graded_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    created_at DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP
);

-- Essay answers scored by hand: grading takes the score over the exact match of the key.
CREATE TABLE IF NOT EXISTS essay_scores (
    session_id INTEGER NOT NULL REFERENCES exam_sessions(id) ON DELETE CASCADE,
    question_id INTEGER NOT NULL REFERENCES questions(id) ON DELETE CASCADE,
    score REAL NOT NULL,
    scored_by INTEGER REFERENCES users(id) ON DELETE SET NULL,
    scored_at DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
    PRIMARY KEY (session_id, question_id)
);

-- Login sessions: only a SHA-256 of the token is stored, so a copy of the file does not
-- let anyone act as a logged-in user.
CREATE TABLE IF NOT EXISTS login_sessions (
    token_hash TEXT PRIMARY KEY,
    user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    username TEXT NOT NULL,
    role TEXT NOT NULL,
    region TEXT NOT NULL DEFAULT '',
    created_at DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
    last_seen_at INTEGER NOT NULL,
    started_at INTEGER NOT NULL DEFAULT 0
);

-- Login sessions ended on purpose (logout, a password changed or reset, an account
-- deleted), written in the transaction that ends them, so that every server node on this
-- database drops them from its cache: a node reads the rows past the last id it has seen.
-- A row names one session (token_hash), or every session of an account (user_id) but the
-- one of keep_hash. Ids come from login_end_clock, taken inside the writing transaction,
-- so they become visible in the order they are numbered. Rows are kept an hour.
CREATE TABLE IF NOT EXISTS login_session_ends (
    id INTEGER PRIMARY KEY,
    token_hash TEXT NOT NULL DEFAULT '',
    user_id INTEGER NOT NULL DEFAULT 0,
    keep_hash TEXT NOT NULL DEFAULT '',
    ended_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS login_end_clock (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    last_id INTEGER NOT NULL
);
INSERT INTO login_end_clock (id, last_id) VALUES (1, 0) ON CONFLICT DO NOTHING;

-- Failed logins, counted in leaky buckets per username and per client address and shared by
-- every server node: a row, keyed by a digest of the username or address, holds the moment
-- its bucket will be empty again (Unix milliseconds). Rows of empty buckets are removed from
-- time to time.
CREATE TABLE IF NOT EXISTS login_throttle (
    bucket TEXT PRIMARY KEY,
    empty_at INTEGER NOT NULL
);

-- Word imports read and shown but not yet confirmed, kept here so that any server node
-- serves a preview's pictures and takes its confirm: what was parsed (the importer's own
-- JSON text) and the pictures beside it (base64). A preview is removed by its confirm, or
-- once expired (expires_at, Unix seconds) by the next preview or confirm.
CREATE TABLE IF NOT EXISTS import_previews (
    id TEXT PRIMARY KEY,
    owner_id INTEGER NOT NULL,
    bank_id INTEGER NOT NULL,
    bytes INTEGER NOT NULL,
    expires_at INTEGER NOT NULL,
    payload TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS import_preview_pictures (
    preview_id TEXT NOT NULL REFERENCES import_previews(id) ON DELETE CASCADE,
    position INTEGER NOT NULL,
    extension TEXT NOT NULL,
    data TEXT NOT NULL,
    PRIMARY KEY (preview_id, position)
);

-- Live progress of each exam session, for the monitoring lists: kept current in the same
-- transaction as every write that changes what a proctor sees of the session, so a listing
-- reads one row per session instead of counting answers and violations. `version` is the
-- value of progress_clock at the row's last change. A removed session's row stays behind
-- with removed = 1 (hence no foreign key), so a poller asking for changes learns it is gone.
CREATE TABLE IF NOT EXISTS session_progress (
    session_id INTEGER PRIMARY KEY,
    exam_id INTEGER NOT NULL,
    user_id INTEGER NOT NULL,
    answered_count INTEGER NOT NULL DEFAULT 0,
    violations_count INTEGER NOT NULL DEFAULT 0,
    status TEXT NOT NULL DEFAULT '',
    current_stage_order INTEGER NOT NULL DEFAULT 1,
    stage_status TEXT NOT NULL DEFAULT '',
    last_activity DATETIME,
    version INTEGER NOT NULL,
    removed INTEGER NOT NULL DEFAULT 0
);

-- One row: `version` counts changes of session_progress (raised in the writing transaction,
-- so it only grows, whoever writes); a poller that last saw a version below `floor` must
-- read the whole list again (names, titles or question counts changed under it).
CREATE TABLE IF NOT EXISTS progress_clock (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    version INTEGER NOT NULL,
    floor INTEGER NOT NULL
);
INSERT OR IGNORE INTO progress_clock (id, version, floor) VALUES (1, 0, 0);

CREATE INDEX IF NOT EXISTS idx_questions_bank_id ON questions(bank_id);
CREATE INDEX IF NOT EXISTS idx_exams_bank_id ON exams(bank_id);
CREATE INDEX IF NOT EXISTS idx_exams_token ON exams(token);
CREATE INDEX IF NOT EXISTS idx_exams_is_active ON exams(is_active);
CREATE INDEX IF NOT EXISTS idx_exam_sessions_exam_id ON exam_sessions(exam_id);
CREATE INDEX IF NOT EXISTS idx_exam_sessions_user_id ON exam_sessions(user_id);
CREATE INDEX IF NOT EXISTS idx_exam_sessions_token ON exam_sessions(token_used);
CREATE INDEX IF NOT EXISTS idx_exam_sessions_status ON exam_sessions(status);
CREATE INDEX IF NOT EXISTS idx_student_answers_session_id ON student_answers(session_id);
CREATE INDEX IF NOT EXISTS idx_student_answers_question_id ON student_answers(question_id);
CREATE INDEX IF NOT EXISTS idx_session_violations_session_id ON session_violations(session_id);
CREATE INDEX IF NOT EXISTS idx_results_session_id ON results(session_id);
CREATE INDEX IF NOT EXISTS idx_results_user_id ON results(user_id);
CREATE INDEX IF NOT EXISTS idx_results_exam_id ON results(exam_id);
CREATE INDEX IF NOT EXISTS idx_login_sessions_user_id ON login_sessions(user_id);
CREATE INDEX IF NOT EXISTS idx_session_progress_version ON session_progress(version);

INSERT OR IGNORE INTO settings (key, value) VALUES ('school_name', 'SMK / SMA Negeri Indonesia');
INSERT OR IGNORE INTO settings (key, value) VALUES ('app_title', 'Kavaro Assessment System');
INSERT OR IGNORE INTO settings (key, value) VALUES ('announcement', 'Selamat datang di Ujian Berbasis Komputer (CBT). Kerjakan soal dengan jujur, teliti, dan jangan berpindah jendela aplikasi selama pengerjaan berlangsung.');
INSERT OR IGNORE INTO settings (key, value) VALUES ('app_logo', '/images/tirelo-logo.png');
INSERT OR IGNORE INTO settings (key, value) VALUES ('header_bg_color', '#ffffff');
INSERT OR IGNORE INTO settings (key, value) VALUES ('header_text_color', '#0f172a');
INSERT OR IGNORE INTO settings (key, value) VALUES ('footer_bg_color', '#ffffff');
INSERT OR IGNORE INTO settings (key, value) VALUES ('footer_text_color', '#64748b');
INSERT OR IGNORE INTO settings (key, value) VALUES ('max_violations', '5');

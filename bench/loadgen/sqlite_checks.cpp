/*
 * Runs SQLite directly for two jobs: timing batches of upserts in a throwaway database, and
 * reading a server's database file back to compare it with what clients were told. Both use the
 * same small wrappers, which turn SQLite return codes into Result errors and tie handles to
 * unique_ptr. The timing job creates the schema, fills the parent tables, then reuses three
 * prepared statements until its deadline. The check prepares its queries, opens a read transaction
 * and gives compareStored a callback that loads one session at a time.
 */
#include "loadgen/sqlite_checks.hpp"

#include <fmt/core.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <random>

namespace kavaro::bench {

namespace {

using Clock = std::chrono::steady_clock;

// The v2 close accepts a connection that still has unfinalized statements and frees it after the
// last one goes, so a Db and its Stmts may be destroyed in either order.
struct DbCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct StmtFinalizer {
    void operator()(sqlite3_stmt* st) const { sqlite3_finalize(st); }
};
using Db = std::unique_ptr<sqlite3, DbCloser>;
using Stmt = std::unique_ptr<sqlite3_stmt, StmtFinalizer>;

kavaro::Result<Db> open(const std::string& path, int flags) {
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
    // SQLite usually hands back a handle even when opening fails, and it must still be closed.
    // Taking ownership before looking at rc covers that path; raw is null only when no handle
    // could be allocated, hence the sqlite3_errstr fallback below.
    Db db(raw);
    if (rc != SQLITE_OK)
        return kavaro::fail(
            fmt::format("open {}: {}", path, raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)));
    // A lock held by another connection is waited for, up to 5000 ms, before a statement fails
    // with SQLITE_BUSY.
    sqlite3_busy_timeout(raw, 5000);
    return db;
}

// Runs every statement in the string and stops at the first that fails, which is why the whole
// schema can be passed in one call.
kavaro::Result<> exec(sqlite3* db, const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        // The text is copied before sqlite3_free releases it. When SQLite set no message, the
        // connection's last error stands in, and freeing null does nothing.
        std::string msg = err ? err : sqlite3_errmsg(db);
        sqlite3_free(err);
        return kavaro::fail(fmt::format("{}: {}", sql, msg));
    }
    return {};
}

kavaro::Result<Stmt> prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* st = nullptr;
    // PERSISTENT tells SQLite that the statement will be kept and run many times. Length -1 means
    // the text is read up to its terminating NUL.
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK)
        return kavaro::fail(fmt::format("prepare: {}", sqlite3_errmsg(db)));
    return Stmt(st);
}

// Same columns, keys and indexes as the server's answer table; the parents are reduced to
// their ids, which is all the foreign-key checks read.
constexpr const char* kRawSchema = R"sql(
PRAGMA journal_mode = WAL;
PRAGMA synchronous = NORMAL;
PRAGMA foreign_keys = ON;
PRAGMA cache_size = -20000;
PRAGMA temp_store = MEMORY;
CREATE TABLE exam_sessions (id INTEGER PRIMARY KEY AUTOINCREMENT);
CREATE TABLE questions (id INTEGER PRIMARY KEY AUTOINCREMENT);
CREATE TABLE student_answers (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    session_id INTEGER NOT NULL REFERENCES exam_sessions(id) ON DELETE CASCADE,
    question_id INTEGER NOT NULL REFERENCES questions(id) ON DELETE CASCADE,
    stage_order INTEGER NOT NULL DEFAULT 1,
    selected_answer TEXT,
    is_correct INTEGER DEFAULT 0,
    score REAL DEFAULT 0.0,
    answered_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    updated_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    UNIQUE(session_id, question_id)
);
CREATE INDEX idx_student_answers_session_id ON student_answers(session_id);
CREATE INDEX idx_student_answers_question_id ON student_answers(question_id);
)sql";

// The conflict target relies on UNIQUE(session_id, question_id) in the schema. A repeated pair
// updates its row in place, so the table never grows beyond sessions x questions rows.
constexpr const char* kUpsert =
    "INSERT INTO student_answers (session_id, question_id, selected_answer, updated_at) "
    "VALUES (?, ?, ?, CURRENT_TIMESTAMP) ON CONFLICT(session_id, question_id) DO UPDATE SET "
    "selected_answer = excluded.selected_answer, updated_at = CURRENT_TIMESTAMP";

// Inserts ids 1 to count in one transaction, so there is one commit instead of one per row. A
// table name cannot be a bound parameter, so it is formatted into the SQL and must be a fixed
// name, as at both calls. An early error leaves the transaction open; the caller then drops the
// connection, which rolls it back.
kavaro::Result<> fillParents(sqlite3* db, const char* table, int count) {
    if (auto r = exec(db, "BEGIN"); !r) return r;
    auto sql = fmt::format("INSERT INTO {} (id) VALUES (?)", table);
    auto st = prepare(db, sql.c_str());
    if (!st) return std::unexpected(st.error());
    for (int i = 1; i <= count; ++i) {
        sqlite3_bind_int(st->get(), 1, i);
        if (sqlite3_step(st->get()) != SQLITE_DONE)
            return kavaro::fail(fmt::format("fill {}: {}", table, sqlite3_errmsg(db)));
        // A statement that has been stepped must be reset before it takes new bindings.
        sqlite3_reset(st->get());
    }
    return exec(db, "COMMIT");
}

// Needs at least one session and one question, because the random ranges start at 1 and the
// question index is taken modulo opt.questions. The ids drawn match the parents inserted by
// fillParents, so the foreign keys hold.
kavaro::Result<RawReferenceResult> runRawIn(const std::string& path,
                                            const RawReferenceOptions& opt) {
    auto db = open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
    if (!db) return std::unexpected(db.error());
    sqlite3* h = db->get();
    if (auto r = exec(h, kRawSchema); !r) return std::unexpected(r.error());
    if (opt.fullSync)
        if (auto r = exec(h, "PRAGMA synchronous = FULL"); !r) return std::unexpected(r.error());
    if (auto r = fillParents(h, "exam_sessions", opt.sessions); !r)
        return std::unexpected(r.error());
    if (auto r = fillParents(h, "questions", opt.questions); !r) return std::unexpected(r.error());

    // IMMEDIATE takes the write lock at BEGIN rather than at the first upsert.
    auto begin = prepare(h, "BEGIN IMMEDIATE");
    auto commit = prepare(h, "COMMIT");
    auto upsert = prepare(h, kUpsert);
    if (!begin || !commit || !upsert) return kavaro::fail(sqlite3_errmsg(h));

    std::mt19937_64 rng(opt.seed);
    std::uniform_int_distribution<int> pickSession(1, opt.sessions);
    std::uniform_int_distribution<int> pickQuestion(1, opt.questions);
    static constexpr const char* kChoices[] = {"A", "B", "C", "D", "E"};
    std::uniform_int_distribution<int> pickChoice(0, 4);

    RawReferenceResult res;
    const auto deadline = Clock::now() + std::chrono::duration<double>(opt.seconds);
    const auto start = Clock::now();
    constexpr std::uint64_t kMaxTransactions = 50'000'000;  // bound even on a very fast disk
    // The deadline is checked only between transactions, so the last one may run past it;
    // res.seconds is therefore measured rather than copied from opt.seconds.
    while (Clock::now() < deadline && res.transactions < kMaxTransactions) {
        auto t0 = Clock::now();
        if (sqlite3_step(begin->get()) != SQLITE_DONE) return kavaro::fail(sqlite3_errmsg(h));
        sqlite3_reset(begin->get());
        int session = pickSession(rng);
        int firstQuestion = pickQuestion(rng);
        for (int i = 0; i < opt.batch; ++i) {
            // Consecutive questions that wrap round within 1..questions: with 30 questions, a
            // first question of 29 and a batch of 4, this gives 29, 30, 1, 2. The questions in a
            // batch are distinct as long as the batch is no larger than opt.questions.
            int question = (firstQuestion - 1 + i) % opt.questions + 1;
            sqlite3_bind_int(upsert->get(), 1, session);
            sqlite3_bind_int(upsert->get(), 2, question);
            // SQLITE_STATIC skips the copy, which is allowed because the choices are string
            // literals that outlive the statement.
            sqlite3_bind_text(upsert->get(), 3, kChoices[pickChoice(rng)], -1, SQLITE_STATIC);
            if (sqlite3_step(upsert->get()) != SQLITE_DONE)
                return kavaro::fail(fmt::format("upsert: {}", sqlite3_errmsg(h)));
            sqlite3_reset(upsert->get());
        }
        if (sqlite3_step(commit->get()) != SQLITE_DONE) return kavaro::fail(sqlite3_errmsg(h));
        sqlite3_reset(commit->get());
        res.latencyUs.push_back(static_cast<std::uint32_t>(
            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0).count()));
        res.transactions++;
        res.answers += static_cast<std::uint64_t>(opt.batch);
    }
    res.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return res;
}

}  // namespace

kavaro::Result<RawReferenceResult> runRawReference(const RawReferenceOptions& opt) {
    // mkdtemp overwrites the six X characters in place, so the template has to be a writable
    // string; afterwards it holds the real directory name.
    std::string tmpl = (std::filesystem::path(opt.dir) / "kavaro-raw-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr)
        return kavaro::fail(fmt::format("cannot create a temp directory in {}", opt.dir));
    std::string path = tmpl + "/answers.db";
    auto res = runRawIn(path, opt);
    std::error_code ec;
    // runRawIn has already destroyed its statements and connection, so the database and its WAL
    // files can go with the directory. A cleanup error lands in ec and does not replace the
    // measured result.
    std::filesystem::remove_all(tmpl, ec);
    return res;
}

kavaro::Result<VerifyReport> verifyDatabase(const std::string& dbPath,
                                            const std::vector<SessionLedger>& sessions) {
    auto db = open(dbPath, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
    if (!db) return std::unexpected(db.error());
    sqlite3* h = db->get();
    auto answers =
        prepare(h, "SELECT question_id, selected_answer FROM student_answers WHERE session_id = ?");
    auto violations = prepare(h, "SELECT COUNT(*) FROM session_violations WHERE session_id = ?");
    auto status = prepare(h, "SELECT status FROM exam_sessions WHERE id = ?");
    auto results = prepare(h, "SELECT COUNT(*) FROM results WHERE session_id = ?");
    // A missing table or column shows up here, before any session is compared.
    if (!answers || !violations || !status || !results)
        return kavaro::fail(fmt::format("prepare checks: {}", sqlite3_errmsg(h)));

    // One read transaction, so the whole check sees one state of the file.
    if (auto r = exec(h, "BEGIN"); !r) return std::unexpected(r.error());

    auto countFor = [&](sqlite3_stmt* st, std::int64_t id) -> std::int64_t {
        sqlite3_bind_int64(st, 1, id);
        std::int64_t n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : 0;
        sqlite3_reset(st);
        return n;
    };

    auto read = [&](std::int64_t sessionId, StoredSession& out) -> kavaro::Result<> {
        sqlite3_bind_int64(answers->get(), 1, sessionId);
        int rc;
        while ((rc = sqlite3_step(answers->get())) == SQLITE_ROW) {
            const auto* txt = sqlite3_column_text(answers->get(), 1);
            // A row with a NULL answer is left out of the map, so the comparison treats that
            // question as not stored.
            if (txt == nullptr) continue;
            // Assigning to the string copies the text, which SQLite keeps valid only until the
            // next step or reset.
            out.answers[sqlite3_column_int64(answers->get(), 0)] =
                reinterpret_cast<const char*>(txt);
        }
        sqlite3_reset(answers->get());
        // The loop ends on anything but a row, and only DONE means that all rows were read;
        // otherwise a partial read would look like lost answers.
        if (rc != SQLITE_DONE)
            return kavaro::fail(fmt::format("read answers: {}", sqlite3_errmsg(h)));
        out.violations = static_cast<std::uint64_t>(countFor(violations->get(), sessionId));
        sqlite3_bind_int64(status->get(), 1, sessionId);
        // With no matching session row, completed keeps the false it was cleared to.
        if (sqlite3_step(status->get()) == SQLITE_ROW) {
            const auto* txt = sqlite3_column_text(status->get(), 0);
            out.completed =
                txt && std::string_view(reinterpret_cast<const char*>(txt)) == "completed";
        }
        sqlite3_reset(status->get());
        out.hasResult = countFor(results->get(), sessionId) > 0;
        return {};
    };
    // The transaction only read, so the outcome of the COMMIT does not matter and the report or
    // error is returned as it is.
    auto rep = compareStored(sessions, read);
    (void)exec(h, "COMMIT");
    return rep;
}

}  // namespace kavaro::bench

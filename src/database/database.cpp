#include "database/database.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <string>

#include "database/dialect.hpp"
#include "database/postgres.hpp"

namespace kavaro::database {

Error sqliteError(sqlite3* db, int rc) {
    const char* msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    int ext = db ? sqlite3_extended_errcode(db) : rc;
    // A constraint (unique key, foreign key, check) refuses the data the caller sent;
    // anything else is the database failing.
    const ErrorKind kind =
        (ext & 0xff) == SQLITE_CONSTRAINT ? ErrorKind::Refused : ErrorKind::Fault;
    return Error{msg ? msg : "unknown database error", ext, kind};
}

// ---- Query ------------------------------------------------------------------

Query::Query(sqlite3_stmt* stmt, sqlite3* db) : stmt_(stmt), db_(db) {}
Query::Query(std::unique_ptr<PgQuery> pg) : pg_(std::move(pg)) {}

Query::Query(Query&& o) noexcept
    : stmt_(o.stmt_), db_(o.db_), pg_(std::move(o.pg_)), err_(std::move(o.err_)) {
    o.stmt_ = nullptr;
}

Query::~Query() {
    if (stmt_) {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
}

void Query::setError(int rc) {
    if (!err_) err_ = sqliteError(db_, rc);
}

void Query::bindOne(int i, std::nullptr_t) {
    if (pg_) return pg_->bind(i, PgQuery::Kind::Null, {});
    if (int rc = sqlite3_bind_null(stmt_, i); rc != SQLITE_OK) setError(rc);
}
void Query::bindOne(int i, std::int64_t v) {
    if (pg_) return pg_->bind(i, PgQuery::Kind::Int, std::to_string(v));
    if (int rc = sqlite3_bind_int64(stmt_, i, v); rc != SQLITE_OK) setError(rc);
}
void Query::bindOne(int i, double v) {
    if (pg_) {
        char buf[32];
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);  // shortest exact form
        return pg_->bind(i, PgQuery::Kind::Float, std::string(buf, ec == std::errc() ? end : buf));
    }
    if (int rc = sqlite3_bind_double(stmt_, i, v); rc != SQLITE_OK) setError(rc);
}
void Query::bindOne(int i, std::string_view v) {
    if (pg_) return pg_->bind(i, PgQuery::Kind::Text, std::string(v));
    if (int rc = sqlite3_bind_text64(stmt_, i, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        rc != SQLITE_OK)
        setError(rc);
}

bool Query::next() {
    if (err_) return false;
    if (pg_) {
        if (!pg_->executed) {
            if (auto r = pg_->execute(); !r) {
                err_ = r.error();
                return false;
            }
        }
        return ++pg_->row < pg_->rows;
    }
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) setError(rc);
    return false;
}

Result<void> Query::run() {
    if (err_) return std::unexpected(*err_);
    if (pg_) {
        if (auto r = pg_->execute(); !r) err_ = r.error();
        if (err_) return std::unexpected(*err_);
        return {};
    }
    int rc;
    while ((rc = sqlite3_step(stmt_)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) {
        setError(rc);
        return std::unexpected(*err_);
    }
    return {};
}

std::string Query::text(int col) const {
    if (pg_) return sqliteText(pg_->result, pg_->row, col);
    const unsigned char* p = sqlite3_column_text(stmt_, col);
    if (!p) return {};
    return std::string(reinterpret_cast<const char*>(p), sqlite3_column_bytes(stmt_, col));
}

// ---- Conn -------------------------------------------------------------------

Conn::Conn(sqlite3* db) : openedAt(std::chrono::steady_clock::now()), db_(db) {}
Conn::Conn(PGconn* pg) : openedAt(std::chrono::steady_clock::now()), pg_(pg) {}

Conn::~Conn() {
    for (auto& [sql, stmt] : cache_) sqlite3_finalize(stmt);
    if (db_) sqlite3_close_v2(db_);
    if (pg_) PQfinish(pg_);
}

Result<Query> Conn::query(std::string_view sql) {
    if (pg_) {
        auto it = pgCache_.find(std::string(sql));
        if (it == pgCache_.end()) {
            auto t = toPostgres(sql);
            auto st = std::make_unique<PgStatement>();
            st->sql = std::move(t.sql);
            st->params = t.params;
            st->direct = t.params == 0 && unpreparable(st->sql);
            it = pgCache_.emplace(std::string(sql), std::move(st)).first;
        }
        auto q = std::make_unique<PgQuery>();
        q->conn = this;
        q->stmt = it->second.get();
        return Query(std::move(q));
    }
    auto it = cache_.find(std::string(sql));
    if (it == cache_.end()) {
        sqlite3_stmt* stmt = nullptr;
        int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()),
                                    SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
        if (rc != SQLITE_OK) return std::unexpected(sqliteError(db_, rc));
        it = cache_.emplace(std::string(sql), stmt).first;
    }
    return Query(it->second, db_);
}

Result<void> Conn::execScript(std::string_view sql) {
    if (pg_) {
        PGresult* r = PQexec(pg_, toPostgres(sql).sql.c_str());
        const auto status = PQresultStatus(r);
        Result<void> out;
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && status != PGRES_EMPTY_QUERY)
            out = std::unexpected(pgError(pg_, r));
        PQclear(r);
        return out;
    }
    std::string s(sql);
    char* err = nullptr;
    int rc = sqlite3_exec(db_, s.c_str(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        Error e{err ? err : sqlite3_errstr(rc), sqlite3_extended_errcode(db_)};
        sqlite3_free(err);
        return std::unexpected(e);
    }
    return {};
}

std::int64_t Conn::lastInsertId() {
    if (!pg_) return sqlite3_last_insert_rowid(db_);
    auto q = query("SELECT lastval()");
    if (!q || !q->next()) return 0;
    return q->i64(0);
}

Result<void> Conn::beginWrite() {
    if (!pg_) return exec("BEGIN IMMEDIATE");
    // One lock for every writer of the cluster, held until COMMIT or ROLLBACK.
    return execScript("BEGIN; SELECT pg_advisory_xact_lock(7361)");
}

Result<void> Conn::beginRead() {
    if (!pg_) return exec("BEGIN");
    return execScript("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
}

bool Conn::transactionLost() const {
    if (!pg_) return sqlite3_get_autocommit(db_) != 0;
    const auto status = PQtransactionStatus(pg_);
    return status != PQTRANS_INTRANS && status != PQTRANS_INERROR;
}

bool Conn::statementFailed() const {
    return pg_ && PQtransactionStatus(pg_) == PQTRANS_INERROR;
}

bool Conn::broken() const { return pg_ && PQstatus(pg_) != CONNECTION_OK; }

// ---- Lease ------------------------------------------------------------------

Lease::~Lease() {
    if (conn_ && owner_) owner_->release(std::move(conn_));
}

// ---- Database ---------------------------------------------------------------

Database::Database(Engine engine, std::string path, int busyTimeoutMs, int limit,
                   Durability durability)
    : engine_(engine),
      path_(std::move(path)),
      busyTimeoutMs_(busyTimeoutMs),
      limit_(limit),
      durability_(durability) {}

// Nothing is left to report a failed close to; close() already refused further leases.
Database::~Database() { (void)close(); }

namespace {

// The database holds every password hash: only the server's own user may read it. SQLite
// gives the -wal and -shm files it creates the database file's mode; those left by an
// earlier run are set too.
void keepPrivate(const std::string& path) {
    if (path.empty() || path.starts_with(':') || path.starts_with("file:")) return;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;  // the open below reports the problem
    ::fchmod(fd, 0600);
    ::close(fd);
    for (const char* suffix : {"-wal", "-shm"}) ::chmod((path + suffix).c_str(), 0600);
}

}  // namespace

Result<std::unique_ptr<Database>> Database::Open(const std::string& path, int busyTimeoutMs,
                                                 int poolLimit, Durability durability) {
    keepPrivate(path);
    return withFirstConnection(std::unique_ptr<Database>(
        new Database(Engine::SQLite, path, busyTimeoutMs, poolLimit, durability)));
}

Result<std::unique_ptr<Database>> Database::OpenPostgres(const std::string& url, int poolLimit,
                                                         Durability durability) {
    return withFirstConnection(
        std::unique_ptr<Database>(new Database(Engine::Postgres, url, 0, poolLimit, durability)));
}

// Opens the first connection right away, so a bad path or URL fails at start-up.
Result<std::unique_ptr<Database>> Database::withFirstConnection(std::unique_ptr<Database> db) {
    auto c = db->openConn();
    if (!c) return std::unexpected(c.error());
    {
        std::lock_guard lock(db->mu_);
        db->open_ = 1;
        db->idle_.push_back(std::move(*c));
    }
    return db;
}

Result<std::unique_ptr<Conn>> Database::openConn() {
    if (engine_ == Engine::Postgres) {
        PGconn* pg = PQconnectdb(path_.c_str());
        if (PQstatus(pg) != CONNECTION_OK) {
            std::string msg = PQerrorMessage(pg);
            while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
            PQfinish(pg);
            return fail(ErrorKind::Fault, "cannot connect to PostgreSQL: " + msg);
        }
        // CREATE ... IF NOT EXISTS and the like report notices: not for the server's log.
        PQsetNoticeProcessor(pg, [](void*, const char*) {}, nullptr);
        auto conn = std::make_unique<Conn>(pg);
        // A commit is on disk when COMMIT returns (Full), or soon after (Fast).
        const std::string settings =
            std::string("SET synchronous_commit = ") +
            (durability_ == Durability::Full ? "on" : "off") +
            "; SET client_min_messages = warning; SET TIME ZONE 'UTC'";
        if (auto r = conn->execScript(settings); !r) return std::unexpected(r.error());
        return conn;
    }
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(path_.c_str(), &raw,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                             nullptr);
    if (rc != SQLITE_OK) {
        Error e = sqliteError(raw, rc);
        sqlite3_close_v2(raw);
        return std::unexpected(e);
    }
    sqlite3_extended_result_codes(raw, 1);
    auto conn = std::make_unique<Conn>(raw);
    // Per-connection settings: every connection the pool opens gets them.
    sqlite3_busy_timeout(raw, busyTimeoutMs_ < 0 ? 0 : busyTimeoutMs_);
    // Under WAL, FULL syncs the log at every commit, so a commit is on disk when COMMIT
    // returns; a group of writes (see write()) shares that one sync. NORMAL syncs only at
    // checkpoints: a power cut may lose the last commits from the operating system's cache.
    const std::string settings = std::string("PRAGMA journal_mode = WAL; PRAGMA synchronous = ") +
                                 (durability_ == Durability::Full ? "FULL" : "NORMAL") +
                                 "; PRAGMA foreign_keys = ON; PRAGMA cache_size = -20000; "
                                 "PRAGMA temp_store = MEMORY;";
    if (auto r = conn->execScript(settings); !r) return std::unexpected(r.error());
    return conn;
}

Result<Lease> Database::acquire() {
    std::unique_lock lock(mu_);
    for (;;) {
        if (closed_) return fail(ErrorKind::Fault, "sql: database is closed");
        if (!idle_.empty()) {
            auto c = std::move(idle_.back());
            idle_.pop_back();
            ++inUse_;
            return Lease(this, std::move(c));
        }
        if (open_ < limit_) {
            ++open_;
            ++inUse_;
            lock.unlock();
            auto c = openConn();
            if (!c) {
                lock.lock();
                --open_;
                --inUse_;
                cv_.notify_one();
                return std::unexpected(c.error());
            }
            return Lease(this, std::move(*c));
        }
        cv_.wait(lock);
    }
}

void Database::release(std::unique_ptr<Conn> c) {
    // Connections are retired after an hour of life, like any pooled handle.
    bool retire = std::chrono::steady_clock::now() - c->openedAt > std::chrono::hours(1) ||
                  c->broken();
    std::unique_ptr<Conn> drop;
    {
        std::lock_guard lock(mu_);
        --inUse_;
        if (retire || closed_) {
            --open_;
            drop = std::move(c);
        } else {
            idle_.push_back(std::move(c));
        }
    }
    cv_.notify_one();
}

// ---- Grouped writes -----------------------------------------------------------

namespace {
// Bounds how long the first write of a group waits for the ones queued behind it.
constexpr std::size_t kMaxGroup = 64;
}  // namespace

void Database::runWrite(WriteJob& job) {
    std::unique_lock lock(queueMu_);
    queue_.push_back(&job);
    if (!leading_) {
        leading_ = true;
        job.state = WriteJob::State::Lead;
    }
    while (job.state == WriteJob::State::Queued) job.wake.wait(lock);
    if (job.state == WriteJob::State::Done) return;

    // This thread leads: its job is at the front, so it is part of the group.
    std::vector<WriteJob*> group;
    group.reserve(std::min(queue_.size(), kMaxGroup));
    while (!queue_.empty() && group.size() < kMaxGroup) {
        group.push_back(queue_.front());
        queue_.pop_front();
    }
    lock.unlock();
    try {
        commitGroup(group);
    } catch (...) {
        // Out of memory around the functions: nobody may be left waiting for an answer.
        for (WriteJob* j : group)
            if (!j->thrown && !j->error) j->thrown = std::current_exception();
    }
    lock.lock();
    // Notified under the lock: a waiter cannot return (and destroy its job) before that.
    for (WriteJob* j : group) {
        j->state = WriteJob::State::Done;
        if (j != &job) j->wake.notify_one();
    }
    if (queue_.empty()) {
        leading_ = false;
    } else {
        queue_.front()->state = WriteJob::State::Lead;
        queue_.front()->wake.notify_one();
    }
}

void Database::commitGroup(const std::vector<WriteJob*>& group) {
    auto failAll = [&](std::size_t from, const Error& e) {
        for (std::size_t i = from; i < group.size(); ++i) group[i]->error = e;
    };
    std::lock_guard writer(writerMu_);
    auto lease = acquire();
    if (!lease) return failAll(0, lease.error());
    Conn& c = **lease;
    // A lone write needs no savepoint: its own transaction is rolled back on failure.
    const bool savepoints = group.size() > 1;

    std::size_t next = 0;
    while (next < group.size()) {
        if (auto b = c.beginWrite(); !b) {
            if (c.engine() == Engine::Postgres) (void)c.execScript("ROLLBACK");
            return failAll(next, b.error());
        }
        const std::size_t first = next;
        bool ended = false;  // SQLite ended the transaction itself
        for (; next < group.size(); ++next) {
            WriteJob& j = *group[next];
            if (savepoints) {
                if (auto sp = c.exec("SAVEPOINT grouped_write"); !sp) {
                    j.error = sp.error();
                    continue;
                }
            }
            try {
                j.ok = j.run(j.fn, c);
            } catch (...) {
                j.thrown = std::current_exception();
            }
            if (j.ok && c.statementFailed()) {
                // The function went on past a failed statement: PostgreSQL will not commit
                // what follows it, so the write has not happened.
                j.ok = false;
                j.error = Error{"a statement of the write failed", 0, ErrorKind::Fault};
            }
            if (c.transactionLost()) {
                // Some errors (I/O, full disk, out of memory, a lost connection; on
                // PostgreSQL any error a write went on past) end the whole transaction: the
                // writes of this group so far are gone as well.
                Error e = c.engine() == Engine::Postgres
                              ? Error{"the write transaction was aborted", 0, ErrorKind::Fault}
                              : sqliteError(c.raw(), SQLITE_ABORT);
                if (c.engine() == Engine::Postgres) (void)c.execScript("ROLLBACK");
                for (std::size_t i = first; i <= next; ++i)
                    if (group[i]->ok) group[i]->error = e;
                ++next;
                ended = true;
                break;
            }
            if (!savepoints) continue;
            // Both fail only when no transaction is open, which the check above caught.
            if (!j.ok) (void)c.exec("ROLLBACK TO grouped_write");
            (void)c.exec("RELEASE grouped_write");
        }
        if (ended) continue;
        bool anyOk = false;
        for (std::size_t i = first; i < next; ++i) anyOk = anyOk || group[i]->ok;
        if (!anyOk) {
            // Every write failed: nothing to keep, and ROLLBACK cannot fail inside a
            // transaction.
            (void)c.execScript("ROLLBACK");
            continue;
        }
        if (auto cm = c.exec("COMMIT"); !cm) {
            // A failed COMMIT may have ended the transaction already; either way it is over.
            (void)c.execScript("ROLLBACK");
            for (std::size_t i = first; i < next; ++i)
                if (group[i]->ok) group[i]->error = cm.error();
        }
    }
}

Result<void> Database::ping() {
    // An open connection keeps working on an unlinked file; a file that is gone from its
    // path means the next start would lose everything, so it counts as unhealthy.
    if (engine_ == Engine::SQLite && path_ != ":memory:" && ::access(path_.c_str(), F_OK) != 0)
        return fail(ErrorKind::Fault, "database file " + path_ + " is missing");
    auto lease = acquire();
    if (!lease) return std::unexpected(lease.error());
    auto q = (*lease)->query(engine_ == Engine::Postgres ? "SELECT 1"
                                                         : "SELECT 1 FROM sqlite_master LIMIT 1");
    if (!q) return std::unexpected(q.error());
    q->next();
    if (q->error()) return std::unexpected(*q->error());
    return {};
}

std::size_t Database::pendingWrites() {
    std::lock_guard lock(queueMu_);
    return queue_.size();
}

PoolStats Database::stats() {
    std::lock_guard lock(mu_);
    return PoolStats{open_, inUse_, static_cast<int>(idle_.size())};
}

Result<void> Database::close() {
    std::vector<std::unique_ptr<Conn>> drop;
    {
        std::lock_guard lock(mu_);
        if (closed_) return {};
        closed_ = true;
        drop.swap(idle_);
        open_ -= static_cast<int>(drop.size());
    }
    cv_.notify_all();
    return {};
}

}  // namespace kavaro::database

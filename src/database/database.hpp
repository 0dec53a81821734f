#pragma once
// The one shared database handle: a bounded pool of connections, each with its own
// prepared-statement cache, to SQLite (the default: one file) or PostgreSQL (a district's
// or province's deployment, several nodes on one database).
//
// SQLite: readers run in parallel under WAL; writers are serialised in-process and take the
// write lock up front (BEGIN IMMEDIATE), so SQLite's busy timeout is a last resort rather
// than the normal path.
//
// PostgreSQL: the same statements, translated once per connection (see dialect.hpp). A
// write transaction takes one cluster-wide advisory lock after BEGIN, so writes from every
// node are serialised exactly as SQLite serialises them, and each check-and-write stays
// correct without locking rows one by one; reads run in parallel on every node.
#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "common/result.hpp"

typedef struct pg_conn PGconn;

namespace kavaro::database {

enum class Engine { SQLite, Postgres };

Error sqliteError(sqlite3* db, int rc);

class Conn;
struct PgQuery;  // a PostgreSQL statement's parameters and result (postgres.hpp)

// A prepared statement from a connection's cache. Query resets it on every way out.
// Used by one thread at a time: the holder of the connection's lease.
class Query {
public:
    Query(sqlite3_stmt* stmt, sqlite3* db);
    explicit Query(std::unique_ptr<PgQuery> pg);
    Query(Query&& o) noexcept;
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;
    ~Query();

    // Binds parameters 1..n in order.
    template <class... Args>
    Query& bind(const Args&... args) {
        int i = 1;
        (bindOne(i++, args), ...);
        return *this;
    }

    // Binds parameter i alone.
    template <class T>
    Query& bindAt(int i, const T& v) {
        bindOne(i, v);
        return *this;
    }

    // Steps to the next row. false when done or on error (see error()).
    bool next();
    // Runs a statement that returns no rows. Error on failure.
    Result<void> run();
    const std::optional<Error>& error() const { return err_; }

    std::int64_t i64(int col) const { return pg_ ? pgI64(col) : sqlite3_column_int64(stmt_, col); }
    double f64(int col) const { return pg_ ? pgF64(col) : sqlite3_column_double(stmt_, col); }
    // Text of a column; NULL reads as the empty text.
    std::string text(int col) const;
    // SQLite's storage class of the value (SQLITE_INTEGER, ...); SQLite only.
    int sqliteType(int col) const { return sqlite3_column_type(stmt_, col); }
    bool isNull(int col) const {
        return pg_ ? pgIsNull(col) : sqlite3_column_type(stmt_, col) == SQLITE_NULL;
    }

private:
    void bindOne(int i, std::nullptr_t);
    void bindOne(int i, std::int64_t v);
    void bindOne(int i, int v) { bindOne(i, static_cast<std::int64_t>(v)); }
    void bindOne(int i, long long v) { bindOne(i, static_cast<std::int64_t>(v)); }
    void bindOne(int i, bool v) { bindOne(i, static_cast<std::int64_t>(v ? 1 : 0)); }
    void bindOne(int i, double v);
    void bindOne(int i, std::string_view v);
    void bindOne(int i, const std::string& v) { bindOne(i, std::string_view(v)); }
    void bindOne(int i, const char* v) { bindOne(i, std::string_view(v)); }
    template <class T>
    void bindOne(int i, const std::optional<T>& v) {
        if (v) bindOne(i, *v); else bindOne(i, nullptr);
    }
    void setError(int rc);
    std::int64_t pgI64(int col) const;
    double pgF64(int col) const;
    bool pgIsNull(int col) const;

    sqlite3_stmt* stmt_ = nullptr;
    sqlite3* db_ = nullptr;
    std::unique_ptr<PgQuery> pg_;  // set on PostgreSQL instead of stmt_
    std::optional<Error> err_;
};

// One pooled connection. Statements prepared through it stay cached for its life.
// Used by one thread at a time: the holder of its lease (or the writer leading a group).
class Conn {
public:
    explicit Conn(sqlite3* db);
    explicit Conn(PGconn* pg);
    ~Conn();
    Conn(const Conn&) = delete;
    Conn& operator=(const Conn&) = delete;

    // A cached prepared statement; the error carries SQLite's message.
    Result<Query> query(std::string_view sql);
    // Prepare, bind and run a statement without result rows.
    template <class... Args>
    Result<void> exec(std::string_view sql, const Args&... args) {
        auto q = query(sql);
        if (!q) return std::unexpected(q.error());
        q->bind(args...);
        return q->run();
    }
    // Runs a script of several statements (not cached).
    Result<void> execScript(std::string_view sql);
    // The id the last INSERT on this connection gave its row.
    std::int64_t lastInsertId();
    // Rows changed by the last INSERT, UPDATE or DELETE.
    std::int64_t changes() const { return pg_ ? pgChanges_ : sqlite3_changes64(db_); }
    Engine engine() const { return pg_ ? Engine::Postgres : Engine::SQLite; }
    // SQLite's handle (nullptr on PostgreSQL).
    sqlite3* raw() const { return db_; }

    // Starts the transaction of a write: SQLite takes its write lock at once, PostgreSQL the
    // cluster-wide advisory lock every write takes.
    Result<void> beginWrite();
    // Starts a read-only transaction that sees one state of the database throughout.
    Result<void> beginRead();
    // The open transaction is gone: SQLite rolled it back by itself (I/O, full disk), or the
    // connection to PostgreSQL was lost.
    bool transactionLost() const;
    // PostgreSQL: a statement failed in the open transaction, which can now only be rolled
    // back (to a savepoint, or whole). Never on SQLite.
    bool statementFailed() const;
    // The connection is gone (PostgreSQL server restarted, network cut): not to be pooled.
    bool broken() const;

    std::chrono::steady_clock::time_point openedAt;

private:
    friend struct PgQuery;
    sqlite3* db_ = nullptr;
    PGconn* pg_ = nullptr;
    std::int64_t pgChanges_ = 0;  // set by every PostgreSQL command
    std::unordered_map<std::string, sqlite3_stmt*> cache_;
    // PostgreSQL: each statement text's translation and its server-side prepared forms.
    std::unordered_map<std::string, std::unique_ptr<struct PgStatement>> pgCache_;
};

struct PoolStats {
    int open = 0;
    int inUse = 0;
    int idle = 0;
};

class Database;

// How far a commit goes before write() returns.
enum class Durability {
    // On disk: a power cut right after the answer loses nothing that was acknowledged.
    Full,
    // In the operating system's cache: a crash of the server loses nothing, a power cut may
    // lose the last commits (SQLite's synchronous NORMAL under WAL).
    Fast,
};

// One write waiting for its turn (see Database::write). `run` calls the caller's function
// and keeps its result in the caller's frame; the writer only learns whether it succeeded.
struct WriteJob {
    enum class State { Queued, Lead, Done };
    bool (*run)(void* fn, Conn& c) = nullptr;
    void* fn = nullptr;
    State state = State::Queued;
    bool ok = false;             // fn returned a value (not an error)
    std::optional<Error> error;  // the transaction failed around a successful fn
    std::exception_ptr thrown;   // fn threw; rethrown on the caller's thread
    std::condition_variable wake;
};

// A connection leased from the pool; handed back when it goes out of scope.
class Lease {
public:
    Lease(Database* owner, std::unique_ptr<Conn> c) : owner_(owner), conn_(std::move(c)) {}
    Lease(Lease&&) = default;
    ~Lease();
    Conn& operator*() { return *conn_; }
    Conn* operator->() { return conn_.get(); }

private:
    Database* owner_;
    std::unique_ptr<Conn> conn_;
};

// Thread-safe: every public method may be called from any worker at once. mu_ guards the
// pool (idle_, open_, inUse_, closed_) with cv_ waking waiters; writerMu_ is held by the
// one thread writing (a group leader, or exclusive()); queueMu_ guards queue_ and leading_.
class Database {
public:
    // Opens the file (created when missing) and checks that a connection works.
    static Result<std::unique_ptr<Database>> Open(const std::string& path, int busyTimeoutMs,
                                                  int poolLimit,
                                                  Durability durability = Durability::Full);
    // Connects to PostgreSQL (a libpq URL or key=value string) and checks that a connection
    // works.
    static Result<std::unique_ptr<Database>> OpenPostgres(const std::string& url, int poolLimit,
                                                          Durability durability = Durability::Full);
    ~Database();

    // Leases a connection, opening one when below the limit, waiting otherwise.
    Result<Lease> acquire();

    // Runs fn(Conn&) on a leased connection; fn returns a Result.
    template <class F>
    auto read(F&& fn) -> std::invoke_result_t<F, Conn&> {
        auto lease = acquire();
        if (!lease) return std::unexpected(lease.error());
        return fn(**lease);
    }

    // Runs fn(Conn&) on a leased connection inside one read transaction, so every query of
    // fn sees the same state of the database (a report that combines several reads). fn
    // must only read.
    template <class F>
    auto snapshot(F&& fn) -> std::invoke_result_t<F, Conn&> {
        auto lease = acquire();
        if (!lease) return std::unexpected(lease.error());
        Conn& c = **lease;
        if (auto b = c.beginRead(); !b) return std::unexpected(b.error());
        // Ends the transaction on every way out, also when fn throws: the connection goes
        // back to the pool. Nothing was written, so ending it cannot lose anything.
        struct End {
            Conn& c;
            ~End() { (void)c.execScript("ROLLBACK"); }
        } end{c};
        return fn(c);
    }

    // Runs fn(Conn&) inside BEGIN IMMEDIATE ... COMMIT, under the in-process writer lock,
    // and returns once its writes are committed (on disk with Durability::Full). A failed
    // Result from fn undoes fn's writes.
    //
    // Writes that queue up while another one holds the writer are committed together: one
    // thread runs the waiting functions one after the other in one transaction, each inside
    // its own savepoint (a failing fn is rolled back to its savepoint and gets its own
    // error; the others are unaffected), and one COMMIT ends them all. Under load that is
    // one transaction and one writer hand-over per group instead of per request. fn may
    // therefore run on another thread than the caller's; it must not call write() itself.
    template <class F>
    auto write(F&& fn) -> std::invoke_result_t<F, Conn&> {
        using R = std::invoke_result_t<F, Conn&>;
        using Fn = std::remove_reference_t<F>;
        struct Slot {
            Fn* fn;
            std::optional<R> result;
        } slot{&fn, std::nullopt};
        WriteJob job;
        job.fn = &slot;
        job.run = [](void* p, Conn& c) -> bool {
            auto* s = static_cast<Slot*>(p);
            s->result.emplace((*s->fn)(c));
            return s->result->has_value();
        };
        runWrite(job);
        if (job.thrown) std::rethrow_exception(job.thrown);
        if (job.error) return std::unexpected(std::move(*job.error));
        return std::move(*slot.result);
    }

    // Runs fn(Conn&) holding the writer lock but outside a transaction (schema work).
    template <class F>
    auto exclusive(F&& fn) -> std::invoke_result_t<F, Conn&> {
        std::lock_guard lock(writerMu_);
        auto lease = acquire();
        if (!lease) return std::unexpected(lease.error());
        return fn(**lease);
    }

    Result<void> ping();
    PoolStats stats();
    // Writes queued behind the group being committed now.
    std::size_t pendingWrites();
    int poolLimit() const { return limit_; }
    Engine engine() const { return engine_; }
    // SQLite's file, or PostgreSQL's URL.
    const std::string& path() const { return path_; }
    // Closes every idle connection and refuses further leases.
    Result<void> close();

private:
    friend class Lease;
    Database(Engine engine, std::string path, int busyTimeoutMs, int limit, Durability durability);
    Result<std::unique_ptr<Conn>> openConn();
    static Result<std::unique_ptr<Database>> withFirstConnection(std::unique_ptr<Database> db);
    void release(std::unique_ptr<Conn> c);
    // Queues the job and returns when it is done, leading a group when its turn comes.
    void runWrite(WriteJob& job);
    // Runs and commits a group of jobs on one connection, under the writer lock.
    void commitGroup(const std::vector<WriteJob*>& group);

    Engine engine_;
    std::string path_;
    int busyTimeoutMs_;
    int limit_;
    Durability durability_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<std::unique_ptr<Conn>> idle_;
    int open_ = 0;
    int inUse_ = 0;
    bool closed_ = false;
    std::mutex writerMu_;

    // Writes waiting for the writer; the front one leads the next group.
    std::mutex queueMu_;
    std::deque<WriteJob*> queue_;
    bool leading_ = false;
};

}  // namespace kavaro::database

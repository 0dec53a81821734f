#pragma once
// The one shared database handle: a bounded pool of SQLite connections, each with its
// own prepared-statement cache. Readers run in parallel under WAL; writers are
// serialised in-process and take the write lock up front (BEGIN IMMEDIATE), so SQLite's
// busy timeout is a last resort rather than the normal path.
#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "common/result.hpp"

namespace kavaro::database {

Error sqliteError(sqlite3* db, int rc);

// A prepared statement from a connection's cache. Query resets it on every way out.
class Query {
public:
    Query(sqlite3_stmt* stmt, sqlite3* db) : stmt_(stmt), db_(db) {}
    Query(Query&& o) noexcept : stmt_(o.stmt_), db_(o.db_), err_(std::move(o.err_)) { o.stmt_ = nullptr; }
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

    // Steps to the next row. false when done or on error (see error()).
    bool next();
    // Runs a statement that returns no rows. Error on failure.
    Result<void> run();
    const std::optional<Error>& error() const { return err_; }

    std::int64_t i64(int col) const { return sqlite3_column_int64(stmt_, col); }
    double f64(int col) const { return sqlite3_column_double(stmt_, col); }
    // Text of a column; NULL reads as the empty text.
    std::string text(int col) const;
    bool isNull(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }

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

    sqlite3_stmt* stmt_;
    sqlite3* db_;
    std::optional<Error> err_;
};

// One pooled connection. Statements prepared through it stay cached for its life.
class Conn {
public:
    Conn(sqlite3* db);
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
    std::int64_t lastInsertId() const { return sqlite3_last_insert_rowid(db_); }
    std::int64_t changes() const { return sqlite3_changes64(db_); }
    sqlite3* raw() const { return db_; }

    std::chrono::steady_clock::time_point openedAt;

private:
    sqlite3* db_;
    std::unordered_map<std::string, sqlite3_stmt*> cache_;
};

struct PoolStats {
    int open = 0;
    int inUse = 0;
    int idle = 0;
};

class Database;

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

class Database {
public:
    // Opens the file (created when missing) and checks that a connection works.
    static Result<std::unique_ptr<Database>> Open(const std::string& path, int busyTimeoutMs,
                                                  int poolLimit);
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

    // Runs fn(Conn&) inside BEGIN IMMEDIATE ... COMMIT, under the in-process writer lock.
    // A failed Result from fn rolls the transaction back.
    template <class F>
    auto write(F&& fn) -> std::invoke_result_t<F, Conn&> {
        std::lock_guard lock(writerMu_);
        auto lease = acquire();
        if (!lease) return std::unexpected(lease.error());
        Conn& c = **lease;
        if (auto b = c.exec("BEGIN IMMEDIATE"); !b) return std::unexpected(b.error());
        auto result = fn(c);
        if (result) {
            if (auto cm = c.exec("COMMIT"); !cm) {
                (void)c.execScript("ROLLBACK");
                return std::unexpected(cm.error());
            }
        } else {
            (void)c.execScript("ROLLBACK");
        }
        return result;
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
    int poolLimit() const { return limit_; }
    const std::string& path() const { return path_; }
    // Closes every idle connection and refuses further leases.
    Result<void> close();

private:
    friend class Lease;
    Database(std::string path, int busyTimeoutMs, int limit);
    Result<std::unique_ptr<Conn>> openConn();
    void release(std::unique_ptr<Conn> c);

    std::string path_;
    int busyTimeoutMs_;
    int limit_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<std::unique_ptr<Conn>> idle_;
    int open_ = 0;
    int inUse_ = 0;
    bool closed_ = false;
    std::mutex writerMu_;
};

}  // namespace kavaro::database

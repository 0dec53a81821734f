/*
 * Fills a destination file from a pooled read connection through SQLite's backup API, then changes
 * the copy's journal mode; a PostgreSQL database is refused before any file is created.
 */
#include "database/snapshot.hpp"

#include <memory>

namespace kavaro::database {
namespace {

struct CloseDb {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};

}  // namespace

Result<void> SnapshotTo(Database& db, const std::string& dest) {
    if (db.engine() == Engine::Postgres) return fail(ErrorKind::Refused, kPostgresBackup);
    sqlite3* raw = nullptr;
    int rc =
        sqlite3_open_v2(dest.c_str(), &raw,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    // SQLite may hand back a handle even when opening fails, and it still has to be closed, so it
    // gets its owner before rc is checked.
    std::unique_ptr<sqlite3, CloseDb> out(raw);
    if (rc != SQLITE_OK) return wrap("failed to create the copy: ", sqliteError(raw, rc));

    auto copied = db.read([&](Conn& c) -> Result<void> {
        sqlite3_backup* b = sqlite3_backup_init(out.get(), "main", c.raw(), "main");
        if (!b) return wrap("failed to start the copy: ", sqliteError(out.get(), SQLITE_ERROR));
        // All pages in one step: one read transaction, so one snapshot. Copied in several
        // steps, every write in between would restart it.
        const int step = sqlite3_backup_step(b, -1);
        // Releases b on success and failure alike, hence before step is examined.
        sqlite3_backup_finish(b);
        if (step != SQLITE_DONE)
            return wrap("failed to copy the database: ", sqliteError(out.get(), step));
        return {};
    });
    if (!copied) return copied;

    char* err = nullptr;
    // The copied pages carry the source's WAL setting, so the mode is changed on the copy itself.
    rc = sqlite3_exec(out.get(), "PRAGMA journal_mode = DELETE", nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        Error e{std::string("failed to finish the copy: ") + (err ? err : sqlite3_errstr(rc)), rc};
        sqlite3_free(err);
        return std::unexpected(e);
    }
    return {};
}

}  // namespace kavaro::database

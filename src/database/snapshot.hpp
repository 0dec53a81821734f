#pragma once
// A consistent copy of the live database, taken with SQLite's online backup while the
// server keeps serving.
#include <string>

#include "common/result.hpp"
#include "database/database.hpp"

namespace kavaro::database {

// What a backup on PostgreSQL answers: the database's own tools make its backups.
inline constexpr const char* kPostgresBackup =
    "Basis data di PostgreSQL dicadangkan dengan alat PostgreSQL sendiri (pg_dump), bukan dari "
    "halaman ini; lihat README bagian \"Running for a district or province\".";

// On PostgreSQL: refused with kPostgresBackup.
// Copies every page of the database into a new file at `dest` (which must not exist yet)
// in one read transaction on a pooled connection: the copy is one moment's state, and under
// WAL writers go on meanwhile. The copy is left with a rollback journal, so it is one
// self-contained file (no -wal or -shm beside it). Safe from any thread.
Result<void> SnapshotTo(Database& db, const std::string& dest);

}  // namespace kavaro::database

#pragma once
// Restoring a backup archive (the layout of usecase/backup.hpp) in place of the current
// database and uploads directory, for `kavaro restore FILE` while no server runs.
#include <cstdint>
#include <filesystem>

#include "common/result.hpp"
#include "domain/timeutil.hpp"

namespace kavaro::usecase {

struct RestoreReport {
    // Where the database (with its -wal and -shm files) and the uploads directory that were
    // in place went; empty when there was nothing to move.
    std::filesystem::path setAside;
    std::uint64_t databaseBytes = 0;
    std::size_t uploads = 0;  // files restored into the uploads directory
};

// Checks the archive completely before anything is moved: only "cbt.db" and entries under
// "uploads/" with plain relative paths, and a database that SQLite reads as sound and that
// holds Kavaro's tables. Then the current files move into "before-restore-<YYYYMMDD-HHMMSS>"
// beside the database (nothing is deleted) and the archive's take their place; a failure on
// the way puts the old ones back. The schema of an older backup is brought up to date by
// the server's next start.
// REQUIRES: the caller holds the database's lock alone (database/lock.hpp), so no server
// has the files open.
Result<RestoreReport> RestoreBackup(const std::filesystem::path& archive,
                                    const std::filesystem::path& dbPath,
                                    const std::filesystem::path& uploadsDir,
                                    const timeutil::Timestamp& now);

}  // namespace kavaro::usecase

#pragma once
// The database as a whole, for backups.
#include <filesystem>

#include "common/result.hpp"
#include "database/snapshot.hpp"

namespace kavaro::repository {

class BackupRepository {
  public:
    virtual ~BackupRepository() = default;
    // Writes a consistent copy of the whole database into a new file at `dest`.
    virtual Result<void> SnapshotTo(const std::filesystem::path& dest) = 0;
};

// Stateless: every call runs on the shared handle; safe from any worker.
class sqliteBackupRepository : public BackupRepository {
  public:
    explicit sqliteBackupRepository(database::Database& db) : db_(db) {}
    Result<void> SnapshotTo(const std::filesystem::path& dest) override {
        return database::SnapshotTo(db_, dest.string());
    }

  private:
    database::Database& db_;
};

}  // namespace kavaro::repository

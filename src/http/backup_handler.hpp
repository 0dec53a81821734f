#pragma once
// The backup download: a consistent copy of the database and the uploads directory as one
// ZIP archive, for staff only (it holds every account's password hash).
#include "http/router.hpp"
#include "usecase/backup.hpp"

namespace kavaro::http {

// Stateless apart from the reference to the use case; safe from any worker.
class BackupHandler {
  public:
    explicit BackupHandler(usecase::BackupUsecase& backups) : backups_(backups) {}
    void registerRoutes(Router& r);

    void DownloadBackup(Context& ctx);

  private:
    usecase::BackupUsecase& backups_;
};

}  // namespace kavaro::http

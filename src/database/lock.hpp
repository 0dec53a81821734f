#pragma once
// The lock file beside the database ("<db>.lock"): every server holds it shared while it
// runs, and a restore holds it alone, so a restore never replaces a file a server has open
// and no server starts on a half-restored one. The lock is the kernel's (flock): it goes
// with the process, also when the process is killed.
#include <string>

#include "common/result.hpp"
#include "common/unique_fd.hpp"

namespace kavaro::database {

class DatabaseLock {
  public:
    enum class Mode { Shared, Exclusive };
    // Takes the lock without waiting. Refused when another process holds it in a mode that
    // excludes this one; a fault when the lock file cannot be opened.
    static Result<DatabaseLock> Take(const std::string& dbPath, Mode mode);
    // The lock file of a database.
    static std::string PathFor(const std::string& dbPath) { return dbPath + ".lock"; }

  private:
    explicit DatabaseLock(UniqueFd fd) : fd_(std::move(fd)) {}
    UniqueFd fd_;  // closing it releases the lock
};

}  // namespace kavaro::database

/*
 * Opens or creates the lock file, asks the kernel for a shared or exclusive flock, and hands the
 * open descriptor to the returned object, which keeps the lock by keeping it open.
 */
#include "database/lock.hpp"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstring>

namespace kavaro::database {

Result<DatabaseLock> DatabaseLock::Take(const std::string& dbPath, Mode mode) {
    const std::string path = PathFor(dbPath);
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!fd) return fail(ErrorKind::Fault, "failed to open " + path + ": " + std::strerror(errno));
    const int op = (mode == Mode::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB;
    int rc;
    // A signal may interrupt flock, so EINTR tries again.
    while ((rc = ::flock(fd.get(), op)) != 0 && errno == EINTR) {
    }
    if (rc != 0) {
        if (errno == EWOULDBLOCK) return fail(path + " is held by another process");
        return fail(ErrorKind::Fault, "failed to lock " + path + ": " + std::strerror(errno));
    }
    return DatabaseLock(std::move(fd));
}

}  // namespace kavaro::database

/*
 * Stores bytes under new file names in a directory. Both name builders share one format, and
 * storeNewFile keeps drawing names until one can be created, then writes and closes the file. The
 * picture store remembers each path it wrote, so that a whole import can be undone.
 */
#include "usecase/uploads.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>

#include "common/text.hpp"

namespace kavaro::usecase {
namespace fs = std::filesystem;
namespace {

// Clashes need the same second (or nanosecond) and the same four digits; a few draws
// settle any real race.
constexpr int kMaxDraws = 64;

// For example, "img", 1700000000, 42 and ".png" give "img_1700000000_0042.png". The extension is
// appended outside the buffer, so its length cannot cut the name short.
std::string numbered(std::string_view prefix, long long stamp, unsigned n, std::string_view ext) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*s_%lld_%04u", static_cast<int>(prefix.size()), prefix.data(),
                  stamp, n % 10000);
    return std::string(buf).append(ext);
}

// write may take only part of the data, so the rest is offered again. On false, errno holds the
// reason for the caller.
bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        // A return of 0 sets no errno, so one is supplied for the error text.
        if (n == 0) errno = EIO;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

std::string uploadName(std::string_view extension) {
    // A generator must not be used by two threads at once, so each thread seeds its own.
    thread_local std::mt19937 rng{std::random_device{}()};
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
    return numbered("img", secs, std::uniform_int_distribution<unsigned>(0, 9999)(rng), extension);
}

std::string pictureName(std::string_view extension) {
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    return numbered("docx", nanos, randombytes_uniform(10000), extension);
}

std::expected<StoredFile, StoreError> storeNewFile(const fs::path& dir, const NameDraw& draw,
                                                   std::string_view data) {
    // An existing directory costs just this one call; other failures, such as a missing parent,
    // are left to create_directories.
    if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
        std::error_code ec;
        fs::create_directories(dir, ec);
        if (ec) return std::unexpected(StoreError{StoreError::Directory, ec.message()});
    }
    for (int attempt = 0; attempt < kMaxDraws; ++attempt) {
        std::string name = draw();
        const fs::path path = dir / name;
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0 && errno == EEXIST) continue;  // someone has this name: draw again
        // Any other error, such as a lack of permission, would not be cured by another name, so it
        // ends the loop.
        if (fd < 0) return std::unexpected(StoreError{StoreError::Create, std::strerror(errno)});
        ::fchmod(fd, 0644);  // whatever the umask says
        bool ok = writeAll(fd, data);
        int err = ok ? 0 : errno;
        // close can be the first to report a failed write. Its error is taken only if the writing
        // went well, so an earlier cause is not overwritten.
        if (::close(fd) != 0 && ok) {
            ok = false;
            err = errno;
        }
        if (!ok) {
            ::unlink(path.c_str());  // no half picture left behind
            return std::unexpected(StoreError{StoreError::Write, std::strerror(err)});
        }
        return StoredFile{name, "/uploads/" + name};
    }
    return std::unexpected(StoreError{
        StoreError::Create, "no free file name after " + std::to_string(kMaxDraws) + " draws"});
}

std::optional<std::string> uploadsPictureStore::Save(std::string_view extension,
                                                     std::string_view data) {
    auto stored = storeNewFile(
        dir_, [&] { return pictureName(extension); }, data);
    if (!stored) return std::nullopt;  // a picture that cannot be written is left out
    // Recorded only after a successful store, so RemoveAll deletes just the files this object
    // created.
    written_.push_back(dir_ / stored->name);
    return stored->url;
}

// Failed removals are ignored. Clearing the list brings count() back to 0 and makes a second call
// harmless.
void uploadsPictureStore::RemoveAll() {
    for (const auto& p : written_) ::unlink(p.c_str());
    written_.clear();
}

}  // namespace kavaro::usecase

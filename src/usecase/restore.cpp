// Restore: check the whole archive, unpack it into a private directory beside the database,
// then swap it in with renames, keeping what was there.
#include "usecase/restore.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/unique_fd.hpp"
#include "ooxml/archive.hpp"
#include "usecase/backup.hpp"

namespace kavaro::usecase {
namespace fs = std::filesystem;
namespace {

// The sweep in RestoreBackup finds leftover work directories by this prefix; after a change,
// directories left under the old one would no longer be removed.
constexpr std::string_view kWorkPrefix = ".restore-tmp-";
// Far above any school's uploads; bounds the memory libzip's index takes.
constexpr std::size_t kMaxEntries = 500'000;

// Reads errno, so call it straight after the failing call, before another one can overwrite it.
Error faultOf(const std::string& what) {
    return Error{what + ": " + std::strerror(errno), 0, ErrorKind::Fault};
}

// A path below uploads/ that stays there: relative, no empty, "." or ".." segment.
bool plainRelative(std::string_view p) {
    // A NUL would cut the name short once it reaches the C file calls, so the path checked would
    // not be the path opened.
    if (p.empty() || p.find('\\') != std::string_view::npos ||
        p.find('\0') != std::string_view::npos)
        return false;
    // A directory entry ends in a slash, which would otherwise be refused. Traced: "img/a.png"
    // passes as "img" then "a.png", "img/../x" stops at "..", and "/etc" fails on its empty first
    // segment.
    if (p.back() == '/') p.remove_suffix(1);
    while (!p.empty()) {
        const auto slash = p.find('/');
        const std::string_view seg = p.substr(0, slash);
        if (seg.empty() || seg == "." || seg == "..") return false;
        p = slash == std::string_view::npos ? std::string_view() : p.substr(slash + 1);
    }
    return true;
}

// The archive's bytes, mapped rather than read: a database of some hundred megabytes is
// paged in as it is unpacked.
class Mapped {
  public:
    static Result<Mapped> Open(const fs::path& file) {
        UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
        if (!fd) return std::unexpected(faultOf("failed to open " + file.string()));
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0)
            return std::unexpected(faultOf("failed to read " + file.string()));
        // An empty file has to be refused here because mmap does not accept a length of 0.
        if (!S_ISREG(st.st_mode) || st.st_size == 0)
            return fail(file.string() + " is not a backup archive");
        void* p = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE,
                         fd.get(), 0);
        if (p == MAP_FAILED) return std::unexpected(faultOf("failed to read " + file.string()));
        // The descriptor closes on return; the mapping stays valid without it until munmap.
        return Mapped(p, static_cast<std::size_t>(st.st_size));
    }
    // Clears the source's pointer so that just one object unmaps the memory; the moved-from one
    // then does nothing in its destructor.
    Mapped(Mapped&& o) noexcept : p_(std::exchange(o.p_, nullptr)), n_(o.n_) {}
    Mapped(const Mapped&) = delete;
    ~Mapped() {
        if (p_) ::munmap(p_, n_);
    }
    std::string_view bytes() const { return {static_cast<const char*>(p_), n_}; }

  private:
    Mapped(void* p, std::size_t n) : p_(p), n_(n) {}
    void* p_;
    std::size_t n_;
};

// Removes a directory and all in it when it goes out of scope.
struct RemoveOnExit {
    fs::path dir;
    ~RemoveOnExit() {
        // The error_code overload keeps a failed removal from throwing out of a destructor.
        std::error_code ec;
        if (!dir.empty()) fs::remove_all(dir, ec);
    }
};

// The caller's flags let the same function sync a directory, which is what makes renames inside it
// last through a power loss.
Result<void> syncPath(const fs::path& p, int flags) {
    UniqueFd fd(::open(p.c_str(), flags | O_CLOEXEC));
    if (!fd || ::fsync(fd.get()) != 0)
        return std::unexpected(faultOf("failed to sync " + p.string()));
    return {};
}

// Writes one entry to `dest` with `mode`, counting against the room left on the disk.
Result<std::uint64_t> unpack(const ooxml::Archive& archive, std::uint64_t index,
                             const fs::path& dest, mode_t mode, std::uint64_t& room) {
    // O_EXCL refuses a path that already exists, so an archive naming the same file twice fails
    // instead of the later entry overwriting the earlier.
    UniqueFd out(::open(dest.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (!out) return std::unexpected(faultOf("failed to create " + dest.string()));
    std::uint64_t written = 0;
    auto r = archive.stream(index, room, [&](std::string_view chunk) -> Result<void> {
        // write may take only part of a chunk, so the loop drops what was written and goes on with
        // the rest. An interrupted call is repeated.
        while (!chunk.empty()) {
            const ssize_t n = ::write(out.get(), chunk.data(), chunk.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return std::unexpected(faultOf("failed to write " + dest.string()));
            chunk.remove_prefix(static_cast<std::size_t>(n));
            written += static_cast<std::uint64_t>(n);
        }
        return {};
    });
    if (!r) {
        const std::string name = archive.names()[index];
        // Lack of space and a damaged entry are reported as plain failures naming the entry, while
        // a Sink error keeps its text and is marked as a fault of the system.
        switch (r.error().kind) {
            case ooxml::EntryError::TooLarge:
                return fail("not enough free disk space to unpack " + name);
            case ooxml::EntryError::Sink:
                return fail(ErrorKind::Fault, r.error().text);
            default:
                return fail("the archive is damaged: " + name + ": " + r.error().text);
        }
    }
    // The contents must reach the disk before the swap, or a crash could leave the new name
    // pointing at incomplete data.
    if (::fsync(out.get()) != 0)
        return std::unexpected(faultOf("failed to write " + dest.string()));
    // The caller's figure shrinks across entries: with room for 1000 bytes, an entry of 400 leaves
    // 600 as the limit for the next.
    room -= written;
    return written;
}

// The unpacked database is sound and is Kavaro's.
Result<void> checkDatabase(const fs::path& file) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
    // Takes ownership before rc is checked, because SQLite can hand back a handle even when
    // opening fails, and it still has to be closed.
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, sqlite3_close_v2);
    if (rc != SQLITE_OK) return fail("cbt.db in the archive cannot be opened");
    std::string verdict;
    int tables = 0;
    // Joins the first column of every row. A sound database gives the single row "ok", so problem
    // rows make the text differ and also end up in the message.
    auto collect = [](void* out, int, char** values, char**) {
        *static_cast<std::string*>(out) += values[0] ? values[0] : "";
        return 0;
    };
    auto count = [](void* out, int, char** values, char**) {
        *static_cast<int*>(out) = values[0] ? std::atoi(values[0]) : 0;
        return 0;
    };
    if (sqlite3_exec(db.get(), "PRAGMA quick_check", collect, &verdict, nullptr) != SQLITE_OK ||
        verdict != "ok")
        return fail("cbt.db in the archive is damaged (SQLite's check: " +
                    (verdict.empty() ? std::string(sqlite3_errmsg(db.get())) : verdict) + ")");
    // Each name found adds one, so all three tables must exist: a database with only users counts
    // 1 and is refused.
    if (sqlite3_exec(db.get(),
                     "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name IN "
                     "('users', 'settings', 'exam_sessions')",
                     count, &tables, nullptr) != SQLITE_OK ||
        tables != 3)
        return fail("cbt.db in the archive is not a Kavaro database");
    return {};
}

// Renames done so far, undone in reverse order unless the restore completes.
class Moves {
  public:
    Result<void> move(const fs::path& from, const fs::path& to) {
        if (::rename(from.c_str(), to.c_str()) != 0)
            return std::unexpected(
                faultOf("failed to move " + from.string() + " to " + to.string()));
        // Recorded only after the rename succeeded, so the rollback does not try to undo a move
        // that never happened.
        done_.emplace_back(from, to);
        return {};
    }
    void keep() { done_.clear(); }
    // Reverse order matters: the new database has to leave dbPath before the old one can return
    // there. After keep() the list is empty and nothing is undone.
    ~Moves() {
        for (auto it = done_.rbegin(); it != done_.rend(); ++it)
            (void)::rename(it->second.c_str(), it->first.c_str());
    }

  private:
    std::vector<std::pair<fs::path, fs::path>> done_;
};

// lstat does not follow links, so a symbolic link counts as present even when its target is gone,
// and it is moved aside itself.
bool present(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0;
}

}  // namespace

// The order carries the guarantee: names are checked, everything is unpacked and the database
// tested before the first current file moves. An error up to then leaves the current data in
// place; a later one makes Moves rename it back.
Result<RestoreReport> RestoreBackup(const fs::path& archivePath, const fs::path& dbPath,
                                    const fs::path& uploadsDir, const timeutil::Timestamp& now) {
    // Declared before the archive, so the mapped bytes are still there when the archive is
    // destroyed.
    auto mapped = Mapped::Open(archivePath);
    if (!mapped) return std::unexpected(mapped.error());
    auto archive = ooxml::Archive::Open(mapped->bytes(), kMaxEntries);
    if (!archive) return fail(archivePath.string() + " is not a backup archive");

    std::optional<std::uint64_t> dbIndex;
    // Every name is checked before anything is written to disk; one unexpected entry refuses the
    // whole archive.
    for (std::uint64_t i = 0; i < archive->names().size(); ++i) {
        const std::string& name = archive->names()[i];
        if (name == kBackupDbEntry) {
            dbIndex = i;
        } else if (name != kBackupUploadsEntry &&
                   !(name.starts_with(kBackupUploadsEntry) &&
                     plainRelative(std::string_view(name).substr(kBackupUploadsEntry.size())))) {
            return fail("the archive holds \"" + name + "\", which no backup holds");
        }
    }
    if (!dbIndex) return fail("the archive holds no cbt.db: it is not a backup");

    // Unpacked beside the database, so the swap below is a rename on one file system.
    const fs::path dbDir = dbPath.parent_path().empty() ? fs::path(".") : dbPath.parent_path();
    std::error_code ec;
    // Errors in this sweep are not returned, since the restore works in a new directory of its own
    // anyway.
    for (fs::directory_iterator it(dbDir, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string().starts_with(kWorkPrefix))
            fs::remove_all(it->path(), ec);  // left by a restore that was killed
    // mkdtemp replaces the six X characters in place, so the string must be writable and is read
    // back as the directory's name.
    std::string pattern = (dbDir / (std::string(kWorkPrefix) + "XXXXXX")).string();
    if (!::mkdtemp(pattern.data()))
        return std::unexpected(faultOf("failed to create a directory in " + dbDir.string()));
    const fs::path work(pattern);
    // Declared before moves and therefore destroyed after it: a rollback first renames the new
    // files back into the work directory, then this deletes them.
    RemoveOnExit cleanup{work};

    struct statvfs vfs {};
    if (::statvfs(work.c_str(), &vfs) != 0)
        return std::unexpected(faultOf("failed to read the free space of " + dbDir.string()));
    // Blocks open to ordinary users times the fragment size: 1000 blocks of 4096 bytes give
    // 4,096,000.
    std::uint64_t room = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;

    RestoreReport report;
    const fs::path newDb = work / kBackupDbEntry;
    // The database holds every password hash: its owner's alone, as the server keeps it.
    auto dbBytes = unpack(*archive, *dbIndex, newDb, 0600, room);
    if (!dbBytes) return std::unexpected(dbBytes.error());
    report.databaseBytes = *dbBytes;
    // Checked before the uploads are unpacked, so a bad database ends the restore without that
    // work.
    if (auto r = checkDatabase(newDb); !r) return std::unexpected(r.error());

    const fs::path newUploads = work / "uploads";
    // Created even if the archive holds no uploads, because the swap below always moves this
    // directory into place.
    if (::mkdir(newUploads.c_str(), 0755) != 0)
        return std::unexpected(faultOf("failed to create " + newUploads.string()));
    for (std::uint64_t i = 0; i < archive->names().size(); ++i) {
        const std::string& name = archive->names()[i];
        // The database is skipped by index, not by name, so a second entry with its name goes on
        // to unpack and fails on the existing file.
        if (i == *dbIndex || name == kBackupUploadsEntry) continue;
        const fs::path dest = work / name;
        if (name.ends_with('/')) {
            fs::create_directories(dest, ec);
            if (ec)
                return fail(ErrorKind::Fault,
                            "failed to create " + dest.string() + ": " + ec.message());
            continue;
        }
        // An archive need not list a directory ahead of the files in it, so the parents are
        // created here as well.
        fs::create_directories(dest.parent_path(), ec);
        if (ec)
            return fail(ErrorKind::Fault,
                        "failed to create " + dest.parent_path().string() + ": " + ec.message());
        auto n = unpack(*archive, i, dest, 0644, room);
        if (!n) return std::unexpected(n.error());
        ++report.uploads;
    }

    // Everything is in place: set the current files aside, then move the new ones in.
    Moves moves;
    const fs::path aside = dbDir / ("before-restore-" + FileStamp(now));
    const std::string db = dbPath.string();
    // The -wal, -shm and -journal files belong to the old database. Left behind, SQLite could
    // apply them to the new one, and the copy set aside would lack its latest changes.
    for (const fs::path& old : {fs::path(db), fs::path(db + "-wal"), fs::path(db + "-shm"),
                                fs::path(db + "-journal"), uploadsDir}) {
        if (!present(old)) continue;
        // An empty setAside means the directory does not exist yet. It is made for the first file
        // found, so a restore onto an empty installation creates none and reports none.
        if (report.setAside.empty()) {
            if (::mkdir(aside.c_str(), 0700) != 0)
                return std::unexpected(faultOf("failed to create " + aside.string()));
            report.setAside = fs::absolute(aside).lexically_normal();
        }
        if (auto r = moves.move(old, aside / old.filename()); !r) return std::unexpected(r.error());
    }
    // Both targets are vacant by now, as whatever stood there was set aside above.
    if (auto r = moves.move(newDb, dbPath); !r) return std::unexpected(r.error());
    if (auto r = moves.move(newUploads, uploadsDir); !r) return std::unexpected(r.error());
    if (auto r = syncPath(dbDir, O_RDONLY | O_DIRECTORY); !r) return std::unexpected(r.error());
    // Must follow the last step that can fail: any return before it still rolls the renames back.
    moves.keep();
    return report;
}

}  // namespace kavaro::usecase

// Backups: settings, names and rotation (pure), the archive (libzip over the database copy
// and the uploads directory), the download and the daily job.
#include "usecase/backup.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

#include "common/log.hpp"
#include "common/text.hpp"

namespace kavaro::usecase {
namespace fs = std::filesystem;
namespace {

// Each backup is built in a private temporary directory by buildArchive, which snapshots the
// database, lists the uploads and lets libzip write everything on close. CreateArchive then hands
// the result out as an open descriptor, while WriteArchiveTo renames it into place; both hold
// running_ for the whole build, the first giving up when it is taken, the second waiting.
// BackupScheduler's thread calls RunScheduled, which reads the settings afresh, asks BackupDue
// about the file names in the directory, writes through WriteArchiveTo and then rotates. The file
// names carry the state of the daily job: their time stamps decide both whether today is done and
// what is old.
constexpr std::string_view kEnabled = "backup_auto_enabled";
constexpr std::string_view kDir = "backup_dir";
constexpr std::string_view kKeep = "backup_keep";
constexpr std::string_view kTime = "backup_time";
constexpr int kMaxKeep = 365;
constexpr std::size_t kMaxSchoolChars = 60;
// Shared by makeWorkDir, which creates these directories, and RemoveLeftovers, which finds them
// again by this prefix. A change here leaves directories made under the old prefix undeleted.
constexpr std::string_view kWorkPrefix = ".backup-tmp-";
constexpr std::string_view kBusy = "Pencadangan lain sedang berjalan. Coba lagi sebentar lagi.";
constexpr std::chrono::hours kRetryAfterFailure{1};

bool isAsciiAlnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool allDigits(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The absolute form of a path with its existing part's links resolved and no trailing
// separator.
fs::path resolved(const fs::path& p) {
    std::error_code ec;
    fs::path out = fs::weakly_canonical(fs::absolute(p, ec), ec);
    // "/srv/uploads/" ends in an empty component, which would make the component comparison in
    // insideDir fail for files below it; the parent path drops it.
    if (out.filename().empty()) out = out.parent_path();
    return out;
}

// True when `p` is `dir` or lies below it.
bool insideDir(const fs::path& p, const fs::path& dir) {
    const fs::path a = resolved(p), b = resolved(dir);
    // Compares whole path components, not characters: "/srv/uploads-old" is not inside
    // "/srv/uploads", because the last components differ. `p` is inside when the walk uses up
    // every component of `dir`, so a directory also counts as inside itself.
    auto [bi, ai] = std::mismatch(b.begin(), b.end(), a.begin(), a.end());
    return bi == b.end();
}

// Checks one setting and writes it to `out` only once it has passed. A key that is none of the
// four succeeds untouched, which lets CheckBackupSettings run over a whole settings update.
Result<void> applySetting(std::string_view key, std::string_view value, BackupSettings& out,
                          const fs::path& uploadsDir) {
    if (key == kEnabled) {
        if (value != "true" && value != "false")
            return fail("Pengaturan backup_auto_enabled harus \"true\" atau \"false\"");
        out.autoEnabled = value == "true";
    } else if (key == kDir) {
        const std::string_view dir = trimSpace(value);
        if (dir.empty()) return fail("Pengaturan backup_dir wajib diisi");
        if (dir.find('\0') != std::string_view::npos)
            return fail("Pengaturan backup_dir bukan nama folder yang sah");
        // A relative folder is resolved against the working directory first, so "uploads/x" and
        // its absolute form are refused alike.
        if (insideDir(dir, uploadsDir))
            return fail(
                "Pengaturan backup_dir tidak boleh berada di dalam folder uploads: isinya dapat "
                "diunduh lewat web");
        out.dir = std::string(dir);
    } else if (key == kKeep) {
        int n = 0;
        // from_chars takes no leading blank or plus sign and reports overflow through ec.
        // Comparing p with the end refuses trailing characters: "7x" parses as 7 but stops one
        // character early.
        auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
        if (value.empty() || ec != std::errc() || p != value.data() + value.size() || n < 1 ||
            n > kMaxKeep)
            return fail("Pengaturan backup_keep harus bilangan bulat 1 sampai 365");
        out.keep = n;
    } else if (key == kTime) {
        // The length test comes first, so the index and both substr calls stay in range. Two-digit
        // texts of equal length compare like numbers: "23" < "24" holds, "24" < "24" does not.
        // BackupDue relies on this zero-padded form.
        const bool ok = value.size() == 5 && value[2] == ':' && allDigits(value.substr(0, 2)) &&
                        allDigits(value.substr(3)) && value.substr(0, 2) < "24" &&
                        value.substr(3) < "60";
        if (!ok) return fail("Pengaturan backup_time harus berupa jam JJ:MM (00:00 sampai 23:59)");
        out.time = std::string(value);
    }
    return {};
}

// "YYYYMMDD-HHMMSS" of a point in time, in its own offset.
std::string stampOf(const timeutil::Timestamp& t) {
    const std::string text = timeutil::formatServerTime(t);  // "YYYY-MM-DD HH:MM:SS ..."
    std::string out;
    // Only the first 19 characters count, which keeps the digits of the offset out. "2024-05-01
    // 07:08:09" becomes "20240501-070809": the space turns into the dash, while hyphens and colons
    // are dropped.
    for (char c : std::string_view(text).substr(0, 19)) {
        if (c == ' ') out.push_back('-');
        if (c >= '0' && c <= '9') out.push_back(c);
    }
    return out;
}

std::string libzipError(int code) {
    // A failed zip_open leaves no archive to ask for a message, only a code. The text belongs to
    // the zip_error_t, so it is copied before zip_error_fini releases it.
    zip_error_t e;
    zip_error_init_with_code(&e, code);
    std::string out = zip_error_strerror(&e);
    zip_error_fini(&e);
    return out;
}

// Pictures and archives gain nothing from deflate: they are stored as they are.
bool alreadyCompressed(const fs::path& file) {
    static constexpr std::array<std::string_view, 9> kExt = {
        ".png", ".jpg", ".jpeg", ".gif", ".webp", ".zip", ".docx", ".xlsx", ".gz"};
    // Only the last extension counts, in any letter case: "FOTO.JPG" matches ".jpg" and "a.tar.gz"
    // matches ".gz".
    const std::string ext = lowerAscii(file.extension().string());
    return std::find(kExt.begin(), kExt.end(), ext) != kExt.end();
}

// What unzip gives each entry on restore: the database (every password hash) for its owner
// alone, the uploads folder (served to every browser) writable by its owner only. libzip's
// own default for a directory is rwxrwxrwx.
constexpr mode_t kDbMode = S_IFREG | 0600;
constexpr mode_t kFileMode = S_IFREG | 0644;
constexpr mode_t kDirMode = S_IFDIR | 0755;
constexpr zip_uint32_t kMsDosDirectory = 0x10;

Result<void> setMode(zip_t* z, zip_int64_t index, mode_t mode, const std::string& name) {
    // The Unix mode sits in the upper 16 bits and the MS-DOS attributes in the lowest byte. The
    // database's mode 0100600 gives 0x81800000; a directory's 040755 gives 0x41ED0010.
    const zip_uint32_t attributes =
        (static_cast<zip_uint32_t>(mode) << 16) | (S_ISDIR(mode) ? kMsDosDirectory : 0);
    if (zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                         attributes) < 0)
        return fail(ErrorKind::Fault, "failed to set the mode of " + name + ": " + zip_strerror(z));
    return {};
}

// Only registers the file: libzip reads its content in zip_close, so `file` must stay in place
// until then.
Result<void> addFile(zip_t* z, const fs::path& file, const std::string& name, mode_t mode) {
    zip_source_t* src = zip_source_file(z, file.c_str(), 0, -1);
    if (!src) return fail(ErrorKind::Fault, "failed to add " + name + ": " + zip_strerror(z));
    const zip_int64_t index = zip_file_add(z, name.c_str(), src, 0);
    if (index < 0) {
        // zip_file_add takes ownership of the source only when it succeeds; after a failure it is
        // still ours to free.
        zip_source_free(src);
        return fail(ErrorKind::Fault, "failed to add " + name + ": " + zip_strerror(z));
    }
    if (alreadyCompressed(file))
        zip_set_file_compression(z, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    return setMode(z, index, mode, name);
}

Result<void> addDir(zip_t* z, const std::string& name) {
    const zip_int64_t index = zip_dir_add(z, name.c_str(), 0);
    if (index < 0) return fail(ErrorKind::Fault, "failed to add " + name + "/: " + zip_strerror(z));
    return setMode(z, index, kDirMode, name);
}

// A fresh directory only this process may enter.
Result<fs::path> makeWorkDir(const fs::path& parent) {
    // mkdtemp replaces the X characters in this buffer, so it must be writable, and afterwards it
    // holds the real name of the directory.
    std::string pattern = (parent / (std::string(kWorkPrefix) + "XXXXXX")).string();
    if (!::mkdtemp(pattern.data()))
        return fail(ErrorKind::Fault, "failed to create a temporary directory in " +
                                          parent.string() + ": " + std::strerror(errno));
    return fs::path(pattern);
}

// Removes a directory and all in it when it goes out of scope.
struct RemoveOnExit {
    fs::path dir;
    ~RemoveOnExit() {
        // The error_code overload keeps remove_all from throwing file system errors out of a
        // destructor, which would end the process.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

Result<std::vector<std::string>> fileNames(const fs::path& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    // An error while opening or stepping through the directory fails the whole call. A shortened
    // list could hide today's backup from BackupDue and cause a second one.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec)) out.push_back(it->path().filename().string());
    if (ec) return fail(ErrorKind::Fault, "failed to read " + dir.string() + ": " + ec.message());
    return out;
}

}  // namespace

// ---- settings, names, rotation ----

std::string FileStamp(const timeutil::Timestamp& t) {
    return stampOf(t);
}

Result<BackupSettings> ParseBackupSettings(const SettingsMap& stored, const fs::path& uploadsDir) {
    BackupSettings out;
    // The fixed order of keys decides which bad value is reported first, whatever the order of the
    // map. A missing key leaves the default in BackupSettings as it is.
    for (std::string_view key : {kEnabled, kDir, kKeep, kTime}) {
        auto it = stored.find(std::string(key));
        if (it == stored.end()) continue;
        if (auto r = applySetting(key, it->second, out, uploadsDir); !r)
            return std::unexpected(r.error());
    }
    return out;
}

Result<void> CheckBackupSettings(const SettingsMap& update, const fs::path& uploadsDir) {
    BackupSettings ignored;
    for (const auto& [key, value] : update)
        if (auto r = applySetting(key, value, ignored, uploadsDir); !r) return r;
    return {};
}

std::string BackupFileName(std::string_view school, const timeutil::Timestamp& t) {
    std::string safe;
    // A run of other characters is remembered here and becomes one dash only when a further letter
    // or digit follows: "SMA 1 (Kota)" gives "SMA-1-Kota", with no dash at either end. The bytes
    // of a non-ASCII character count as such a run too.
    bool gap = false;
    for (char c : school) {
        if (!isAsciiAlnum(c)) {
            gap = true;
            continue;
        }
        // Counts the pending dash together with the character after it. At 59 characters a plain
        // letter still fits (60), but a dash and a letter would make 61, so the name stops there
        // without a dangling dash.
        if (safe.size() + (gap && !safe.empty()) + 1 > kMaxSchoolChars) break;
        if (gap && !safe.empty()) safe.push_back('-');
        gap = false;
        safe.push_back(c);
    }
    if (safe.empty()) safe = "kavaro";
    return "backup-" + safe + "-" + stampOf(t) + ".zip";
}

std::optional<std::string> BackupStamp(std::string_view name) {
    constexpr std::string_view kPrefix = "backup-", kSuffix = ".zip";
    constexpr std::size_t kStamp = 15;  // YYYYMMDD-HHMMSS
    // The shortest name accepted has 7 + 2 + 15 + 4 = 28 characters, the 2 being one school
    // character and the dash before the stamp. This also keeps the index arithmetic below in
    // range.
    if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix) ||
        name.size() < kPrefix.size() + 2 + kStamp + kSuffix.size())
        return std::nullopt;
    // Read from the end, because the school part may contain dashes itself. Only the shape is
    // checked, digits around a dash, not whether the date exists.
    const std::string_view stamp = name.substr(name.size() - kSuffix.size() - kStamp, kStamp);
    if (name[name.size() - kSuffix.size() - kStamp - 1] != '-' || stamp[8] != '-' ||
        !allDigits(stamp.substr(0, 8)) || !allDigits(stamp.substr(9)))
        return std::nullopt;
    return std::string(stamp);
}

bool BackupDue(const BackupSettings& s, const timeutil::Timestamp& now,
               const std::vector<std::string>& namesInDir) {
    // A text comparison, which works because the time is stored zero-padded: with "08:00" set,
    // "07:30" sorts before it and nothing is due yet.
    if (!s.autoEnabled || timeutil::formatHourMinute(now) < s.time) return false;
    const std::string today = stampOf(now).substr(0, 8);
    return std::none_of(namesInDir.begin(), namesInDir.end(), [&](const std::string& n) {
        auto stamp = BackupStamp(n);
        // Any file with a backup name and today's date counts, whatever school it names, so
        // renaming the school does not cause a second backup that day.
        return stamp && stamp->starts_with(today);
    });
}

std::vector<std::string> BackupsToRemove(const std::vector<std::string>& names, int keep) {
    std::vector<std::pair<std::string, std::string>> backups;  // stamp, name
    for (const auto& n : names)
        if (auto stamp = BackupStamp(n)) backups.emplace_back(std::move(*stamp), n);
    // Stamps have a fixed width, so their text order is their time order, and the newest come
    // first. Sorting by stamp rather than by file name keeps the order right across a change of
    // school name.
    std::sort(backups.begin(), backups.end(), std::greater<>());
    std::vector<std::string> out;
    // The first `keep` entries stay: of five backups with keep 3, those at index 3 and 4 are
    // listed. A negative keep counts as 0 and lists them all.
    for (std::size_t i = static_cast<std::size_t>(std::max(keep, 0)); i < backups.size(); ++i)
        out.push_back(backups[i].second);
    return out;
}

// ---- the archive ----

Result<std::string> zipBackupUsecase::schoolName() {
    auto name = settings_.Get("school_name");
    if (name) return std::move(*name);
    // No name set gives a file name without one; a failed read is no empty name.
    if (name.error().kind == ErrorKind::NotFound) return std::string();
    return wrap("failed to read the school name: ", name.error());
}

Result<fs::path> zipBackupUsecase::buildArchive(const fs::path& work) {
    const fs::path dbCopy = work / kBackupDbEntry;
    if (auto r = db_.SnapshotTo(dbCopy); !r) return std::unexpected(r.error());

    const fs::path zipPath = work / "backup.zip";
    int code = 0;
    zip_t* z = zip_open(zipPath.c_str(), ZIP_CREATE | ZIP_EXCL, &code);
    if (!z) return fail(ErrorKind::Fault, "failed to create the archive: " + libzipError(code));
    // Every early return below drops the unfinished archive through this guard.
    std::unique_ptr<zip_t, void (*)(zip_t*)> discard(z, zip_discard);
    // libzip polls this callback during zip_close and a non-zero answer makes it fail, so Cancel
    // takes effect while the data is being written, not during the snapshot or the walk over the
    // uploads.
    zip_register_cancel_callback_with_state(
        z, [](zip_t*, void* flag) { return static_cast<std::atomic<bool>*>(flag)->load() ? 1 : 0; },
        nullptr, &cancelled_);

    if (auto r = addFile(z, dbCopy, std::string(kBackupDbEntry), kDbMode); !r)
        return std::unexpected(r.error());
    // Added before looking at the disk, so the archive has its uploads folder even when the
    // directory does not exist.
    if (auto r = addDir(z, "uploads"); !r) return std::unexpected(r.error());
    std::error_code ec;
    if (std::error_code missing; fs::is_directory(uploadsDir_, missing)) {
        // Links are left out: nothing outside the directory ends up in the archive.
        for (fs::recursive_directory_iterator it(uploadsDir_, ec), end; !ec && it != end;
             it.increment(ec)) {
            // Must come before the tests below, since is_directory and is_regular_file follow a
            // link and would report on its target.
            if (it->is_symlink(ec)) continue;
            const std::string name = std::string(kBackupUploadsEntry) +
                                     it->path().lexically_relative(uploadsDir_).generic_string();
            // Directories get an entry of their own, so empty ones survive a restore. Whatever is
            // neither a directory nor a regular file, such as a socket, is passed over.
            if (it->is_directory(ec)) {
                if (auto r = addDir(z, name); !r) return std::unexpected(r.error());
            } else if (it->is_regular_file(ec)) {
                if (auto r = addFile(z, it->path(), name, kFileMode); !r)
                    return std::unexpected(r.error());
            }
        }
    }
    // A walk that broke off fails the backup; otherwise an archive holding only part of the
    // uploads would pass for a complete one.
    if (ec)
        return fail(ErrorKind::Fault,
                    "failed to read " + uploadsDir_.string() + ": " + ec.message());

    // The files are read and compressed now, one at a time.
    if (zip_close(z) != 0)
        return fail(ErrorKind::Fault,
                    std::string("failed to write the archive: ") + zip_strerror(z));
    // A successful zip_close has already freed the archive, so the guard must let go or it would
    // be freed twice. After a failed close it is still valid, which is why the error text can be
    // read and the guard then discards it.
    discard.release();
    fs::remove(dbCopy, ec);
    return zipPath;
}

Result<BackupArchive> zipBackupUsecase::CreateArchive() {
    std::unique_lock lock(running_, std::try_to_lock);
    if (!lock.owns_lock()) return fail(ErrorKind::Conflict, std::string(kBusy));
    // Taken before the build, so the name carries the time the backup began, not when it finished.
    const auto now = timeutil::now();
    auto school = schoolName();
    if (!school) return std::unexpected(school.error());
    // Never build where files are served from, whatever the database's path is.
    const fs::path parent = insideDir(workDir_, uploadsDir_) ? fs::temp_directory_path() : workDir_;
    auto work = makeWorkDir(parent);
    if (!work) return std::unexpected(work.error());
    // Declared after the lock and therefore destroyed before it: the work directory is gone by the
    // time another backup may start.
    RemoveOnExit cleanup{*work};
    auto zipPath = buildArchive(*work);
    if (!zipPath) return std::unexpected(zipPath.error());

    // Opened before the directory goes: the descriptor keeps the archive readable.
    UniqueFd fd(::open(zipPath->c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0)
        return fail(ErrorKind::Fault,
                    std::string("failed to open the archive: ") + std::strerror(errno));
    return BackupArchive{BackupFileName(*school, now), std::move(fd),
                         static_cast<std::uint64_t>(st.st_size)};
}

Result<std::uint64_t> zipBackupUsecase::WriteArchiveTo(const fs::path& target) {
    if (insideDir(target, uploadsDir_))
        return fail(
            "A backup may not be written inside the uploads folder: its files can be "
            "downloaded over the web");
    // running_ is not recursive, so a caller must not hold it already; RunScheduled calls this
    // without the lock.
    std::lock_guard lock(running_);
    // Built beside the target, so that moving it there is one rename on one file system.
    const fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    auto work = makeWorkDir(dir);
    if (!work) return std::unexpected(work.error());
    RemoveOnExit cleanup{*work};
    auto zipPath = buildArchive(*work);
    if (!zipPath) return std::unexpected(zipPath.error());
    std::error_code ec;
    // Set before the rename, so the archive does not first appear at the target with wider
    // permissions.
    fs::permissions(*zipPath, fs::perms::owner_read | fs::perms::owner_write, ec);
    fs::rename(*zipPath, target, ec);
    if (ec)
        return fail(ErrorKind::Fault,
                    "failed to move the archive to " + target.string() + ": " + ec.message());
    return fs::file_size(target, ec);
}

Result<std::optional<AutoBackupReport>> zipBackupUsecase::RunScheduled(
    const timeutil::Timestamp& now) {
    // After Cancel this reports "nothing to do" rather than an error, so the scheduler logs no
    // failure at shutdown.
    if (cancelled_) return std::nullopt;
    auto stored = settings_.GetAll();
    if (!stored) return wrap("failed to read the settings: ", stored.error());
    auto settings = ParseBackupSettings(*stored, uploadsDir_);
    if (!settings) return std::unexpected(settings.error());
    if (!settings->autoEnabled) return std::nullopt;

    const fs::path dir = settings->dir;
    // An existing directory is fine. Other errors, such as a missing parent, go on to
    // create_directories, which makes the whole path or supplies the message.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        std::error_code ec;
        fs::create_directories(dir, ec);
        if (ec)
            return fail(ErrorKind::Fault, "failed to create " + dir.string() + ": " + ec.message());
    }
    // Again now that it exists: a link on the way may lead into uploads.
    if (insideDir(dir, uploadsDir_))
        return fail(
            "Pengaturan backup_dir tidak boleh berada di dalam folder uploads: isinya "
            "dapat diunduh lewat web");
    auto names = fileNames(dir);
    if (!names) return std::unexpected(names.error());
    if (!BackupDue(*settings, now, *names)) return std::nullopt;

    auto school = schoolName();
    if (!school) return std::unexpected(school.error());
    // Uses the same `now` as BackupDue, so the file written carries the very date that makes the
    // next check find today done.
    const fs::path target = dir / BackupFileName(*school, now);
    auto size = WriteArchiveTo(target);
    if (!size) return std::unexpected(size.error());

    AutoBackupReport report{target, *size, 0};
    std::error_code ec;
    // Rotation comes only after a successful write, so a failing backup deletes no older one. The
    // new file is in the list and counts: with keep 7 and seven older files, one goes. A file that
    // cannot be deleted is just not counted.
    if (auto all = fileNames(dir))
        for (const auto& old : BackupsToRemove(*all, settings->keep))
            if (fs::remove(dir / old, ec)) ++report.removed;
    return report;
}

// Takes no lock and cannot tell a live work directory from an abandoned one, so it must run while
// no backup is in progress. The automatic backup folder is searched only when the stored settings
// can be read and are valid.
void zipBackupUsecase::RemoveLeftovers() {
    std::vector<fs::path> parents{workDir_};
    if (auto stored = settings_.GetAll())
        if (auto s = ParseBackupSettings(*stored, uploadsDir_)) parents.emplace_back(s->dir);
    for (const auto& parent : parents) {
        std::error_code ec;
        for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code ignored;
            if (it->path().filename().string().starts_with(kWorkPrefix) &&
                it->is_directory(ignored) && !it->is_symlink(ignored))
                fs::remove_all(it->path(), ignored);
        }
    }
}

// ---- the daily job ----

void BackupScheduler::Start() {
    // Call once: assigning over a thread that is still joinable ends the process, and after Stop a
    // new thread would see stop_ set and return immediately.
    thread_ = std::thread([this] { run(); });
}

void BackupScheduler::Stop() {
    {
        // Setting stop_ under the mutex keeps the wake-up from falling between the waiter's check
        // and its sleep. The block ends before join, because run needs the mutex to finish.
        std::lock_guard lock(mu_);
        stop_ = true;
    }
    wake_.notify_all();
    // Not joinable when Start was not called or Stop already ran, as when the destructor follows
    // an explicit Stop. Otherwise join waits for a backup in progress to return.
    if (thread_.joinable()) thread_.join();
}

void BackupScheduler::run() {
    auto nextTry = std::chrono::steady_clock::now();
    std::unique_lock lock(mu_);
    while (!stop_) {
        if (std::chrono::steady_clock::now() >= nextTry) {
            // Released for the length of the backup, so Stop can set stop_ meanwhile instead of
            // blocking on the mutex.
            lock.unlock();
            auto done = backups_.RunScheduled(timeutil::now());
            if (!done) {
                log::error("Automatic backup failed: " + done.error().message);
                // Only a failure moves nextTry; otherwise each wake-up checks again. With the
                // default interval of a minute, a failure at 00:00 skips the checks until about
                // 01:00. The steady clock keeps this hour unaffected by changes to the system
                // time.
                nextTry = std::chrono::steady_clock::now() + kRetryAfterFailure;
            } else if (*done) {
                log::info(fmt::format("Automatic backup written: {} ({} bytes; {} older removed)",
                                      (*done)->path.string(), (*done)->size, (*done)->removed));
            }
            lock.lock();
        }
        // The predicate is tested before sleeping, so a stop requested during the backup ends the
        // loop without waiting out the interval.
        wake_.wait_for(lock, interval_, [&] { return stop_; });
    }
}

}  // namespace kavaro::usecase

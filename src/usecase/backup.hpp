#pragma once
// Backups: a consistent copy of the database together with the uploads directory, as one
// ZIP archive that staff download, or that is written once a day into a directory keeping
// the last N. The archive holds every account's password hash: it goes to staff only and is
// never written anywhere the server serves files from.
//
// Archive layout:
//   cbt.db     the database, one self-contained SQLite file (no -wal or -shm needed)
//   uploads/   every regular file of the uploads directory, under its path within it
//
// Settings (table settings; a missing key takes its default; checked when staff save them):
//   backup_auto_enabled  "true" or "false": the daily automatic backup    default "false"
//   backup_dir           where automatic backups go (relative to the working directory or
//                        absolute; never inside uploads)                   default "backups"
//   backup_keep          automatic backups kept, 1 to 365                 default "7"
//   backup_time          "HH:MM", local time from which the day's backup is due
//                        (it runs at the first check from then on)         default "00:00"
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/result.hpp"
#include "common/unique_fd.hpp"
#include "domain/timeutil.hpp"
#include "repository/backup_repository.hpp"
#include "repository/settings_repository.hpp"

namespace kavaro::usecase {

// The archive's two entries (see the layout above), for the writer and the restore.
inline constexpr std::string_view kBackupDbEntry = "cbt.db";
inline constexpr std::string_view kBackupUploadsEntry = "uploads/";

using repository::SettingsMap;

struct BackupSettings {
    bool autoEnabled = false;
    std::string dir = "backups";
    int keep = 7;
    std::string time = "00:00";
};

// The stored settings with defaults for missing keys; a refusal naming the first bad value.
Result<BackupSettings> ParseBackupSettings(const SettingsMap& stored,
                                           const std::filesystem::path& uploadsDir);
// Checks the backup keys among a settings update (the other keys pass), with the same
// messages.
Result<void> CheckBackupSettings(const SettingsMap& update,
                                 const std::filesystem::path& uploadsDir);

// "backup-<school>-<YYYYMMDD-HHMMSS>.zip" with the time in its own offset and the school
// reduced to ASCII letters and digits joined by single dashes, at most 60 characters
// ("kavaro" when nothing is left).
std::string BackupFileName(std::string_view school, const timeutil::Timestamp& t);
// "YYYYMMDD-HHMMSS" of a point in time, in its own offset.
std::string FileStamp(const timeutil::Timestamp& t);
// The "YYYYMMDD-HHMMSS" of a name BackupFileName makes; nullopt for any other name.
std::optional<std::string> BackupStamp(std::string_view fileName);
// Whether the day's automatic backup is due at `now` (local time): enabled, the day's time
// has come, and none of the files in the directory is a backup of today.
bool BackupDue(const BackupSettings& s, const timeutil::Timestamp& now,
               const std::vector<std::string>& namesInDir);
// The backups among `names` to delete so that the newest `keep` remain; other names are
// never listed.
std::vector<std::string> BackupsToRemove(const std::vector<std::string>& names, int keep);

// A finished archive for download. Nothing on disk names it any more: it lives as long as
// the descriptor.
struct BackupArchive {
    std::string name;  // file name to offer
    UniqueFd file;
    std::uint64_t size = 0;
};

struct AutoBackupReport {
    std::filesystem::path path;
    std::uint64_t size = 0;
    std::size_t removed = 0;  // older backups deleted to keep the last N
};

class BackupUsecase {
  public:
    virtual ~BackupUsecase() = default;
    // A new archive for download. Refused while another backup is being written.
    virtual Result<BackupArchive> CreateArchive() = 0;
    // Writes the day's automatic backup when it is due (and rotates the directory);
    // nullopt when it is not due or not enabled.
    virtual Result<std::optional<AutoBackupReport>> RunScheduled(
        const timeutil::Timestamp& now) = 0;
    // Checks the backup keys of a settings update before it is stored.
    virtual Result<void> CheckSettings(const SettingsMap& update) = 0;
};

// Backups as zip archives: a snapshot of the database file and the uploads directory.
// Thread-safe: any worker may call every method. running_ is held by the one backup being
// written (a download asks without waiting; the daily job waits); cancelled_ makes a backup
// in progress give up (at shutdown).
class zipBackupUsecase : public BackupUsecase {
  public:
    // uploadsDir: the directory served under /uploads/. workDir: where a download is built
    // (the database's directory: it has room for a copy of it, and is not served).
    zipBackupUsecase(repository::BackupRepository& db, repository::SettingsRepository& settings,
                     std::filesystem::path uploadsDir, std::filesystem::path workDir)
        : db_(db),
          settings_(settings),
          uploadsDir_(std::move(uploadsDir)),
          workDir_(workDir.empty() ? std::filesystem::path(".") : std::move(workDir)) {}

    Result<BackupArchive> CreateArchive() override;
    // Writes a new archive to `target` (replacing a file there), readable by its owner only;
    // returns its size. Waits while another backup is being written. Refused inside uploads.
    Result<std::uint64_t> WriteArchiveTo(const std::filesystem::path& target);
    Result<std::optional<AutoBackupReport>> RunScheduled(const timeutil::Timestamp& now) override;
    Result<void> CheckSettings(const SettingsMap& update) override {
        return CheckBackupSettings(update, uploadsDir_);
    }

    // Makes a backup in progress give up soon, and every later one at once.
    void Cancel() { cancelled_ = true; }
    // Removes the temporary directories a backup cut short by a crash left behind.
    void RemoveLeftovers();

  private:
    // Builds the archive in `work` (a fresh private directory); returns its path there.
    Result<std::filesystem::path> buildArchive(const std::filesystem::path& work);
    // The school_name setting; empty when none is set.
    Result<std::string> schoolName();

    repository::BackupRepository& db_;
    repository::SettingsRepository& settings_;
    const std::filesystem::path uploadsDir_;
    const std::filesystem::path workDir_;
    std::mutex running_;
    std::atomic<bool> cancelled_{false};
};

// Runs the daily automatic backup on a thread of its own, so no request ever waits for it.
// It looks at start and then every `interval` whether the day's backup is due, and writes
// one log line for each backup written or failed; after a failure it tries again an hour
// later. Start and Stop are called by one thread (main).
class BackupScheduler {
  public:
    explicit BackupScheduler(BackupUsecase& backups,
                             std::chrono::seconds interval = std::chrono::minutes(1))
        : backups_(backups), interval_(interval) {}
    ~BackupScheduler() { Stop(); }
    BackupScheduler(const BackupScheduler&) = delete;
    BackupScheduler& operator=(const BackupScheduler&) = delete;

    void Start();
    // Wakes the thread and waits for it to end.
    void Stop();

  private:
    void run();

    BackupUsecase& backups_;
    std::chrono::seconds interval_;
    std::thread thread_;
    std::mutex mu_;  // guards stop_
    std::condition_variable wake_;
    bool stop_ = false;
};

}  // namespace kavaro::usecase

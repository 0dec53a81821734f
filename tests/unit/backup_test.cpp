// Backups: the settings and their refusals, file names and rotation, when the daily backup
// is due, a snapshot taken while writers go on, and the daily job against a real archive.
#include "usecase/backup.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "database/snapshot.hpp"
#include "ooxml/archive.hpp"

using namespace kavaro;
using namespace kavaro::usecase;
namespace fs = std::filesystem;

namespace {

// The folder name joins the process id and the running test's name, so parallel test processes do
// not share one. current_test_info() is null outside a running test, so create this inside a test
// body.
struct TempDir {
    fs::path path = fs::temp_directory_path() /
                    ("kavaro-backup-" + std::to_string(::getpid()) + "-" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    TempDir() {
        // A folder left by an ended run with the same process id would add stray files to the
        // exact listings checked below.
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempDir() { fs::remove_all(path); }
};

// 2026-03-<day> <hour>:<minute>:00 at +0700.
timeutil::Timestamp at(int day, int hour, int minute, int second = 0) {
    // 1772557200 is 2026-03-04 00:00 at +0700, which is why days are counted from 4. at(4, 6, 30)
    // adds 23400 seconds and gives 1772580600. Days 1 to 31 stay within March.
    timeutil::Timestamp t;
    t.sec = 1772557200 + (day - 4) * 86400 + hour * 3600 + minute * 60 + second;
    t.offset = 7 * 3600;
    t.zone = "WIB";
    t.valid = true;
    return t;
}

std::string readFile(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Refused values go through both ParseBackupSettings and CheckBackupSettings with the same
// expected message, so the two cannot drift apart in what they accept.
TEST(BackupSettings, DefaultsValuesAndRefusals) {
    TempDir tmp;
    const fs::path uploads = tmp.path / "uploads";
    fs::create_directories(uploads);
    // The symlink gives uploads a second path. A check that only compared path text would let
    // link/y through, although its files would land in uploads.
    fs::create_directory_symlink(uploads, tmp.path / "link");

    auto defaults = ParseBackupSettings({{"school_name", "x"}}, uploads);
    ASSERT_TRUE(defaults.has_value());
    EXPECT_FALSE(defaults->autoEnabled);
    EXPECT_EQ(defaults->dir, "backups");
    EXPECT_EQ(defaults->keep, 7);
    EXPECT_EQ(defaults->time, "00:00");

    auto set = ParseBackupSettings({{"backup_auto_enabled", "true"},
                                    {"backup_dir", " /srv/cadangan "},
                                    {"backup_keep", "30"},
                                    {"backup_time", "23:59"}},
                                   uploads);
    ASSERT_TRUE(set.has_value()) << set.error().message;
    EXPECT_TRUE(set->autoEnabled);
    EXPECT_EQ(set->dir, "/srv/cadangan");
    EXPECT_EQ(set->keep, 30);
    EXPECT_EQ(set->time, "23:59");

    const std::string enabled = "Pengaturan backup_auto_enabled harus \"true\" atau \"false\"";
    const std::string keep = "Pengaturan backup_keep harus bilangan bulat 1 sampai 365";
    const std::string time = "Pengaturan backup_time harus berupa jam JJ:MM (00:00 sampai 23:59)";
    const std::string inUploads =
        "Pengaturan backup_dir tidak boleh berada di dalam folder uploads: isinya dapat diunduh "
        "lewat web";
    // Each row holds one key, so that value alone causes the refusal. 0 and 366 sit just outside 1
    // to 365, and the hour needs two digits. The length 3 for "a\0b" is needed, since a string
    // made from the bare literal would end at the zero byte and be a plain "a". The last four
    // paths reach uploads directly, as a child, through ".." and through the symlink.
    const std::pair<SettingsMap, std::string> refused[] = {
        {{{"backup_auto_enabled", "yes"}}, enabled},
        {{{"backup_auto_enabled", "True"}}, enabled},
        {{{"backup_auto_enabled", ""}}, enabled},
        {{{"backup_keep", "0"}}, keep},
        {{{"backup_keep", "366"}}, keep},
        {{{"backup_keep", "7 "}}, keep},
        {{{"backup_keep", "-1"}}, keep},
        {{{"backup_keep", ""}}, keep},
        {{{"backup_time", "24:00"}}, time},
        {{{"backup_time", "7:00"}}, time},
        {{{"backup_time", "07:60"}}, time},
        {{{"backup_time", "07.00"}}, time},
        {{{"backup_dir", "  "}}, "Pengaturan backup_dir wajib diisi"},
        {{{"backup_dir", std::string("a\0b", 3)}},
         "Pengaturan backup_dir bukan nama folder yang sah"},
        {{{"backup_dir", uploads.string()}}, inUploads},
        {{{"backup_dir", (uploads / "cadangan").string()}}, inUploads},
        {{{"backup_dir", (tmp.path / "x" / ".." / "uploads" / "y").string()}}, inUploads},
        {{{"backup_dir", (tmp.path / "link" / "y").string()}}, inUploads},
    };
    for (const auto& [values, message] : refused) {
        SCOPED_TRACE(values.begin()->first + "=" + values.begin()->second);
        auto parsed = ParseBackupSettings(values, uploads);
        ASSERT_FALSE(parsed.has_value());
        EXPECT_EQ(parsed.error().message, message);
        EXPECT_EQ(parsed.error().kind, ErrorKind::Refused);
        auto checked = CheckBackupSettings(values, uploads);
        ASSERT_FALSE(checked.has_value());
        EXPECT_EQ(checked.error().message, message);
    }
    // A directory beside uploads, or one that holds it, is fine; other keys pass unchecked.
    for (const fs::path& ok : {tmp.path / "uploads2", tmp.path, fs::path("backups")})
        EXPECT_TRUE(CheckBackupSettings({{"backup_dir", ok.string()}}, uploads)) << ok;
    EXPECT_TRUE(CheckBackupSettings({{"max_violations", "x"}, {"app_title", ""}}, uploads));
}

TEST(BackupNames, FileNamesStampsAndRotation) {
    const auto t = at(4, 5, 6, 7);
    // A run of characters other than ASCII letters and digits becomes one hyphen, with none left
    // at either end, and a name with nothing left becomes kavaro. The name is cut at 60
    // characters: in the last row that leaves 59 letters and a hyphen, and the hyphen is dropped
    // too.
    const std::pair<std::string, std::string> names[] = {
        {"SMK / SMA Negeri Indonesia", "backup-SMK-SMA-Negeri-Indonesia-20260304-050607.zip"},
        {"  SMP N 2 Kudus (Kampus B)  ", "backup-SMP-N-2-Kudus-Kampus-B-20260304-050607.zip"},
        {"Madrasah Aliyah Al-Hikmah \xE2\x80\x94 Jepara",
         "backup-Madrasah-Aliyah-Al-Hikmah-Jepara-20260304-050607.zip"},
        {"../../etc/passwd", "backup-etc-passwd-20260304-050607.zip"},
        {"", "backup-kavaro-20260304-050607.zip"},
        {"\xC3\xA9\xC3\xA9 !!", "backup-kavaro-20260304-050607.zip"},
        {std::string(100, 'a'), "backup-" + std::string(60, 'a') + "-20260304-050607.zip"},
        {std::string(59, 'a') + " bc", "backup-" + std::string(59, 'a') + "-20260304-050607.zip"},
    };
    for (const auto& [school, want] : names) {
        EXPECT_EQ(BackupFileName(school, t), want) << school;
        EXPECT_EQ(BackupStamp(want), "20260304-050607") << want;
    }
    // Near misses: no name part, a .tmp ending, a hyphen one digit early, another prefix, the
    // letter O in place of a zero.
    for (std::string_view other : {"backup-20260304-050607.zip", "backup-x-20260304-050607.zip.tmp",
                                   "backup-x-2026030-0506070.zip", "cadangan-x-20260304-050607.zip",
                                   "backup-x-2026O304-050607.zip", "notes.txt"})
        EXPECT_EQ(BackupStamp(other), std::nullopt) << other;

    // The newest `keep` stay, whatever the school was called when they were made; other
    // files are never touched.
    const std::vector<std::string> dir = {
        "backup-A-20260301-000100.zip", "backup-B-20260303-000100.zip", "notes.txt",
        "backup-A-20260302-000100.zip", "backup-A-20260304-000100.zip", "backup.zip"};
    // With keep 2 the stamps 20260304 and 20260303 stay, and the two older files are returned,
    // newest first, whatever the order of the input.
    EXPECT_EQ(BackupsToRemove(dir, 2), (std::vector<std::string>{"backup-A-20260302-000100.zip",
                                                                 "backup-A-20260301-000100.zip"}));
    // Four names carry a stamp. notes.txt and backup.zip do not count towards keep, or two entries
    // would be removed here.
    EXPECT_TRUE(BackupsToRemove(dir, 4).empty());
    EXPECT_TRUE(BackupsToRemove({"notes.txt"}, 1).empty());
}

TEST(BackupSchedule, DueOncePerDayFromItsTime) {
    BackupSettings on;
    on.autoEnabled = true;
    on.time = "06:30";
    BackupSettings off = on;
    off.autoEnabled = false;
    const std::vector<std::string> yesterday = {"backup-X-20260303-063000.zip", "notes.txt"};
    // Stamped 00:05, before the set time of 06:30, and it still counts for the day: the date in
    // the name decides, not the hour.
    const std::vector<std::string> today = {"backup-Y-20260304-000500.zip"};
    // Settings are held by reference, so on and off must outlive the table. The 23:59 row shows
    // that a missed time is made up later the same day.
    struct Case {
        const char* name;
        const BackupSettings& s;
        timeutil::Timestamp now;
        std::vector<std::string> names;
        bool due;
    } cases[] = {
        {"disabled", off, at(4, 7, 0), {}, false},
        {"before its time", on, at(4, 6, 29), {}, false},
        {"at its time", on, at(4, 6, 30), {}, true},
        {"late in the day, yesterday's only", on, at(4, 23, 59), yesterday, true},
        {"already made today", on, at(4, 12, 0), today, false},
        {"the next day", on, at(5, 6, 30), today, true},
    };
    for (const auto& c : cases) EXPECT_EQ(BackupDue(c.s, c.now, c.names), c.due) << c.name;
}

// A second thread keeps adding pairs of rows while copies are taken. Each copy is then opened as a
// database of its own and its halves are counted.
TEST(BackupSnapshot, ACopyTakenWhileWritersGoOnHoldsWholeTransactions) {
    TempDir tmp;
    auto db = std::move(*database::Database::Open((tmp.path / "live.db").string(), 5000, 4));
    // The table must exist before the writer starts. In WAL mode reading goes on while a writer
    // commits, so copies and writes can overlap.
    ASSERT_TRUE(db->exclusive([](database::Conn& c) {
        return c.execScript(
            "PRAGMA journal_mode = WAL;"
            "CREATE TABLE pairs (id INTEGER PRIMARY KEY, half INTEGER NOT NULL, pad TEXT);");
    }));
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        // Every transaction writes two rows: a copy with an odd count tore one apart.
        const std::string pad(2000, 'x');
        while (!stop) {
            (void)db->write([&](database::Conn& c) -> Result<void> {
                if (auto r = c.exec("INSERT INTO pairs (half, pad) VALUES (0, ?)", pad); !r)
                    return r;
                return c.exec("INSERT INTO pairs (half, pad) VALUES (1, ?)", pad);
            });
        }
    });
    // The head start gives the first copy some rows. Over an empty table SUM is NULL, which would
    // make the whole joined text below NULL.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (int i = 0; i < 3; ++i) {
        const fs::path copy = tmp.path / ("copy" + std::to_string(i) + ".db");
        ASSERT_TRUE(database::SnapshotTo(*db, copy.string()));
        // One self-contained file: nothing beside it.
        EXPECT_FALSE(fs::exists(copy.string() + "-wal"));
        auto copyDb = std::move(*database::Database::Open(copy.string(), 5000, 1));
        // One query returns the row count, the sum of half and the integrity result as one text,
        // such as "240 120 ok".
        auto check = copyDb->read([](database::Conn& c) -> Result<std::string> {
            auto q = c.query(
                "SELECT (SELECT COUNT(*) FROM pairs) || ' ' || (SELECT SUM(half) FROM pairs) || "
                "' ' || (PRAGMA_integrity_check.integrity_check) FROM PRAGMA_integrity_check");
            if (!q) return std::unexpected(q.error());
            if (!q->next()) return std::string("no row");
            return q->text(0);
        });
        ASSERT_TRUE(check.has_value()) << check.error().message;
        std::istringstream in(*check);
        long long count = 0, ones = 0;
        std::string integrity;
        in >> count >> ones >> integrity;
        EXPECT_GT(count, 0);
        // half is 0 in the first row of a pair and 1 in the second, so the sum counts pairs. 120
        // whole pairs give 240 and 120; a lone first row would make it 241 and 120.
        EXPECT_EQ(count, 2 * ones) << *check;
        EXPECT_EQ(integrity, "ok");
    }
    // The flag must be set before the join, or the writer would loop on and the join would not
    // return.
    stop = true;
    writer.join();
}

// The database copy is a fixed text here: the daily job itself is under test.
struct FakeDatabase : repository::BackupRepository {
    // The temporary stream is flushed and closed at the end of its statement, so the file is
    // complete when the archive step reads it.
    Result<void> SnapshotTo(const fs::path& dest) override {
        std::ofstream(dest, std::ios::binary) << "sqlite copy";
        return {};
    }
};

struct FakeSettings : repository::SettingsRepository {
    SettingsMap values;
    bool broken = false;  // every read fails as the storage would
    // broken affects Get alone; this read answers from values either way.
    Result<SettingsMap> GetAll() override { return values; }
    Result<std::string> Get(std::string_view key) override {
        if (broken) return fail(ErrorKind::Fault, "disk I/O error");
        auto it = values.find(std::string(key));
        // NotFound and Fault lead to different results in CreateArchive: without a stored school
        // name it falls back to kavaro, but a Fault ends it.
        if (it == values.end()) return fail(ErrorKind::NotFound, "missing");
        return it->second;
    }
    Result<void> SetMultiple(const SettingsMap&) override { return {}; }
    Result<std::optional<std::string>> GetDefaultPassword(std::string_view) override {
        return std::nullopt;
    }
    Result<void> SetDefaultPassword(std::string_view, std::string_view) override { return {}; }
};

// The steps share one folder and one settings object and build on each other, so their order
// matters.
TEST(BackupSchedule, TheDailyJobWritesRotatesAndLeavesOtherFilesAlone) {
    TempDir tmp;
    const fs::path uploads = tmp.path / "uploads", dir = tmp.path / "cadangan" / "harian";
    fs::create_directories(uploads / "sub");
    std::ofstream(uploads / "img_1.png") << "png";
    std::ofstream(uploads / "sub" / "a.txt") << "text";
    FakeDatabase db;
    FakeSettings settings;
    settings.values = {{"school_name", "SMA 1 Kudus"},
                       {"backup_dir", dir.string()},
                       {"backup_keep", "2"},
                       {"backup_time", "06:00"}};
    zipBackupUsecase backups(db, settings, uploads, tmp.path);

    // Off by default: nothing is written, not even the directory.
    auto off = backups.RunScheduled(at(4, 7, 0));
    ASSERT_TRUE(off.has_value());
    EXPECT_FALSE(off->has_value());
    EXPECT_FALSE(fs::exists(dir));

    settings.values["backup_auto_enabled"] = "true";
    auto early = backups.RunScheduled(at(4, 5, 59));
    ASSERT_TRUE(early.has_value());
    EXPECT_FALSE(early->has_value());
    ASSERT_TRUE(fs::is_directory(dir));  // made on the way
    for (const char* old : {"backup-Lama-20260301-060000.zip", "backup-Lama-20260302-060000.zip"})
        std::ofstream(dir / old) << "old";
    std::ofstream(dir / "catatan.txt") << "keep me";

    auto done = backups.RunScheduled(at(4, 6, 1));
    ASSERT_TRUE(done.has_value()) << done.error().message;
    ASSERT_TRUE(done->has_value());
    const fs::path written = dir / "backup-SMA-1-Kudus-20260304-060100.zip";
    EXPECT_EQ((*done)->path, written);
    // The new archive makes three backups and keep is 2, so the one of 1 March goes, although it
    // bears another school's name.
    EXPECT_EQ((*done)->removed, 1u);
    EXPECT_EQ((*done)->size, fs::file_size(written));
    // The archive holds the whole database, so its mode must be 0600, closed to group and others.
    EXPECT_EQ(fs::status(written).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir)) left.push_back(e.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left,
              (std::vector<std::string>{"backup-Lama-20260302-060000.zip",
                                        "backup-SMA-1-Kudus-20260304-060100.zip", "catatan.txt"}));

    // The archive: the database copy and the uploads, directories included.
    const std::string bytes = readFile(written);
    auto archive = ooxml::Archive::Open(bytes, 100);
    ASSERT_TRUE(archive.has_value());
    std::vector<std::string> entries = archive->names();
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"cbt.db", "uploads/", "uploads/img_1.png",
                                                 "uploads/sub/", "uploads/sub/a.txt"}));
    EXPECT_EQ(archive->read(*archive->find("cbt.db"), 100).value_or(""), "sqlite copy");
    EXPECT_EQ(archive->read(*archive->find("uploads/sub/a.txt"), 100).value_or(""), "text");

    // Once a day: later the same day nothing more is written.
    auto again = backups.RunScheduled(at(4, 18, 0));
    ASSERT_TRUE(again.has_value());
    EXPECT_FALSE(again->has_value());

    // A bad stored value is reported, not guessed around.
    settings.values["backup_keep"] = "banyak";
    // On 5 March at 07:00 a backup is due, so the error cannot be hidden by a run with nothing to
    // do.
    auto bad = backups.RunScheduled(at(5, 7, 0));
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().message, "Pengaturan backup_keep harus bilangan bulat 1 sampai 365");
}

TEST(BackupSchedule, ACancelledBackupLeavesNothingBehind) {
    TempDir tmp;
    FakeDatabase db;
    FakeSettings settings;
    // The uploads folder is not created here and no school name is stored, yet a backup must still
    // succeed.
    zipBackupUsecase backups(db, settings, tmp.path / "uploads", tmp.path);
    auto first = backups.CreateArchive();
    ASSERT_TRUE(first.has_value()) << first.error().message;
    EXPECT_EQ(first->name.substr(0, 14), "backup-kavaro-");
    EXPECT_GT(first->size, 0u);

    // Nothing is running at this point: the cancel stays in force and stops the next archive.
    backups.Cancel();
    auto cancelled = backups.CreateArchive();
    ASSERT_FALSE(cancelled.has_value());
    EXPECT_EQ(cancelled.error().kind, ErrorKind::Fault);
    // No temporary directory is left, and the first archive is still readable.
    std::vector<fs::path> left;
    for (const auto& e : fs::directory_iterator(tmp.path)) left.push_back(e.path());
    // The first archive is still open here, yet the folder is empty, so its data is reached
    // through the descriptor and not by a name in this folder.
    EXPECT_TRUE(left.empty());
    std::string head(2, '\0');
    // pread starts at offset 0 wherever writing left the file position. A zip begins with the
    // letters PK.
    EXPECT_EQ(::pread(first->file.get(), head.data(), 2, 0), 2);
    EXPECT_EQ(head, "PK");
}

// The school's name goes into the file name: a failed read is answered, not taken for a
// school without a name.
TEST(BackupSchedule, ASettingsFaultIsNoSchoolWithoutAName) {
    TempDir tmp;
    FakeDatabase db;
    FakeSettings settings;
    settings.broken = true;
    zipBackupUsecase backups(db, settings, tmp.path / "uploads", tmp.path);
    auto archive = backups.CreateArchive();
    ASSERT_FALSE(archive.has_value());
    EXPECT_EQ(archive.error().kind, ErrorKind::Fault);
    // The message is searched, not compared whole, since text may be added around the storage
    // error.
    EXPECT_NE(archive.error().message.find("disk I/O error"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(tmp.path));
}

}  // namespace

// The backup: a download restored into a fresh directory holds every row and upload, who
// may download it, the backup settings and their refusals, and the daily backup.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "api_support.hpp"
#include "ooxml/archive.hpp"

using namespace kavaro::testing;
namespace fs = std::filesystem;
namespace json = boost::json;

namespace {

// Every row of every table, as text, in a stable order. Login sessions without the time
// they were last seen: each request moves it.
std::map<std::string, std::vector<std::vector<std::string>>> everyRow(const fs::path& db) {
    // Table names come from the database itself, so a newly added table is compared without a
    // change here. Tables named sqlite_... are SQLite's own bookkeeping and are left out.
    std::map<std::string, std::vector<std::vector<std::string>>> out;
    for (const auto& t : QueryDb(
             db,
             "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'")) {
        const std::string& table = t[0];
        // A column added to login_sessions is not compared until it is listed here; the other
        // tables take all their columns through "*".
        const std::string columns =
            table == "login_sessions" ? "token_hash, user_id, username, role, region" : "*";
        // Rows are later compared by position, and SQLite promises no order without ORDER BY. A
        // table declared WITHOUT ROWID would make this query fail.
        out[table] = QueryDb(db, "SELECT " + columns + " FROM " + table + " ORDER BY rowid");
    }
    return out;
}

// Unpacks an archive into dir, keeping its paths.
void unpack(const std::string& zip, const fs::path& dir) {
    auto archive = kavaro::ooxml::Archive::Open(zip, 10'000);
    // A failed ASSERT leaves only this helper, not the calling test, so the caller has to check
    // for itself that the files it needs arrived.
    ASSERT_TRUE(archive.has_value()) << archive.error().text;
    for (std::uint64_t i = 0; i < archive->names().size(); ++i) {
        const std::string& name = archive->names()[i];
        // Any name containing two dots in a row fails, which keeps an entry from climbing out of
        // dir; a plain name such as "a..b" would fail too.
        ASSERT_EQ(name.find(".."), std::string::npos) << name;
        // Directory entries end in a slash and carry no bytes. Creating them here keeps folders
        // that hold no file.
        if (name.ends_with('/')) {
            fs::create_directories(dir / name);
            continue;
        }
        auto bytes = archive->read(i, 1ull << 30);
        ASSERT_TRUE(bytes.has_value()) << name;
        // An archive may list a file before its folder, or not list the folder at all, and
        // ofstream does not create missing parents.
        fs::create_directories((dir / name).parent_path());
        std::ofstream(dir / name, std::ios::binary) << *bytes;
    }
}

// The Unix mode each entry of an archive carries (what unzip restores).
std::map<std::string, unsigned> modesOf(const std::string& zipBytes) {
    std::map<std::string, unsigned> out;
    zip_error_t err;
    zip_error_init(&err);
    // The 0 means libzip does not take over the buffer, so zipBytes must outlive the archive
    // handle opened on it.
    zip_source_t* src = zip_source_buffer_create(zipBytes.data(), zipBytes.size(), 0, &err);
    zip_t* z = src ? zip_open_from_source(src, ZIP_RDONLY, &err) : nullptr;
    zip_error_fini(&err);
    if (!z) {
        // A successful open hands the source to the archive; after a failed one it still belongs
        // to the caller and must be freed here.
        if (src) zip_source_free(src);
        ADD_FAILURE() << "not an archive";
        return out;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        zip_file_get_external_attributes(z, static_cast<zip_uint64_t>(i), 0, &opsys, &attributes);
        // The upper attribute bits hold a Unix mode only when the entry says it was made on Unix,
        // so this is checked along with reading them.
        EXPECT_EQ(opsys, ZIP_OPSYS_UNIX) << zip_get_name(z, static_cast<zip_uint64_t>(i), 0);
        // The upper 16 bits are the full st_mode, file type included: a regular file with mode
        // 0600 gives 0100600, not just 0600.
        out[zip_get_name(z, static_cast<zip_uint64_t>(i), 0)] = attributes >> 16;
    }
    // Closes without writing anything back and frees the source along with the archive.
    zip_discard(z);
    return out;
}

// Masks off the file type, so the result compares directly with a value such as 0600, unlike the
// modes from modesOf. If stat fails, the zeroed struct gives 0 and the test is marked as failed.
unsigned modeOf(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

// Looks only at the top level of dir, for names a backup in progress uses. An empty result after a
// request means that no temporary file stayed behind.
std::vector<std::string> leftovers(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().starts_with(".backup-tmp-"))
            out.push_back(e.path().filename());
    return out;
}

TEST(Backup, ARestoredDownloadHoldsEveryRowAndEveryUpload) {
    SKIP_ON_POSTGRES("a SQLite file's backup");
    const fs::path liveDir = MakeTempDir(), restoreDir = MakeTempDir();
    auto live = ServerProcess::Start({}, liveDir);
    auto c = AdminClient(*live);
    // The name is set because the download's file name is built from it: "SMA Negeri 1 Kudus" must
    // come back below as "SMA-Negeri-1-Kudus".
    ASSERT_EQ(c.PostJson("/api/admin/settings", {{"school_name", "SMA Negeri 1 Kudus"}}).status,
              200);
    ASSERT_EQ(
        c.Request("POST", "/api/admin/students/import",
                  "NIS,Nama,Kelas\n1001,Ani,X-1\n1002,Budi,X-1\n", {{"Content-Type", "text/csv"}})
            .status,
        200);
    // The eight-byte PNG signature plus 5000 filler bytes, 5008 in all. The literal has no zero
    // byte, so none of it is cut off, and its CR and LF would expose any newline translation on
    // the way.
    const std::string picture = "\x89PNG\r\n\x1a\n" + std::string(5000, '\x07');
    auto up = c.PostFile("/api/admin/uploads", "image", "soal.png", picture);
    ASSERT_EQ(up.status, 200) << up.body;
    // Kept so that the same address can be requested from the restored server at the end.
    const std::string url = std::string(up.json().at("url").as_string());
    // A row in every table of the exam day.
    ExecDb(dbOf(*live),
           "INSERT INTO question_banks (id, code, title, created_by) VALUES (1, 'B1', 'Bank', 1);"
           "INSERT INTO questions (bank_id, question_text, correct_answer) VALUES (1, 'Soal', 'A');"
           "INSERT INTO exams (id, bank_id, title, token) VALUES (1, 1, 'Ujian', 'ABCDEF');"
           "INSERT INTO exam_stages (exam_id, stage_name, bank_id) VALUES (1, 'Latihan', 1);"
           "INSERT INTO exam_sessions (id, exam_id, user_id, token_used) "
           "  SELECT 1, 1, id, 'ABCDEF' FROM users WHERE username = '1001';"
           "INSERT INTO student_answers (session_id, question_id, selected_answer) "
           "  VALUES (1, 1, 'A');"
           "INSERT INTO session_violations (session_id, violation_type) VALUES (1, 'tab_switch');"
           "INSERT INTO results (session_id, user_id, exam_id, total_score) "
           "  SELECT 1, id, 1, 1 FROM users WHERE username = '1001';"
           "INSERT INTO essay_scores (session_id, question_id, score, scored_by) "
           "  VALUES (1, 1, 0.5, 1);"
           "INSERT INTO session_progress (session_id, exam_id, user_id, version) "
           "  SELECT 1, 1, id, 1 FROM users WHERE username = '1001';"
           "INSERT OR IGNORE INTO default_passwords (kind, password) VALUES ('officer', 'x');"
           "INSERT INTO login_session_ends (id, user_id, ended_at) VALUES (1, 1, 0);"
           "INSERT INTO login_throttle (bucket, empty_at) VALUES ('u:x', 0);"
           "INSERT INTO import_previews (id, owner_id, bank_id, bytes, expires_at, payload) "
           "  VALUES ('p1', 1, 1, 1, 0, '{}');"
           "INSERT INTO import_preview_pictures (preview_id, position, extension, data) "
           "  VALUES ('p1', 0, '.png', 'eA==');");

    // A folder that is world-writable on disk still comes back as 0755.
    fs::create_directories(liveDir / "uploads" / "lama");
    std::ofstream(liveDir / "uploads" / "lama" / "x.png") << "x";
    // create_directories is subject to the umask, so the mode 0777 has to be set explicitly.
    fs::permissions(liveDir / "uploads" / "lama", fs::perms::all);

    auto r = c.Get("/api/admin/backup");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.header("content-type"), "application/zip");
    EXPECT_EQ(r.header("cache-control"), "no-store");
    EXPECT_EQ(r.header("content-length"), std::to_string(r.body.size()));
    EXPECT_TRUE(std::regex_match(
        r.header("content-disposition"),
        std::regex(R"(attachment; filename="backup-SMA-Negeri-1-Kudus-\d{8}-\d{6}\.zip")")))
        << r.header("content-disposition");
    EXPECT_TRUE(leftovers(liveDir).empty());
    // The live database and its log are for the server's user alone.
    EXPECT_EQ(modeOf(dbOf(*live)), 0600u);
    // SQLite normally removes the -wal file when the last connection closes, so this has to be
    // looked at while the server is still running.
    ASSERT_TRUE(fs::exists(dbOf(*live).string() + "-wal"));
    EXPECT_EQ(modeOf(dbOf(*live).string() + "-wal"), 0600u);
    // What unzip restores: the database for its owner alone, nothing world-writable.
    const auto modes = modesOf(r.body);
    for (const auto& [name, mode] : modes) {
        // The expected values include the type bits, as modesOf returns them: 0100600 for cbt.db,
        // 040755 for "uploads/lama/" and 0100644 for a picture.
        const unsigned want = name == "cbt.db"      ? (S_IFREG | 0600)
                              : name.ends_with('/') ? (S_IFDIR | 0755)
                                                    : (S_IFREG | 0644);
        EXPECT_EQ(mode, want) << name << " " << std::oct << mode;
    }
    // The loop above would pass on an empty map, so the entries that matter are also required by
    // name.
    EXPECT_TRUE(modes.contains("uploads/") && modes.contains("uploads/lama/") &&
                modes.contains("cbt.db"))
        << modes.size();
    // Stopped before the rows are read, so that nothing changes the live database during the
    // comparison.
    ASSERT_EQ(live->Stop(), 0);

    // Restore as the README says: the database file and the uploads directory.
    unpack(r.body, restoreDir);
    ASSERT_TRUE(fs::exists(restoreDir / "cbt.db"));
    // Checked before anything opens the restored file, since opening a database in WAL mode can
    // itself create this file.
    EXPECT_FALSE(fs::exists(restoreDir / "cbt.db-wal"));
    // Both sides are read before the restored server starts, because the logins below would add
    // rows to its copy.
    const auto before = everyRow(dbOf(*live)), after = everyRow(restoreDir / "cbt.db");
    for (const auto& [table, rows] : before) {
        // An empty table would compare equal without proving anything. A table added to the schema
        // therefore fails here until the setup above gives it a row.
        EXPECT_FALSE(rows.empty()) << table;
        // A table missing from the copy counts as having no rows, which gives a readable failure
        // where at() would throw.
        EXPECT_EQ(after.count(table) ? after.at(table) : decltype(rows){}, rows) << table;
    }
    // The loop walks only the live tables; the count catches an extra one in the copy.
    EXPECT_EQ(after.size(), before.size());

    auto restored = ServerProcess::Start({}, restoreDir);
    auto rc = AdminClient(*restored);
    auto students = rc.Get("/api/admin/students?search=100");
    ASSERT_EQ(students.status, 200);
    // The search "100" matches both imported numbers, 1001 and 1002.
    EXPECT_EQ(students.json().at("total"), 2);
    auto image = rc.Get(url);
    EXPECT_EQ(image.status, 200);
    EXPECT_EQ(image.body, picture);
    HttpClient student(restored->port());
    // Shows that the student's credentials still work after the restore, beyond the rows being
    // equal as text.
    EXPECT_EQ(student.Login("1001", kStudentPassword).status, 200);
    restored->Stop();
    fs::remove_all(liveDir);
    fs::remove_all(restoreDir);
}

TEST(Backup, OnlyStaffMayDownload) {
    auto& s = SharedServer();
    HttpClient anonymous(s.port());
    // No session at all gives 401; a valid session with the wrong role gives 403 further down.
    EXPECT_EQ(anonymous.Get("/api/admin/backup").status, 401);
    auto c = AdminClient(s);
    // The server and its database are shared with other tests, so a fixed student number could
    // collide with theirs.
    const std::string nis = Unique("bk");
    ASSERT_EQ(c.Request("POST", "/api/admin/students/import", nis + ",Siswa\n",
                        {{"Content-Type", "text/csv"}})
                  .status,
              200);
    HttpClient student(s.port());
    ASSERT_EQ(student.Login(nis, kStudentPassword).status, 200);
    auto refused = student.Get("/api/admin/backup");
    EXPECT_EQ(refused.status, 403);
    // The refusal has to be an ordinary JSON answer, not the start of an archive.
    EXPECT_EQ(refused.header("content-type"), "application/json");
    EXPECT_TRUE(leftovers(s.dir()).empty());
}

// Each case posts a refused value and expects its exact message. The first pairs a valid title
// with a backup_keep of 0, so storing settings one by one before checking them all would leave the
// title behind.
TEST(Backup, SettingsAreCheckedBeforeAnyIsStored) {
    auto& s = SharedServer();
    auto c = AdminClient(s);
    struct Case {
        json::object body;
        std::string message;
    } cases[] = {
        {{{"app_title", "Tidak Disimpan"}, {"backup_keep", "0"}},
         "Pengaturan backup_keep harus bilangan bulat 1 sampai 365"},
        {{{"backup_auto_enabled", "ya"}},
         "Pengaturan backup_auto_enabled harus \"true\" atau \"false\""},
        {{{"backup_time", "25:00"}},
         "Pengaturan backup_time harus berupa jam JJ:MM (00:00 sampai 23:59)"},
        {{{"backup_dir", "uploads/cadangan"}},
         "Pengaturan backup_dir tidak boleh berada di dalam folder uploads: isinya dapat diunduh "
         "lewat web"},
        {{{"backup_dir", " "}}, "Pengaturan backup_dir wajib diisi"},
    };
    for (const auto& tc : cases) {
        auto r = c.PostJson("/api/admin/settings", tc.body);
        EXPECT_EQ(r.status, 400) << tc.message;
        EXPECT_EQ(message(r), tc.message);
    }
    // Finds any backup setting at all, so it relies on no other test leaving one in the shared
    // database; this test deletes its own at the end.
    EXPECT_TRUE(QueryDb(dbOf(s),
                        "SELECT value FROM settings WHERE key LIKE 'backup_%' OR value = "
                        "'Tidak Disimpan'")
                    .empty());
    auto ok = c.PostJson("/api/admin/settings", {{"backup_keep", "14"}, {"backup_time", "06:30"}});
    EXPECT_EQ(ok.status, 200) << ok.body;
    auto read = c.Get("/api/admin/settings").json().at("data");
    EXPECT_EQ(read.at("backup_keep"), "14");
    EXPECT_EQ(read.at("backup_time"), "06:30");
    // Leave the shared server as the other tests expect it.
    ExecDb(dbOf(s), "DELETE FROM settings WHERE key LIKE 'backup_%'");
}

// Three servers run in turn on one directory: the first stores the settings, the second must fail
// to write the backup, and the third must write it and remove the surplus.
TEST(Backup, TheDailyBackupIsWrittenWhenDueAndKeepsTheLastN) {
    SKIP_ON_POSTGRES("a SQLite file's backup");
    const fs::path dir = MakeTempDir();
    auto first = ServerProcess::Start({}, dir);
    auto c = AdminClient(*first);
    // A directory that cannot be made: the failure is logged and the server goes on.
    std::ofstream(dir / "berkas") << "bukan folder";
    // "berkas" is a regular file, so no folder can be created beneath it. The setting is still
    // accepted with 200; the problem shows only when a backup is tried.
    ASSERT_EQ(c.PostJson("/api/admin/settings",
                         {{"backup_auto_enabled", "true"}, {"backup_dir", "berkas/cadangan"}})
                  .status,
              200);
    ASSERT_EQ(first->Stop(), 0);
    auto failing = ServerProcess::Start({}, dir);
    EXPECT_TRUE(failing->WaitForLog(
        "[ERROR] Automatic backup failed: failed to create berkas/cadangan", 20000))
        << failing->Log();
    // A failed backup must not take the server down, so it still has to answer requests.
    EXPECT_EQ(HttpClient(failing->port()).Get("/api/health").status, 200);
    ExecDb(dbOf(*failing),
           "UPDATE settings SET value = 'cadangan' WHERE key = 'backup_dir';"
           "INSERT INTO settings (key, value) VALUES ('backup_keep', '2');");
    ASSERT_EQ(failing->Stop(), 0);

    // Two older backups and a note of the school's own: the oldest backup goes.
    fs::create_directories(dir / "cadangan");
    // With backup_keep at 2, the new backup and the one of 20200102 stay and the one of 20200101
    // goes. catatan.txt does not match the backup names, so it neither counts nor is removed.
    for (const char* old :
         {"backup-Lama-20200101-000000.zip", "backup-Lama-20200102-000000.zip", "catatan.txt"})
        std::ofstream(dir / "cadangan" / old) << "lama";
    auto second = ServerProcess::Start({}, dir);
    ASSERT_TRUE(second->WaitForLog("[INFO] Automatic backup written: cadangan/backup-", 20000))
        << second->Log();
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir / "cadangan"))
        names.push_back(e.path().filename());
    // Directory order is unspecified. Sorted, "backup-L..." comes before "backup-S..." and both
    // before "catatan.txt", which the indexes below depend on.
    std::sort(names.begin(), names.end());
    // Has to stop the test on a mismatch, because the lines below index three names.
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[0], "backup-Lama-20200102-000000.zip");
    // No school name was stored in this directory, so the file name carries the default one.
    EXPECT_TRUE(std::regex_match(names[1],
                                 std::regex(R"(backup-SMK-SMA-Negeri-Indonesia-\d{8}-\d{6}\.zip)")))
        << names[1];
    EXPECT_EQ(names[2], "catatan.txt");
    // Read without a further wait, so the removal has to be in the log by the time the "written"
    // line has been seen.
    EXPECT_NE(second->Log().find("1 older removed"), std::string::npos) << second->Log();
    std::ifstream f(dir / "cadangan" / names[1], std::ios::binary);
    std::stringstream bytes;
    bytes << f.rdbuf();
    auto archive = kavaro::ooxml::Archive::Open(bytes.str(), 100);
    ASSERT_TRUE(archive.has_value());
    // The log line alone does not prove a usable file: it must open as an archive and contain the
    // database.
    EXPECT_TRUE(archive->find("cbt.db").has_value());
    EXPECT_TRUE(leftovers(dir / "cadangan").empty());
    second->Stop();
    fs::remove_all(dir);
}

}  // namespace

// PostgreSQL's data is backed up with its own tools: the download and the commands say so
// instead of writing an archive without the database.
TEST(Backup, OnPostgresTheDatabasesOwnToolIsNamed) {
    // The reverse of SKIP_ON_POSTGRES: this runs only when the suite has a PostgreSQL server.
    if (!OnPostgres()) GTEST_SKIP() << "for a server on PostgreSQL";
    auto& s = SharedServer();
    auto c = AdminClient(s);
    auto r = c.Get("/api/admin/backup");
    EXPECT_EQ(r.status, 400);
    EXPECT_NE(message(r).find("pg_dump"), std::string::npos) << r.body;
    EXPECT_TRUE(leftovers(s.dir()).empty());
    const fs::path dir = MakeTempDir();
    for (const char* command : {"backup", "restore"}) {
        // x.zip does not exist, yet restore must complain about DATABASE_URL and not about the
        // absent file, so the engine is checked first.
        auto run = RunKavaro({command, (dir / "x.zip").string()}, dir);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.output.find("DATABASE_URL is set"), std::string::npos) << run.output;
    }
    // The refused backup command must not leave even an empty archive behind.
    EXPECT_FALSE(fs::exists(dir / "x.zip"));
    fs::remove_all(dir);
}

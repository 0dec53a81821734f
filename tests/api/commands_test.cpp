// The maintenance commands: `kavaro backup FILE` beside a running server, and
// `kavaro restore FILE`, which refuses while a server holds the database and otherwise puts
// the backup in place, keeping what was there.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "api_support.hpp"
#include "zip_writer.hpp"

using namespace kavaro::testing;
namespace fs = std::filesystem;

namespace {

// Binary mode keeps the bytes exact for comparing archives and databases. A file that cannot be
// opened yields an empty string, not an error.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// ASSERT_EQ needs a void function, and a failure returns only from this helper: the calling test
// runs on.
void importStudent(HttpClient& c, const std::string& nis) {
    ASSERT_EQ(c.Request("POST", "/api/admin/students/import", nis + ",Siswa " + nis + ",X-1\n",
                        {{"Content-Type", "text/csv"}})
                  .status,
              200);
}

// The query gives one row for each match, so the row count is the answer. It reads the given file
// directly, which lets a test look into a set-aside database too. The nis is pasted into the SQL,
// so pass plain digits.
std::size_t countStudent(const fs::path& db, const std::string& nis) {
    return QueryDb(db, "SELECT 1 FROM users WHERE username = '" + nis + "'").size();
}

}  // namespace

TEST(Commands, BackupBesideARunningServerThenRestoreOnceItHasStopped) {
    SKIP_ON_POSTGRES("a SQLite file's backup");
    const fs::path dir = MakeTempDir(), out = MakeTempDir();
    auto server = ServerProcess::Start({}, dir);
    auto c = AdminClient(*server);
    importStudent(c, "7001");
    // The CR, LF and 0x1A bytes would show up any text-mode handling when the 3008 bytes are
    // compared after the restore.
    const std::string picture = "\x89PNG\r\n\x1a\n" + std::string(3000, '\x05');
    auto up = c.PostFile("/api/admin/uploads", "image", "gambar.png", picture);
    ASSERT_EQ(up.status, 200) << up.body;
    const std::string url = std::string(up.json().at("url").as_string());

    const fs::path archive = out / "nightly.zip";
    auto b = RunKavaro({"backup", archive.string()}, dir);
    ASSERT_EQ(b.status, 0) << b.output;
    EXPECT_NE(b.output.find("[INFO] Backup written: " + archive.string()), std::string::npos)
        << b.output;
    struct stat st {};
    ASSERT_EQ(stat(archive.c_str(), &st), 0);
    // The mask drops the file type bits, leaving owner read and write and nothing for group or
    // others.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the archive holds password hashes";
    EXPECT_EQ(readFile(archive).substr(0, 2), "PK");
    // Nothing but the archive is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 1);

    // Changes after the backup, which the restore takes back.
    importStudent(c, "7002");
    // The url starts with a slash, and joining a path with an absolute one discards the left side.
    // Without substr(1) this would point at /uploads in the root instead of dir/uploads.
    ASSERT_EQ(fs::remove(dir / url.substr(1)), true);

    auto refused = RunKavaro({"restore", archive.string()}, dir);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.output.find("[FATAL] A Kavaro server is running on cbt.db: stop it first"),
              std::string::npos)
        << refused.output;
    // The backup does not know 7002, so finding it here shows that the live database was not
    // replaced.
    EXPECT_EQ(countStudent(dbOf(*server), "7002"), 1u) << "nothing moved";

    ASSERT_EQ(server->Stop(), 0);
    auto r = RunKavaro({"restore", archive.string()}, dir);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("1 uploaded files"), std::string::npos) << r.output;
    // The files that were in place are kept, the database with its -wal beside it.
    fs::path aside;
    // When no entry matches, aside stays empty; the assertion after the loop stops the test before
    // relative paths are built from it.
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().starts_with("before-restore-")) aside = e.path();
    ASSERT_FALSE(aside.empty()) << r.output;
    EXPECT_NE(r.output.find(aside.filename().string()), std::string::npos);
    // 7002 was imported after the backup, so its presence marks this as the replaced database and
    // not a copy of the restored one.
    EXPECT_EQ(countStudent(aside / "cbt.db", "7002"), 1u);
    EXPECT_TRUE(fs::is_directory(aside / "uploads"));
    // A leftover -wal belongs to the old database, and SQLite would look for it beside the new
    // file.
    EXPECT_FALSE(fs::exists(dir / "cbt.db-wal"));
    ASSERT_EQ(stat((dir / "cbt.db").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the restored database holds password hashes too";

    auto restored = ServerProcess::Start({}, dir);
    EXPECT_EQ(countStudent(dbOf(*restored), "7001"), 1u);
    EXPECT_EQ(countStudent(dbOf(*restored), "7002"), 0u);
    auto image = HttpClient(restored->port()).Get(url);
    EXPECT_EQ(image.status, 200);
    EXPECT_EQ(image.body, picture);
    HttpClient student(restored->port());
    // A login shows that the password hash came back usable, not merely that the row exists.
    EXPECT_EQ(student.Login("7001", kStudentPassword).status, 200);
    restored->Stop();
    fs::remove_all(dir);
    fs::remove_all(out);
}

TEST(Commands, WhatIsNoBackupIsRefusedAndNothingMoves) {
    SKIP_ON_POSTGRES("a SQLite file's backup");
    const fs::path dir = MakeTempDir();
    {
        auto server = ServerProcess::Start({}, dir);
        ASSERT_EQ(server->Stop(), 0);
    }
    // Taken after the server has stopped, so that nothing else writes to the file before the final
    // comparison.
    const std::string before = readFile(dir / "cbt.db");
    // Archives with foreign or unsafe entries or a damaged database, and no archive at all.
    auto zipOf = [&](const std::string& name, kavaro::testing::ZipWriter z) {
        // The temporary stream closes at the end of this statement, so the archive is complete on
        // disk before its path is returned.
        std::ofstream(dir / name, std::ios::binary) << z.bytes();
        return dir / name;
    };
    using kavaro::testing::ZipWriter;
    // The first two archives carry the valid database, leaving the entry name as the only reason
    // to refuse. The junk database starts with the 15 letters of SQLite's header, but 0x01 follows
    // where a zero byte belongs.
    struct Case {
        fs::path archive;
        std::string message;
    } cases[] = {
        {zipOf("escape.zip", ZipWriter().add("cbt.db", before).add("uploads/../../escape", "x")),
         "which no backup holds"},
        {zipOf("absolute.zip", ZipWriter().add("cbt.db", before).add("/tmp/escape", "x")),
         "which no backup holds"},
        {zipOf("nodb.zip", ZipWriter().add("notes.txt", "hello").add("uploads/a.png", "x")),
         "which no backup holds"},
        {zipOf("junk.zip", ZipWriter().add("cbt.db", "SQLite format 3" + std::string(200, '\x01'))),
         "cbt.db in the archive"},
        {dir / "cbt.db", "is not a backup archive"},
        {dir / "missing.zip", "No backup archive at"},
    };
    for (const auto& tc : cases) {
        auto r = RunKavaro({"restore", tc.archive.string()}, dir);
        EXPECT_EQ(r.status, 1) << tc.archive;
        EXPECT_NE(r.output.find(tc.message), std::string::npos) << tc.archive << ": " << r.output;
    }
    EXPECT_EQ(readFile(dir / "cbt.db"), before);
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        EXPECT_FALSE(name.starts_with("before-restore-") || name.starts_with(".restore-tmp-"))
            << name;
    }
    // From dir, uploads/../../escape resolves to the parent directory, so this is where the entry
    // would have landed.
    EXPECT_FALSE(fs::exists(dir.parent_path() / "escape"));
    fs::remove_all(dir);
}

TEST(Commands, BackupWithoutADatabaseCreatesNone) {
    SKIP_ON_POSTGRES("a SQLite file's backup");
    const fs::path dir = MakeTempDir();
    auto r = RunKavaro({"backup", (dir / "x.zip").string()}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("No database at cbt.db"), std::string::npos) << r.output;
    // Opening a SQLite file commonly creates it, so a backup must notice the absence first.
    EXPECT_FALSE(fs::exists(dir / "cbt.db"));
    EXPECT_FALSE(fs::exists(dir / "x.zip"));
    // An unknown command exits with 2, apart from the 1 of a known command that fails.
    EXPECT_EQ(RunKavaro({"frobnicate"}, dir).status, 2);
    fs::remove_all(dir);
}

// The student roster: create, list, filters, delete, reset and the import from CSV (comma or
// semicolon) and .xlsx.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "api_support.hpp"
#include "zip_writer.hpp"

using namespace kavaro::testing;
namespace fs = std::filesystem;
namespace json = boost::json;

namespace {

// Uses EXPECT because a function that returns a value cannot use ASSERT. A failed login is
// recorded as a failure and the client is still returned, so later calls in the test may fail too.
HttpClient admin(const ServerProcess& s) {
    HttpClient c(s.port());
    EXPECT_EQ(c.Login("admin", kAdminPassword).status, 200);
    return c;
}

// Sends the bytes as the raw request body, with no form around them. The type stays text/csv even
// when a test passes a workbook through here.
HttpResponse importText(HttpClient& c, const std::string& csv) {
    return c.Request("POST", "/api/admin/students/import", csv, {{"Content-Type", "text/csv"}});
}

// Sends the same endpoint a form with two parts. The plain "note" field comes first, so the server
// has to find the upload by its field name and cannot just take the first part.
HttpResponse importMultipart(HttpClient& c, const std::string& field, const std::string& csv,
                             const std::string& filename = "siswa.csv") {
    const std::string b = "----kavaroTestBoundary";
    // The line break before each boundary belongs to the delimiter, not to the part, so the file
    // arrives exactly as passed in csv. The boundary text must not occur inside that data.
    std::string body =
        "--" + b + "\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\nhalo\r\n" + "--" + b +
        "\r\nContent-Disposition: form-data; name=\"" + field + "\"; filename=\"" + filename +
        "\"\r\nContent-Type: text/csv\r\n\r\n" + csv + "\r\n--" + b + "--\r\n";
    return c.Request("POST", "/api/admin/students/import", body,
                     {{"Content-Type", "multipart/form-data; boundary=" + b}});
}

// username -> "full_name|class_name|session_group|school|cabang|role"
std::string row(const ServerProcess& s, const std::string& username) {
    // The name is pasted into the SQL text, so callers must pass usernames without a single quote.
    auto rows =
        QueryDb(dbOf(s),
                "SELECT full_name, class_name, session_group, school, cabang, role FROM users "
                "WHERE username = '" +
                    username + "'");
    // A marker that differs from a stored row with empty columns, so a test can tell "no such
    // user" from "user with blanks".
    if (rows.empty()) return "<none>";
    std::string out;
    // Empty columns after the name keep their place: full name "Nama" with no class and no group
    // reads "Nama|||" followed by the school.
    for (auto& c : rows[0]) out += (out.empty() ? "" : "|") + c;
    return out;
}

// Checks that the import was accepted and returns its count. A reply without the count gives -1,
// which matches no expected number, so the caller's comparison fails instead of at() throwing.
std::int64_t importedCount(const HttpResponse& r) {
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(message(r), "Berhasil mengimpor data siswa");
    auto v = r.json();
    return v.is_object() && v.as_object().contains("imported_count")
               ? v.at("imported_count").as_int64()
               : -1;
}

// Opened as binary so that line endings and zip bytes come through unchanged. A file that cannot
// be opened yields an empty string, which shows up later as a refused import.
std::string fixture(const std::string& name) {
    std::ifstream f(std::string(KAVARO_FIXTURES) + "/xlsx/" + name, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Logs in through a client of its own, so the administrator's session held by the calling test is
// left alone.
bool canLogin(const ServerProcess& s, const std::string& user, const std::string& pw) {
    HttpClient c(s.port());
    return c.Login(user, pw).status == 200;
}

}  // namespace

// A first line counts as a header when its first field, trimmed and without regard to case, is one
// of a few known words. Any other first line is a student, even if it looks like a heading.
TEST(StudentImport, HeaderDetectionByFirstField) {
    auto& s = SharedServer();
    auto c = admin(s);
    struct Case {
        std::string header;  // first field of the first line
        bool skipped;
    } cases[] = {{"NIS", true},          {"nis", true},   {"Username", true}, {"NO_PESERTA", true},
                 {"  no_peserta", true}, {"nama", false}, {"nisn", false}};
    for (const auto& tc : cases) {
        // The two words that are no header end up stored as usernames, so they need a unique
        // suffix on the shared server. The header words must stay exactly as written to be
        // recognised.
        std::string first =
            tc.header == "nama" || tc.header == "nisn" ? Unique(tc.header) : tc.header;
        std::string second = Unique("h");
        // Two lines go in. With the first taken as a header one student is imported, otherwise
        // both are.
        auto r = importText(c, first + ",Nama\n" + second + ",Siswa Dua\n");
        EXPECT_EQ(importedCount(r), tc.skipped ? 1 : 2) << tc.header;
        if (!tc.skipped) {
            // The would-be heading became a student: its second cell "Nama" is the full name, and
            // the missing columns got the default school and district.
            EXPECT_EQ(row(s, first), "Nama|||SMK / SMA Negeri Indonesia|Pusat / Wilayah|student");
        }
    }
    // Spreadsheet programs put a byte-order mark in front of the header.
    std::string bom = Unique("bom");
    // If the mark stayed glued to the first field, the line would not match "NIS" and the count
    // would be 2. The same input also covers CRLF line endings.
    EXPECT_EQ(importedCount(importText(c, "\xEF\xBB\xBFNIS,nama\r\n" + bom + ",Ani\r\n")), 1);
    EXPECT_EQ(row(s, "\xEF\xBB\xBFNIS"), "<none>");
    EXPECT_EQ(row(s, "NIS"), "<none>");
    // A header with no students below it is a valid import of nothing, unlike an empty file, which
    // is refused with 400.
    EXPECT_EQ(importedCount(importText(c, "username,full_name,class_name\n")), 0);
}

// Columns go by position: username, full name, class, group, password, school, district. Each row
// here has eight fields, because rows of differing length are refused.
TEST(StudentImport, ColumnsDefaultsAndTrimming) {
    auto& s = SharedServer();
    auto c = admin(s);
    std::string full = Unique("full"), bare = Unique("bare"), quoted = Unique("q");
    // Four data rows: one with spaces around its values, one with nothing but a username, one
    // without a username, and one whose quoted name holds a comma and doubled quotes.
    std::string csv = "nis,nama,kelas,sesi,password,sekolah,cabang,extra\n" + full +
                      " , Ani Lestari ,XII IPA 1 , Sesi 2,pw-ani , SMA 9 , Kab. Pati ,x\n" + bare +
                      ",,,,,,,\n" + ",Tanpa Username,,,,,,\n" + "\"" + quoted +
                      "\",\"Nur, \"\"Ina\"\"\",,,,,,\n";
    // The row without a username is passed over and not counted, and the rows after it are still
    // imported.
    EXPECT_EQ(importedCount(importText(c, csv)), 3);
    // Outer spaces are gone from every stored value, and the eighth column "x" has left no trace.
    EXPECT_EQ(row(s, full), "Ani Lestari|XII IPA 1|Sesi 2|SMA 9|Kab. Pati|student");
    // The cell held "pw-ani " with a trailing space, so the password is trimmed before it is
    // hashed.
    EXPECT_TRUE(canLogin(s, full, "pw-ani"));
    // An empty name falls back to the username and an empty password to the default one, while
    // class and group simply stay empty.
    EXPECT_EQ(row(s, bare), bare + "|||SMK / SMA Negeri Indonesia|Pusat / Wilayah|student");
    EXPECT_TRUE(canLogin(s, bare, kStudentPassword));
    EXPECT_EQ(row(s, quoted), "Nur, \"Ina\"|||SMK / SMA Negeri Indonesia|Pusat / Wilayah|student");
    // Each of the three accounts, including those given the default password, must hold an encoded
    // Argon2id hash and not the password itself.
    EXPECT_EQ(QueryDb(dbOf(s),
                      "SELECT COUNT(*) FROM users WHERE password_hash LIKE '$argon2id$%' "
                      "AND username IN ('" +
                          full + "', '" + bare + "', '" + quoted + "')")[0][0],
              "3");
}

// Importing a known student must update the row in place, because exam sessions refer to its id.
TEST(StudentImport, ReimportDuplicatesAndOtherRoles) {
    auto& s = SharedServer();
    auto c = admin(s);
    std::string name = Unique("ulang");
    ASSERT_EQ(importedCount(importText(c, name + ",Lama,X1,S1,pw-lama,Sekolah A,Kab. Demak\n")), 1);
    // Remembered so that the test can later tell an update from a delete followed by a new insert.
    std::string id = QueryDb(dbOf(s), "SELECT id FROM users WHERE username = '" + name + "'")[0][0];
    // Exam history of that student.
    std::string code = Unique("R");
    ExecDb(dbOf(s), "INSERT INTO question_banks (code, title, created_by) VALUES ('" + code +
                        "', 'B', 1);"
                        "INSERT INTO exams (bank_id, title, token) SELECT id, '" +
                        code +
                        "', 'ABCDEF' FROM question_banks "
                        "WHERE code = '" +
                        code +
                        "';"
                        "INSERT INTO exam_sessions (exam_id, user_id, token_used) SELECT id, " +
                        id +
                        ", 'ABCDEF' "
                        "FROM exams WHERE title = '" +
                        code + "';");
    std::string adminBefore = QueryDb(
        dbOf(s),
        "SELECT password_hash, full_name, updated_at FROM users WHERE username = 'admin'")[0][0];

    // Re-import, the same username twice (the later line wins, both count), and an
    // administrator's username (left alone, not counted).
    auto r =
        importText(c, name + ",Baru,X2,S2,,Sekolah B,Kab. Kudus\n" + name +
                          ",Terbaru,X3,S3,pw-baru,Sekolah C,\n" + "admin,Bukan Admin,,,hijack,,\n");
    // Three lines, but the one for admin does not count. The two lines for the same student count
    // separately, although they leave one row.
    EXPECT_EQ(importedCount(r), 2);
    // The last line has an empty district, and the result is the default, not "Kab. Kudus" from
    // the line before: the later line replaces the whole record and is not merged into it.
    EXPECT_EQ(row(s, name), "Terbaru|X3|S3|Sekolah C|Pusat / Wilayah|student");
    EXPECT_EQ(QueryDb(dbOf(s), "SELECT id FROM users WHERE username = '" + name + "'")[0][0], id);
    // The exam session made above is still attached to the student after the import.
    EXPECT_EQ(QueryDb(dbOf(s), "SELECT COUNT(*) FROM exam_sessions WHERE user_id = " + id)[0][0],
              "1");
    EXPECT_TRUE(canLogin(s, name, "pw-baru"));
    EXPECT_FALSE(canLogin(s, name, "pw-lama"));
    // The value compared is the first selected column, the password hash, so the "hijack" password
    // in the file was not applied. The name is checked next.
    EXPECT_EQ(
        QueryDb(
            dbOf(s),
            "SELECT password_hash, full_name, updated_at FROM users WHERE username = 'admin'")[0]
                                                                                              [0],
        adminBefore);
    // 17 is the length of "Administrator CBT", so the check covers the start of the joined text
    // and ignores the columns after it.
    EXPECT_EQ(row(s, "admin").substr(0, 17), "Administrator CBT");
    EXPECT_TRUE(canLogin(s, "admin", kAdminPassword));
}

TEST(StudentImport, BadInputChangesNothing) {
    auto& s = SharedServer();
    auto c = admin(s);
    // The total is taken before any bad input and compared once at the end, so it covers every
    // refused import in this test.
    const std::string count = "SELECT COUNT(*) FROM users";
    std::string before = QueryDb(dbOf(s), count)[0][0];
    std::string a = Unique("tidak"), b = Unique("tidak");
    struct Case {
        const char* name;
        std::string csv;
        std::string message;  // exact, or prefix when it ends with ": "
    } cases[] = {
        {"uneven records", a + ",A,X\n" + b + ",B\n",
         "format CSV tidak valid: record on line 2: wrong number of fields (2, expected 3)"},
        {"bare quote", a + ",A\"x\n", "format CSV tidak valid: parse error on line 1, column "},
        {"empty file", "", "file CSV kosong"},
        {"only line breaks", "\r\n\n", "file CSV kosong"},
    };
    for (const auto& tc : cases) {
        auto r = importText(c, tc.csv);
        EXPECT_EQ(r.status, 400) << tc.name;
        // Just the first tc.message.size() characters are compared, which leaves the column number
        // of the parse error open.
        EXPECT_EQ(message(r).substr(0, tc.message.size()), tc.message) << tc.name;
    }
    // A failing insert rolls back the rows before it; a trigger makes the third row fail.
    ExecDb(dbOf(s), RefuseInsertsSql("refuse_rusak", "users", "NEW.username = 'rusak'",
                                     "ditolak oleh uji"));
    // The first two students are acceptable and come before the failing one, so rows left behind
    // by a missing rollback would raise the count.
    auto r = importText(c, a + "\n" + b + "\nrusak\n");
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(message(r), "gagal mengimpor siswa rusak: ditolak oleh uji");
    // The trigger must go before the test ends, because other tests use the same server. The
    // checks above use EXPECT, so a failure there does not skip this step.
    ExecDb(dbOf(s), DropTriggerSql("refuse_rusak", "users"));
    EXPECT_EQ(QueryDb(dbOf(s), count)[0][0], before);
}

// One byte of a roster can cost a whole field or record kept: fields per row, the length
// of what is stored and sent in every list, and students per import are capped, for CSV
// and workbooks alike, and a refused import stores nothing.
TEST(StudentImport, SizesAreCapped) {
    auto& s = SharedServer();
    auto c = admin(s);
    const std::string count = "SELECT COUNT(*) FROM users";
    const std::string before = QueryDb(dbOf(s), count)[0][0];
    const std::string user = Unique("besar");
    std::string longest;  // 200 characters, two bytes each
    for (int i = 0; i < 200; ++i) longest += "\xC3\xA9";
    std::string tooMany = "NIS,Nama\n";
    // One more than the limit of 10,000. The header line is not a student and does not count
    // towards it.
    for (int i = 0; i < 10'001; ++i) tooMany += user + "_" + std::to_string(i) + ",Siswa\n";
    std::string sheetRows;
    // The same number of students as workbook rows, each with a single cell and no header row.
    for (int i = 0; i < 10'001; ++i)
        sheetRows +=
            "<row><c t=\"inlineStr\"><is><t>" + user + std::to_string(i) + "</t></is></c></row>";
    // Builds a line of n fields joined by n - 1 semicolons. It starts with "nis", so an accepted
    // line is taken as a header and not as a student.
    auto fields = [](int n) {
        std::string line;
        for (int i = 0; i < n; ++i) line += i ? ";x" : "nis";
        return line + "\n";
    };
    const std::string rosterTooMany =
        "file berisi lebih dari 10000 siswa: impor paling banyak 10000 siswa sekaligus (bagi "
        "menjadi beberapa file)";
    // The accented name plus "x" is 201 characters, one too many. Row numbers in the messages
    // count the header, so that name is reported on row 2, while the files without a header report
    // row 1.
    struct Case {
        const char* name;
        std::string data, filename, message;
    } cases[] = {
        {"two megabytes of ;", std::string(2u << 20, ';'), "siswa.csv",
         "format CSV tidak valid: record on line 1: more than 64 fields"},
        {"65 fields", fields(65), "siswa.csv",
         "format CSV tidak valid: record on line 1: more than 64 fields"},
        {"a name of 201 characters", "NIS,Nama\n" + user + "," + longest + "x\n", "siswa.csv",
         "baris 2, kolom 2: isian lebih dari 200 karakter"},
        {"a name of 9 MiB", user + "," + std::string(9u << 20, 'n') + "\n", "siswa.csv",
         "baris 1, kolom 2: isian lebih dari 200 karakter"},
        {"10,001 students", tooMany, "siswa.csv", rosterTooMany},
        {"10,001 students in a workbook", xlsxOf(sheetRows), "siswa.xlsx", rosterTooMany},
        {"a long name in a workbook",
         xlsxOf("<row><c t=\"inlineStr\"><is><t>" + user +
                "</t></is></c><c t=\"inlineStr\"><is><t>" + std::string(201, 'n') +
                "</t></is></c></row>"),
         "siswa.xlsx", "baris 1, kolom 2: isian lebih dari 200 karakter"},
    };
    for (const auto& tc : cases) {
        auto r = importMultipart(c, "file", tc.data, tc.filename);
        EXPECT_EQ(r.status, 400) << tc.name;
        EXPECT_EQ(message(r), tc.message) << tc.name;
    }
    // No case may have stored its first rows before reaching the limit.
    EXPECT_EQ(QueryDb(dbOf(s), count)[0][0], before);

    // At the limits: 64 fields and 200 characters are taken.
    const std::string atLimits = fields(64) + user + ";" + longest + std::string(62, ';') + "\n";
    // The username, the name and 62 further semicolons make 63 separators and so 64 fields. The
    // name takes 400 bytes for its 200 characters, so a limit counted in bytes would refuse it.
    EXPECT_EQ(importedCount(importMultipart(c, "file", atLimits)), 1);
    // size() is the length in bytes, so the whole name is compared and a cut anywhere in it would
    // show.
    EXPECT_EQ(row(s, user).substr(0, longest.size()), longest);
}

TEST(StudentImport, MultipartForm) {
    auto& s = SharedServer();
    auto c = admin(s);
    std::string name = Unique("mp");
    EXPECT_EQ(importedCount(importMultipart(c, "file", "NIS,Nama\n" + name + ",Lewat Form\n")), 1);
    EXPECT_EQ(row(s, name).substr(0, 10), "Lewat Form");

    // The upload is present but under another field name, and the server does not fall back to it.
    auto missing = importMultipart(c, "berkas", name + "\n");
    EXPECT_EQ(missing.status, 400);
    EXPECT_EQ(message(missing), "Field 'file' CSV wajib disertakan");
    // The content type names no boundary, so the body cannot be split into parts. The check below
    // covers the fixed start of the message and leaves the parser's own detail open.
    auto broken = c.Request("POST", "/api/admin/students/import", "no parts here",
                            {{"Content-Type", "multipart/form-data"}});
    EXPECT_EQ(broken.status, 400);
    EXPECT_EQ(message(broken).rfind("Gagal memproses file upload: ", 0), 0u) << message(broken);
}

TEST(Students, CreateDeleteAndReset) {
    auto& s = SharedServer();
    auto c = admin(s);
    std::string name = Unique("baru");
    // The request asks for the role "admin" and pads the username. The endpoint must create a
    // student all the same, trim the name, and use the default password when the given one is
    // empty.
    auto r = c.PostJson("/api/admin/students", {{"username", "  " + name + " "},
                                                {"role", "admin"},
                                                {"class_name", " X 1 "},
                                                {"password_hash", ""}});
    // ASSERT stops the test here, since everything below reads the created student from this
    // reply.
    ASSERT_EQ(r.status, 201) << r.body;
    EXPECT_EQ(message(r), "Siswa berhasil ditambahkan");
    auto data = r.json().at("data");
    EXPECT_GT(data.at("id").as_int64(), 0);
    EXPECT_EQ(data.at("username"), json::value(name));
    EXPECT_EQ(data.at("full_name"), json::value(name));
    EXPECT_EQ(data.at("role"), "student");
    EXPECT_EQ(data.at("class_name"), " X 1 ");  // class and group are kept as sent
    EXPECT_EQ(data.at("school"), "SMK / SMA Negeri Indonesia");
    EXPECT_EQ(data.at("cabang"), "Pusat / Wilayah");
    // The reply carries a fixed year-one time and not the moment of creation, so clients cannot
    // take the creation date from it.
    EXPECT_EQ(data.at("created_at"), "0001-01-01T00:00:00Z");
    EXPECT_FALSE(data.as_object().contains("password_hash"));
    EXPECT_TRUE(canLogin(s, name, kStudentPassword));
    const std::string id = std::to_string(data.at("id").as_int64());

    // Creating a student twice is an error that passes on the database's message, whereas the
    // import updates an existing student.
    auto dup = c.PostJson("/api/admin/students", {{"username", name}});
    EXPECT_EQ(dup.status, 400);
    EXPECT_EQ(message(dup), "UNIQUE constraint failed: users.username");
    auto blank = c.PostJson("/api/admin/students", {{"username", "   "}});
    EXPECT_EQ(message(blank), "NIS / Username wajib diisi");
    auto bad = c.Request("POST", "/api/admin/students", "{\"username\": 5}",
                         {{"Content-Type", "application/json"}});
    EXPECT_EQ(bad.status, 400);
    EXPECT_EQ(message(bad).rfind("Invalid payload: ", 0), 0u);

    // Reset: a new password, then spaces only (the default).
    auto reset = c.PostJson("/api/admin/students/" + id + "/reset-password",
                            {{"new_password", " pw-baru "}});
    EXPECT_EQ(reset.status, 200);
    EXPECT_EQ(message(reset), "Password siswa berhasil direset");
    // The new password was sent with a space on each side and works without them, so it is trimmed
    // as in the import.
    EXPECT_TRUE(canLogin(s, name, "pw-baru"));
    c.PostJson("/api/admin/students/" + id + "/reset-password", {{"new_password", "   "}});
    EXPECT_TRUE(canLogin(s, name, kStudentPassword));
    // A body that is not JSON does not make the reset fail: the answer is still 200.
    EXPECT_EQ(c.Request("POST", "/api/admin/students/" + id + "/reset-password", "garbage").status,
              200);

    // Ids of other roles answer success and change nothing.
    std::string officerId =
        QueryDb(dbOf(s), "SELECT id FROM users WHERE username = 'mon_pati'")[0][0];
    std::string officerPw =
        QueryDb(dbOf(s), "SELECT password_hash FROM users WHERE id = " + officerId)[0][0];
    EXPECT_EQ(c.PostJson("/api/admin/students/" + officerId + "/reset-password",
                         {{"new_password", "x1234"}})
                  .status,
              200);
    EXPECT_EQ(c.Request("DELETE", "/api/admin/students/" + officerId).status, 200);
    EXPECT_EQ(c.Request("DELETE", "/api/admin/students/1").status, 200);
    // One look covers both requests: an unchanged hash means that the officer's account was
    // neither reset nor deleted.
    EXPECT_EQ(QueryDb(dbOf(s), "SELECT password_hash FROM users WHERE id = " + officerId)[0][0],
              officerPw);
    EXPECT_EQ(row(s, "admin").substr(0, 17), "Administrator CBT");

    // Zero, negative and non-numeric ids are refused, unlike the valid ids of other roles above,
    // which answer success without effect.
    for (const char* badId : {"0", "-3", "abc"}) {
        auto d = c.Request("DELETE", std::string("/api/admin/students/") + badId);
        EXPECT_EQ(d.status, 400) << badId;
        EXPECT_EQ(message(d), "ID siswa tidak valid") << badId;
        auto p = c.PostJson(std::string("/api/admin/students/") + badId + "/reset-password",
                            json::object());
        EXPECT_EQ(message(p), "ID siswa tidak valid") << badId;
    }
    auto del = c.Request("DELETE", "/api/admin/students/" + id);
    EXPECT_EQ(del.status, 200);
    EXPECT_EQ(message(del), "Data siswa berhasil dihapus");
    EXPECT_EQ(row(s, name), "<none>");
}

// Needs a server of its own: it compares whole lists and later deletes every student, which would
// disturb tests on the shared one.
TEST(Students, ListFiltersAndOrder) {
    auto s = ServerProcess::Start();
    auto c = admin(*s);
    // Order: cabang, school, class, username.
    ASSERT_EQ(importedCount(importText(c,
                                       "b2,Budi Dua,K2,,,S1,Z Kab\n"
                                       "b1,Budi Satu,K2,,,S1,Z Kab\n"
                                       "a9,Ani Sembilan,K1,,,S1,Z Kab\n"
                                       "c1,Citra,K1,,,S0,Z Kab\n"
                                       "d1,Dewi 100%,K1,,,S0,kota semarang\n")),
              5);
    // Joins the usernames in the order the server sent them, each followed by a space, so one
    // comparison checks both content and order. A null list reads "null/" plus the total.
    auto usernames = [&](const std::string& query) {
        auto r = c.Get("/api/admin/students" + query);
        EXPECT_EQ(r.status, 200) << r.body;
        std::string out;
        auto v = r.json();
        if (v.at("data").is_null())
            return std::string("null/") + std::to_string(v.at("total").as_int64());
        for (auto& u : v.at("data").as_array())
            out += std::string(u.at("username").as_string()) + " ";
        EXPECT_EQ(v.at("total").as_int64(),
                  static_cast<std::int64_t>(v.at("data").as_array().size()));
        return out;
    };
    // The rows were imported in another order. School S0 puts c1 first, then within S1 class K1
    // puts a9 before K2, and the username puts b1 before b2.
    EXPECT_EQ(usernames("?cabang=Z%20Kab"), "c1 a9 b1 b2 ");
    EXPECT_EQ(usernames("?cabang=Z%20Kab&class_name=K2"), "b1 b2 ");
    // The order is by byte value, so "Z Kab" comes before "kota semarang" because capitals sort
    // before small letters.
    EXPECT_EQ(usernames("?school=S0"), "c1 d1 ");
    // The search ignores case and looks at names. siswa02 is not among the imported rows: it was
    // already in the fresh database.
    EXPECT_EQ(usernames("?search=BUDI"), "siswa02 b1 b2 ");
    EXPECT_EQ(usernames("?search=%25&cabang=kota%20semarang"), "d1 ");
    EXPECT_EQ(usernames("?search=%20%20&cabang=z%20kab"), "null/0");  // filter values are exact

    auto filters = c.Get("/api/admin/students/filters").json().at("data");
    const auto& cabangs = filters.at("cabangs").as_array();
    ASSERT_EQ(cabangs.size(), 36u);  // the 35 fixed names, "Z Kab"; "kota semarang" is one of them
    // The fixed districts fill places 0 to 34, and a name found just among the students follows
    // them at 35.
    EXPECT_EQ(cabangs[0], "Kab. Banjarnegara");
    EXPECT_EQ(cabangs[34], "Kota Tegal");
    EXPECT_EQ(cabangs[35], "Z Kab");
    EXPECT_EQ(filters.at("schools").as_array().front(), "S0");
    EXPECT_EQ(c.Get("/api/admin/classes").json().at("data").as_array().front(), "K1");

    // With no students at all the lists are null and the districts still 35.
    ExecDb(dbOf(*s), "DELETE FROM users WHERE role = 'student'");
    EXPECT_EQ(usernames(""), "null/0");
    filters = c.Get("/api/admin/students/filters").json().at("data");
    EXPECT_TRUE(filters.at("classes").is_null());
    EXPECT_TRUE(filters.at("schools").is_null());
    EXPECT_EQ(filters.at("cabangs").as_array().size(), 35u);
    EXPECT_TRUE(c.Get("/api/admin/classes").json().at("data").is_null());
}

// All forms must give the same rows, so a difference between the CSV and workbook readers shows up
// as a failing case.
TEST(StudentImport, SpreadsheetFilesImportLikeTheCsv) {
    auto& s = SharedServer();
    auto c = admin(s);
    // tests/fixtures/xlsx/roster.csv, saved by LibreOffice Calc as .xlsx and as ';' CSV,
    // and written by openpyxl: every form stores the same five students.
    const std::string school = "SMK / SMA Negeri Indonesia";
    const std::pair<std::string, std::string> want[] = {
        {"2024001", "Ani Lestari|X IPA 1|Sesi 1|SMA Negeri 1 Kudus|Kab. Kudus|student"},
        {"2024002", "Budi Santoso, S.Pd|X IPA 1|Sesi 2|" + school + "|Pusat / Wilayah|student"},
        {"2024003", "Citra Dewi|||" + school + "|Kab. Demak|student"},
        {"2024004", "Dimas|X IPS 2|Sesi 1|SMA Negeri 1 Kudus|Kab. Kudus|student"},
        {"siswa.lima", "Eka Putri|X IPS 2|Sesi 2|" + school + "|Kota Semarang|student"},
    };
    const std::string calc = fixture("roster_calc.xlsx");
    // Each case holds a function, so its request is sent when the loop reaches it and can choose
    // between plain body and form upload.
    struct Case {
        const char* name;
        std::function<HttpResponse()> send;
    } cases[] = {
        {"comma CSV as text", [&] { return importText(c, fixture("roster.csv")); }},
        {"semicolon CSV as text", [&] { return importText(c, fixture("roster_semicolon.csv")); }},
        {"semicolon CSV file",
         [&] { return importMultipart(c, "file", fixture("roster_semicolon.csv")); }},
        {"Calc .xlsx", [&] { return importMultipart(c, "file", calc, "Data Siswa.XLSX"); }},
        {"openpyxl .xlsx",
         [&] { return importMultipart(c, "file", fixture("roster_openpyxl.xlsx"), "s.xlsx"); }},
        // The content decides, whatever the name says.
        {"workbook named .csv", [&] { return importMultipart(c, "file", calc, "siswa.csv"); }},
        {"workbook as the whole body", [&] { return importText(c, calc); }},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        // Without this, rows left by the previous case would satisfy the checks even if the
        // current form stored nothing.
        ExecDb(dbOf(s),
               "DELETE FROM users WHERE username IN ('2024001', '2024002', '2024003', "
               "'2024004', 'siswa.lima')");
        EXPECT_EQ(importedCount(tc.send()), 5);
        for (const auto& [user, stored] : want) EXPECT_EQ(row(s, user), stored) << user;
    }
    // Passwords typed as numbers read as the digits, without a fraction.
    EXPECT_TRUE(canLogin(s, "2024004", "12345"));
    // The rows now in the table come from the last case, the workbook sent as the whole body, so
    // these logins test the passwords read from that form.
    EXPECT_TRUE(canLogin(s, "2024001", "rahasia1"));
    EXPECT_TRUE(canLogin(s, "2024002", kStudentPassword));
}

TEST(StudentImport, BadSpreadsheetsAreRefusedAndStoreNothing) {
    auto& s = SharedServer();
    auto c = admin(s);
    const std::string count = "SELECT COUNT(*) FROM users";
    const std::string before = QueryDb(dbOf(s), count)[0][0];
    const std::string user = Unique("xl");
    // A row that would import without trouble. It is placed in several of the bad files, so a
    // server that stored rows before noticing the fault would leave this user behind.
    const std::string good = "<row><c t=\"inlineStr\"><is><t>" + user + "</t></is></c></row>";
    // Apart from the type declaration this is an ordinary sheet with the good row, so the
    // declaration alone has to cause the refusal.
    const std::string dtd = R"(<?xml version="1.0"?><!DOCTYPE x [<!ENTITY e "e">]><worksheet>)"
                            "<sheetData>" +
                            good + "</sheetData></worksheet>";
    // The first case is plain CSV text named .xlsx and is judged as a workbook. The Word document
    // is a real zip, so it gets past that check and fails on the missing workbook part. The bomb
    // asks for 3 GiB of zeros against a limit of 32 MiB.
    struct Case {
        const char* name;
        std::string data, filename, message;
    } cases[] = {
        {"not a zip", "NIS,Nama\n" + user + ",X\n", "siswa.xlsx",
         "file Excel tidak valid: failed to open xlsx zip archive: Not a zip archive"},
        {"a Word document", docxOf("<w:p/>"), "siswa.docx",
         "file Excel tidak valid: invalid xlsx file: xl/workbook.xml not found (is this an "
         "Excel workbook?)"},
        {"a document type declaration",
         xlsxPackage("").add("xl/worksheets/sheet1.xml", dtd).bytes(), "siswa.xlsx",
         "file Excel tidak valid: xml parsing error in xl/worksheets/sheet1.xml: document type "
         "declarations are not allowed"},
        {"a bomb", xlsxPackage(good).addZeros("xl/sharedStrings.xml", 1u << 20, 3ull << 30).bytes(),
         "siswa.xlsx",
         "file Excel tidak valid: invalid xlsx file: xl/sharedStrings.xml inflates beyond 32 MiB"},
        {"an empty sheet", xlsxOf(""), "siswa.xlsx", "file Excel kosong"},
        {"an Excel 97-2003 file", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + user,
         "siswa.xls", "file .xls (Excel 97-2003) tidak didukung: simpan sebagai .xlsx atau CSV"},
    };
    for (const auto& tc : cases) {
        auto r = importMultipart(c, "file", tc.data, tc.filename);
        EXPECT_EQ(r.status, 400) << tc.name;
        EXPECT_EQ(message(r), tc.message) << tc.name;
    }
    EXPECT_EQ(QueryDb(dbOf(s), count)[0][0], before);
    // The total alone could hide one row added and another removed, so the user from the good row
    // is also looked up by name.
    EXPECT_EQ(row(s, user), "<none>");
}

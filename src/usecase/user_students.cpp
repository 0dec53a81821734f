// The student roster: create, CSV import, delete, password reset and the filter lists.
#include "common/csv.hpp"
#include "common/password.hpp"
#include "common/text.hpp"
#include "domain/districts.hpp"
#include "ooxml/xlsx.hpp"
#include "usecase/user_usecase.hpp"

namespace kavaro::usecase {
namespace {

constexpr std::string_view kDefaultStudentDistrict = "Pusat / Wilayah";

// What one roster import may hold. A roster has seven columns; a name, class or school is
// far below 200 characters (and every list of students carries them); a school's roster is
// a few thousand students, and each costs a password hash.
constexpr std::size_t kMaxRosterColumns = 64;
constexpr std::size_t kMaxRosterFieldChars = 200;
constexpr std::size_t kMaxRosterRows = 10'000;
// NIS, name, class, session, password, school, district; further columns are not read.
constexpr std::size_t kRosterColumnsRead = 7;

// The first record is a header when its first field names the username column (leading
// white space dropped, as the CSV reader does it, so a sheet's cell reads the same).
bool isHeader(const csv::Record& r) {
    if (r.empty()) return false;
    std::string_view f = r[0];
    while (const std::size_t n = csv::WhiteSpaceLengthAt(f, 0)) f.remove_prefix(n);
    return equalFoldAscii(f, "username") || equalFoldAscii(f, "nis") ||
           equalFoldAscii(f, "no_peserta");
}

std::string column(const csv::Record& r, std::size_t i) {
    return i < r.size() ? std::string(trimSpace(r[i])) : std::string();
}

// The signature of the compound files of Excel 97-2003 (.xls).
constexpr std::string_view kCompoundFile = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";

}  // namespace

Result<std::vector<User>> userUsecase::ListStudents(const StudentFilter& f) {
    return users_.ListStudents(f);
}

Result<void> userUsecase::CreateStudent(User& u) {
    u.Username = std::string(trimSpace(u.Username));
    u.FullName = std::string(trimSpace(u.FullName));
    u.School = std::string(trimSpace(u.School));
    u.Cabang = std::string(trimSpace(u.Cabang));
    if (u.Username.empty()) return fail("NIS / Username wajib diisi");
    if (u.FullName.empty()) u.FullName = u.Username;
    if (u.School.empty()) u.School = defaultSchool();
    if (u.Cabang.empty()) u.Cabang = kDefaultStudentDistrict;
    u.Role = "student";

    const std::string plain =
        u.PasswordHash.empty() ? defaultStudentPassword_.use() : u.PasswordHash;
    return insertAccount(u, plain, &repository::UserRepository::Create);
}

bool isXlsxRoster(std::string_view data, std::string_view fileName) {
    return ooxml::LooksLikeZip(data) || lowerAscii(fileName).ends_with(".xlsx");
}

Result<std::int64_t> userUsecase::ImportStudentsCSV(std::string_view csvText) {
    if (csvText.starts_with(kCompoundFile))
        return fail("file .xls (Excel 97-2003) tidak didukung: simpan sebagai .xlsx atau CSV");
    // Read one record past the most an import takes (after a header), so that a longer
    // roster is refused below instead of being read whole.
    auto records = csv::ReadAll(csvText, csv::DetectSeparator(csvText),
                                {.maxFields = kMaxRosterColumns, .maxRecords = kMaxRosterRows + 2});
    if (!records) return fail("format CSV tidak valid: " + records.error().message);
    if (records->empty()) return fail("file CSV kosong");
    return importRecords(*records);
}

Result<std::int64_t> userUsecase::ImportStudentsXlsx(std::string_view xlsx) {
    auto rows = ooxml::ReadFirstSheet(xlsx);
    if (!rows) return fail("file Excel tidak valid: " + rows.error().message);
    if (rows->empty()) return fail("file Excel kosong");
    return importRecords(*rows);
}

Result<std::int64_t> userUsecase::importRecords(const std::vector<csv::Record>& records) {
    const std::size_t first = isHeader(records.front()) ? 1 : 0;
    if (records.size() - first > kMaxRosterRows)
        return fail("file berisi lebih dari " + std::to_string(kMaxRosterRows) +
                    " siswa: impor paling banyak " + std::to_string(kMaxRosterRows) +
                    " siswa sekaligus (bagi menjadi beberapa file)");
    for (std::size_t i = first; i < records.size(); ++i)
        for (std::size_t c = 0; c < records[i].size() && c < kRosterColumnsRead; ++c)
            if (utf8Length(records[i][c]) > kMaxRosterFieldChars)
                return fail("baris " + std::to_string(i + 1) + ", kolom " + std::to_string(c + 1) +
                            ": isian lebih dari " + std::to_string(kMaxRosterFieldChars) +
                            " karakter");

    const std::string school = defaultSchool();
    const std::string defaultPassword = defaultStudentPassword_.use();
    std::vector<User> students;
    std::vector<std::string> plain;
    students.reserve(records.size());
    plain.reserve(records.size());
    for (std::size_t i = first; i < records.size(); ++i) {
        const csv::Record& r = records[i];
        User s;
        s.Username = column(r, 0);
        if (s.Username.empty()) continue;
        s.FullName = column(r, 1);
        if (s.FullName.empty()) s.FullName = s.Username;
        s.ClassName = column(r, 2);
        s.SessionGroup = column(r, 3);
        std::string pw = column(r, 4);
        if (pw.empty()) pw = defaultPassword;
        s.School = column(r, 5);
        if (s.School.empty()) s.School = school;
        s.Cabang = column(r, 6);
        if (s.Cabang.empty()) s.Cabang = kDefaultStudentDistrict;
        s.Role = "student";
        students.push_back(std::move(s));
        plain.push_back(std::move(pw));
    }

    // The costly hashing runs before the write transaction, on every core, so other
    // writers only wait for the inserts.
    auto hashed = hashAll(plain);
    if (!hashed) return std::unexpected(hashed.error());
    for (std::size_t i = 0; i < students.size(); ++i)
        students[i].PasswordHash = std::move((*hashed)[i]);

    std::string failed;
    auto n = users_.BatchCreateStudents(students, &failed);
    if (!n) {
        if (failed.empty()) return std::unexpected(n.error());  // the commit itself failed
        return fail("gagal mengimpor siswa " + failed + ": " + n.error().message);
    }
    return *n;
}

Result<void> userUsecase::DeleteStudent(std::int64_t id) {
    return users_.Delete(id);
}

Result<bool> userUsecase::ResetPassword(std::int64_t id, std::string_view newPassword) {
    // Only students are reset here; any other id changes nothing and still succeeds.
    auto found = users_.GetByID(id);
    if (!found) return std::unexpected(found.error());
    if (!*found || (*found)->Role != "student") return false;

    auto h = password::hash(passwordOrDefault(newPassword, defaultStudentPassword_),
                            password::Account::Student);
    if (!h) return std::unexpected(h.error());
    if (auto r = users_.UpdatePassword(id, *h); !r) return std::unexpected(r.error());
    return true;
}

Result<std::vector<std::string>> userUsecase::GetDistinctClasses() {
    return users_.GetDistinctClasses();
}

Result<std::vector<std::string>> userUsecase::GetDistinctSchools() {
    return users_.GetDistinctSchools();
}

Result<std::vector<std::string>> userUsecase::GetDistinctCabang() {
    auto found = users_.GetDistinctCabang();
    return domain::MergeDistricts(found ? *found : std::vector<std::string>{});
}

}  // namespace kavaro::usecase

// Regional officer accounts and the regional overview.
#include "common/password.hpp"
#include "common/text.hpp"
#include "domain/districts.hpp"
#include "usecase/user_usecase.hpp"

namespace kavaro::usecase {

// Keeps the accounts of regional officers and passes the regional overview query straight to the
// repository. Creation cleans up the caller's User in place, fixes its role and hands it to
// insertAccount, which hashes the password and stores the row. A password reset hashes here and
// writes through a repository update of its own. Both fall back to the default officer password
// when the given one is blank.
Result<std::vector<SchoolMonitoringSummary>> userUsecase::GetRegionalMonitoringOverview(
    std::string_view district) {
    return users_.GetRegionalMonitoringOverview(district);
}

Result<std::vector<User>> userUsecase::ListRegionalOfficers() {
    return users_.ListRegionalOfficers();
}

Result<void> userUsecase::CreateRegionalOfficer(User& u) {
    u.Username = std::string(trimSpace(u.Username));
    u.FullName = std::string(trimSpace(u.FullName));
    u.Cabang = std::string(trimSpace(u.Cabang));
    if (u.Username.empty()) return fail("username akun pengawas wajib diisi");
    if (u.FullName.empty()) u.FullName = u.Username;
    if (u.Cabang.empty()) u.Cabang = domain::kAllDistricts;
    // Copied out before insertAccount overwrites u.PasswordHash, which still holds the typed plain
    // text here.
    const std::string plain = passwordOrDefault(u.PasswordHash, defaultOfficerPassword_);
    // Set before insertAccount, which picks the hash cost from the role.
    u.Role = "monitoring";
    u.ClassName.clear();
    u.SessionGroup.clear();

    // A failed lookup counts as a free username; the unique key still settles it.
    if (auto taken = users_.GetByUsername(u.Username); taken && *taken)
        return fail("username sudah digunakan, silakan pilih username lain");

    return insertAccount(u, plain, &repository::UserRepository::CreateRegionalOfficer);
}

Result<void> userUsecase::DeleteRegionalOfficer(std::int64_t id) {
    return users_.DeleteRegionalOfficer(id);
}

Result<bool> userUsecase::ResetRegionalOfficerPassword(std::int64_t id, std::string_view pw) {
    auto h =
        password::hash(passwordOrDefault(pw, defaultOfficerPassword_), password::Account::Staff);
    if (!h) return std::unexpected(h.error());
    return users_.UpdateRegionalOfficerPassword(id, *h);
}

}  // namespace kavaro::usecase

// Login cards: what each student of a class or a selection logs in with.
#include "common/password.hpp"
#include "common/text.hpp"
#include "usecase/user_usecase.hpp"

namespace kavaro::usecase {

namespace {
constexpr std::string_view kChanged = "(sudah diganti)";
}  // namespace

boost::json::object toJson(const LoginCard& c) {
    boost::json::object o;
    o.emplace("id", c.ID);
    o.emplace("username", c.Username);
    o.emplace("full_name", c.FullName);
    o.emplace("class_name", c.ClassName);
    o.emplace("school", c.School);
    o.emplace("password", c.Password);
    o.emplace("password_changed", c.PasswordChanged);
    return o;
}

Result<std::vector<LoginCard>> userUsecase::LoginCards(std::string_view className,
                                                       const std::vector<std::int64_t>& ids) {
    if (isBlank(className) && ids.empty())
        return fail("Pilih kelas atau siswa yang akan dicetak kartu login-nya");
    if (ids.size() > kMaxLoginCards)
        return fail("Kartu login dicetak paling banyak " + std::to_string(kMaxLoginCards) +
                    " siswa sekaligus");
    auto students = users_.ListStudentLogins(trimSpace(className), ids);
    if (!students) return wrap("gagal membaca data siswa: ", students.error());
    if (students->size() > kMaxLoginCards)
        return fail("Kartu login dicetak paling banyak " + std::to_string(kMaxLoginCards) +
                    " siswa sekaligus; pilih siswa kelas ini sebagian saja");

    // No flag to keep in step with every way a password is written: a student's password
    // is the default exactly when the stored hash verifies it, whatever the default is now.
    const std::string fallback = defaultStudentPassword_.use();
    std::vector<LoginCard> cards;
    cards.reserve(students->size());
    for (auto& s : *students) {
        const bool isDefault = password::check(fallback, s.PasswordHash);
        cards.push_back(LoginCard{.ID = s.ID,
                                  .Username = std::move(s.Username),
                                  .FullName = std::move(s.FullName),
                                  .ClassName = std::move(s.ClassName),
                                  .School = std::move(s.School),
                                  .Password = isDefault ? fallback : std::string(kChanged),
                                  .PasswordChanged = !isDefault});
    }
    return cards;
}

}  // namespace kavaro::usecase

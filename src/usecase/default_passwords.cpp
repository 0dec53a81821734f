// The passwords new student and officer accounts get when none is typed: set by the
// environment, or else kept in the database so that they survive a restart and staff can
// read and change them.
#include "common/text.hpp"
#include "usecase/user_usecase.hpp"

namespace kavaro::usecase {
namespace {

constexpr std::string_view kKinds[] = {"student", "officer"};
// Staff type these for others to type again; a longer value is no password anyone uses.
constexpr std::size_t kMaxDefaultPasswordChars = 128;

}  // namespace

boost::json::object toJson(const DefaultPassword& d) {
    boost::json::object o;
    o.emplace("env", d.EnvName);
    o.emplace("from_env", d.FromEnvironment);
    if (d.FromEnvironment)
        o.emplace("password", nullptr);
    else
        o.emplace("password", d.Password);
    return o;
}

const config::SecretSetting* userUsecase::defaultPasswordOf(std::string_view kind) const {
    if (kind == "student") return &defaultStudentPassword_;
    if (kind == "officer") return &defaultOfficerPassword_;
    return nullptr;
}

Result<void> userUsecase::AdoptDefaultPasswords() {
    for (auto kind : kKinds) {
        const auto* setting = defaultPasswordOf(kind);
        if (!setting->generated()) continue;
        auto kept = settings_.GetDefaultPassword(kind);
        if (!kept) return wrap("failed to read default password: ", kept.error());
        if (*kept && !(*kept)->empty()) {
            setting->keep(**kept);
            continue;
        }
        const std::string fresh = setting->use();
        if (auto r = settings_.SetDefaultPassword(kind, fresh); !r)
            return wrap("failed to keep default password: ", r.error());
        setting->keep(fresh);
    }
    return {};
}

std::vector<DefaultPassword> userUsecase::DefaultPasswords() {
    std::vector<DefaultPassword> out;
    for (auto kind : kKinds) {
        const auto* setting = defaultPasswordOf(kind);
        DefaultPassword d{std::string(kind), setting->envName(), !setting->generated(), {}};
        if (setting->generated()) d.Password = setting->use();
        out.push_back(std::move(d));
    }
    return out;
}

Result<void> userUsecase::SetDefaultPassword(std::string_view kind, std::string_view password) {
    const auto* setting = defaultPasswordOf(kind);
    if (!setting) return fail("jenis password bawaan tidak dikenal");
    const std::string value(trimSpace(password));
    if (!setting->generated())
        return fail("Password bawaan ini diatur oleh variabel server " + setting->envName() +
                    " dan tidak dapat diubah dari halaman");
    if (value.size() < 4) return fail("Password bawaan minimal 4 karakter");
    if (utf8Length(value) > kMaxDefaultPasswordChars)
        return fail("Password bawaan maksimal " + std::to_string(kMaxDefaultPasswordChars) +
                    " karakter");
    if (auto r = settings_.SetDefaultPassword(kind, value); !r)
        return wrap("failed to keep default password: ", r.error());
    setting->keep(value);
    return {};
}

}  // namespace kavaro::usecase

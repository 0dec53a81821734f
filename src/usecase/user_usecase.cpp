// Login, administrator accounts, the dashboard figures and the shared helpers of userUsecase.
#include "usecase/user_usecase.hpp"

#include <algorithm>
#include <atomic>
#include <thread>

#include "common/cores.hpp"
#include "common/password.hpp"
#include "common/text.hpp"

namespace kavaro::usecase {

// Checks logins, changes administrator passwords, gathers the dashboard figures and supplies the
// password helpers that account creation and the roster import build on. Plain text is hashed
// before the repository sees it, at a cost chosen by the kind of account. Login also moves an
// outdated stored value to the current cost, since the plain password is at hand only then.
// Repository errors pass back as results, except in the dashboard and the school name, which fall
// back to a value.
boost::json::object toJson(const DashboardStats& s) {
    boost::json::object o;
    o.emplace("total_students", s.TotalStudents);
    o.emplace("total_banks", s.TotalBanks);
    o.emplace("total_questions", s.TotalQuestions);
    o.emplace("total_exams", s.TotalExams);
    o.emplace("active_sessions", s.ActiveSessions);
    return o;
}

Result<std::vector<std::string>> hashAll(const std::vector<std::string>& plain) {
    std::vector<std::string> out(plain.size());
    // Never more workers than passwords: 3 passwords on 8 cores give 3. An empty list gives 0 and
    // falls into the single-threaded branch, where the loop ends at once.
    const std::size_t workers =
        std::min<std::size_t>(coreCount(), plain.size());
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    Error firstError;
    std::once_flag errorOnce;
    auto work = [&] {
        // The shared counter hands each index to one worker, so every out[i] has a single writer
        // and needs no lock. A failure stops the others before their next hash.
        for (std::size_t i = next++; i < plain.size() && !failed; i = next++) {
            auto h = password::hash(plain[i], password::Account::Student);
            if (!h) {
                std::call_once(errorOnce, [&] { firstError = h.error(); });
                failed = true;
                return;
            }
            out[i] = std::move(*h);
        }
    };
    if (workers <= 1) {
        work();
    } else {
        // The pool lives in this block, so its threads are joined at the closing brace, before
        // failed, firstError and out are read below.
        std::vector<std::jthread> pool;
        pool.reserve(workers - 1);
        for (std::size_t t = 1; t < workers; ++t) pool.emplace_back(work);
        work();  // the calling thread is one of the workers
    }
    if (failed) return std::unexpected(firstError);
    return out;
}

std::string passwordOrDefault(std::string_view typed, const config::SecretSetting& fallback) {
    std::string plain(trimSpace(typed));
    if (plain.empty()) plain = fallback.use();
    return plain;
}

Result<void> userUsecase::insertAccount(User& u, std::string_view plain,
                                        Result<void> (repository::UserRepository::*insert)(User&)) {
    auto h = password::hash(plain, password::accountOf(u.Role));
    if (!h) return std::unexpected(h.error());
    u.PasswordHash = std::move(*h);
    auto r = (users_.*insert)(u);
    // Cleared whether or not the insert succeeded, so a refused account does not carry its hash
    // back either.
    u.PasswordHash.clear();
    return r;
}

std::string userUsecase::defaultSchool() {
    auto v = settings_.Get("school_name");
    if (!v || v->empty()) return "Umum";
    return *v;
}

Result<User> userUsecase::Login(std::string_view username, std::string_view pw) {
    const std::string_view user = trimSpace(username);
    const std::string_view plain = trimSpace(pw);
    if (user.empty() || plain.empty()) return fail("username dan password wajib diisi");

    // An unknown username and a wrong password answer alike.
    auto found = users_.GetByUsername(user);
    if (!found) return wrap("gagal membaca akun: ", found.error());
    if (!*found) {
        password::checkUnknown(plain);
        return fail(ErrorKind::NotFound, "username atau password salah");
    }
    User u = std::move(**found);
    if (!password::check(plain, u.PasswordHash)) return fail("username atau password salah");

    // Runs only after the check has passed, so a wrong password can never replace the stored
    // value.
    if (const auto who = password::accountOf(u.Role); password::needsRehash(u.PasswordHash, who)) {
        // A legacy plain value or an older cost: store it at the current cost now. A failed
        // write keeps the login; the value is replaced on a later login.
        if (auto h = password::hash(plain, who)) (void)users_.UpdatePassword(u.ID, *h);
    }
    u.PasswordHash.clear();
    return u;
}

Result<std::vector<User>> userUsecase::ListAdminUsers() {
    return users_.ListAdminUsers();
}

Result<void> userUsecase::ChangeAdminPassword(std::int64_t id, std::string_view oldPassword,
                                              std::string_view newPassword) {
    // Trimmed before it is measured: " abc " leaves 3 bytes and is refused without a lookup.
    const std::string_view fresh = trimSpace(newPassword);
    if (fresh.size() < 4) return fail("password baru minimal 4 karakter");

    auto found = users_.GetByID(id);
    if (!found) return wrap("gagal membaca akun admin: ", found.error());
    if (!*found) return fail(ErrorKind::NotFound, "akun admin tidak ditemukan");
    const User& u = **found;
    if (u.Role != "admin") return fail("hanya akun role admin yang dapat diubah");
    // The old password is compared as typed, without the trimming that Login applies.
    if (oldPassword.empty() || !password::check(oldPassword, u.PasswordHash))
        return fail("password lama tidak sesuai");

    auto h = password::hash(fresh, password::Account::Staff);
    if (!h) return std::unexpected(h.error());
    return users_.UpdateAdminPassword(u.ID, *h);
}

DashboardStats userUsecase::GetDashboardStats() {
    DashboardStats s;
    // Each figure is read separately, so one failed count leaves its own 0 and the rest still fill
    // in.
    if (auto n = users_.CountStudents()) s.TotalStudents = *n;
    if (auto b = users_.CountBanksAndQuestions()) {
        s.TotalBanks = b->Banks;
        s.TotalQuestions = b->Questions;
    }
    if (auto n = users_.CountExams()) s.TotalExams = *n;
    if (auto n = users_.CountActiveSessions()) s.ActiveSessions = *n;
    return s;
}

}  // namespace kavaro::usecase

/*
 * Answers the JSON routes for settings, login and the accounts of administrators, students and
 * regional officers. registerRoutes ties each path to a method and to the access it needs; the
 * method then reads its input, calls users_ or settings_, and sends either the error or a success
 * body built by the small helpers here. Login also passes through throttle_ and opens a session in
 * sessions_. Methods that change a password or delete an account do that first and touch the
 * account's sessions only once it has succeeded.
 */
#include "http/user_handler.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <charconv>
#include <limits>

#include "common/log.hpp"
#include "common/text.hpp"
#include "http/client_address.hpp"
#include "http/envelope.hpp"
#include "http/guard.hpp"
#include "http/multipart.hpp"
#include "http/requests.hpp"

namespace kavaro::http {
namespace {

namespace json = boost::json;
using bhttp::verb;
using repository::User;

constexpr std::string_view kBuiltinLogo = "/images/tirelo-logo.png";
constexpr std::string_view kBadStudentId = "ID siswa tidak valid";
constexpr std::string_view kBadOfficerId = "Invalid officer ID";
// A login that fails for the caller's reason (blank, unknown or wrong) is answered 401.
constexpr ErrorStatuses kLoginRefused{401, 401};
// A roster of a whole district is a few hundred KiB; the form's allowance for its file.
constexpr std::size_t kImportStudentsMemoryBudget = 10u << 20;
// Officer ids only have to parse: 0 and below match no account and still answer success.
constexpr std::int64_t kAnyId = std::numeric_limits<std::int64_t>::min();

// An empty list becomes null rather than [], the same form sendList's data takes for no rows.
json::value textList(const std::vector<std::string>& items) {
    if (items.empty()) return nullptr;
    json::array a;
    a.reserve(items.size());
    for (const auto& s : items) a.emplace_back(s);
    return a;
}

// {"status":"success","total":n,"data":[...]|null}
void sendList(Context& ctx, std::size_t total, json::value data) {
    // Lists are answered without a message, so the one a success body may carry is taken out
    // before total and data go in.
    auto body = successBody();
    body.erase("message");
    body.emplace("total", static_cast<std::int64_t>(total));
    body.emplace("data", std::move(data));
    sendJSONResponse(ctx, 200, body);
}

// The total is the number of rows sent, so it counts what the filter matched and not the whole
// table.
template <class T>
void sendList(Context& ctx, const std::vector<T>& rows) {
    sendList(ctx, rows.size(), repository::toJsonList(rows));
}

// The login cookie's attributes: script cannot read it, other sites' pages do not send it,
// and over HTTPS the browser never sends it in the clear.
std::string cookieAttributes(const Context& ctx) {
    // Login and Logout both use these attributes. The Path has to be the same in both, or the
    // browser would treat the clearing cookie as a different one and keep the login. Secure is
    // left out over plain HTTP because browsers refuse to store such a cookie there.
    return ctx.secure ? "; Path=/; HttpOnly; SameSite=Lax; Secure"
                      : "; Path=/; HttpOnly; SameSite=Lax";
}

// Success body without a message, for plain reads. The value is moved in, so callers hand over
// large lists without a copy.
json::object dataBody(json::value data) {
    json::object o;
    o.emplace("status", "success");
    o.emplace("data", std::move(data));
    return o;
}

}  // namespace

// The lambdas capture this, so the handler must outlive the router that holds them.
void UserHandler::registerRoutes(Router& r) {
    const Access staff{.cls = AccessClass::Staff};
    r.add(verb::get, "/api/settings", {}, [this](Context& c) { GetSettings(c); });
    r.add(verb::post, "/api/auth/login", {.checksPassword = true},
          [this](Context& c) { Login(c); });
    r.add(verb::post, "/api/auth/logout", {}, [this](Context& c) { Logout(c); });
    // Me dereferences ctx.caller without a check, so this route must keep an access class that
    // requires a login.
    r.add(verb::get, "/api/auth/me", Access{.cls = AccessClass::Officer},
          [this](Context& c) { Me(c); });
    r.add(verb::get, "/api/admin/dashboard/stats", staff,
          [this](Context& c) { GetDashboardStats(c); });
    r.add(verb::get, "/api/admin/settings", staff, [this](Context& c) { GetAllSettings(c); });
    r.add(verb::post, "/api/admin/settings", staff, [this](Context& c) { UpdateSettings(c); });
    r.add(verb::get, "/api/admin/users", staff, [this](Context& c) { ListAdminUsers(c); });
    r.add(verb::post, "/api/admin/users/change-password", staff,
          [this](Context& c) { ChangeAdminPassword(c); });
    r.add(verb::get, "/api/admin/students", staff, [this](Context& c) { ListStudents(c); });
    r.add(verb::get, "/api/admin/students/filters", staff,
          [this](Context& c) { GetStudentFilters(c); });
    r.add(verb::post, "/api/admin/students", staff, [this](Context& c) { CreateStudent(c); });
    // The only route here with its own body limit: 10u << 20 is 10,485,760 bytes, which has to
    // cover the form's wrapping as well as the file.
    r.add(verb::post, "/api/admin/students/import",
          {.cls = AccessClass::Staff, .bodyLimit = kImportStudentsMemoryBudget},
          [this](Context& c) { ImportStudents(c); });
    r.add(verb::delete_, "/api/admin/students/{id}", staff,
          [this](Context& c) { DeleteStudent(c); });
    r.add(verb::post, "/api/admin/students/{id}/reset-password", staff,
          [this](Context& c) { ResetPassword(c); });
    r.add(verb::get, "/api/admin/students/login-cards", staff,
          [this](Context& c) { LoginCards(c); });
    r.add(verb::get, "/api/admin/classes", staff, [this](Context& c) { GetDistinctClasses(c); });
    // The handler reads the district from the query and does not look at the caller, so the
    // narrowing of an officer to his own district depends on districtInQuery staying set here.
    r.add(verb::get, "/api/admin/monitoring/regional",
          Access{.cls = AccessClass::Officer, .districtInQuery = true},
          [this](Context& c) { GetRegionalMonitoringOverview(c); });
    r.add(verb::get, "/api/admin/regional-officers", staff,
          [this](Context& c) { ListRegionalOfficers(c); });
    r.add(verb::post, "/api/admin/regional-officers", staff,
          [this](Context& c) { CreateRegionalOfficer(c); });
    r.add(verb::delete_, "/api/admin/regional-officers/{id}", staff,
          [this](Context& c) { DeleteRegionalOfficer(c); });
    r.add(verb::post, "/api/admin/regional-officers/{id}/reset-password", staff,
          [this](Context& c) { ResetRegionalOfficerPassword(c); });
    r.add(verb::get, "/api/admin/default-passwords", staff,
          [this](Context& c) { GetDefaultPasswords(c); });
    r.add(verb::post, "/api/admin/default-passwords", staff,
          [this](Context& c) { SetDefaultPasswords(c); });
}

// ---- default passwords of new accounts ----

// {"student": {"env", "from_env", "password"}, "officer": {...}}
void UserHandler::GetDefaultPasswords(Context& ctx) {
    json::object data;
    for (const auto& d : users_.DefaultPasswords()) data.emplace(d.Kind, usecase::toJson(d));
    sendJSONResponse(ctx, 200, dataBody(std::move(data)));
}

// Body: {"student"?: text, "officer"?: text}; each given one is kept.
void UserHandler::SetDefaultPasswords(Context& ctx) {
    auto values = decodeOr400<usecase::SettingsMap>(ctx, "Invalid JSON payload: ");
    if (!values) return;
    // Kinds are stored one at a time, and the first refusal ends the loop and becomes the answer.
    // Other keys are skipped without an error, so a body holding only unknown keys still answers
    // success.
    for (const auto& [kind, password] : *values) {
        if (kind != "student" && kind != "officer") continue;
        if (auto r = users_.SetDefaultPassword(kind, password); !r)
            return replyError(ctx, r.error());
    }
    sendJSONResponse(ctx, 200, successBody("Password bawaan berhasil disimpan"));
}

// ---- settings ----

namespace {

json::object settingsData(const usecase::SettingsMap& settings) {
    json::object data;
    for (const auto& [k, v] : settings) data[k] = v;
    // The stored value stays as it is; only the answer falls back to the built-in logo.
    auto logo = settings.find("app_logo");
    // A missing logo and a blank one are treated alike: a stored app_logo of two spaces is
    // answered as kBuiltinLogo. The test reads the settings map, while only the JSON copy is
    // changed.
    if (logo == settings.end() || isBlank(logo->second)) data["app_logo"] = kBuiltinLogo;
    return data;
}

}  // namespace

// This route is registered with default access, so the map goes through usecase::PageSettings
// before it is answered.
void UserHandler::GetSettings(Context& ctx) {
    auto settings = settings_.GetSettings();
    if (!settings) return replyError(ctx, settings.error());
    sendJSONResponse(ctx, 200, dataBody(settingsData(usecase::PageSettings(*settings))));
}

// The staff view: the same settings without the PageSettings step, though the logo fallback still
// applies.
void UserHandler::GetAllSettings(Context& ctx) {
    auto settings = settings_.GetSettings();
    if (!settings) return replyError(ctx, settings.error());
    sendJSONResponse(ctx, 200, dataBody(settingsData(*settings)));
}

void UserHandler::UpdateSettings(Context& ctx) {
    auto values = decodeOr400<usecase::SettingsMap>(ctx, "Invalid JSON: ");
    if (!values) return;
    // The answer after a successful write echoes the request and not the stored map. settingsData
    // is not involved, so a blank app_logo comes back blank here, while the next read shows the
    // built-in one.
    if (auto r = settings_.UpdateSettings(*values); !r) return replyError(ctx, r.error());
    auto body = successBody("Pengaturan sistem berhasil diperbarui");
    body.emplace("data", *ctx.json());  // the object as received
    sendJSONResponse(ctx, 200, body);
}

// ---- login and administrator accounts ----

void UserHandler::Login(Context& ctx) {
    // The steps run in a fixed order: throttle first, then the password check, then the throttle
    // is told the outcome, and only then is a session created. A caller who must wait is turned
    // away before the password is looked at.
    auto in = decodeOr400<LoginRequest>(ctx, "Invalid JSON payload: ");
    if (!in) return;
    // The trimmed name is used for the throttle only, so " ana " and "ana" count as the same
    // account there. users_.Login receives the name as it was typed.
    const std::string username(trimSpace(in->Username));
    const std::string address =
        clientHost(ctx.remoteAddr, ctx.header("X-Forwarded-For"), trustedProxies_);
    // Blank fields are refused before any account is read, so they are not guesses.
    const bool guess = !username.empty() && !isBlank(in->Password);
    std::optional<usecase::LoginThrottle::Attempt> attempt;
    if (guess) {
        // begin can fail by itself, which is answered as an error; a wait is a normal result and
        // becomes a 429 with the same number of seconds in the header and in the message.
        auto begun = throttle_.begin(username, address);
        if (!begun) return replyError(ctx, begun.error());
        if (auto wait = begun->wait) {
            ctx.reply.headers.emplace_back("Retry-After", std::to_string(*wait));
            return sendJSONError(ctx, 429, usecase::throttledMessage(*wait));
        }
        // From here on the attempt must be closed exactly once, as succeeded, failed or abandoned;
        // each path below does so.
        attempt = std::move(*begun);
    }
    auto user = users_.Login(in->Username, in->Password);
    if (!user) {
        if (attempt) {
            // A fault says nothing about the password, so the attempt is abandoned rather than
            // counted against the user. Any other error, such as a wrong password, counts as a
            // failed guess.
            if (user.error().kind == ErrorKind::Fault)
                throttle_.abandoned(*attempt);
            else
                throttle_.failed(*attempt);
        }
        return replyError(ctx, user.error(), kLoginRefused);
    }
    // Reported before the session is created: the password was right, so a failure to create the
    // session must not leave the attempt open.
    if (attempt) throttle_.succeeded(*attempt);
    auto token = sessions_.create(*user);
    if (!token) return replyError(ctx, token.error());

    // The cookie has no Max-Age or Expires, so the browser drops it at the end of its own session;
    // how long the token is accepted is decided by sessions_.
    ctx.reply.headers.emplace_back(
        "Set-Cookie", std::string(kSessionCookie) + "=" + *token + cookieAttributes(ctx));
    auto body = successBody("Login berhasil");
    body.emplace("data", repository::toProfileJson(*user));
    sendJSONResponse(ctx, 200, body);
}

// With keepCaller the token from the caller's cookie is handed over as the one to spare; otherwise
// an empty token is passed and none is named to be spared. Call it only after the new password is
// stored.
void UserHandler::endOtherSessions(Context& ctx, std::int64_t userId, bool keepCaller) {
    // The password is written already: a failure here is logged and the answer stays a
    // success (the sessions still end at their lifetime).
    const std::string_view keep = keepCaller ? ctx.cookie(kSessionCookie) : std::string_view();
    if (auto r = sessions_.endOthers(userId, keep); !r)
        log::error("ending the login sessions of account " + std::to_string(userId) + ": " +
                   r.error().message);
}

// The caller as the access guard sees him (the login session's copy of the account), with
// what that means for districts, so the portals show what the server applies.
void UserHandler::Me(Context& ctx) {
    const Caller& caller = *ctx.caller;  // the guard has let a caller in
    json::object data;
    data.emplace("id", caller.userId);
    data.emplace("username", caller.username);
    data.emplace("role", caller.role);
    data.emplace("cabang", caller.district);
    repository::putDistrictScope(data, domain::districtScope(caller.role, caller.district));
    sendJSONResponse(ctx, 200, dataBody(std::move(data)));
}

void UserHandler::Logout(Context& ctx) {
    // Answers alike with or without a live session: leaving twice is no error.
    if (auto token = ctx.cookie(kSessionCookie); !token.empty()) {
        // If ending the session fails, the error is answered without clearing the cookie, so the
        // browser still holds the token and the user can log out again.
        if (auto r = sessions_.end(token); !r) return replyError(ctx, r.error());
    }
    // An empty value with Max-Age=0 makes the browser delete the cookie at once. It is sent even
    // when the request carried no token.
    ctx.reply.headers.emplace_back(
        "Set-Cookie", std::string(kSessionCookie) + "=; Max-Age=0" + cookieAttributes(ctx));
    sendJSONResponse(ctx, 200, successBody("Logout berhasil"));
}

void UserHandler::ListAdminUsers(Context& ctx) {
    auto admins = users_.ListAdminUsers();
    if (!admins) return replyError(ctx, admins.error());
    sendJSONResponse(ctx, 200, dataBody(repository::toJsonList(*admins)));
}

void UserHandler::ChangeAdminPassword(Context& ctx) {
    auto in =
        decodeOr400<ChangeAdminPasswordRequest>(ctx, "Invalid JSON payload", DecoderText::Omit);
    if (!in) return;
    // An id of 0, whether sent or left by default, means that no account was chosen.
    std::int64_t id = in->ID;
    if (id == 0) {
        // No id: the first administrator account (lowest id).
        auto admins = users_.ListAdminUsers();
        if (!admins) return replyError(ctx, admins.error());
        // Checked before front(), which is undefined on an empty list. The account taken is the
        // lowest id only as long as ListAdminUsers returns its rows in id order.
        if (admins->empty()) return sendJSONError(ctx, 404, "Akun admin tidak ditemukan");
        id = admins->front().ID;
    }
    if (auto r = users_.ChangeAdminPassword(id, in->OldPassword, in->NewPassword); !r)
        return replyError(ctx, r.error(), kAll400);
    // Whoever logged in with the old password is out; the caller stays when it is his own.
    const bool own = ctx.caller && ctx.caller->userId == id;
    // Administrator 1 changing his own password keeps the session he is using; when he changes the
    // password of account 5, own is false and that account's sessions are ended without exception.
    endOtherSessions(ctx, id, own);
    sendJSONResponse(ctx, 200,
                     successBody("Password admin berhasil diperbarui. Silakan gunakan password "
                                 "baru ini saat masuk ke sistem."));
}

// The statistics come back as a plain value and not as a result with an error, so this route has
// no failure answer of its own.
void UserHandler::GetDashboardStats(Context& ctx) {
    sendJSONResponse(ctx, 200, dataBody(usecase::toJson(users_.GetDashboardStats())));
}

// ---- student roster ----

void UserHandler::ListStudents(Context& ctx) {
    // The fields are filled by position, so this order must follow the declaration of
    // StudentFilter; swapping two would compile and filter by the wrong column.
    repository::StudentFilter f{ctx.query.get("search"), ctx.query.get("class_name"),
                                ctx.query.get("school"), ctx.query.get("cabang")};
    auto rows = users_.ListStudents(f);
    if (!rows) return replyError(ctx, rows.error());
    sendList(ctx, *rows);
}

// Query: class_name (a class), ids (chosen students, "1,2,3"), or both.
void UserHandler::LoginCards(Context& ctx) {
    std::vector<std::int64_t> ids;
    const std::string idList = ctx.query.get("ids");
    // rest only views idList, which is why the query value is kept in a named string for the whole
    // loop. "1, 2,3" gives 1, 2 and 3; "1," gives just 1, since nothing is left after the comma.
    for (std::string_view rest = idList; !rest.empty();) {
        const auto comma = rest.find(',');
        const std::string_view part = trimSpace(rest.substr(0, comma));
        std::int64_t id = 0;
        auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), id);
        // The whole part must be a number of at least 1: "12a", "0", a value too large for 64 bits
        // and the empty part in "1,,2" each refuse the entire request.
        if (part.empty() || ec != std::errc() || end != part.data() + part.size() || id < 1)
            return sendJSONError(ctx, 400, "ID siswa tidak valid");
        // Tested before the push, so ids can reach one more than kMaxLoginCards and then stops
        // growing. That one extra lets the use case see the list is too long, while a huge query
        // costs no more memory.
        if (ids.size() > usecase::kMaxLoginCards) break;  // refused by the use case
        ids.push_back(id);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
    auto cards = users_.LoginCards(ctx.query.get("class_name"), ids);
    if (!cards) return replyError(ctx, cards.error());
    // Stays an array when there are no cards, so this list answers [] where the officer list
    // answers null.
    json::array data;
    for (const auto& c : *cards) data.emplace_back(usecase::toJson(c));
    sendList(ctx, cards->size(), std::move(data));
}

// The three lookups are independent, and a failed one does not fail the page: its filter is null
// and the answer is still 200. A null therefore means either no values or a failed lookup.
void UserHandler::GetStudentFilters(Context& ctx) {
    auto classes = users_.GetDistinctClasses();
    auto schools = users_.GetDistinctSchools();
    auto districts = users_.GetDistinctCabang();
    json::object data;
    data.emplace("classes", classes ? textList(*classes) : json::value(nullptr));
    data.emplace("schools", schools ? textList(*schools) : json::value(nullptr));
    data.emplace("cabangs", textList(districts ? *districts : std::vector<std::string>{}));
    sendJSONResponse(ctx, 200, dataBody(std::move(data)));
}

// The decoded user is both what is stored and what is sent back, so the answer is built only after
// the use case has accepted it.
void UserHandler::CreateStudent(Context& ctx) {
    auto u = decodeOr400<User>(ctx, "Invalid payload: ");
    if (!u) return;
    if (auto r = users_.CreateStudent(*u); !r) return replyError(ctx, r.error(), kAll400);
    auto body = successBody("Siswa berhasil ditambahkan");
    body.emplace("data", repository::toJson(*u));
    sendJSONResponse(ctx, 201, body);
}

void UserHandler::ImportStudents(Context& ctx) {
    const std::string_view contentType = ctx.header("Content-Type");
    // Without a multipart form the whole body is taken as the roster. It then has no file name, so
    // the format has to be told from the content alone.
    std::string_view data = ctx.body();
    std::string fileName;
    if (contentType.find("multipart/form-data") != std::string_view::npos) {
        auto parts = multipart::Parse(contentType, ctx.body());
        if (!parts)
            return sendJSONError(ctx, 400, "Gagal memproses file upload: " + parts.error().message);
        auto file = multipart::fileField(*parts, "file");
        // A form without a part named "file" is refused here; otherwise the readers below would
        // get the raw form text as a roster.
        if (!file) return sendJSONError(ctx, 400, "Field 'file' CSV wajib disertakan");
        data = file->data;
        fileName = file->filename;
    }
    // Both readers return the number of students imported or an error, so the format makes no
    // difference to the answer.
    auto n = usecase::isXlsxRoster(data, fileName) ? users_.ImportStudentsXlsx(data)
                                                   : users_.ImportStudentsCSV(data);
    if (!n) return replyError(ctx, n.error(), kAll400);
    auto body = successBody("Berhasil mengimpor data siswa");
    body.emplace("imported_count", *n);
    sendJSONResponse(ctx, 200, body);
}

void UserHandler::DeleteStudent(Context& ctx) {
    auto id = pathIdOr400(ctx, kBadStudentId);
    if (!id) return;
    if (auto r = users_.DeleteStudent(*id); !r) return replyError(ctx, r.error());
    // Reached only after the account is deleted, so a failed delete leaves the student's logins as
    // they were.
    sessions_.forgetUser(*id);
    sendJSONResponse(ctx, 200, successBody("Data siswa berhasil dihapus"));
}

void UserHandler::ResetPassword(Context& ctx) {
    auto id = pathIdOr400(ctx, kBadStudentId);
    if (!id) return;
    // The body may be absent, so the new password is handed on as decoded, without a check here.
    auto reset = users_.ResetPassword(*id, decodeOptional<StudentPasswordRequest>(ctx).NewPassword);
    if (!reset) return replyError(ctx, reset.error());
    // A false result is not an error: no session is ended and the answer is still success. When it
    // is true no session is spared, because the caller is staff acting on a student's account.
    if (*reset) endOtherSessions(ctx, *id, false);
    sendJSONResponse(ctx, 200, successBody("Password siswa berhasil direset"));
}

void UserHandler::GetDistinctClasses(Context& ctx) {
    auto classes = users_.GetDistinctClasses();
    // Unlike GetStudentFilters, a failed lookup is answered as an error here, so a null list means
    // that there are no classes.
    if (!classes) return replyError(ctx, classes.error());
    sendJSONResponse(ctx, 200, dataBody(textList(*classes)));
}

// ---- regional officers and overview ----

void UserHandler::GetRegionalMonitoringOverview(Context& ctx) {
    // For a held officer the guard has already put his own district in "cabang".
    auto rows = users_.GetRegionalMonitoringOverview(ctx.query.get("cabang"));
    if (!rows) return replyError(ctx, rows.error());
    sendList(ctx, *rows);
}

void UserHandler::ListRegionalOfficers(Context& ctx) {
    auto rows = users_.ListRegionalOfficers();
    if (!rows) return replyError(ctx, rows.error());
    // Sent as null with total 0; without this branch the loop below would give an empty array
    // instead.
    if (rows->empty()) return sendList(ctx, 0, nullptr);
    // Each row says whether that officer sees every district: the portal badges by it.
    json::array data;
    data.reserve(rows->size());
    for (const auto& u : *rows) data.emplace_back(repository::toOfficerJson(u));
    sendList(ctx, rows->size(), std::move(data));
}

void UserHandler::CreateRegionalOfficer(Context& ctx) {
    auto u = decodeOr400<User>(ctx, "Invalid payload: ");
    if (!u) return;
    if (auto r = users_.CreateRegionalOfficer(*u); !r) return replyError(ctx, r.error(), kAll400);
    auto body = successBody("Akun pengawas wilayah berhasil dibuat");
    body.emplace("data", repository::toJson(*u));
    sendJSONResponse(ctx, 201, body);
}

void UserHandler::DeleteRegionalOfficer(Context& ctx) {
    // kAnyId lifts the lower bound, so an id of -5 goes on to the use case, while text that is no
    // number is answered 400.
    auto id = pathIdOr400(ctx, kBadOfficerId, kAnyId);
    if (!id) return;
    if (auto r = users_.DeleteRegionalOfficer(*id); !r) return replyError(ctx, r.error());
    sessions_.forgetUser(*id);
    sendJSONResponse(ctx, 200, successBody("Akun pengawas wilayah berhasil dihapus"));
}

void UserHandler::ResetRegionalOfficerPassword(Context& ctx) {
    auto id = pathIdOr400(ctx, kBadOfficerId, kAnyId);
    if (!id) return;
    auto reset = users_.ResetRegionalOfficerPassword(
        *id, decodeOptional<OfficerPasswordRequest>(ctx).Password);
    if (!reset) return replyError(ctx, reset.error());
    // As for students, sessions end only when the use case reports true, and the caller's own
    // token is not spared.
    if (*reset) endOtherSessions(ctx, *id, false);
    sendJSONResponse(ctx, 200, successBody("Password akun pengawas berhasil diperbarui"));
}

}  // namespace kavaro::http

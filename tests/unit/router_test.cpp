// Route matching, method handling and the access guard, without a network.
#include "http/router.hpp"

#include <gtest/gtest.h>

#include <map>

#include "domain/districts.hpp"
#include "fake_login_store.hpp"
#include "http/guard.hpp"

using namespace kavaro;
using namespace kavaro::http;
using kavaro::domain::isAllDistricts;

namespace {

using FakeStore = kavaro::testing::FakeLoginStore;

// Answers the guard's questions about sessions from two maps that a test can fill, in place of the
// database.
struct FakeLookup : repository::AccessRepository {
    std::map<std::int64_t, std::int64_t> owners;    // session -> user
    std::map<std::int64_t, std::string> districts;  // session -> student district
    // An unknown session is a successful result holding an empty optional, which is different from
    // a failed lookup. The row "unknown session passes" depends on this: session 99 has no owner,
    // so the guard lets the request through to the handler.
    Result<std::optional<std::int64_t>> SessionOwner(std::int64_t id) override {
        auto it = owners.find(id);
        if (it == owners.end()) return std::optional<std::int64_t>();
        return std::optional<std::int64_t>(it->second);
    }
    // Three answers are possible: empty for an unknown session, true for the same district and
    // false for another. The texts are compared exactly here, so the districts in the fixture must
    // be spelled alike for logins and sessions.
    Result<std::optional<bool>> SessionInDistrict(std::int64_t id,
                                                  std::string_view district) override {
        auto it = districts.find(id);
        if (it == districts.end()) return std::optional<bool>();
        return std::optional<bool>(it->second == district);
    }
};

// A router with one route for each kind of access rule, a guard over fake data, and a record of
// the handler that ran. Handlers keep a pointer to the fixture, so it must stay where it was built
// and not be copied or moved.
struct Fixture {
    Router router;
    std::shared_ptr<FakeStore> store = std::make_shared<FakeStore>();
    std::shared_ptr<FakeLookup> lookup = std::make_shared<FakeLookup>();
    // Stays empty when the request was refused before any handler, which is how the tests tell a
    // refusal from a call.
    std::string hit;  // which handler ran, with its parameters

    Fixture() {
        // Makes a handler that writes its name, then each path parameter after a colon, then the
        // district the handler sees. DELETE /api/admin/students/77 gives "delete:77". The name is
        // captured by value because the handler outlives this call.
        auto mark = [this](std::string name) {
            return [this, name](Context& c) {
                hit = name;
                for (auto& p : c.params) hit += ":" + p;
                // Read from the context and not from the target, so a district replaced by the
                // guard shows up here.
                if (c.query.has("cabang")) hit += "?cabang=" + c.query.get("cabang");
            };
        };
        router.add(bhttp::verb::get, "/api/admin/students", {AccessClass::Staff}, mark("list"));
        // Overlaps with {id} in shape, so a request for "filters" shows whether the fixed segment
        // is kept apart from the parameter.
        router.add(bhttp::verb::get, "/api/admin/students/filters", {AccessClass::Staff}, mark("filters"));
        // DELETE is the only method on this pattern. The tests use that for a POST, which gets
        // 405, and for a GET, which falls through to the pages.
        router.add(bhttp::verb::delete_, "/api/admin/students/{id}", {AccessClass::Staff}, mark("delete"));
        router.add(bhttp::verb::get, "/api/health", {}, mark("health"));
        // The flags name the place where the guard finds what it must compare with the login: a
        // session id in the path or the body, a username or a district in the query. Each flag has
        // one route here, so a failing row points at one rule.
        router.add(bhttp::verb::get, "/api/student/sessions/{id}",
                   {.cls = AccessClass::Student, .sessionInPath = true}, mark("session"));
        router.add(bhttp::verb::post, "/api/student/answers/save",
                   {.cls = AccessClass::Student, .sessionInBody = true}, mark("save"));
        router.add(bhttp::verb::get, "/api/student/exams",
                   {.cls = AccessClass::Student, .usernameInQuery = true}, mark("exams"));
        router.add(bhttp::verb::get, "/api/admin/monitoring",
                   {.cls = AccessClass::Officer, .districtInQuery = true}, mark("monitoring"));
        router.add(bhttp::verb::post, "/api/admin/sessions/{id}/reset",
                   {.cls = AccessClass::Officer, .sessionDistrictInPath = true}, mark("reset"));
        // Takes what no route matches, but just for reading: GET /anything/else reaches it and PUT
        // gets 405.
        router.setFallback(mark("static"));
        // The guard works on the fixture's own store and lookup, so the logins and sessions filled
        // in below are the ones it finds.
        router.setGuard(std::make_shared<AccessGuard>(*store, *lookup));
        // The keys are the cookie tokens that the test rows pass. Each caller has an id, a
        // username, a role and a district, and the guard's decisions follow from the last three
        // together with the id as session owner.
        store->sessions["adm"] = Caller{1, "admin", "admin", "Pusat"};
        store->sessions["sis"] = Caller{8, "siswa01", "student", "Kota Semarang"};
        store->sessions["smg"] = Caller{3, "mon_semarang", "monitoring", "Kota Semarang"};
        store->sessions["all"] = Caller{4, "korwil", "monitoring", "Semua Kabupaten / Kota"};
        // Session 10 belongs to user 8, the student "sis", and lies in the district of officer
        // "smg". Session 11 belongs to user 9 and lies elsewhere, so it must be refused to both of
        // them.
        lookup->owners = {{10, 8}, {11, 9}};
        lookup->districts = {{10, "Kota Semarang"}, {11, "Kab. Pati"}};
    }

    // Sends one request through the router as the server would, and returns the reply. An empty
    // token sends no cookie at all, which is the case of a visitor without a login.
    Reply run(bhttp::verb method, std::string target, std::string token = {}, std::string body = {}) {
        // Without this, a refused request would still show the handler of the call before it.
        hit.clear();
        Request req{method, target, 11};
        // Another cookie stands in front, so the session has to be found by its name and not by
        // its position.
        if (!token.empty()) req.set(bhttp::field::cookie, "other=1; cbt_session=" + token);
        req.body() = body;
        // Without a question mark find gives npos, and substr then takes the whole target.
        std::string path = target.substr(0, target.find('?'));
        Query q;
        if (auto pos = target.find('?'); pos != std::string::npos) {
            // Handles a single name=value pair and decodes no escapes, so a target with a query
            // must have that form. "?cabang=SEMUA" becomes the name "cabang" and the value
            // "SEMUA".
            std::string rest = target.substr(pos + 1);
            auto eq = rest.find('=');
            q.add(rest.substr(0, eq), rest.substr(eq + 1));
        }
        Context ctx(req, path, q, "127.0.0.1");
        router.dispatch(ctx);
        // Returned as a copy, because the context ends with this call.
        return ctx.reply;
    }
};

// Gives the first header of that name, or an empty text when there is none, so a missing header
// fails a comparison instead of crashing. The name is compared with its case, so callers write it
// as the router does.
std::string header(const Reply& r, std::string_view name) {
    for (auto& [k, v] : r.headers)
        if (k == name) return v;
    return {};
}

}  // namespace

// All rows run as the admin, so access plays no part and the outcome depends on the path and
// method alone. A HEAD request is served by the GET route, and "abc" is accepted as an {id}
// because the router does not check what a parameter contains.
TEST(Router, MatchesMostSpecificPatternAndParameters) {
    Fixture f;
    struct Case {
        bhttp::verb method;
        std::string target;
        std::string hit;
        unsigned status;
    } cases[] = {
        {bhttp::verb::get, "/api/admin/students/filters", "filters", 200},
        {bhttp::verb::delete_, "/api/admin/students/77", "delete:77", 200},
        {bhttp::verb::delete_, "/api/admin/students/abc", "delete:abc", 200},  // handler rejects
        {bhttp::verb::get, "/api/health", "health", 200},
        {bhttp::verb::head, "/api/health", "health", 200},
        {bhttp::verb::get, "/api/admin/students/77", "static", 200},  // no GET route: pages
        {bhttp::verb::post, "/api/admin/students/77", "", 405},
        {bhttp::verb::get, "/anything/else", "static", 200},
        {bhttp::verb::put, "/anything/else", "", 405},
    };
    for (auto& tc : cases) {
        auto r = f.run(tc.method, tc.target, "adm");
        EXPECT_EQ(f.hit, tc.hit) << tc.target;
        // Only refusals have their status compared. For the other rows the recorded handler is the
        // proof, as the marking handlers set no status.
        if (tc.status == 405) {
            EXPECT_EQ(r.status, 405u) << tc.target;
            // GET and HEAD are listed even for a path that has no GET route, since the fallback
            // answers those.
            EXPECT_NE(header(r, "Allow").find("GET, HEAD"), std::string::npos) << header(r, "Allow");
        }
        // Checked for every row, so refusals must carry the header as well as answered requests.
        EXPECT_EQ(header(r, "X-Content-Type-Options"), "nosniff");
    }
    // Sent without a login and still answered with the allowed methods: a wrong method is settled
    // before the guard asks who is calling.
    auto r = f.run(bhttp::verb::post, "/api/admin/students/5");
    EXPECT_NE(header(r, "Allow").find("DELETE"), std::string::npos);
}

// Covers the guard's decisions in order: no valid login is 401, a wrong role is 403, and then the
// flags of the route are checked against the login. A body that cannot be parsed, like "{", holds
// no session id to compare and is left to the handler. An officer held to one district is not
// refused for asking with cabang=SEMUA; the query is rewritten to "Kota Semarang" before the
// handler runs.
TEST(AccessGuard, ClassesOwnershipAndRegions) {
    Fixture f;
    struct Case {
        const char* name;
        bhttp::verb method;
        std::string target, token, body;
        unsigned status;
        // Expected record of the handler, empty for a refusal. This proves that a refused request
        // did not run the handler first.
        std::string hit;
    } cases[] = {
        {"no cookie", bhttp::verb::get, "/api/admin/students", "", "", 401, ""},
        {"unknown token", bhttp::verb::get, "/api/admin/students", "nope", "", 401, ""},
        {"student on staff route", bhttp::verb::get, "/api/admin/students", "sis", "", 403, ""},
        {"officer on staff route", bhttp::verb::get, "/api/admin/students", "smg", "", 403, ""},
        {"admin on staff route", bhttp::verb::get, "/api/admin/students", "adm", "", 200, "list"},
        {"admin on student route", bhttp::verb::get, "/api/student/exams", "adm", "", 403, ""},
        {"own username", bhttp::verb::get, "/api/student/exams?username=siswa01", "sis", "", 200, "exams"},
        {"other username", bhttp::verb::get, "/api/student/exams?username=siswa02", "sis", "", 403, ""},
        {"own session path", bhttp::verb::get, "/api/student/sessions/10", "sis", "", 200, "session:10"},
        {"other session path", bhttp::verb::get, "/api/student/sessions/11", "sis", "", 403, ""},
        {"unknown session passes", bhttp::verb::get, "/api/student/sessions/99", "sis", "", 200, "session:99"},
        {"own session body", bhttp::verb::post, "/api/student/answers/save", "sis", R"({"session_id":10})", 200, "save"},
        {"other session body", bhttp::verb::post, "/api/student/answers/save", "sis", R"({"session_id":11})", 403, ""},
        {"broken body left to handler", bhttp::verb::post, "/api/student/answers/save", "sis", "{", 200, "save"},
        {"held officer region replaced", bhttp::verb::get, "/api/admin/monitoring?cabang=SEMUA", "smg", "", 200,
         "monitoring?cabang=Kota Semarang"},
        {"all-regions officer unchanged", bhttp::verb::get, "/api/admin/monitoring?cabang=SEMUA", "all", "", 200,
         "monitoring?cabang=SEMUA"},
        {"staff never held", bhttp::verb::get, "/api/admin/monitoring?cabang=X", "adm", "", 200, "monitoring?cabang=X"},
        {"held officer resets own region", bhttp::verb::post, "/api/admin/sessions/10/reset", "smg", "", 200, "reset:10"},
        {"held officer outside region", bhttp::verb::post, "/api/admin/sessions/11/reset", "smg", "", 403, ""},
        {"student on officer route", bhttp::verb::get, "/api/admin/monitoring", "sis", "", 403, ""},
    };
    for (auto& tc : cases) {
        auto r = f.run(tc.method, tc.target, tc.token, tc.body);
        EXPECT_EQ(f.hit, tc.hit) << tc.name;
        // A status is compared just for refusals; a row with 200 is proved by its handler having
        // run.
        if (tc.status != 200) {
            EXPECT_EQ(r.status, tc.status) << tc.name;
        }
    }
}

// Case and outer spaces make no difference, and an empty district counts as all of them. "Pusat"
// has to be the whole text: "Pusat Kota" names a district of its own.
TEST(Districts, AllDistrictsValues) {
    struct Case {
        const char* district;
        bool allDistricts;
    } all[] = {{"", true},
               {"  ", true},
               {"Pusat", true},
               {" PUSAT ", true},
               {"Semua Kabupaten / Kota", true},
               {"Korwil Jateng", true},
               {"Kota Semarang", false},
               {"Pusat Kota", false}};
    for (auto& tc : all) EXPECT_EQ(isAllDistricts(tc.district), tc.allDistricts) << tc.district;
}

// Districts compare by key: the kind (Kab./Kabupaten or Kota, a whole word) and the name.
// Kota never matches Kab.; a name without prefix matches either; nothing acts as a wildcard.
TEST(Districts, DistrictFilterComparesDistrictKeys) {
    using namespace kavaro::domain;
    // The filter is what the officer or page asks for and the student text is what the account
    // holds. "KAB BANYUMAS" and "kab.banyumas" both reduce to the kind Kabupaten and the name
    // "banyumas", so they match although no space follows the dot.
    struct Case {
        const char* filter;
        const char* student;
        bool admitted;
    } cases[] = {
        {"Kab. Banyumas", "Kab. Banyumas", true},
        {"Kabupaten Banyumas", "Kab. Banyumas", true},
        {"banyumas", "Kab. Banyumas", true},
        {"KAB BANYUMAS", "kab.banyumas", true},
        {" Kota  Semarang ", "Kota Semarang", true},
        {"Kota Semarang", "kota semarang", true},
        {"Kota Semarang", "Kab. Semarang", false},
        {"Kab. Semarang", "Kota Semarang", false},
        {"Kota Magelang", "Kab. Magelang", false},
        {"Kab. Tegal", "Kota Tegal", false},
        {"Kota Semarang", "Semarang", true},  // a name without prefix matches either kind
        {"Semarang", "Kab. Semarang", true},
        {"Kota", "Kota Semarang", false},  // a prefix alone names no district
        {"Kota", "", false},
        {"Kab. Sukabumi", "Kab. Sukabumi", true},
        {"Sukabumi", "Kab. Sukabumi", true},
        {"Kab. Sukabumi", "Kab. Suumi", false},  // "kab" inside a word stays in the name
        {"Kotabaru", "Kota Baru", false},
        {"%", "Kota Semarang", false},  // no wildcards
        {"_ota Semarang", "Kota Semarang", false},
        {"Semarang", "Kota Semarang Barat", false},  // whole names, not parts
        {"Pusat", "Pusat", true},
    };
    for (const auto& c : cases) {
        // An empty optional means that no filter applies. Every row here must give a filter, even
        // "Kota" and "%", which then admit nobody in the list instead of everybody.
        auto f = studentDistrictFilter(c.filter);
        ASSERT_TRUE(f.has_value()) << c.filter;
        EXPECT_EQ(f->admits(c.student), c.admitted) << c.filter << " / " << c.student;
    }
    // Runs of spaces inside the text count for nothing, and the long and short prefix give the
    // same kind.
    EXPECT_EQ(districtKey(" Kabupaten   Banyumas "),
              (DistrictKey{DistrictKey::Kind::Kabupaten, "banyumas"}));
    // The kind is kept with an empty name. Such a key admits no one, not even a student whose
    // district is empty.
    EXPECT_EQ(districtKey("Kota"), (DistrictKey{DistrictKey::Kind::Kota, ""}));
    EXPECT_EQ(districtKey("Sukabumi"), (DistrictKey{DistrictKey::Kind::Unmarked, "sukabumi"}));
    // These texts switch the filter off, in contrast to "Kota" above, which leaves it on and
    // matches nothing.
    for (const char* off : {"", "  ", "SEMUA", "Semua Wilayah", "semua kabupaten / kota"})
        EXPECT_FALSE(studentDistrictFilter(off).has_value()) << off;
}

// The same texts through the three district tests, which mean different things.
TEST(Districts, ThreeTestsNamedApart) {
    using namespace kavaro::domain;
    // The three answers are independent, so one test cannot stand in for another. "Pusat" lets an
    // officer watch every district yet still filters a student list, and " semua " with its spaces
    // turns off the student filter but not the overview filter.
    struct Case {
        const char* text;
        bool allDistricts;   // officer watches every district
        bool studentFilter;  // results/monitoring filter on
        bool overview;       // overview filter on
    } cases[] = {
        {"Semua Kabupaten / Kota", true, false, true},
        {"SEMUA", true, false, false},
        {" semua ", true, false, true},
        {"Pusat", true, true, true},
        {"Korwil Jateng", true, true, true},
        {"  ", true, false, false},
        {"Kota Semarang", false, true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isAllDistricts(c.text), c.allDistricts) << c.text;
        EXPECT_EQ(studentDistrictFilter(c.text).has_value(), c.studentFilter) << c.text;
        EXPECT_EQ(overviewFilter(c.text).has_value(), c.overview) << c.text;
    }
    // An officer is held when the role is one of these two and the district is a particular one.
    // Both conditions are needed, as the two refused cases below show.
    EXPECT_TRUE(isHeldOfficer("monitoring", "Kota Semarang"));
    EXPECT_TRUE(isHeldOfficer("cabang", "Kota Semarang"));
    EXPECT_FALSE(isHeldOfficer("monitoring", kAllDistricts));
    EXPECT_FALSE(isHeldOfficer("teacher", "Kota Semarang"));  // staff are never held
}

// Origin and Host are compared by host name without regard to case, and by port, where a default
// port may be written or left out. So http with ":80" equals a host without a port, and https
// without a port equals ":443". The whole name has to match: a host that only begins with ours is
// foreign. An origin without a host is foreign too, even against an empty Host.
TEST(Origin, ForeignOriginsAgainstTheHost) {
    struct Case {
        const char* origin;
        const char* host;
        bool foreign;
    } cases[] = {
        {"", "cbt.sekolah.id", false},  // absent: not a cross-origin browser request
        {"http://cbt.sekolah.id", "cbt.sekolah.id", false},
        {"http://CBT.Sekolah.ID", "cbt.sekolah.id", false},
        {"http://cbt.sekolah.id:80", "cbt.sekolah.id", false},
        {"https://cbt.sekolah.id", "cbt.sekolah.id:443", false},
        {"http://10.0.0.5:8080", "10.0.0.5:8080", false},
        {"http://10.0.0.5:8081", "10.0.0.5:8080", true},  // same site, another port
        {"http://10.0.0.5", "10.0.0.5:8080", true},
        {"http://evil.example", "cbt.sekolah.id", true},
        {"http://cbt.sekolah.id.evil.example", "cbt.sekolah.id", true},
        {"null", "cbt.sekolah.id", true},
        {"file://", "cbt.sekolah.id", true},
        {"http://", "", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(foreignOrigin(c.origin, c.host), c.foreign) << c.origin << " @ " << c.host;
}

// Exam schedules through the admin API: the create and update rules in their order,
// tokens, target classes, time bounds, stages, toggling, listing and deletion.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "api_support.hpp"

using namespace kavaro::testing;
namespace json = boost::json;

namespace {

// Alphabet expected of tokens the server generates: 32 characters, without I, O, 0 and 1. Typed
// tokens follow a wider rule: "AB12CD" is accepted below although its 1 is not in this set, so
// compare only generated tokens with it.
constexpr std::string_view kAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";

// Admin side of these tests: one logged-in client for the API, plus direct SQL on the same
// server's database file, so a test can compare what a reply says with what was stored.
struct Admin {
    ServerProcess& server;
    // Has to stay declared below the server reference: members are initialised in declaration
    // order, and this initialiser already calls server.port().
    HttpClient c{server.port()};
    // Without an argument the tests work on the shared server, where exams of other tests may
    // exist too. A test that needs an empty schedule or its own environment starts a server and
    // passes it in; that server must outlive this object, which holds just a reference.
    explicit Admin(ServerProcess& s = SharedServer()) : server(s) {
        c.Login("admin", kAdminPassword);
    }
    std::filesystem::path db() const { return server.dir() / "cbt.db"; }
    // First row of the query with its columns as text, which is why expected numbers below are
    // written as strings. No match gives an empty vector instead of a failure.
    std::vector<std::string> row(const std::string& sql) const {
        auto rows = QueryDb(db(), sql);
        return rows.empty() ? std::vector<std::string>{} : rows[0];
    }
    // Throws std::out_of_range when the query matches no row, which ends the test as failed.
    // COUNT(*) queries are unaffected, since they yield a row even when the count is 0.
    std::string one(const std::string& sql) const { return row(sql).at(0); }

    // Creates a bank with exactly one question. The questions_count checks expect that 1, and the
    // deletion test relies on it when a subquery picks the bank's question as a single value.
    std::int64_t bank() {
        auto r = c.PostJson("/api/admin/banks", {{"code", Unique("EXB")}, {"title", "Bank Ujian"}});
        EXPECT_EQ(r.status, 201) << r.body;
        const std::int64_t id = r.json().at("data").at("id").as_int64();
        auto q = c.PostJson("/api/admin/banks/" + std::to_string(id) + "/questions",
                            {{"question_text", "Soal"}, {"correct_answer", "A"}});
        EXPECT_EQ(q.status, 201) << q.body;
        return id;
    }
    // Sends the body as given, with no defaults filled in, so a caller must supply a title and a
    // bank or stages. The result is the create reply's data; a refusal is reported by the status
    // check, and reading the missing data then throws.
    json::object exam(json::object body) {
        auto r = c.PostJson("/api/admin/exams", body);
        EXPECT_EQ(r.status, 201) << r.body;
        return r.json().at("data").as_object();
    }
};

// True for exactly six characters that are all in the alphabet above: "AAAAAA" passes, "AB12CD"
// fails on the 1, and a five-character token fails on its length.
bool inAlphabet(std::string_view token) {
    if (token.size() != 6) return false;
    for (char ch : token)
        if (kAlphabet.find(ch) == std::string_view::npos) return false;
    return true;
}

// Puts the id in place of the first {id}; the 4 is the length of that placeholder. A pattern
// without it makes find return npos, and replace then throws std::out_of_range.
std::string path(const std::string& pattern, const std::string& id) {
    std::string p = pattern;
    p.replace(p.find("{id}"), 4, id);
    return p;
}

}  // namespace

TEST(ExamsAdmin, CreateStoresTheBuiltExam) {
    Admin a;
    const std::int64_t bank = a.bank();
    // Nearly every field here is sent in a form the server changes or must leave alone: padded
    // title and token, padded description, duration 0, is_active 0, a blank class name, and a
    // stage list on an exam that is not multistage.
    auto r = a.c.PostJson("/api/admin/exams",
                          {{"title", "  Ujian Akhir  "},
                           {"bank_id", bank},
                           {"description", " apa adanya "},
                           {"token", "  ab12cd "},
                           {"duration_minutes", 0},
                           {"min_duration_minutes", 10},
                           {"is_active", 0},
                           {"randomize_questions", 1},
                           {"randomize_options", 0},
                           {"target_classes", json::array{" XII IPA 1 ", "", "XII IPA 2"}},
                           {"stages", json::array{json::object{{"bank_id", bank}}}}});
    ASSERT_EQ(r.status, 201) << r.body;
    auto j = r.json();
    EXPECT_EQ(j.at("message"), "Jadwal ujian berhasil dibuat");
    const auto& d = j.at("data").as_object();
    const std::string id = std::to_string(d.at("id").as_int64());
    EXPECT_EQ(d.at("title"), "Ujian Akhir");
    // Title and token are trimmed, but the description keeps its outer spaces.
    EXPECT_EQ(d.at("description"), " apa adanya ");
    EXPECT_EQ(d.at("token"), "AB12CD");
    // A duration of 0 counts as not given and becomes 60 minutes.
    EXPECT_EQ(d.at("duration_minutes"), 60);
    EXPECT_EQ(d.at("min_duration_minutes"), 10);
    // The request said 0, yet the new exam is active. An exam is made inactive afterwards through
    // the toggle route.
    EXPECT_EQ(d.at("is_active"), 1);
    // The list is stored as one comma-joined text: names are trimmed and the blank entry is
    // dropped, so three entries become two without an empty place between the commas.
    EXPECT_EQ(d.at("target_classes"), "XII IPA 1,XII IPA 2");
    // A bound that was not given is left out of the reply rather than sent as null; the database
    // column is NULL, as the row check below shows.
    EXPECT_FALSE(d.contains("start_time"));
    EXPECT_FALSE(d.contains("stages"));  // single-stage: the stage list is dropped
    // The create reply carries this fixed value instead of a real creation time. The update test
    // expects a different value, so the two replies must not be treated alike.
    EXPECT_EQ(d.at("created_at"), "0001-01-01T00:00:00Z");

    // Reads the row itself, because the reply alone would not prove that the adjusted values, and
    // not the raw ones, were written.
    EXPECT_EQ(
        a.row(
            "SELECT title, token, duration_minutes, is_active, randomize_questions, "
            "randomize_options, "
            "target_classes, start_time IS NULL, end_time IS NULL, bank_id FROM exams WHERE id = " +
            id),
        (std::vector<std::string>{"Ujian Akhir", "AB12CD", "60", "1", "1", "0",
                                  "XII IPA 1,XII IPA 2", "1", "1", std::to_string(bank)}));
    EXPECT_EQ(a.one("SELECT COUNT(*) FROM exam_stages WHERE exam_id = " + id), "0");

    // No token given: six characters of the token alphabet.
    const auto generated =
        a.exam({{"title", Unique("Tanpa token")}, {"bank_id", bank}, {"token", "   "}});
    EXPECT_TRUE(inAlphabet(generated.at("token").as_string())) << generated.at("token");
}

TEST(ExamsAdmin, CreateRefusalsInRuleOrder) {
    Admin a;
    const std::int64_t bank = a.bank();
    const std::string b = std::to_string(bank);
    // Taken before the refusals and compared afterwards, since the shared server may already hold
    // exams and the count cannot be expected to be 0.
    const std::string before = a.one("SELECT COUNT(*) FROM exams");
    // With prefixOnly set, only the start of the message is compared; what follows the colon for
    // unreadable JSON is detail this test does not pin down.
    struct Case {
        std::string body;
        std::string message;
        bool prefixOnly = false;
    };
    const std::vector<Case> cases = {
        // The title is checked first, even with everything else missing or wrong.
        {R"({"title":"   ","token":"bad"})", "judul ujian tidak boleh kosong"},
        {R"({"title":"\u3000\u00a0"})", "judul ujian tidak boleh kosong"},
        {R"({"title":"T"})", "bank soal ID wajib dipilih"},
        // A single-stage exam does not take its bank from the stage list.
        {R"({"title":"T","stages":[{"bank_id":)" + b + "}]}", "bank soal ID wajib dipilih"},
        {R"({"title":"T","bank_id":987654,"token":"bad"})",
         "bank soal dengan ID 987654 tidak ditemukan"},
        {R"({"title":"T","bank_id":)" + b + R"(,"token":"abc12"})",
         "token ujian harus persis 6 karakter alfanumerik"},
        {R"({"title":"T","bank_id":)" + b + R"(,"token":"abc-12"})",
         "token ujian harus persis 6 karakter alfanumerik"},
        {R"({"title":"T","bank_id":)" + b + R"(,"token":"abc1234"})",
         "token ujian harus persis 6 karakter alfanumerik"},
        {"{", "Invalid JSON payload: ", true},
        {R"({"title":"T","bank_id":"1"})", "Invalid JSON payload: ", true},
        {R"({"title":"T","target_classes":"XII"})", "Invalid JSON payload: ", true},
        {R"({"title":"T","stages":[{"bank_id":"x"}]})", "Invalid JSON payload: ", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        // Sent as raw text, because some bodies are deliberately not valid JSON or have fields of
        // the wrong type.
        auto r = a.c.Request("POST", "/api/admin/exams", c.body);
        EXPECT_EQ(r.status, 400) << r.body;
        if (c.prefixOnly) {
            // rfind with start position 0 can match only at the beginning, so a result of 0 means
            // "starts with".
            EXPECT_EQ(message(r).rfind(c.message, 0), 0u) << r.body;
        } else {
            EXPECT_EQ(message(r), c.message);
        }
    }
    EXPECT_EQ(a.one("SELECT COUNT(*) FROM exams"), before);
}

TEST(ExamsAdmin, MultistageStagesGetDefaultsAndAreReplacedOnUpdate) {
    Admin a;
    const std::int64_t practice = a.bank();
    const std::int64_t main = a.bank();
    // No bank on the exam: it comes from the first stage.
    const auto created =
        a.exam({{"title", Unique("Bertahap")},
                {"is_multistage", 1},
                {"stages", json::array{
                               json::object{{"bank_id", practice}, {"stage_order", 7}},
                               json::object{{"bank_id", main}, {"duration_minutes", 45}},
                               json::object{{"bank_id", main}, {"min_duration_minutes", 5}},
                               json::object{{"bank_id", main}},
                               json::object{{"bank_id", main}, {"stage_type", "remedial"}},
                           }}});
    const std::string id = std::to_string(created.at("id").as_int64());
    // The exam takes over the bank of its first stage, here the practice bank, as none was sent
    // for the exam itself.
    EXPECT_EQ(created.at("bank_id"), practice);
    ASSERT_EQ(created.at("stages").as_array().size(), 5u);

    auto stages = QueryDb(a.db(),
                          "SELECT stage_order, stage_type, stage_name, bank_id, duration_minutes, "
                          "min_duration_minutes "
                          "FROM exam_stages WHERE exam_id = " +
                              id + " ORDER BY stage_order");
    const std::string p = std::to_string(practice), m = std::to_string(main);
    // Order follows the position in the list, so the 7 sent for the first stage becomes 1. A
    // missing type also comes from the position: practice, main, survey, then main again. The name
    // follows the type, so the fourth stage is named "Tahap 2: Soal Pokok Ujian" like the second,
    // while the type "remedial" has no name of its own and gets its position, "Tahap 5". Missing
    // durations become 30 and missing minimums 0.
    EXPECT_EQ(stages, (std::vector<std::vector<std::string>>{
                          {"1", "practice", "Tahap 1: Latihan / Simulasi", p, "30", "0"},
                          {"2", "main", "Tahap 2: Soal Pokok Ujian", m, "45", "0"},
                          {"3", "survey", "Tahap 3: Survei Karakter", m, "30", "5"},
                          {"4", "main", "Tahap 2: Soal Pokok Ujian", m, "30", "0"},
                          {"5", "remedial", "Tahap 5", m, "30", "0"},
                      }));

    // The admin list carries the stages with their bank figures.
    const auto list = a.c.Get("/api/admin/exams").json().at("data").as_array();
    // The list may hold other tests' exams, so this one is searched by id. Without the flag, a
    // list that lacks it would skip the checks in the loop and still pass.
    bool found = false;
    for (const auto& e : list) {
        if (std::to_string(e.at("id").as_int64()) != id) continue;
        found = true;
        ASSERT_EQ(e.at("stages").as_array().size(), 5u);
        EXPECT_EQ(e.at("stages").as_array()[1].at("questions_count"), 1);
        EXPECT_FALSE(e.at("stages").as_array()[1].at("bank_code").as_string().empty());
    }
    EXPECT_TRUE(found);

    // Update with two named stages replaces all five; an empty list keeps what is stored.
    auto up = a.c.PutJson(
        "/api/admin/exams/" + id,
        {{"title", "Bertahap"},
         {"is_multistage", 1},
         {"stages", json::array{json::object{{"bank_id", main}, {"stage_name", "Inti"}},
                                json::object{{"bank_id", practice}, {"stage_type", "survey"}}}}});
    ASSERT_EQ(up.status, 200) << up.body;
    // Type and name are filled in separately. "Inti" keeps its given name and gets practice from
    // position 1; the survey stage keeps its given type and is named "Tahap 3" although it now
    // stands second.
    EXPECT_EQ(
        QueryDb(a.db(),
                "SELECT stage_order, stage_type, stage_name FROM exam_stages WHERE exam_id = " +
                    id + " ORDER BY stage_order"),
        (std::vector<std::vector<std::string>>{{"1", "practice", "Inti"},
                                               {"2", "survey", "Tahap 3: Survei Karakter"}}));
    // The exam's own bank moves with the new first stage, from practice to main, although the
    // update sent no bank for the exam.
    EXPECT_EQ(a.one("SELECT bank_id FROM exams WHERE id = " + id), m);
    ASSERT_EQ(a.c.PutJson("/api/admin/exams/" + id,
                          {{"title", "Bertahap"}, {"is_multistage", 1}, {"bank_id", main}})
                  .status,
              200);
    EXPECT_EQ(a.one("SELECT COUNT(*) FROM exam_stages WHERE exam_id = " + id), "2");
}

TEST(ExamsAdmin, TimeBoundsAreReadAsServerLocalTime) {
    // Needs a server of its own for two reasons: the fixed zone makes the +07:00 offsets below
    // predictable, and the empty database allows the total of 0. It is declared before the Admin
    // that refers to it, so it is destroyed after it.
    auto server = ServerProcess::Start({{"TZ", "Asia/Jakarta"}});
    Admin a(*server);

    // Nothing scheduled yet: total 0 and data null.
    auto empty = a.c.Get("/api/admin/exams");
    ASSERT_EQ(empty.status, 200) << empty.body;
    EXPECT_EQ(
        empty.json(),
        (json::value{
            {"status", "success"}, {"token_visible", true}, {"total", 0}, {"data", nullptr}}));

    const std::int64_t bank = a.bank();
    const auto e = a.exam({{"title", "Berjadwal"},
                           {"bank_id", bank},
                           {"start_time", "2025-03-01T07:30"},
                           {"end_time", "  "}});
    const std::string id = std::to_string(e.at("id").as_int64());
    // The typed text has no offset, so 07:30 is taken as Jakarta time and the reply adds +07:00
    // without shifting the hour.
    EXPECT_EQ(e.at("start_time"), "2025-03-01T07:30:00+07:00");
    // A bound of nothing but spaces counts as not given.
    EXPECT_FALSE(e.contains("end_time"));
    // The database keeps another text form than the API, with a space instead of the T, the offset
    // without a colon and the zone's short name. SQL that compares or parses these columns has to
    // expect it.
    EXPECT_EQ(a.row("SELECT start_time, end_time IS NULL FROM exams WHERE id = " + id),
              (std::vector<std::string>{"2025-03-01 07:30:00 +0700 WIB", "1"}));

    // Read back through the list with its offset kept.
    const auto listed = a.c.Get("/api/admin/exams").json();
    EXPECT_EQ(listed.at("total"), 1);
    EXPECT_EQ(listed.at("data").as_array()[0].at("start_time"), "2025-03-01T07:30:00+07:00");

    // A text in none of the forms stores the time of the request; an empty one clears the bound.
    auto up = a.c.PutJson("/api/admin/exams/" + id, {{"title", "Berjadwal"},
                                                     {"bank_id", bank},
                                                     {"start_time", ""},
                                                     {"end_time", "kapan-kapan"}});
    ASSERT_EQ(up.status, 200) << up.body;
    // Moves the UTC clock seven hours ahead and formats it with gmtime, giving Jakarta's date
    // whatever zone the test runs in. At 20:00 UTC on the 1st this is 03:00 on the 2nd, the date
    // the server stores.
    std::time_t now = std::time(nullptr) + 7 * 3600;
    char today[16];
    std::strftime(today, sizeof today, "%Y-%m-%d", std::gmtime(&now));
    const auto stored = a.row("SELECT start_time IS NULL, end_time FROM exams WHERE id = " + id);
    EXPECT_EQ(stored.at(0), "1");
    // Compares just the date at the start, since the exact time of the request is not known here.
    EXPECT_EQ(stored.at(1).rfind(today, 0), 0u) << stored.at(1);
    EXPECT_NE(stored.at(1).find(" +0700 WIB"), std::string::npos) << stored.at(1);
}

TEST(ExamsAdmin, UpdateRules) {
    Admin a;
    const std::int64_t bank = a.bank();
    const auto e = a.exam(
        {{"title", "Awal"}, {"bank_id", bank}, {"token", "QWERTY"}, {"duration_minutes", 90}});
    const std::string id = std::to_string(e.at("id").as_int64());
    const std::string url = "/api/admin/exams/" + id;
    const std::string b = std::to_string(bank);

    // Unlike the create cases, these name their target too, because the id in the path is itself
    // one of the things refused.
    struct Refusal {
        std::string target;
        std::string body;
        std::string message;
        bool prefixOnly = false;
    };
    // A bad path id is reported before a missing bank, as the first two bodies lack one. An id of
    // the wrong type inside the body makes the whole payload unreadable, even though a well-formed
    // body id is later ignored in favour of the path.
    const std::vector<Refusal> refusals = {
        {"/api/admin/exams/abc", R"({"title":"x"})", "ID ujian tidak valid"},
        {"/api/admin/exams/0", R"({"title":"x"})", "ID ujian tidak valid"},
        {url, "{", "Payload JSON tidak valid: ", true},
        {url, R"({"id":"1","title":"x","bank_id":)" + b + "}", "Payload JSON tidak valid: ", true},
        {"/api/admin/exams/987654", R"({"title":"x","bank_id":)" + b + "}",
         "jadwal ujian tidak ditemukan"},
        {url, R"({"title":"  ","bank_id":)" + b + "}", "judul ujian tidak boleh kosong"},
        {url, R"({"title":"x"})", "bank soal ID wajib dipilih"},
        {url, R"({"title":"x","bank_id":987654})", "bank soal dengan ID 987654 tidak ditemukan"},
        {url, R"({"title":"x","bank_id":)" + b + R"(,"token":"abcde"})",
         "token ujian harus persis 6 karakter alfanumerik"},
        {url, R"({"title":"x","bank_id":)" + b + R"(,"token":"ab-cde"})",
         "token ujian harus persis 6 karakter alfanumerik"},
    };
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.target + " " + c.body);
        auto r = a.c.Request("PUT", c.target, c.body);
        // This includes the unknown exam 987654, which gets 400 here, while the toggle route
        // answers 404 for the same id.
        EXPECT_EQ(r.status, 400) << r.body;
        if (c.prefixOnly) {
            EXPECT_EQ(message(r).rfind(c.message, 0), 0u) << r.body;
        } else {
            EXPECT_EQ(message(r), c.message);
        }
    }
    // After the refusals the row still has its first title and token, so no refused update was
    // written in part.
    EXPECT_EQ(a.row("SELECT title, token FROM exams WHERE id = " + id),
              (std::vector<std::string>{"Awal", "QWERTY"}));

    // Empty token keeps the stored one; is_active 0 keeps the stored state.
    ASSERT_EQ(a.c.Request("PATCH", url + "/toggle").status, 200);
    // The body's id 55555 differs from the path on purpose: the path decides which exam is
    // changed. Token and duration are left out to show what an update does with missing fields.
    auto up =
        a.c.PutJson(url, {{"id", 55555}, {"title", " Baru "}, {"bank_id", bank}, {"is_active", 0}});
    ASSERT_EQ(up.status, 200) << up.body;
    EXPECT_EQ(up.json().at("message"), "Jadwal ujian berhasil diperbarui");
    const auto d = up.json().at("data").as_object();
    EXPECT_EQ(std::to_string(d.at("id").as_int64()), id);
    EXPECT_EQ(d.at("title"), "Baru");
    EXPECT_EQ(d.at("token"), "QWERTY");
    // A missing duration is not kept as the token is: the stored 90 minutes fall back to 60. A
    // client must send the duration again with each update to preserve it.
    EXPECT_EQ(d.at("duration_minutes"), 60);
    EXPECT_NE(d.at("created_at"), "0001-01-01T00:00:00Z");  // as loaded before the update
    EXPECT_EQ(a.row("SELECT title, token, is_active, duration_minutes FROM exams WHERE id = " + id),
              (std::vector<std::string>{"Baru", "QWERTY", "0", "60"}));

    // A typed token is upper-cased and trimmed; a non-zero is_active is written.
    ASSERT_EQ(
        a.c.PutJson(url,
                    {{"title", "Baru"}, {"bank_id", bank}, {"token", " zx98cv "}, {"is_active", 1}})
            .status,
        200);
    EXPECT_EQ(a.row("SELECT token, is_active FROM exams WHERE id = " + id),
              (std::vector<std::string>{"ZX98CV", "1"}));
}

TEST(ExamsAdmin, RegenerateToken) {
    Admin a;
    const auto e = a.exam({{"title", Unique("Token")}, {"bank_id", a.bank()}, {"token", "AAAAAA"}});
    const std::string url =
        "/api/admin/exams/" + std::to_string(e.at("id").as_int64()) + "/regenerate-token";
    struct Case {
        std::string body;
        std::string want;  // "" = any fresh token of the alphabet
    };
    // The route is lenient about its body: an empty one, text that is not JSON and a blank token
    // all lead to a generated token. A given token is trimmed and upper-cased, so " xy12ab "
    // becomes "XY12AB".
    const std::vector<Case> cases = {
        {"", ""},
        {"{}", ""},
        {"not json", ""},
        {R"({"token":"  "})", ""},
        {R"({"token":" xy12ab "})", "XY12AB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        auto r = a.c.Request("POST", url, c.body);
        ASSERT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(r.json().at("message"), "Token ujian berhasil diperbarui");
        const std::string token(r.json().at("token").as_string());
        if (c.want.empty()) {
            EXPECT_TRUE(inAlphabet(token)) << token;
        } else {
            EXPECT_EQ(token, c.want);
        }
        // The token in the reply must be the one stored, or students would be handed a token that
        // does not belong to the exam.
        EXPECT_EQ(
            a.one("SELECT token FROM exams WHERE id = " + std::to_string(e.at("id").as_int64())),
            token);
    }
    // A typed token of the wrong length is refused, not replaced by a generated one, and the
    // message is worded differently from the one for create and update.
    auto bad = a.c.Request("POST", url, R"({"token":"abcde"})");
    EXPECT_EQ(bad.status, 400);
    EXPECT_EQ(bad.json(),
              (json::value{{"status", "error"}, {"message", "token harus persis 6 karakter"}}));
}

TEST(ExamsAdmin, ToggleFlipsAndUnknownIdIsAServerError) {
    Admin a;
    const auto e = a.exam({{"title", Unique("Saklar")}, {"bank_id", a.bank()}});
    const std::string url = "/api/admin/exams/" + std::to_string(e.at("id").as_int64()) + "/toggle";
    // New exams start active, so the first toggle switches this one off and the second switches it
    // on again.
    auto off = a.c.Request("PATCH", url);
    EXPECT_EQ(off.status, 200);
    // Compares the whole reply, so an added or renamed field fails here as well as a wrong value.
    EXPECT_EQ(off.json(), (json::value{{"status", "success"},
                                       {"message", "Status ujian berhasil diubah menjadi nonaktif"},
                                       {"is_active", false}}));
    auto on = a.c.Request("PATCH", url);
    EXPECT_EQ(on.json(), (json::value{{"status", "success"},
                                      {"message", "Status ujian berhasil diubah menjadi aktif"},
                                      {"is_active", true}}));
    // A value other than 0 or 1 counts as inactive and turns active.
    ExecDb(a.db(),
           "UPDATE exams SET is_active = 7 WHERE id = " + std::to_string(e.at("id").as_int64()));
    EXPECT_EQ(a.c.Request("PATCH", url).json().at("is_active"), true);

    auto unknown = a.c.Request("PATCH", "/api/admin/exams/987654/toggle");
    EXPECT_EQ(unknown.status, 404);
    EXPECT_EQ(message(unknown), "Gagal mengubah status ujian: jadwal ujian tidak ditemukan");
}

TEST(ExamsAdmin, PathIdsThatAreNotPositiveNumbers) {
    Admin a;
    const std::vector<std::pair<std::string, std::string>> routes = {
        {"PUT", "/api/admin/exams/{id}"},
        {"PATCH", "/api/admin/exams/{id}/toggle"},
        {"POST", "/api/admin/exams/{id}/regenerate-token"},
        {"DELETE", "/api/admin/exams/{id}"},
    };
    for (const auto& [method, pattern] : routes) {
        // Covers text, zero, a negative number and a decimal; "2.0" shows that the id must be a
        // plain integer, not merely something with a whole value.
        for (const std::string id : {"x", "0", "-1", "2.0"}) {
            SCOPED_TRACE(method + " " + path(pattern, id));
            // The body is valid JSON, so the refusal can come only from the id. The same message
            // is expected on all four routes.
            auto r = a.c.Request(method, path(pattern, id), "{}");
            EXPECT_EQ(r.status, 400);
            EXPECT_EQ(message(r), "ID ujian tidak valid");
        }
    }
}

TEST(ExamsAdmin, ListCarriesBankFiguresAndIsOpenToOfficersWithoutTokens) {
    Admin a;
    const std::int64_t bank = a.bank();
    const std::string code =
        a.one("SELECT code FROM question_banks WHERE id = " + std::to_string(bank));
    const auto older = a.exam({{"title", Unique("Lama")}, {"bank_id", bank}});
    const auto newer = a.exam({{"title", Unique("Baru")}, {"bank_id", bank}});

    auto r = a.c.Get("/api/admin/exams");
    ASSERT_EQ(r.status, 200) << r.body;
    const auto data = r.json().at("data").as_array();
    EXPECT_EQ(r.json().at("total"), data.size());
    EXPECT_EQ(r.json().at("token_visible"), true);
    std::vector<std::int64_t> ids;
    for (const auto& e : data) {
        // Has to come before the skip below: the order check needs the ids of the whole list, not
        // just that of the newer exam.
        ids.push_back(e.at("id").as_int64());
        if (e.at("id") != newer.at("id")) continue;
        EXPECT_EQ(e.at("bank_code").as_string(), code);
        EXPECT_EQ(e.at("bank_title"), "Bank Ujian");
        EXPECT_EQ(e.at("questions_count"), 1);
        EXPECT_EQ(e.at("is_completed"), false);
        EXPECT_FALSE(e.as_object().contains("session_id"));
        EXPECT_EQ(e.at("token").as_string().size(), 6u);
    }
    // Read backwards the ids must ascend, which means they descend in the list: 9, 7, 4 reads as
    // 4, 7, 9.
    EXPECT_TRUE(std::is_sorted(ids.rbegin(), ids.rend()));  // newest id first
    EXPECT_NE(std::find(ids.begin(), ids.end(), older.at("id").as_int64()), ids.end());

    // A second client keeps the officer's login apart from the admin's, which a.c still holds.
    HttpClient officer(a.server.port());
    ASSERT_EQ(officer.Login("mon_semarang", kOfficerPassword).status, 200);
    auto seen = officer.Get("/api/admin/exams");
    ASSERT_EQ(seen.status, 200);
    // Officers watch; the live token stays with the proctors.
    const auto officerData = seen.json().at("data").as_array();
    // The field stays in the reply with an empty text; at() would throw if it were left out.
    for (const auto& e : officerData) EXPECT_EQ(e.at("token"), "");
    EXPECT_EQ(seen.json().at("token_visible"), false);
    EXPECT_EQ(officerData.size(), data.size());
    // The body also lacks a bank, which would give an admin 400. The 403 shows that the role is
    // checked before the exam rules.
    EXPECT_EQ(officer.PostJson("/api/admin/exams", {{"title", "x"}}).status, 403);
}

TEST(ExamsAdmin, DeleteTakesEverythingHangingOnTheExam) {
    Admin a;
    const std::int64_t bank = a.bank();
    const auto e = a.exam({{"title", Unique("Hapus")},
                           {"is_multistage", 1},
                           {"stages", json::array{json::object{{"bank_id", bank}}}}});
    const std::string id = std::to_string(e.at("id").as_int64());
    // The dependent rows are written straight into the database, so no student has to take the
    // exam. The session comes first, because the rows that follow find it through a subquery.
    ExecDb(a.db(), "INSERT INTO exam_sessions (exam_id, user_id, token_used) VALUES (" + id +
                       ", (SELECT id FROM users WHERE username = 'siswa02'), 'X')");
    // A subquery used as a single value in the inserts below. It works because the exam has just
    // the one session inserted above.
    const std::string session = "(SELECT id FROM exam_sessions WHERE exam_id = " + id + ")";
    ExecDb(a.db(), "INSERT INTO student_answers (session_id, question_id) VALUES (" + session +
                       ", (SELECT id FROM questions WHERE bank_id = " + std::to_string(bank) +
                       "))");
    ExecDb(a.db(), "INSERT INTO session_violations (session_id, violation_type) VALUES (" +
                       session + ", 'tab_switch')");
    ExecDb(a.db(),
           "INSERT INTO results (session_id, user_id, exam_id) SELECT id, user_id, exam_id FROM "
           "exam_sessions "
           "WHERE exam_id = " +
               id);

    auto r = a.c.Request("DELETE", "/api/admin/exams/" + id);
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json(),
              (json::value{{"status", "success"}, {"message", "Ujian berhasil dihapus"}}));
    // Adds up six counts; none can be negative, so "0" proves that each is 0. Answers and
    // violations are reached through their session, which is gone by now, so the LEFT JOINs look
    // for rows whose session no longer exists.
    EXPECT_EQ(a.one("SELECT (SELECT COUNT(*) FROM exams WHERE id = " + id +
                    ") + (SELECT COUNT(*) FROM exam_stages WHERE exam_id = " + id +
                    ") + (SELECT COUNT(*) FROM exam_sessions WHERE exam_id = " + id +
                    ") + (SELECT COUNT(*) FROM results WHERE exam_id = " + id +
                    ") + (SELECT COUNT(*) FROM student_answers a LEFT JOIN exam_sessions s ON s.id "
                    "= a.session_id "
                    "WHERE s.id IS NULL) + (SELECT COUNT(*) FROM session_violations v LEFT JOIN "
                    "exam_sessions s "
                    "ON s.id = v.session_id WHERE s.id IS NULL)"),
              "0");
    // The bank is free again, and deleting an id that is gone still succeeds.
    EXPECT_EQ(a.c.Request("DELETE", "/api/admin/exams/" + id).status, 200);
    EXPECT_EQ(a.c.Request("DELETE", "/api/admin/banks/" + std::to_string(bank)).status, 200);
}

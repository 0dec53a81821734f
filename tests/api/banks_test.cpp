// Question banks and questions through the admin API: creation and listing with their
// figures, deletion guarded by exams and stages, emptying, and single questions.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "api_support.hpp"

using namespace kavaro::testing;
namespace json = boost::json;

namespace {

// One logged-in admin per test, on a server shared between tests. Rows of other tests may be
// present, so the tests here use fresh codes and look up their own ids, or compare a figure before
// and after. server is declared first because c takes its port.
struct Admin {
    ServerProcess& server = SharedServer();
    HttpClient c{server.port()};
    Admin() { c.Login("admin", kAdminPassword); }
    std::filesystem::path db() const { return server.dir() / "cbt.db"; }
    // Gives the first column of the first row as text, so results are compared with strings such
    // as "0", and queries for a single text value work too. The query must return at least one
    // row, as COUNT does.
    std::string count(const std::string& sql) const { return QueryDb(db(), sql)[0][0]; }

    std::int64_t bank(const std::string& code) {
        auto r = c.PostJson("/api/admin/banks", {{"code", code}, {"title", "Bank " + code}});
        EXPECT_EQ(r.status, 201) << r.body;
        return r.json().at("data").at("id").as_int64();
    }
    // Sends no type, options or weight, so a question made here also relies on the defaults of the
    // create route: PG, an empty options string and weight 1.
    std::int64_t question(std::int64_t bank, const std::string& text) {
        auto r = c.PostJson("/api/admin/banks/" + std::to_string(bank) + "/questions",
                            {{"question_text", text}, {"correct_answer", "A"}});
        EXPECT_EQ(r.status, 201) << r.body;
        return r.json().at("data").at("id").as_int64();
    }
    // The body is passed on as it is, since the tests need different fields, such as stages.
    std::int64_t exam(const json::object& body) {
        auto r = c.PostJson("/api/admin/exams", body);
        EXPECT_EQ(r.status, 201) << r.body;
        return r.json().at("data").at("id").as_int64();
    }
};

// Compares the whole body, so an additional field fails. The order of the fields does not matter
// to Boost.JSON.
void expectError(const HttpResponse& r, int status, const std::string& message) {
    EXPECT_EQ(r.status, status) << r.body;
    EXPECT_EQ(r.json(), (json::value{{"status", "error"}, {"message", message}})) << r.body;
}

// For messages that begin with a fixed text and end in details from the JSON parser or the
// database. As the body is not compared as a whole, the count of two fields is checked separately.
void expectErrorPrefix(const HttpResponse& r, int status, const std::string& prefix) {
    EXPECT_EQ(r.status, status) << r.body;
    auto j = r.json();
    // Leaves the helper early when the body is no object, because the lookups below would throw.
    ASSERT_TRUE(j.is_object()) << r.body;
    EXPECT_EQ(j.at("status"), "error");
    EXPECT_EQ(j.as_object().size(), 2u);
    // Searching backwards from position 0 can match at the start alone, so a result of 0 means the
    // message begins with the prefix.
    EXPECT_EQ(std::string(j.at("message").as_string()).rfind(prefix, 0), 0u) << r.body;
}

// The bank with the id in a listed array (a copy: lists are usually temporaries here).
std::optional<json::object> findBank(const json::value& list, std::int64_t id) {
    // Compares ids as integers and stops at the first match. An empty list gives no bank, so
    // callers assert has_value before they use the result.
    for (const auto& b : list.as_array())
        if (b.at("id").as_int64() == id) return b.as_object();
    return std::nullopt;
}

}  // namespace

TEST(Banks, CreateAnswersTheStoredBankAndListShowsItWithFigures) {
    Admin a;
    const std::string code = Unique("MTK");
    // The blanks around the three values are there to be trimmed; the expectations below have
    // none.
    auto r = a.c.PostJson(
        "/api/admin/banks",
        {{"code", "  " + code + " "}, {"title", " Matematika "}, {"description", " Kelas XII "}});
    ASSERT_EQ(r.status, 201) << r.body;
    auto j = r.json();
    EXPECT_EQ(j.at("status"), "success");
    EXPECT_EQ(j.at("message"), "Bank soal berhasil dibuat");
    const auto& d = j.at("data").as_object();
    EXPECT_GT(d.at("id").as_int64(), 0);
    EXPECT_EQ(d.at("code").as_string(), code);
    EXPECT_EQ(d.at("title"), "Matematika");
    EXPECT_EQ(d.at("description"), "Kelas XII");
    EXPECT_EQ(d.at("created_by"), 1);
    EXPECT_EQ(d.at("questions_count"), 0);
    EXPECT_EQ(d.at("exams_count"), 0);
    // Without exams the field is absent, not an empty string.
    EXPECT_FALSE(d.contains("exam_titles"));
    // The create answer carries the zero time and not the stored one. The list, checked further
    // down, shows a real date for the same bank.
    EXPECT_EQ(d.at("created_at"), "0001-01-01T00:00:00Z");

    // A second bank, made to look older, lists after the first one.
    const std::int64_t older = a.bank(Unique("OLD"));
    // The bank made last gets the oldest date. A list ordered by insertion, newest first, would
    // put it on top and fail, so the test shows that created_at decides.
    ExecDb(a.db(), "UPDATE question_banks SET created_at = '2020-01-01 00:00:00' WHERE id = " +
                       std::to_string(older));
    // Two questions, so that questions_count in the list differs from the 0 of the create answer.
    a.question(d.at("id").as_int64(), "Satu");
    a.question(d.at("id").as_int64(), "Dua");

    auto list = a.c.Get("/api/admin/banks");
    ASSERT_EQ(list.status, 200) << list.body;
    const auto data = list.json().at("data");
    const auto mine = findBank(data, d.at("id").as_int64());
    ASSERT_TRUE(mine.has_value());
    EXPECT_EQ(mine->at("questions_count"), 2);
    EXPECT_EQ(mine->at("exams_count"), 0);
    EXPECT_FALSE(mine->contains("exam_titles"));
    EXPECT_NE(mine->at("created_at"), "0001-01-01T00:00:00Z");
    // If the older bank were not listed, posOlder would stay 0 and the check below would fail, as
    // no index is less than 0.
    std::size_t posMine = 0, posOlder = 0;
    for (std::size_t i = 0; i < data.as_array().size(); ++i) {
        if (data.as_array()[i].at("id") == d.at("id")) posMine = i;
        if (data.as_array()[i].at("id").as_int64() == older) posOlder = i;
    }
    EXPECT_LT(posMine, posOlder);
}

TEST(Banks, CreateRefusals) {
    Admin a;
    const std::string taken = Unique("DUP");
    a.bank(taken);
    // Taken after the first bank is made and compared at the end. The figure is relative because
    // other tests add banks to the same database.
    const std::string before = a.count("SELECT COUNT(*) FROM question_banks");
    struct Case {
        std::string body;
        std::string message;  // exact, or the prefix when prefixOnly
        bool prefixOnly = false;
    };
    // With both fields blank the message is about the code, so the code is checked before the
    // title. The no-break and ideographic spaces count as blank too. A code already in use is
    // refused by the database, whose own text is passed on, and a number as code is treated as a
    // malformed payload.
    const std::vector<Case> cases = {
        {R"({"code":"  ","title":""})", "kode bank soal / mata pelajaran tidak boleh kosong"},
        {R"({"title":"Judul"})", "kode bank soal / mata pelajaran tidak boleh kosong"},
        {R"({"code":"X1","title":" \t "})", "judul bank soal tidak boleh kosong"},
        {R"({"code":"\u00a0\u3000","title":"T"})",
         "kode bank soal / mata pelajaran tidak boleh kosong"},
        {R"({"code":")" + taken + R"(","title":"Lagi"})",
         "failed to insert question bank: UNIQUE constraint failed: question_banks.code"},
        {"{", "Invalid JSON payload: ", true},
        {"", "Invalid JSON payload: ", true},
        {R"({"code":5,"title":"T"})", "Invalid JSON payload: ", true},
    };
    // The bodies go out as raw text because some of them are not JSON at all.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        auto r =
            a.c.Request("POST", "/api/admin/banks", c.body, {{"Content-Type", "application/json"}});
        if (c.prefixOnly) {
            expectErrorPrefix(r, 400, c.message);
        } else {
            expectError(r, 400, c.message);
        }
    }
    // One check after the loop: none of the refused requests may have left a bank behind.
    EXPECT_EQ(a.count("SELECT COUNT(*) FROM question_banks"), before);
}

TEST(Banks, PathIdsThatAreNotPositiveNumbers) {
    Admin a;
    const std::string bankMsg = "ID bank soal tidak valid";
    const std::string questionMsg = "ID butir soal tidak valid";
    struct Route {
        std::string method;
        std::string pattern;  // {id} replaced below
        std::string message;
    };
    // Both PUT and POST on a question are updates, so each is listed. The message depends on
    // whether the id is meant for a bank or a question.
    const std::vector<Route> routes = {
        {"DELETE", "/api/admin/banks/{id}", bankMsg},
        {"POST", "/api/admin/banks/{id}/clear", bankMsg},
        {"GET", "/api/admin/banks/{id}/questions", bankMsg},
        {"POST", "/api/admin/banks/{id}/questions", bankMsg},
        {"PUT", "/api/admin/questions/{id}", questionMsg},
        {"POST", "/api/admin/questions/{id}", questionMsg},
        {"DELETE", "/api/admin/questions/{id}", questionMsg},
    };
    for (const auto& route : routes) {
        // No number, zero, a negative, a fraction, and a value beyond the 64-bit range, whose
        // maximum is about 9.2e18. The last must be refused and not wrapped or cut to some other
        // id.
        for (const std::string id : {"abc", "0", "-4", "1.5", "99999999999999999999"}) {
            std::string path = route.pattern;
            // 4 is the length of "{id}"; for the clear route and "0" the path becomes
            // /api/admin/banks/0/clear.
            path.replace(path.find("{id}"), 4, id);
            SCOPED_TRACE(route.method + " " + path);
            // A well-formed body, so only the id can be at fault.
            expectError(a.c.Request(route.method, path, R"({"question_text":"x"})"), 400,
                        route.message);
        }
    }
}

TEST(Banks, BankUsedByTwoExamsIsNotDeleted) {
    Admin a;
    const std::int64_t bank = a.bank(Unique("USE"));
    a.question(bank, "Soal");
    a.exam({{"title", "UTS"}, {"bank_id", bank}});
    a.exam({{"title", "UAS"}, {"bank_id", bank}});

    auto r = a.c.Request("DELETE", "/api/admin/banks/" + std::to_string(bank));
    const std::string head =
        "bank soal tidak dapat dihapus karena masih digunakan dalam 2 jadwal ujian (";
    EXPECT_EQ(r.status, 400);
    const std::string msg(r.json().at("message").as_string());
    // The titles are joined in no fixed order, so both are accepted here and in the list below.
    EXPECT_TRUE(msg == head + "UTS,UAS)" || msg == head + "UAS,UTS)") << msg;

    const auto listed = findBank(a.c.Get("/api/admin/banks").json().at("data"), bank);
    ASSERT_TRUE(listed.has_value());
    EXPECT_EQ(listed->at("exams_count"), 2);
    EXPECT_EQ(listed->at("questions_count"), 1);  // not multiplied by the exam join
    const std::string titles(listed->at("exam_titles").as_string());
    EXPECT_TRUE(titles == "UTS,UAS" || titles == "UAS,UTS") << titles;
    // The refusal must leave the row in place, which the answer alone would not show.
    EXPECT_EQ(a.count("SELECT COUNT(*) FROM question_banks WHERE id = " + std::to_string(bank)),
              "1");
}

TEST(Banks, BankUsedOnlyByAStageCountsAsUsedAndKeepsItsQuestions) {
    Admin a;
    // The exam names main as its own bank and again as a stage, while staged appears in the stages
    // alone. So the figures for staged can come from nowhere but the stages.
    const std::int64_t main = a.bank(Unique("MAIN"));
    const std::int64_t staged = a.bank(Unique("STG"));
    a.question(staged, "Tetap ada 1");
    a.question(staged, "Tetap ada 2");
    const std::string title = Unique("Bertahap");
    a.exam({{"title", title},
            {"bank_id", main},
            {"is_multistage", 1},
            {"stages",
             json::array{json::object{{"bank_id", main}}, json::object{{"bank_id", staged}}}}});

    const auto listed = findBank(a.c.Get("/api/admin/banks").json().at("data"), staged);
    ASSERT_TRUE(listed.has_value());
    // Being one stage of one exam counts as one use.
    EXPECT_EQ(listed->at("exams_count"), 1);
    EXPECT_EQ(listed->at("exam_titles").as_string(), title);
    EXPECT_EQ(listed->at("questions_count"), 2);

    // The title comes from Unique and there is one exam, so the message can be compared exactly.
    expectError(a.c.Request("DELETE", "/api/admin/banks/" + std::to_string(staged)), 400,
                "bank soal tidak dapat dihapus karena masih digunakan dalam 1 jadwal ujian (" +
                    title + ")");
    // Deleting a bank takes its questions with it, so a refusal that came too late could leave the
    // bank standing but empty. Both tables are checked for that reason.
    EXPECT_EQ(a.count("SELECT COUNT(*) FROM questions WHERE bank_id = " + std::to_string(staged)),
              "2");
    EXPECT_EQ(a.count("SELECT COUNT(*) FROM question_banks WHERE id = " + std::to_string(staged)),
              "1");
}

TEST(Banks, DeleteRemovesBankWithQuestionsAndRefusesUnknownId) {
    Admin a;
    const std::int64_t bank = a.bank(Unique("DEL"));
    a.question(bank, "Hilang");
    auto r = a.c.Request("DELETE", "/api/admin/banks/" + std::to_string(bank));
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json(),
              (json::value{{"status", "success"},
                           {"message", "Bank soal beserta seluruh butir soal berhasil dihapus"}}));
    // Read from the database, since the questions route lists an unknown bank as empty and would
    // not reveal rows left behind.
    EXPECT_EQ(a.count("SELECT COUNT(*) FROM questions WHERE bank_id = " + std::to_string(bank)),
              "0");
    EXPECT_EQ(a.count("SELECT COUNT(*) FROM question_banks WHERE id = " + std::to_string(bank)),
              "0");

    // The second delete of the same id is refused with 400, not 404. Clearing an unknown bank
    // answers the same way, unlike deleting an unknown question, which succeeds.
    expectError(a.c.Request("DELETE", "/api/admin/banks/" + std::to_string(bank)), 400,
                "bank soal tidak ditemukan");
    expectError(a.c.Request("POST", "/api/admin/banks/987654/clear"), 400,
                "bank soal tidak ditemukan");
}

TEST(Banks, ClearingABankInUseRemovesQuestionsAndTheirSavedAnswers) {
    Admin a;
    const std::int64_t bank = a.bank(Unique("CLR"));
    const std::int64_t q1 = a.question(bank, "Satu");
    a.question(bank, "Dua");
    // The exam puts the bank in use. That blocks deletion, as the tests above show, but must not
    // block clearing.
    const std::int64_t exam = a.exam({{"title", Unique("Dipakai")}, {"bank_id", bank}});
    const std::string e = std::to_string(exam);
    // The session and the answer are written straight into the database, so no student has to sit
    // the exam. The user siswa01 must exist there for the inner query to find an id.
    ExecDb(a.db(), "INSERT INTO exam_sessions (exam_id, user_id, token_used) VALUES (" + e +
                       ", (SELECT id FROM users WHERE username = 'siswa01'), 'X')");
    // The session is looked up by its exam. The exam is new and has just this one session, so the
    // inner query gives a single id.
    ExecDb(a.db(),
           "INSERT INTO student_answers (session_id, question_id, selected_answer) VALUES ((SELECT "
           "id FROM "
           "exam_sessions WHERE exam_id = " +
               e + "), " + std::to_string(q1) + ", 'A')");

    auto r = a.c.Request("POST", "/api/admin/banks/" + std::to_string(bank) + "/clear");
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json().at("message"), "Seluruh butir soal dalam bank soal berhasil dikosongkan");
    EXPECT_EQ(a.count("SELECT COUNT(*) FROM questions WHERE bank_id = " + std::to_string(bank)),
              "0");
    // The answer belonged to q1 and has to go with it. The exam itself stays, as the last check
    // shows.
    EXPECT_EQ(
        a.count("SELECT COUNT(*) FROM student_answers WHERE question_id = " + std::to_string(q1)),
        "0");
    EXPECT_EQ(a.count("SELECT COUNT(*) FROM exams WHERE id = " + e), "1");
}

TEST(Questions, CreateListUpdateDelete) {
    Admin a;
    const std::int64_t bank = a.bank(Unique("Q"));
    const std::string base = "/api/admin/banks/" + std::to_string(bank) + "/questions";
    // The options travel as a string that holds JSON and come back as the same string, not as an
    // array.
    auto created =
        a.c.PostJson(base, {{"question_text", "  Berapa 2+2?  "},
                            {"options", R"([{"key":"A","text":"4"},{"key":"B","text":"5"}])"},
                            {"correct_answer", "A"},
                            {"score_weight", 2.5}});
    ASSERT_EQ(created.status, 201) << created.body;
    EXPECT_EQ(created.json().at("message"), "Butir soal berhasil ditambahkan");
    const auto d = created.json().at("data").as_object();
    const std::int64_t id = d.at("id").as_int64();
    EXPECT_EQ(d.at("bank_id"), bank);
    EXPECT_EQ(d.at("question_text"), "Berapa 2+2?");
    EXPECT_EQ(d.at("question_type"), "PG");
    EXPECT_EQ(d.at("options"), R"([{"key":"A","text":"4"},{"key":"B","text":"5"}])");
    // to_number takes an integer as well as a floating-point value, so the check does not depend
    // on how the server writes the number.
    EXPECT_EQ(d.at("score_weight").to_number<double>(), 2.5);
    EXPECT_EQ(d.at("created_at"), "0001-01-01T00:00:00Z");
    // Made without options, to show that the list gives an empty string for them, and made second,
    // to show the order of the list.
    const std::int64_t second = a.question(bank, "Kedua");

    auto list = a.c.Get(base);
    ASSERT_EQ(list.status, 200);
    const auto items = list.json().at("data").as_array();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].at("id"), id);
    EXPECT_EQ(items[1].at("id"), second);
    EXPECT_EQ(items[0].at("options"), R"([{"key":"A","text":"4"},{"key":"B","text":"5"}])");
    EXPECT_EQ(items[1].at("options"), "");

    // Both methods reach the same update. The second pass sends the same body to the row already
    // changed and must answer alike.
    for (const std::string method : {"PUT", "POST"}) {
        SCOPED_TRACE(method);
        auto up = a.c.Request(method, "/api/admin/questions/" + std::to_string(id),
                              R"({"question_text":" Diubah ","question_type":"PGX","options":"[]",)"
                              R"("correct_answer":"A,C","score_weight":3})");
        ASSERT_EQ(up.status, 200) << up.body;
        EXPECT_EQ(up.json().at("message"), "Butir soal berhasil diperbarui");
        const auto u = up.json().at("data").as_object();
        EXPECT_EQ(u.at("id"), id);
        // The update answer carries 0 here although the question keeps its bank; the stored row is
        // checked for the real id after the loop.
        EXPECT_EQ(u.at("bank_id"), 0);
        EXPECT_EQ(u.at("question_text"), "Diubah");
        EXPECT_EQ(u.at("question_type"), "PGX");
        EXPECT_EQ(u.at("correct_answer"), "A,C");
    }
    // The values come back as text. The weight sent as 3 reads "3.0", and bank_id is still the
    // bank the question was created in.
    EXPECT_EQ(
        QueryDb(a.db(),
                "SELECT question_text, question_type, correct_answer, score_weight, bank_id FROM "
                "questions WHERE id = " +
                    std::to_string(id))[0],
        (std::vector<std::string>{"Diubah", "PGX", "A,C", "3.0", std::to_string(bank)}));

    auto del = a.c.Request("DELETE", "/api/admin/questions/" + std::to_string(id));
    EXPECT_EQ(del.status, 200);
    EXPECT_EQ(del.json().at("message"), "Butir soal berhasil dihapus");
    EXPECT_EQ(a.count("SELECT COUNT(*) FROM questions WHERE id = " + std::to_string(id)), "0");

    // Ids that match nothing: success with nothing changed; an unknown bank lists empty.
    EXPECT_EQ(a.c.Request("DELETE", "/api/admin/questions/987654").status, 200);
    EXPECT_EQ(a.c.PutJson("/api/admin/questions/987654",
                          {{"question_text", "x"}, {"question_type", "PG"}})
                  .status,
              200);
    // An unknown bank is not an error for this route: the answer is an empty array with status
    // 200.
    auto none = a.c.Get("/api/admin/banks/987654/questions");
    EXPECT_EQ(none.status, 200);
    EXPECT_EQ(none.json().at("data"), json::array());
}

TEST(Questions, WeightDefaultsOnCreateAndUpdate) {
    Admin a;
    const std::int64_t bank = a.bank(Unique("W"));
    const std::string base = "/api/admin/banks/" + std::to_string(bank) + "/questions";
    // Zero, negative and absent. Each fragment brings its own comma, so it can be placed before
    // the closing brace, and the empty one leaves the field out.
    for (const std::string weight : {R"(,"score_weight":0)", R"(,"score_weight":-2)", ""}) {
        SCOPED_TRACE(weight);
        auto c = a.c.Request("POST", base,
                             R"({"question_text":"t","correct_answer":"A")" + weight + "}");
        ASSERT_EQ(c.status, 201) << c.body;
        const std::string id = std::to_string(c.json().at("data").at("id").as_int64());
        EXPECT_EQ(c.json().at("data").at("score_weight").to_number<double>(), 1.0);
        // Moves the stored weight away from 1, so that an update which left it alone would read
        // 5.0 and fail. Without a usable weight an update goes back to 1 and does not keep the
        // earlier value.
        ExecDb(a.db(), "UPDATE questions SET score_weight = 5 WHERE id = " + id);
        auto u = a.c.Request("PUT", "/api/admin/questions/" + id,
                             R"({"question_text":"t","question_type":"PG")" + weight + "}");
        ASSERT_EQ(u.status, 200) << u.body;
        EXPECT_EQ(u.json().at("data").at("score_weight").to_number<double>(), 1.0);
        EXPECT_EQ(a.count("SELECT score_weight FROM questions WHERE id = " + id), "1.0");
    }
}

// A formula saved from the editor keeps only the MathML a formula needs, on create and on
// update, in the text, the options and the answer.
TEST(Questions, FormulasAreStoredWithoutScriptsOrHandlers) {
    Admin a;
    const std::int64_t bank = a.bank(Unique("M"));
    // The backslashes are part of the text: it is placed inside a JSON string below, and the
    // server reads onclick="alert(1)" after parsing.
    const std::string hostile =
        R"m(<math><mi onclick=\"alert(1)\">x</mi><script>alert(2)</script></math>)m";
    auto c = a.c.Request("POST", "/api/admin/banks/" + std::to_string(bank) + "/questions",
                         R"({"question_text":")" + hostile + R"(","correct_answer":"A"})");
    ASSERT_EQ(c.status, 201) << c.body;
    const std::string id = std::to_string(c.json().at("data").at("id").as_int64());
    // The script goes together with its content, while the mi element stays and loses just its
    // attribute.
    EXPECT_EQ(a.count("SELECT question_text FROM questions WHERE id = " + id),
              "<math><mi>x</mi></math>");
    // The options are JSON inside a JSON string, hence the double escaping. They have to be valid
    // JSON again after the markup in them is reduced.
    auto u = a.c.Request(
        "PUT", "/api/admin/questions/" + id,
        R"({"question_text":"t","question_type":"ESY","correct_answer":")" + hostile +
            R"(","options":"[{\"key\":\"A\",\"text\":\"<math><mtext><a href=x>k</a></mtext></math>\"}]"})");
    ASSERT_EQ(u.status, 200) << u.body;
    // Joins both columns with a bar, so one query covers them. Here the link is dropped but its
    // text k stays, unlike the text of a script.
    EXPECT_EQ(a.count("SELECT correct_answer || '|' || options FROM questions WHERE id = " + id),
              R"(<math><mi>x</mi></math>|[{"key":"A","text":"<math><mtext>k</mtext></math>"}])");
}

// The message quotes the address as it was found, so the three cases that use it all point to the
// same route.
const std::string kForeign =
    "gambar pada soal hanya boleh dari /uploads/ atau gambar bawaan (/images/): alamat "
    "\"/api/admin/backup\" tidak diizinkan";

TEST(Questions, Refusals) {
    Admin a;
    const std::int64_t bank = a.bank(Unique("R"));
    // The update cases need a question that exists, so that the refusal comes from the body and
    // not from the id.
    const std::int64_t existing = a.question(bank, "Ada");
    const std::string create = "/api/admin/banks/" + std::to_string(bank) + "/questions";
    const std::string update = "/api/admin/questions/" + std::to_string(existing);
    struct Case {
        std::string method;
        std::string path;
        std::string body;
        std::string message;
        bool prefixOnly = false;
    };
    // Options must be a string, so even an empty array is a malformed payload. An unknown type and
    // an unknown bank are refused by the constraints of the database. An empty type on update is
    // refused as well, while a create without a type gives PG. The picture cases cover the text,
    // the options and the answer, with quoted, unquoted and Markdown addresses.
    const std::vector<Case> cases = {
        {"POST", create, R"({"question_text":"   "})", "teks butir soal tidak boleh kosong"},
        {"POST", create, R"({"question_text":"\u00a0\u2003"})",
         "teks butir soal tidak boleh kosong"},
        {"PUT", update, R"({"question_text":"\n","question_type":"PG"})",
         "teks butir soal tidak boleh kosong"},
        {"POST", create, R"({"question_text":"x","options":[{"key":"A"}]})",
         "Invalid JSON payload: ", true},
        {"PUT", update, R"({"question_text":"x","options":[]})", "Invalid JSON payload: ", true},
        {"POST", create, R"({"question_text":"x","score_weight":"2"})",
         "Invalid JSON payload: ", true},
        {"POST", create, "not json", "Invalid JSON payload: ", true},
        {"POST", create, R"({"question_text":"x","question_type":"XYZ","correct_answer":"A"})",
         "failed to insert question: CHECK constraint failed: ", true},
        {"PUT", update, R"({"question_text":"x","question_type":""})",
         "failed to update question: CHECK constraint failed: ", true},
        {"POST", "/api/admin/banks/987654/questions",
         R"({"question_text":"x","correct_answer":"A"})",
         "failed to insert question: FOREIGN KEY constraint failed"},
        // A picture of a staff route would run in the name of whoever previews the question.
        {"POST", create, R"({"question_text":"x <img src=\"/api/admin/backup\">"})", kForeign},
        {"PUT", update,
         R"({"question_text":"x","question_type":"PG","options":"[{\"key\":\"A\",\"text\":\"<img src=/api/admin/backup>\"}]"})",
         kForeign},
        {"PUT", update,
         R"x({"question_text":"x","question_type":"ESY","correct_answer":"![r](/api/admin/backup)"})x",
         kForeign},
    };
    // The number of questions together with all their texts and types, so a row that was added,
    // removed or reworded changes the string. The tests share the database, hence a comparison and
    // not a fixed value.
    const std::string before = a.count(
        "SELECT COUNT(*) || '/' || GROUP_CONCAT(question_text || question_type) "
        "FROM questions");
    for (const auto& c : cases) {
        // Several cases share a path, so the trace needs the body as well to tell them apart.
        SCOPED_TRACE(c.method + " " + c.path + " " + c.body);
        auto r = a.c.Request(c.method, c.path, c.body);
        if (c.prefixOnly) {
            expectErrorPrefix(r, 400, c.message);
        } else {
            expectError(r, 400, c.message);
        }
    }
    // Runs the same query again after all the cases. The update cases aimed at an existing
    // question, so its text and type must still be the ones it was created with.
    EXPECT_EQ(a.count("SELECT COUNT(*) || '/' || GROUP_CONCAT(question_text || question_type) FROM "
                      "questions"),
              before);
}

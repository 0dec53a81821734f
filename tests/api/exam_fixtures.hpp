#pragma once
// What the exam API tests share: staff who build banks, exams and students through the admin
// routes, students who take exams through the student routes, and question forms.
#include <ctime>
#include <string>
#include <vector>

#include "api_support.hpp"

namespace kavaro::testing {

namespace json = boost::json;

// Local wall-clock texts (the server shares the test's zone).
inline std::string localText(std::time_t t, const char* fmt) {
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, fmt, &tm);
    return buf;
}
inline std::string typedTime(std::time_t t) {
    return localText(t, "%Y-%m-%dT%H:%M");
}
inline std::string shownTime(std::time_t t) {
    return localText(t, "%d-%m-%Y %H:%M");
}

struct Q {
    std::string type;
    std::string options;
    std::string key;
    double weight = 1;
};

inline const std::string kChoices =
    R"([{"key":"A","text":"satu"},{"key":"B","text":"dua"},{"key":"C","text":"tiga"},{"key":"D","text":"empat"}])";
inline const std::string kStatements =
    R"([{"key":"0","text":"Air mendidih pada 100 C"},{"key":"1","text":"Bumi datar"},{"key":"2","text":"Es itu dingin"}])";
inline const std::string kPairs =
    R"([{"key":"A1","text":"Ibu kota Jawa Tengah"},{"key":"B1","text":"Ibu kota Jawa Timur"},{"key":"A2","text":"Semarang"},{"key":"B2","text":"Surabaya"}])";

// Staff side: the admin routes create the data a student works on.
struct Staff {
    ServerProcess& server;
    HttpClient c{server.port()};
    explicit Staff(ServerProcess& s = SharedServer()) : server(s) {
        c.Login("admin", kAdminPassword);
    }

    std::filesystem::path db() const { return server.dir() / "cbt.db"; }
    std::string one(const std::string& sql) const {
        auto rows = QueryDb(db(), sql);
        return rows.empty() || rows[0].empty() ? std::string("<none>") : rows[0][0];
    }
    void exec(const std::string& sql) const { ExecDb(db(), sql); }

    // A bank with the given questions; returns the bank id and the question ids in order.
    std::int64_t bank(const std::vector<Q>& questions, std::vector<std::int64_t>* ids = nullptr) {
        auto r = c.PostJson("/api/admin/banks", {{"code", Unique("SB")}, {"title", "Bank Siswa"}});
        EXPECT_EQ(r.status, 201) << r.body;
        const std::int64_t id = r.json().at("data").at("id").as_int64();
        int n = 0;
        for (const auto& q : questions) {
            auto qr = c.PostJson("/api/admin/banks/" + std::to_string(id) + "/questions",
                                 {{"question_text", "Soal " + std::to_string(++n)},
                                  {"question_type", q.type},
                                  {"options", q.options},
                                  {"correct_answer", q.key},
                                  {"score_weight", q.weight}});
            EXPECT_EQ(qr.status, 201) << qr.body;
            if (ids) ids->push_back(qr.json().at("data").at("id").as_int64());
        }
        return id;
    }

    // Creates an exam and returns it as stored; `extra` overrides the defaults.
    json::object exam(std::int64_t bankId, json::object extra = {}) {
        json::object body{
            {"title", Unique("Ujian ")}, {"bank_id", bankId},         {"token", ""},
            {"duration_minutes", 60},    {"min_duration_minutes", 0}, {"randomize_questions", 1},
            {"randomize_options", 1}};
        for (auto& kv : extra) body[kv.key()] = kv.value();
        auto r = c.PostJson("/api/admin/exams", body);
        EXPECT_EQ(r.status, 201) << r.body;
        return r.json().at("data").as_object();
    }

    // A student account of the class (and school and district, when given); returns its
    // username.
    std::string student(const std::string& className = "XII IPA 1", const std::string& school = "",
                        const std::string& cabang = "", const std::string& fullName = "Siswa Uji") {
        const std::string username = Unique("nis");
        auto r = c.PostJson("/api/admin/students", {{"username", username},
                                                    {"full_name", fullName},
                                                    {"class_name", className},
                                                    {"school", school},
                                                    {"cabang", cabang}});
        EXPECT_EQ(r.status, 201) << r.body;
        return username;
    }

    // A regional officer of the district, logged in.
    HttpClient officer(const std::string& cabang) {
        const std::string username = Unique("pengawas");
        auto r =
            c.PostJson("/api/admin/regional-officers",
                       {{"username", username}, {"cabang", cabang}, {"password_hash", "pw-1"}});
        EXPECT_EQ(r.status, 201) << r.body;
        HttpClient o(server.port());
        EXPECT_EQ(o.Login(username, "pw-1").status, 200);
        return o;
    }
};

// Student side, with its own login cookie.
struct Student {
    HttpClient c;
    std::string username;
    Student(ServerProcess& s, std::string user) : c(s.port()), username(std::move(user)) {
        auto r = c.Login(username, kStudentPassword);
        EXPECT_EQ(r.status, 200) << r.body;
    }
    // As the portal sends it: the token and the student's own username.
    HttpResponse start(const std::string& token, json::object extra = {}) {
        extra["token"] = token;
        if (!extra.contains("username")) extra["username"] = username;
        return c.PostJson("/api/student/exams/start", extra);
    }
    HttpResponse save(std::int64_t session, json::array answers) {
        return c.PostJson("/api/student/answers/save",
                          {{"session_id", session}, {"answers", answers}});
    }
    HttpResponse violation(std::int64_t session) {
        return c.PostJson("/api/student/sessions/violation", {{"session_id", session},
                                                              {"violation_type", "tab_switch"},
                                                              {"details", "Siswa berpindah tab"}});
    }
    HttpResponse finish(std::int64_t session) {
        return c.PostJson("/api/student/exams/finish", {{"session_id", session}});
    }
    HttpResponse nextStage(std::int64_t session) {
        return c.PostJson("/api/student/exams/next-stage", {{"session_id", session}});
    }
    HttpResponse state(std::int64_t session) {
        return c.Get("/api/student/sessions/" + std::to_string(session));
    }
    // The query plus the student's own username, as the portal sends it.
    json::array list(const std::string& query = "") {
        auto r = c.Get("/api/student/exams" + query + (query.empty() ? "?" : "&") +
                       "username=" + username);
        EXPECT_EQ(r.status, 200) << r.body;
        auto data = r.json().at("data");
        return data.is_null() ? json::array{} : data.as_array();
    }
};

inline std::string tokenOf(const json::object& exam) {
    return std::string(exam.at("token").as_string());
}

inline json::object answer(std::int64_t questionId, const std::string& text) {
    return {{"question_id", questionId}, {"selected_answer", text}};
}

}  // namespace kavaro::testing

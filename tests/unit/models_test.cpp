/*
 * Checks the JSON that toJson and toJsonList write for the repository models: which keys appear,
 * in which order, and how timestamps, unset members and lists come out. Each test fills a model,
 * converts it and compares the whole key list, single values or both. Key lists are compared as
 * ordered vectors, so adding, dropping or moving a key in a serializer makes the matching test
 * fail. The helpers at the top parse time literals and derive the expected exam keys from one full
 * list.
 */
#include "repository/models.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/json.hpp>
#include <string>
#include <vector>

namespace json = boost::json;
using namespace kavaro::repository;

namespace {

// Takes the parsed value without an assertion, so pass only text that parseDbTime accepts.
Timestamp at(const char* text) {
    return kavaro::timeutil::parseDbTime(text).value();
}

// A boost::json object iterates in insertion order as long as nothing is erased from it, so
// comparing this list checks the order of the keys as well as their presence.
std::vector<std::string> keys(const json::object& o) {
    std::vector<std::string> out;
    for (const auto& kv : o) out.emplace_back(kv.key());
    return out;
}

// The longest key list an exam can have here, in output order, with the time window and the stages
// present. Shorter lists are derived from it through without(), so a new exam key has to be
// entered only once, at its place in the output.
const std::vector<std::string> kExamKeys = {"id",
                                            "bank_id",
                                            "title",
                                            "description",
                                            "token",
                                            "duration_minutes",
                                            "min_duration_minutes",
                                            "is_multistage",
                                            "start_time",
                                            "end_time",
                                            "is_active",
                                            "randomize_questions",
                                            "randomize_options",
                                            "target_classes",
                                            "stages",
                                            "created_at",
                                            "updated_at"};

// The remaining keys keep their order. A name in drop that is not in v is ignored, so a misspelt
// one leaves its key in the expected list and the comparison fails.
std::vector<std::string> without(std::vector<std::string> v, std::vector<std::string> drop) {
    std::erase_if(v, [&](const std::string& k) { return std::ranges::count(drop, k) > 0; });
    return v;
}

}  // namespace

TEST(ModelsJson, UserHidesPasswordAndWritesTimestamps) {
    User u;
    u.ID = 7;
    u.Username = "siswa01";
    u.PasswordHash = "$argon2id$secret";
    u.FullName = "Budi";
    u.Role = "student";
    u.CreatedAt = at("2025-03-01 00:30:00");
    const auto o = toJson(u);
    EXPECT_EQ(keys(o), (std::vector<std::string>{"id", "username", "full_name", "role",
                                                 "class_name", "session_group", "school", "cabang",
                                                 "created_at", "updated_at"}));
    EXPECT_EQ(o.at("id").as_int64(), 7);
    EXPECT_EQ(o.at("class_name").as_string(), "");
    // Text without an offset is taken as UTC, hence the Z.
    EXPECT_EQ(o.at("created_at").as_string(), "2025-03-01T00:30:00Z");
    // A timestamp that was never set is the zero time, not omitted.
    EXPECT_EQ(o.at("updated_at").as_string(), "0001-01-01T00:00:00Z");
    // Searching the whole serialized text finds the hash under whatever key it might be written,
    // which the key list alone would not rule out for the values.
    EXPECT_EQ(json::serialize(o).find("argon2"), std::string::npos);
}

TEST(ModelsJson, ExamOmitsAbsentWindowAndStages) {
    Exam e;
    e.ID = 3;
    e.Title = "UTS";
    e.StartTime = Timestamp{};  // present but zero counts as absent
    EXPECT_EQ(keys(toJson(e)), without(kExamKeys, {"start_time", "end_time", "stages"}));

    e.StartTime = at("2025-03-01 07:30:00 +0700 WIB");
    e.EndTime = at("2025-03-01 09:00:00 +0700 WIB");
    ExamStage s;
    s.ID = 1;
    s.StageName = "Latihan";
    e.Stages.push_back(s);
    const auto o = toJson(e);
    EXPECT_EQ(keys(o), kExamKeys);
    // The offset is kept rather than converted: 07:30 at +0700 stays 07:30 with +07:00 and does
    // not become 00:30Z. The zone name WIB is dropped.
    EXPECT_EQ(o.at("start_time").as_string(), "2025-03-01T07:30:00+07:00");
    ASSERT_EQ(o.at("stages").as_array().size(), 1u);
    // This stage has no bank figures, so bank_title, bank_code and questions_count must be
    // missing. The next test sets them.
    EXPECT_EQ(keys(o.at("stages").as_array()[0].as_object()),
              (std::vector<std::string>{"id", "exam_id", "stage_order", "stage_name", "stage_type",
                                        "bank_id", "duration_minutes", "min_duration_minutes",
                                        "break_duration_minutes", "created_at"}));
}

TEST(ModelsJson, StageWritesBankFiguresWhenPresent) {
    ExamStage s;
    s.BankTitle = "Matematika";
    s.BankCode = "MTK";
    s.QuestionsCount = 40;
    const auto o = toJson(s);
    EXPECT_EQ(o.at("bank_title").as_string(), "Matematika");
    EXPECT_EQ(o.at("bank_code").as_string(), "MTK");
    EXPECT_EQ(o.at("questions_count").as_int64(), 40);
}

TEST(ModelsJson, ExamWithBankFlattensTheExam) {
    ExamWithBank e;
    e.ID = 9;
    e.BankCode = "B1";
    e.QuestionsCount = 0;
    auto o = toJson(e);
    // The exam's own keys stand at the top level, not in a nested object, and the bank keys follow
    // them. bank_title is expected although it was never set, while session_status and session_id
    // must be absent until they are set further down.
    auto want = without(kExamKeys, {"start_time", "end_time", "stages"});
    for (const char* k : {"bank_code", "bank_title", "questions_count", "is_completed"}) {
        want.emplace_back(k);
    }
    EXPECT_EQ(keys(o), want);
    EXPECT_EQ(o.at("id").as_int64(), 9);
    EXPECT_TRUE(o.at("is_completed").is_bool());
    EXPECT_FALSE(o.at("is_completed").as_bool());
    EXPECT_EQ(o.at("questions_count").as_int64(), 0);

    e.IsCompleted = true;
    e.SessionStatus = "completed";
    e.SessionID = 12;
    o = toJson(e);
    EXPECT_TRUE(o.at("is_completed").as_bool());
    EXPECT_EQ(o.at("session_status").as_string(), "completed");
    EXPECT_EQ(o.at("session_id").as_int64(), 12);
}

TEST(ModelsJson, SessionOmissionRules) {
    ExamSession s;
    s.ID = 5;
    s.Status = "in_progress";
    s.StartTime = at("2025-03-01 00:30:00");
    // Unset stage_start_time, end_time, ip_address and user_agent are left out, whereas unset
    // created_at and updated_at are still written.
    EXPECT_EQ(keys(toJson(s)),
              (std::vector<std::string>{"id", "exam_id", "user_id", "token_used", "status",
                                        "current_stage_order", "stage_status", "start_time",
                                        "created_at", "updated_at"}));
    // The half second and the offset must survive, while the zone name and the trailing m= part
    // must not reach the output.
    s.StageStartTime = at("2025-03-01 07:30:00.5 +0700 WIB m=+1.0");
    s.EndTime = at("2025-03-01 01:00:00");
    s.IPAddress = "10.0.0.2";
    s.UserAgent = "Mozilla";
    const auto o = toJson(s);
    EXPECT_EQ(keys(o), (std::vector<std::string>{
                           "id", "exam_id", "user_id", "token_used", "status",
                           "current_stage_order", "stage_start_time", "stage_status", "start_time",
                           "end_time", "ip_address", "user_agent", "created_at", "updated_at"}));
    EXPECT_EQ(o.at("stage_start_time").as_string(), "2025-03-01T07:30:00.5+07:00");
}

TEST(ModelsJson, BankQuestionAndResultValues) {
    QuestionBank b;
    auto o = toJson(b);
    // Two unset texts behave differently: exam_titles is left out, description is written anyway.
    EXPECT_FALSE(o.contains("exam_titles"));
    EXPECT_TRUE(o.contains("description"));
    b.ExamTitles = "UTS, UAS";
    EXPECT_EQ(toJson(b).at("exam_titles").as_string(), "UTS, UAS");

    Question q;
    q.Options = R"([{"label":"A","text":"1"}])";
    q.ScoreWeight = 1.5;
    o = toJson(q);
    ASSERT_TRUE(o.at("options").is_string());  // passed on as text, not parsed
    EXPECT_EQ(o.at("options").as_string(), q.Options);
    EXPECT_DOUBLE_EQ(o.at("score_weight").as_double(), 1.5);

    ResultRecord r;
    r.Percentage = 75;
    r.Passed = 1;
    r.GradedAt = at("2025-03-01 00:30:00");
    o = toJson(r);
    EXPECT_EQ(keys(o),
              (std::vector<std::string>{"id", "session_id", "user_id", "exam_id", "total_score",
                                        "max_score", "percentage", "passed", "graded_at"}));
    // passed is a number in the JSON, unlike is_completed on an exam, which is a bool.
    EXPECT_EQ(o.at("passed").as_int64(), 1);

    // Comparing the serialized text pins key order and rules out further keys. The comma in the
    // answer stays part of one string.
    EXPECT_EQ(json::serialize(toJson(StudentAnswerItem{4, "A,B"})),
              R"({"question_id":4,"selected_answer":"A,B"})");
}

TEST(ModelsJson, EmptyListIsNull) {
    // An empty list becomes null, not [], so readers of this JSON must accept both null and an
    // array.
    EXPECT_TRUE(toJsonList(std::vector<User>{}).is_null());
    EXPECT_EQ(toJsonList(std::vector<User>(2)).as_array().size(), 2u);
}

/*
 * Checks the decisions around taking an exam: whether it may start at a given moment, whether it
 * is listed today, which classes it admits, which stage a session is in, how long breaks and
 * minimum times still run, and which keys the JSON answers carry. Most tests hold a table of cases
 * and run one function over it, handing in the moment or the elapsed seconds instead of reading
 * the clock. Times start as database text and go through at(), while windowExam and threeStageExam
 * build the exams. The fixture pins the process time zone before each test and restores it
 * afterwards.
 */
#include "usecase/exam_flow.hpp"

#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "http/client_address.hpp"

namespace kavaro::usecase {
namespace {

using repository::Exam;
using repository::ExamSession;
using repository::ExamStage;

// The server runs in Western Indonesia time; "today" and the messages depend on the zone.
class ExamFlowTest : public ::testing::Test {
  protected:
    // Saves the old zone before overwriting it. The value is copied into a string because the
    // pointer from getenv may stop being valid once setenv changes the variable.
    void SetUp() override {
        if (const char* old = std::getenv("TZ")) oldTZ_ = old;
        setenv("TZ", "Asia/Jakarta", 1);
        // setenv changes only the environment; tzset makes the C library read TZ again, so
        // local-time conversions do not keep the earlier zone.
        tzset();
    }
    // The environment belongs to the whole process, so a zone left behind would reach tests that
    // run later in the same binary.
    void TearDown() override {
        if (oldTZ_)
            setenv("TZ", oldTZ_->c_str(), 1);
        else
            unsetenv("TZ");
        // Needed here as well: without it the C library could go on using Jakarta time after the
        // variable is restored.
        tzset();
    }

  private:
    // Empty means TZ was not set at all, which differs from TZ set to an empty string: the first
    // is undone with unsetenv, the second with setenv.
    std::optional<std::string> oldTZ_;
};

// Unreadable text is reported as a failure but does not stop the test, which goes on with a
// default Timestamp. ASSERT_TRUE cannot be used here because it returns without a value.
Timestamp at(const std::string& text) {
    auto t = timeutil::parseDbTime(text);
    EXPECT_TRUE(t.has_value()) << text;
    return t.value_or(Timestamp{});
}

// A null pointer in a case table stands for a limit the exam does not have, so it becomes an empty
// optional instead of reaching the parser.
std::optional<Timestamp> bound(const char* text) {
    if (text == nullptr) return std::nullopt;
    return at(text);
}

// Sets the two limits and leaves the other fields at their defaults, so a case differs from its
// neighbours by its window alone.
Exam windowExam(const char* start, const char* end) {
    Exam e;
    e.StartTime = bound(start);
    e.EndTime = bound(end);
    return e;
}

// Both limits are inclusive: 07:30:00 and 09:00:00 sharp may start, while one nanosecond past the
// end is refused. The date picks the message before the hour does: the day before the start names
// date and time, the start day itself only the hour, and the day after the end again the full
// date.
TEST_F(ExamFlowTest, TimeWindowAtItsBoundaries) {
    struct Case {
        const char* start;
        const char* end;
        const char* now;
        const char* refusal;  // nullptr: may start
    };
    const char* s = "2025-03-10 07:30:00 +0700 WIB";
    const char* e = "2025-03-10 09:00:00 +0700 WIB";
    // Puts the end on another date than the start. 05:00 on the 11th is earlier in the day than
    // 07:30 yet must pass, which fails if hours are compared without their dates.
    const char* laterEnd = "2025-03-12 09:00:00 +0700 WIB";
    const std::vector<Case> cases = {
        // Both limits on one day.
        {s, e, "2025-03-09 23:59:59.999 +0700 WIB",
         "ujian belum dapat dikerjakan. Jadwal pelaksanaan dimulai pada 10-03-2025 07:30"},
        {s, e, "2025-03-10 00:00:00 +0700 WIB",
         "ujian belum dibuka. Jadwal pengerjaan dimulai pukul 07:30 WIB"},
        {s, e, "2025-03-10 07:29:00 +0700 WIB",
         "ujian belum dibuka. Jadwal pengerjaan dimulai pukul 07:30 WIB"},
        {s, e, "2025-03-10 07:29:59.999999999 +0700 WIB",
         "ujian belum dibuka. Jadwal pengerjaan dimulai pukul 07:30 WIB"},
        {s, e, "2025-03-10 07:30:00 +0700 WIB", nullptr},
        {s, e, "2025-03-10 09:00:00 +0700 WIB", nullptr},
        {s, e, "2025-03-10 09:00:00.000000001 +0700 WIB",
         "waktu pengerjaan ujian telah ditutup pada pukul 09:00 WIB"},
        {s, e, "2025-03-10 23:59:59 +0700 WIB",
         "waktu pengerjaan ujian telah ditutup pada pukul 09:00 WIB"},
        {s, e, "2025-03-11 00:00:00 +0700 WIB",
         "jadwal pelaksanaan ujian ini telah berakhir pada 10-03-2025 09:00"},
        // A window over several days is one stretch, not a daily one.
        {s, laterEnd, "2025-03-11 05:00:00 +0700 WIB", nullptr},
        {s, laterEnd, "2025-03-12 09:00:01 +0700 WIB",
         "waktu pengerjaan ujian telah ditutup pada pukul 09:00 WIB"},
        // Only a start: that day only, from the start on.
        {s, nullptr, "2025-03-10 07:30:00 +0700 WIB", nullptr},
        {s, nullptr, "2025-03-10 23:59:59 +0700 WIB", nullptr},
        {s, nullptr, "2025-03-10 07:29:59 +0700 WIB", "jadwal ujian dimulai pada 10-03-2025 07:30"},
        {s, nullptr, "2025-03-11 00:00:00 +0700 WIB", "jadwal ujian dimulai pada 10-03-2025 07:30"},
        {s, nullptr, "2025-03-09 08:00:00 +0700 WIB", "jadwal ujian dimulai pada 10-03-2025 07:30"},
        // Only an end.
        {nullptr, e, "2025-03-01 08:00:00 +0700 WIB", nullptr},
        {nullptr, e, "2025-03-10 09:00:00 +0700 WIB", nullptr},
        {nullptr, e, "2025-03-10 09:00:01 +0700 WIB",
         "jadwal ujian telah berakhir pada 10-03-2025 09:00"},
        // Neither.
        {nullptr, nullptr, "2030-01-01 00:00:00 +0700 WIB", nullptr},
        // A limit is printed and dated in its own offset: 00:30 UTC is 07:30 in Jakarta.
        {"2025-03-10 00:30:00 +0000 UTC", nullptr, "2025-03-10 07:29:00 +0700 WIB",
         "jadwal ujian dimulai pada 10-03-2025 00:30"},
        {"2025-03-10 00:30:00 +0000 UTC", nullptr, "2025-03-10 07:30:00 +0700 WIB", nullptr},
    };
    for (const auto& c : cases) {
        const auto got = examWindowRefusal(windowExam(c.start, c.end), at(c.now));
        // Missing limits are shown as "-", since adding a null char pointer to a string is
        // undefined behaviour.
        const std::string where = std::string("start ") + (c.start ? c.start : "-") + ", end " +
                                  (c.end ? c.end : "-") + ", now " + c.now;
        // The value_or calls keep a wrong result readable: an unexpected pass is compared as
        // "<allowed>" instead of reading an empty optional.
        if (c.refusal == nullptr)
            EXPECT_EQ(got, std::nullopt) << where << ": " << got.value_or("");
        else
            EXPECT_EQ(got.value_or("<allowed>"), c.refusal) << where;
    }
}

// Listing is wider than starting. At 23:59:59 on the 12th the exam is still listed although its
// end at 09:00 has passed, a moment at which examWindowRefusal turns a start down.
TEST_F(ExamFlowTest, TodayListByDates) {
    struct Case {
        const char* start;
        const char* end;
        const char* now;
        bool listed;
    };
    const char* s = "2025-03-10 07:30:00 +0700 WIB";
    const char* e = "2025-03-12 09:00:00 +0700 WIB";
    const std::vector<Case> cases = {
        {s, e, "2025-03-09 23:59:59 +0700 WIB", false},
        {s, e, "2025-03-10 00:00:00 +0700 WIB", true},  // the day counts, not the hour
        {s, e, "2025-03-12 23:59:59 +0700 WIB", true},
        {s, e, "2025-03-13 00:00:00 +0700 WIB", false},
        {s, nullptr, "2025-03-10 23:00:00 +0700 WIB", true},
        {s, nullptr, "2025-03-11 06:00:00 +0700 WIB", false},  // only a start: that day only
        {nullptr, e, "2025-01-01 00:00:00 +0700 WIB", true},
        {nullptr, e, "2025-03-13 00:00:00 +0700 WIB", false},
        {nullptr, nullptr, "2031-05-05 05:05:05 +0700 WIB", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(listedToday(windowExam(c.start, c.end), at(c.now)), c.listed)
            << (c.start ? c.start : "-") << " .. " << (c.end ? c.end : "-") << " at " << c.now;
}

// Targets are split at commas and compared without regard to case or outer spaces. An empty piece
// from a stray comma is not read as "no targets": ",XII IPA 1," still shuts out XII IPA 3, whereas
// a wholly blank list admits it.
TEST_F(ExamFlowTest, ClassTargets) {
    struct Case {
        const char* targets;
        const char* cls;
        bool admitted;
    };
    const std::vector<Case> cases = {
        {"XII IPA 1, xii ipa 2", "XII IPA 2", true},
        {"XII IPA 1,XII IPA 2", " xii ipa 1 ", true},
        {"XII IPA 1,XII IPA 2", "XII IPA 3", false},
        {"XII IPA 1,XII IPA 2", "XII IPA", false},  // whole names only
        {"XII IPA 1", "", true},                    // a student without a class passes
        {"", "XII IPA 3", true},                    // no targets: every class
        {"   ", "XII IPA 3", true},
        {",XII IPA 1,", "XII IPA 3", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(classAdmitted(c.targets, c.cls), c.admitted)
            << "[" << c.targets << "] [" << c.cls << "]";
}

// The last four parameters share one type, so the compiler will not notice swapped values: bank,
// duration, minimum duration, break, the last three in minutes.
ExamStage stage(std::int64_t order, std::string name, std::string type, std::int64_t bank,
                std::int64_t duration, std::int64_t minDuration, std::int64_t breakMinutes) {
    ExamStage s;
    s.StageOrder = order;
    s.StageName = std::move(name);
    s.StageType = std::move(type);
    s.BankID = bank;
    s.DurationMinutes = duration;
    s.MinDurationMinutes = minDuration;
    s.BreakDurationMinutes = breakMinutes;
    return s;
}

// The exam's own bank 100, 90 minutes and minimum 30 occur in none of its stages, so a result
// shows whether it came from the exam or from a stage. Stage 2 has neither a name nor a break, and
// later tests rely on both gaps.
Exam threeStageExam() {
    Exam e;
    e.Title = "Asesmen";
    e.BankID = 100;
    e.DurationMinutes = 90;
    e.MinDurationMinutes = 30;
    e.IsMultistage = 1;
    e.Stages = {stage(1, "Latihan", "practice", 11, 10, 0, 2), stage(2, "", "main", 12, 60, 10, 0),
                stage(3, "Survei", "survey", 13, 15, 5, 1)};
    return e;
}

// The plan keeps the order asked for even when the stage is a substitute: order 7 comes back as 7
// with the bank and times of stage 1, while order 0 is raised to 1. With the stages unused or
// absent, the exam's own values fill the plan and the total is 1.
TEST_F(ExamFlowTest, CurrentStage) {
    Exam single = threeStageExam();
    single.IsMultistage = 0;  // stages of a single-stage exam are never read
    Exam noStages = threeStageExam();
    noStages.Stages.clear();
    const Exam multi = threeStageExam();

    struct Case {
        const char* name;
        // Points at one of the local exams above, which have to outlive the table.
        const Exam* exam;
        std::int64_t order;
        // Filled by position: order, bank, duration, minimum duration, name, type, total.
        StagePlan want;
    };
    const std::vector<Case> cases = {
        {"single", &single, 2, {2, 100, 90, 30, "Asesmen", "standard", 1}},
        {"multi without stages", &noStages, 1, {1, 100, 90, 30, "Asesmen", "standard", 1}},
        {"stage 2", &multi, 2, {2, 12, 60, 10, "", "main", 3}},
        {"order below 1", &multi, 0, {1, 11, 10, 0, "Latihan", "practice", 3}},
        {"unknown order falls back to the first stage",
         &multi,
         7,
         {7, 11, 10, 0, "Latihan", "practice", 3}},
    };
    for (const auto& c : cases) {
        const StagePlan got = currentStage(*c.exam, c.order);
        EXPECT_EQ(got.Order, c.want.Order) << c.name;
        EXPECT_EQ(got.BankID, c.want.BankID) << c.name;
        EXPECT_EQ(got.DurationMinutes, c.want.DurationMinutes) << c.name;
        EXPECT_EQ(got.MinDurationMinutes, c.want.MinDurationMinutes) << c.name;
        EXPECT_EQ(got.Name, c.want.Name) << c.name;
        EXPECT_EQ(got.Type, c.want.Type) << c.name;
        EXPECT_EQ(got.Total, c.want.Total) << c.name;
    }
}

// An order of 0 counts as stage 1. The reference time is the session's start until the stage has a
// start of its own, which then takes precedence.
TEST_F(ExamFlowTest, SessionReferenceAndOrder) {
    ExamSession s;
    s.StartTime = at("2025-03-10 00:00:00");
    s.CurrentStageOrder = 0;
    EXPECT_EQ(stageOrderOf(s), 1);
    EXPECT_EQ(stageReference(s), s.StartTime);
    s.StageStartTime = at("2025-03-10 08:15:00 +0700 WIB");
    s.CurrentStageOrder = 3;
    EXPECT_EQ(stageOrderOf(s), 3);
    EXPECT_EQ(stageReference(s), *s.StageStartTime);
}

// During a break the session's order already names the coming stage, so the length comes from the
// stage before it. Order 2 uses the 2 minutes of stage 1: after 119 seconds 1 is left, and after
// 5000 the result stays at 0 instead of going negative. Order 1 has no predecessor and gets 60
// seconds, hence 50 after 10.
TEST_F(ExamFlowTest, BreakCountdown) {
    const Exam multi = threeStageExam();
    ExamSession s;
    s.CurrentStageOrder = 2;  // stage 1 (2-minute break) has just been finished
    s.StageStatus = "break";
    struct Case {
        std::int64_t order;
        std::int64_t elapsed;
        std::int64_t want;
    };
    const std::vector<Case> cases = {
        {2, 0, 120}, {2, 1, 119},  {2, 119, 1},
        {2, 120, 0}, {2, 5000, 0}, {3, 30, 0},  // stage 2 has no break
        {1, 10, 50},                            // no stage before the first: one minute
    };
    for (const auto& c : cases) {
        s.CurrentStageOrder = c.order;
        EXPECT_EQ(breakRemainingSeconds(multi, s, c.elapsed), c.want)
            << "order " << c.order << " elapsed " << c.elapsed;
    }
    // The loop ends with order 1. Back at order 2 with nothing elapsed a break would give 120, so
    // the 0 below can come only from the status.
    s.CurrentStageOrder = 2;
    s.StageStatus = "in_progress";
    EXPECT_EQ(breakRemainingSeconds(multi, s, 0), 0);
    Exam single = multi;
    single.IsMultistage = 0;
    // Set back to "break" so that the 0 rests on the exam being single-stage and not on the
    // status.
    s.StageStatus = "break";
    EXPECT_EQ(breakRemainingSeconds(single, s, 0), 0);
}

// The minimum is in minutes and the elapsed time in seconds: 10 * 60 - 475 leaves 125, printed as
// 2 minutes 5 seconds. Exactly 600 seconds is enough, and a zero or negative minimum refuses
// nothing.
TEST_F(ExamFlowTest, MinimumTimeRefusal) {
    struct Case {
        std::int64_t minMinutes;
        std::int64_t elapsed;
        const char* refusal;
    };
    const std::vector<Case> cases = {
        {10, 475,
         "Waktu minimum pengerjaan belum tercapai. Anda baru dapat menyelesaikan tahap ini dalam "
         "2 menit 5 detik lagi."},
        {10, 480,
         "Waktu minimum pengerjaan belum tercapai. Anda baru dapat menyelesaikan tahap ini dalam "
         "2 menit 0 detik lagi."},
        {10, 599,
         "Waktu minimum pengerjaan belum tercapai. Anda baru dapat menyelesaikan tahap ini dalam "
         "0 menit 1 detik lagi."},
        {10, 600, nullptr},
        {0, 0, nullptr},
        {-5, 0, nullptr},
    };
    for (const auto& c : cases) {
        const auto got = minimumTimeRefusal(c.minMinutes, c.elapsed);
        if (c.refusal == nullptr)
            EXPECT_EQ(got, std::nullopt) << c.minMinutes << "/" << c.elapsed;
        else
            EXPECT_EQ(got.value_or("<allowed>"), c.refusal) << c.minMinutes << "/" << c.elapsed;
    }
}

// Unlike currentStage, finishPlan does not put stage 1 in place of an unknown order: for order 9
// the current stage is null and the minimum is the exam's own 30.
TEST_F(ExamFlowTest, FinishPlanUsesOnlyTheStageOfThatOrder) {
    const Exam multi = threeStageExam();
    auto p = finishPlan(multi, 2);
    EXPECT_EQ(p.MinDurationMinutes, 10);
    EXPECT_EQ(p.Total, 3);
    // Has to be an ASSERT, because the next line reads through the pointer.
    ASSERT_NE(p.Current, nullptr);
    EXPECT_EQ(p.Current->StageOrder, 2);

    p = finishPlan(multi, 9);  // no fallback to the first stage here
    EXPECT_EQ(p.MinDurationMinutes, 30);
    EXPECT_EQ(p.Current, nullptr);

    Exam noStages = multi;
    // The multistage flag stays set here, yet the total must be 1 and not 0, so an exam without
    // stages still counts as one.
    noStages.Stages.clear();
    EXPECT_EQ(finishPlan(noStages, 1).Total, 1);
    Exam single = multi;
    single.IsMultistage = 0;
    p = finishPlan(single, 1);
    EXPECT_EQ(p.Total, 1);
    EXPECT_EQ(p.MinDurationMinutes, 30);
    EXPECT_EQ(p.Current, nullptr);

    // The order passed is that of the stage whose name is wanted, not of the one just finished. An
    // order with no stage gets the same numbered name as a stage without one.
    EXPECT_EQ(nextStageName(multi, 2), "Tahap 2");  // a stage without a name
    EXPECT_EQ(nextStageName(multi, 3), "Survei");
    EXPECT_EQ(nextStageName(multi, 4), "Tahap 4");
}

// The whole text must be a positive integer, with a leading plus allowed; otherwise the limit is
// 5. Spaces, fractions and trailing characters are not trimmed away, and the twenty-digit number,
// too large for 64 bits, gives 5 rather than a wrapped value.
TEST_F(ExamFlowTest, ViolationLimitFromSetting) {
    struct Case {
        std::optional<std::string> setting;
        std::int64_t want;
    };
    const std::vector<Case> cases = {
        {std::nullopt, 5}, {"3", 3},  {"12", 12}, {"+4", 4},
        {"0", 5},          {"-2", 5}, {"", 5},    {"abc", 5},
        {" 3", 5},         {"3 ", 5}, {"3.5", 5}, {"99999999999999999999", 5},
        {"+-3", 5},
    };
    for (const auto& c : cases)
        EXPECT_EQ(violationLimit(c.setting), c.want) << c.setting.value_or("<missing>");
}

TEST_F(ExamFlowTest, ClientAddressTrustsOnlyConfiguredProxies) {
    const std::vector<std::string> proxies = {"127.0.0.1", "::1"};
    struct Case {
        const char* peer;
        std::uint16_t port;
        const char* forwardedFor;
        std::vector<std::string> trusted;
        const char* want;
    };
    const std::vector<Case> cases = {
        // The connection's own address is host and port.
        {"10.0.0.7", 51234, "1.2.3.4", proxies, "10.0.0.7:51234"},
        {"fe80::1", 443, "", proxies, "[fe80::1]:443"},
        {"127.0.0.1", 40000, "", proxies, "127.0.0.1:40000"},
        {"127.0.0.1", 40000, "1.2.3.4", {}, "127.0.0.1:40000"},
        // A trusted proxy names the client: the first entry, as written.
        {"127.0.0.1", 40000, "1.2.3.4, 10.0.0.1", proxies, "1.2.3.4"},
        {"::1", 40000, " 1.2.3.4", proxies, " 1.2.3.4"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(http::clientAddress(c.peer, c.port, c.forwardedFor, c.trusted), c.want)
            << c.peer << " " << c.port << " [" << c.forwardedFor << "]";
}

// A Boost.JSON object iterates in insertion order, so comparing this list checks the order of the
// keys as well as their names, and an extra key fails too.
std::vector<std::string> keysOf(const boost::json::object& o) {
    std::vector<std::string> keys;
    for (const auto& kv : o) keys.emplace_back(kv.key());
    return keys;
}

TEST_F(ExamFlowTest, ResponseShapes) {
    StartExamResponse start;
    start.StartTime = at("2025-03-10 08:00:00 +0700 WIB");
    start.Questions.push_back(StudentQuestion{5, 1, "Soal", "PG", {}, 1});
    EXPECT_EQ(
        keysOf(toJson(start)),
        (std::vector<std::string>{
            "session_id", "exam_id", "exam_title", "duration_minutes", "remaining_seconds",
            "min_duration_minutes", "min_remaining_seconds", "is_multistage", "current_stage_order",
            "current_stage_name", "current_stage_type", "total_stages", "stage_status",
            "break_remaining_seconds", "start_time", "total_questions", "questions"}));
    EXPECT_EQ(toJson(start).at("start_time"), "2025-03-10T08:00:00+07:00");

    // Two kinds of empty are told apart: no saved answers gives an empty object, while questions
    // that were not set give null.
    ResumeSessionResponse state;
    state.Stages = threeStageExam().Stages;
    auto j = toJson(state);
    EXPECT_TRUE(j.at("saved_answers").as_object().empty());  // nothing saved yet
    EXPECT_TRUE(j.at("questions").is_null());
    EXPECT_EQ(j.at("stages").as_array().size(), 3u);
    // Inserted as 12 and then 7, yet 7 is written first: the ids are sorted as numbers, since as
    // text "12" would come before "7". The answer to 7 is itself JSON text and is sent as a
    // string, hence the escaped quotes in the output.
    state.SavedAnswers[12] = "B";
    state.SavedAnswers[7] = R"({"0":"Y"})";
    j = toJson(state);
    EXPECT_EQ(boost::json::serialize(j.at("saved_answers")), R"({"7":"{\"0\":\"Y\"}","12":"B"})");

    // The finish answer has two shapes. Moving to another stage lists the next stage and its
    // break, and carries no result key.
    FinishExamResponse move;
    move.IsStageTransition = true;
    move.NextStageOrder = 2;
    move.NextStageName = "Tahap 2";
    move.BreakDurationMinutes = 2;
    move.BreakDurationSeconds = 120;
    EXPECT_EQ(
        keysOf(toJson(move)),
        (std::vector<std::string>{"is_stage_transition", "next_stage_order", "next_stage_name",
                                  "break_duration_minutes", "break_duration_seconds"}));
    // With only a result set, the transition key is still written but the next-stage and break
    // keys are left out, so a reader has to check the flag before looking for them.
    FinishExamResponse closed;
    closed.Result = repository::ResultRecord{};
    EXPECT_EQ(keysOf(toJson(closed)), (std::vector<std::string>{"is_stage_transition", "result"}));
}

}  // namespace
}  // namespace kavaro::usecase

// The proctor's pane: when a running session counts as expired (at the boundary, in stages
// and breaks), and which rows and counts the filters give.
#include "usecase/monitoring_pane.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kavaro::usecase {
namespace {

using repository::Exam;
using repository::MonitoringSessionItem;
using repository::WaitingStudent;

// A fixed present moment, passed in as an argument so that no result depends on the clock.
// running() repeats the same number, so the two must be changed together.
const timeutil::Timestamp kNow = timeutil::fromUnix(1797296400);

// Stage 1 lasts 10 minutes and is followed by a 2 minute break; stage 2 lasts 30 minutes. The 60
// minutes of the exam itself count once a test clears IsMultistage.
Exam twoStageExam() {
    Exam e;
    e.ID = 7;
    e.Token = "ABC123";
    e.DurationMinutes = 60;
    e.IsMultistage = 1;
    repository::ExamStage first, second;
    first.StageOrder = 1;
    first.DurationMinutes = 10;
    first.BreakDurationMinutes = 2;
    second.StageOrder = 2;
    second.DurationMinutes = 30;
    e.Stages = {first, second};
    return e;
}

// Exam and stage start at the same moment, so startedSecondsAgo is the time used up whether the
// exam's or the stage's duration applies.
MonitoringSessionItem running(std::int64_t startedSecondsAgo, std::int64_t stage = 1,
                              std::string stageStatus = "in_progress") {
    MonitoringSessionItem m;
    m.SessionID = 1;
    m.Status = "in_progress";
    m.StartTime = timeutil::fromUnix(1797296400 - startedSecondsAgo);
    m.StageStartTime = m.StartTime;
    m.CurrentStageOrder = stage;
    m.StageStatus = std::move(stageStatus);
    return m;
}

TEST(MonitoringPane, ExpiredAtTheLastStagesEnd) {
    Exam single = twoStageExam();
    single.IsMultistage = 0;
    const Exam multi = twoStageExam();
    struct Case {
        const char* name;
        const Exam* exam;
        MonitoringSessionItem item;
        std::string state;
        std::optional<std::int64_t> remaining;
    };
    // Remaining time is the duration less the time used, never below 0: 3600 - 3599 leaves 1, and
    // stage 2 with 1800 - 60 leaves 1740. Stage 1 has used 700 of its 600 seconds but stays
    // in_progress, because another stage follows. A break has no remaining working time at all,
    // which is different from 0.
    const Case cases[] = {
        {"one second left", &single, running(3599), "in_progress", 1},
        {"exactly at the end", &single, running(3600), "expired", 0},
        {"long past", &single, running(90000), "expired", 0},
        {"first stage over: the room moves on", &multi, running(700, 1), "in_progress", 0},
        {"last stage over", &multi, running(1800, 2), "expired", 0},
        {"last stage running", &multi, running(60, 2), "in_progress", 1740},
        {"in a break", &multi, running(30, 2, "break"), "in_progress", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto row = paneRow(*c.exam, c.item, kNow);
        EXPECT_EQ(row.State, c.state) << c.name;
        EXPECT_EQ(row.RemainingSeconds, c.remaining) << c.name;
    }
    const auto inBreak = paneRow(multi, running(30, 2, "break"), kNow);
    EXPECT_TRUE(inBreak.InBreak);
    // The break leading into stage 2 takes its length from stage 1: 120 seconds less the 30 gone
    // leaves 90.
    EXPECT_EQ(inBreak.BreakRemainingSeconds, 90);
    // A completed session keeps that state however long ago it started; the same age gave expired
    // in the table above.
    MonitoringSessionItem done = running(90000);
    done.Status = "completed";
    const auto finished = paneRow(single, done, kNow);
    EXPECT_EQ(finished.State, "completed");
    EXPECT_FALSE(finished.RemainingSeconds.has_value());
}

TEST(MonitoringPane, FiltersAndCounts) {
    Exam exam = twoStageExam();
    exam.IsMultistage = 0;
    exam.TargetClasses = "XII IPA 1, XII IPA 2";
    auto session = [](std::int64_t id, std::string name, std::string cls, std::string group,
                      std::int64_t ago, std::string status = "in_progress") {
        MonitoringSessionItem m = running(ago);
        m.SessionID = id;
        m.Username = "nis" + std::to_string(id);
        m.FullName = std::move(name);
        m.ClassName = std::move(cls);
        m.SessionGroup = std::move(group);
        m.Status = std::move(status);
        return m;
    };
    // The exam lasts 3600 seconds, so Budi at 4000 is expired. Citra is just as old but completed,
    // and so is not counted as expired.
    const std::vector<MonitoringSessionItem> sessions = {
        session(1, "Andi", "XII IPA 1", "Sesi 1", 60),
        session(2, "Budi", "XII IPA 1", "Sesi 2", 4000),
        session(3, "Citra", "XII IPA 2", "Sesi 2", 4000, "completed"),
    };
    // Dewi's class differs from the target in case and has a trailing space, yet must still match.
    const std::vector<WaitingStudent> waiting = {
        {4, "nis4", "Dewi", "xii ipa 2 ", "Sesi 1", "", ""},
        {5, "nis5", "Eko", "XI IPS", "Sesi 1", "", ""},  // not a target class
        {6, "nis6", "Fajar", "", "", "", ""},            // no class: admitted
    };
    struct Case {
        MonitoringPaneQuery query;
        std::vector<std::string> names;
        std::int64_t total, expired, notStarted;
    };
    // Search, class and session group narrow both the rows and the counts, but State narrows only
    // the rows: asking for expired lists Budi alone while the counts stay 5, 1 and 2. The 5 are
    // three sessions plus Dewi and Fajar. Search ignores case and also looks at the username,
    // which is how NIS2 finds Budi.
    const Case cases[] = {
        {{}, {"Andi", "Budi", "Citra", "Dewi", "Fajar"}, 5, 1, 2},
        {{.Search = "NIS2"}, {"Budi"}, 1, 1, 0},
        {{.Search = "dew"}, {"Dewi"}, 1, 0, 1},
        {{.ClassName = "XII IPA 2"}, {"Citra", "Dewi"}, 2, 0, 1},
        {{.SessionGroup = " sesi 1"}, {"Andi", "Dewi"}, 2, 0, 1},
        {{.State = "expired"}, {"Budi"}, 5, 1, 2},
        {{.State = "not_started"}, {"Dewi", "Fajar"}, 5, 1, 2},
    };
    for (const auto& c : cases) {
        const auto pane = buildMonitoringPane(exam, sessions, waiting, c.query, kNow);
        std::vector<std::string> names;
        // Sessions are collected before waiting students, so the expected names must be listed in
        // that order too.
        for (const auto& r : pane.Sessions) names.push_back(r.Item.FullName);
        for (const auto& w : pane.NotStarted) names.push_back(w.FullName);
        EXPECT_EQ(names, c.names) << c.query.Search << c.query.ClassName << c.query.State;
        EXPECT_EQ(pane.Counts.at("total"), c.total);
        EXPECT_EQ(pane.Counts.at("expired"), c.expired);
        EXPECT_EQ(pane.Counts.at("not_started"), c.notStarted);
    }
    const auto pane = buildMonitoringPane(exam, sessions, waiting, {}, kNow);
    EXPECT_EQ(pane.Token, "ABC123");
    // Dewi's differently written class adds no second entry, and Eko's class, which is not a
    // target, adds none either. Fajar's blank group is likewise missing from the groups below.
    EXPECT_EQ(pane.Classes, (std::vector<std::string>{"XII IPA 1", "XII IPA 2"}));
    EXPECT_EQ(pane.SessionGroups, (std::vector<std::string>{"Sesi 1", "Sesi 2"}));
}

}  // namespace
}  // namespace kavaro::usecase

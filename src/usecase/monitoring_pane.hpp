#pragma once
// What a proctor's pane shows of one exam: its token, each session with its time left (or
// expired), the students of the target classes who have not started, filters by name or
// NIS, class, session group and state, and the count of each state under the other filters.
// Pure: the use case reads, buildMonitoringPane decides; safe from any thread.
#include <boost/json/object.hpp>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "repository/exam_reports.hpp"
#include "repository/models.hpp"

namespace kavaro::usecase {

// The pane's filters; an empty one admits everything.
struct MonitoringPaneQuery {
    std::int64_t ExamID = 0;
    std::string District;      // the officer's district ("cabang")
    std::string Search;        // part of the name or of the NIS / username, case ignored
    std::string ClassName;     // the whole class name, case ignored
    std::string SessionGroup;  // the whole session group, case ignored
    std::string State;         // one of the states below, or "not_started"
};

// A session's state on the pane: its status, except that a running session whose time is
// up reads "expired".
inline constexpr std::string_view kStateExpired = "expired";
inline constexpr std::string_view kStateNotStarted = "not_started";
// Every state the pane counts and filters by.
inline constexpr std::string_view kPaneStates[] = {"in_progress", kStateExpired, "paused",
                                                   "completed",   "abandoned",   kStateNotStarted};

struct MonitoringPaneRow {
    repository::MonitoringSessionItem Item;
    std::string State;
    // Running sessions only: seconds left of the current stage, and of a break between stages.
    std::optional<std::int64_t> RemainingSeconds;
    bool InBreak = false;
    std::int64_t BreakRemainingSeconds = 0;
};
boost::json::object toJson(const MonitoringPaneRow& r);

struct MonitoringPane {
    std::int64_t ExamID = 0;
    std::string ExamTitle;
    std::string Token;         // empty when not TokenVisible
    bool TokenVisible = true;  // whether the caller is shown the token (tokenVisibleTo)
    std::int64_t DurationMinutes = 0;
    std::string TargetClasses;
    // State -> sessions in it (plus "not_started" and "total") under the search, class and
    // group filters.
    std::map<std::string, std::int64_t> Counts;
    std::vector<std::string> Classes;  // every class and group met, for the filter choices
    std::vector<std::string> SessionGroups;
    std::vector<MonitoringPaneRow> Sessions;             // admitted by every filter
    std::vector<repository::WaitingStudent> NotStarted;  // likewise
};
boost::json::object toJson(const MonitoringPane& p);

// The running session's state and timers at `now`. It is expired when the last stage's time
// is up (an earlier stage running out moves the student to the next one, in the exam room).
MonitoringPaneRow paneRow(const repository::Exam& exam, repository::MonitoringSessionItem item,
                          const timeutil::Timestamp& now);

// The pane from the exam's sessions and the students without one; students outside the
// exam's target classes are left out of NotStarted.
MonitoringPane buildMonitoringPane(const repository::Exam& exam,
                                   std::vector<repository::MonitoringSessionItem> sessions,
                                   std::vector<repository::WaitingStudent> waiting,
                                   const MonitoringPaneQuery& query,
                                   const timeutil::Timestamp& now);

}  // namespace kavaro::usecase

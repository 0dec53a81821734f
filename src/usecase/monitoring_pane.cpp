/*
 * Turns one exam's sessions and waiting students into the pane a proctor sees, and writes that
 * pane as JSON. buildMonitoringPane takes each entry through the search, class and group filters,
 * counts it under its state, and lists it if the state filter agrees. paneRow works out a
 * session's state and timers; FinishExpired also uses it to pick the sessions it closes. The
 * caller passes the time in, so all rows of a pane are measured against the same instant.
 */
#include "usecase/monitoring_pane.hpp"

#include <boost/json/array.hpp>

#include "common/text.hpp"
#include "usecase/exam_flow.hpp"

namespace kavaro::usecase {

namespace json = boost::json;

json::object toJson(const MonitoringPaneRow& r) {
    json::object o = repository::toJson(r.Item);
    o.emplace("session_group", r.Item.SessionGroup);
    o.emplace("state", r.State);
    // Written as null when empty, so the key is present for paused, finished and in-break sessions
    // too.
    if (r.RemainingSeconds)
        o.emplace("remaining_seconds", *r.RemainingSeconds);
    else
        o.emplace("remaining_seconds", nullptr);
    o.emplace("expired", r.State == kStateExpired);
    o.emplace("in_break", r.InBreak);
    o.emplace("break_remaining_seconds", r.BreakRemainingSeconds);
    return o;
}

json::object toJson(const MonitoringPane& p) {
    json::object exam;
    exam.emplace("id", p.ExamID);
    exam.emplace("title", p.ExamTitle);
    // Written as it stands whatever TokenVisible says, so the token must be emptied before this
    // call when the caller may not see it.
    exam.emplace("token", p.Token);
    exam.emplace("token_visible", p.TokenVisible);
    exam.emplace("duration_minutes", p.DurationMinutes);
    exam.emplace("target_classes", p.TargetClasses);
    json::object counts;
    for (const auto& [state, n] : p.Counts) counts.emplace(state, n);
    json::array classes(p.Classes.begin(), p.Classes.end());
    json::array groups(p.SessionGroups.begin(), p.SessionGroups.end());
    json::array sessions, waiting;
    for (const auto& r : p.Sessions) sessions.emplace_back(toJson(r));
    for (const auto& w : p.NotStarted) waiting.emplace_back(repository::toJson(w));
    json::object o;
    o.emplace("exam", std::move(exam));
    o.emplace("counts", std::move(counts));
    o.emplace("classes", std::move(classes));
    o.emplace("session_groups", std::move(groups));
    o.emplace("sessions", std::move(sessions));
    o.emplace("not_started", std::move(waiting));
    return o;
}

MonitoringPaneRow paneRow(const repository::Exam& exam, repository::MonitoringSessionItem item,
                          const timeutil::Timestamp& now) {
    MonitoringPaneRow row;
    row.State = item.Status;
    if (item.Status == "in_progress") {
        // The stage helpers take an ExamSession, so one is filled with just the fields copied
        // here; the rest keep their defaults. A helper that starts to read another field needs it
        // copied too.
        repository::ExamSession s;
        s.ID = item.SessionID;
        s.Status = item.Status;
        s.CurrentStageOrder = item.CurrentStageOrder;
        s.StageStartTime = item.StageStartTime;
        s.StageStatus = item.StageStatus;
        s.StartTime = item.StartTime;
        const StagePlan stage = currentStage(exam, stageOrderOf(s));
        const auto view =
            sessionStageView(exam, s, stage, timeutil::secondsBetween(stageReference(s), now));
        row.InBreak = s.StageStatus == "break";
        row.BreakRemainingSeconds = view.BreakRemainingSeconds;
        if (!row.InBreak) {
            row.RemainingSeconds = view.RemainingSeconds;
            // Zero seconds on stage 1 of 3 leaves the state in_progress with 0 left; zero on stage
            // 3 of 3 makes it expired. A break skips this test and so does not expire.
            if (view.RemainingSeconds == 0 && stage.Order >= stage.Total) row.State = kStateExpired;
        }
    }
    row.Item = std::move(item);
    return row;
}

namespace {

// The needle must come lower-cased, since just the text is lowered here; PaneFilter does that once
// in its constructor.
bool contains(std::string_view text, std::string_view lowerNeedle) {
    return lowerAscii(text).find(lowerNeedle) != std::string::npos;
}

// The search, class and group filters (not the state).
struct PaneFilter {
    std::string search;
    std::string className;
    std::string group;
    explicit PaneFilter(const MonitoringPaneQuery& q)
        : search(lowerAscii(trimSpace(q.Search))),
          className(trimSpace(q.ClassName)),
          group(trimSpace(q.SessionGroup)) {}
    bool admits(std::string_view username, std::string_view fullName, std::string_view cls,
                std::string_view grp) const {
        if (!search.empty() && !contains(username, search) && !contains(fullName, search))
            return false;
        // Class and group must match whole, unlike the search: "an" finds Andi, but class "X" does
        // not admit "X IPA".
        if (!className.empty() && !equalFoldAscii(trimSpace(cls), className)) return false;
        if (!group.empty() && !equalFoldAscii(trimSpace(grp), group)) return false;
        return true;
    }
};

}  // namespace

MonitoringPane buildMonitoringPane(const repository::Exam& exam,
                                   std::vector<repository::MonitoringSessionItem> sessions,
                                   std::vector<repository::WaitingStudent> waiting,
                                   const MonitoringPaneQuery& query,
                                   const timeutil::Timestamp& now) {
    MonitoringPane pane;
    pane.ExamID = exam.ID;
    pane.ExamTitle = exam.Title;
    pane.Token = exam.Token;
    pane.DurationMinutes = exam.DurationMinutes;
    pane.TargetClasses = exam.TargetClasses;
    // Seeded with zeros so a state without sessions still shows a count.
    for (std::string_view state : kPaneStates) pane.Counts.emplace(state, 0);

    const PaneFilter filter(query);
    const std::string wanted(trimSpace(query.State));
    // Filter choices, one per name ignoring case (the filters ignore it), as first met.
    std::map<std::string, std::string> classes, groups;
    auto note = [&](std::string_view cls, std::string_view grp) {
        if (!isBlank(cls)) classes.try_emplace(lowerAscii(trimSpace(cls)), trimSpace(cls));
        if (!isBlank(grp)) groups.try_emplace(lowerAscii(trimSpace(grp)), trimSpace(grp));
    };
    std::int64_t total = 0;
    for (auto& item : sessions) {
        // Noted before the filters, so choosing one class does not remove the others from the
        // choices.
        note(item.ClassName, item.SessionGroup);
        if (!filter.admits(item.Username, item.FullName, item.ClassName, item.SessionGroup))
            continue;
        MonitoringPaneRow row = paneRow(exam, std::move(item), now);
        // Counted before the state filter, so picking one state leaves the counts of the others
        // intact.
        ++pane.Counts[row.State];
        ++total;
        if (wanted.empty() || wanted == row.State) pane.Sessions.push_back(std::move(row));
    }
    for (auto& w : waiting) {
        // Tested before note, so a waiting student outside the exam's targets adds neither a
        // filter choice nor a count.
        if (!classAdmitted(exam.TargetClasses, w.ClassName)) continue;
        note(w.ClassName, w.SessionGroup);
        if (!filter.admits(w.Username, w.FullName, w.ClassName, w.SessionGroup)) continue;
        ++pane.Counts[std::string(kStateNotStarted)];
        ++total;
        if (wanted.empty() || wanted == kStateNotStarted) pane.NotStarted.push_back(std::move(w));
    }
    pane.Counts.emplace("total", total);
    // The maps are keyed by lower-cased name, so the choices come out sorted without regard to
    // case.
    for (auto& [key, name] : classes) pane.Classes.push_back(std::move(name));
    for (auto& [key, name] : groups) pane.SessionGroups.push_back(std::move(name));
    return pane;
}

}  // namespace kavaro::usecase

#pragma once
// What staff and officers read about finished and running sessions: the results table, the
// live monitoring list, one session's answer sheet and the item analysis's inputs. A
// read-only interface of its own on the exam repository, so the reports cannot write.
#include <boost/json/object.hpp>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/result.hpp"
#include "domain/districts.hpp"
#include "repository/models.hpp"

namespace kavaro::repository {

// Which sessions a report covers: one exam (ExamID above 0) or all, and the students of one
// district or all.
struct ReportFilter {
    std::int64_t ExamID = 0;
    std::optional<domain::DistrictFilter> District;
};

// The score figures the results table and the answer sheet both show.
struct ScoreFigures {
    double TotalScore = 0;
    double MaxScore = 0;
    double Percentage = 0;
    std::int64_t Passed = 0;
    std::int64_t CorrectCount = 0;
    std::int64_t IncorrectCount = 0;
    std::int64_t TotalQuestions = 0;
};
// Adds total_score, max_score, percentage, passed, correct_count, incorrect_count and
// total_questions, in that order.
void putScoreFigures(boost::json::object& o, const ScoreFigures& s);

// One completed session in the results table. The figures that depend on which questions
// count (TotalQuestions, IncorrectCount, MaxScore without a result) and DurationSpent are
// filled by the use case.
struct ExamResultRow : ScoreFigures {
    std::int64_t ResultID = 0;  // 0: the session has no result (not graded)
    std::int64_t SessionID = 0;
    std::int64_t UserID = 0;
    std::string Username;
    std::string FullName;
    std::string ClassName;
    std::string School;
    std::string Cabang;
    std::int64_t ExamID = 0;  // not in the JSON
    std::string ExamTitle;
    Timestamp StartTime;
    Timestamp EndTime;  // the session's end, else its last update, else its start
    std::int64_t DurationMinutes = 0;
    std::string DurationSpent;
    Timestamp GradedAt;              // the result's grading time, else EndTime
    std::int64_t EssaysPending = 0;  // answered essays still waiting for a hand score
};
boost::json::object toJson(const ExamResultRow& r);

// One session in the live monitoring list. TotalQuestions is filled by the use case.
struct MonitoringSessionItem {
    std::int64_t SessionID = 0;
    std::int64_t ExamID = 0;
    std::int64_t UserID = 0;
    std::string Username;
    std::string FullName;
    std::string ClassName;
    std::string School;
    std::string Cabang;
    std::string ExamTitle;
    std::string Status;
    Timestamp StartTime;
    std::int64_t DurationMinutes = 0;
    std::int64_t AnsweredCount = 0;
    std::int64_t TotalQuestions = 0;
    std::int64_t ViolationsCount = 0;
    std::string IPAddress;  // "-" when unknown
    double TotalScore = 0;
    // Read for the proctor's pane; not in this record's JSON.
    std::string SessionGroup;
    std::int64_t CurrentStageOrder = 0;
    std::optional<Timestamp> StageStartTime;
    std::string StageStatus;
};
boost::json::object toJson(const MonitoringSessionItem& m);

// The monitoring list as a poller asks for it: the whole list, or only what changed after
// the version the poller last got. Version is the change clock's value read with the rows;
// the poller sends it back next time.
struct MonitoringChanges {
    bool Full = true;  // Sessions is the whole list (Removed is then empty)
    std::int64_t Version = 0;
    std::vector<MonitoringSessionItem> Sessions;  // whole list, or the changed ones; newest first
    std::vector<std::int64_t> Removed;            // sessions reset or deleted since, ascending
};

// A student with no session of an exam yet.
struct WaitingStudent {
    std::int64_t UserID = 0;
    std::string Username;
    std::string FullName;
    std::string ClassName;
    std::string SessionGroup;
    std::string School;
    std::string Cabang;
};
boost::json::object toJson(const WaitingStudent& w);

// What a proctor's pane of one exam combines, read at one moment.
struct PaneRead {
    std::vector<MonitoringSessionItem> Sessions;
    std::vector<WaitingStudent> Waiting;
};

// A score given by hand to one essay answer, with who gave it and when.
struct HandScoreRecord {
    double Score = 0;
    std::string ScoredBy;  // the scorer's username; empty when the account is gone
    Timestamp ScoredAt;
};

// What one session's answer sheet combines, read at one moment.
struct SessionSheetRead {
    ExamSession Session;
    std::string Username;  // empty when the student row is gone
    std::string FullName;
    std::string ClassName;
    std::optional<ResultRecord> Result;
    bool ResultIsStale = false;  // graded before the session ended
    std::map<std::int64_t, std::string> Answers;
    std::map<std::int64_t, HandScoreRecord> HandScores;  // question id -> hand score
};

// A completed session as the item analysis ranks it.
struct AnalysisParticipant {
    std::int64_t SessionID = 0;
    std::int64_t UserID = 0;
    bool Graded = false;  // false: no result row (scores 0)
    double TotalScore = 0;
    double MaxScore = 0;
    double Percentage = 0;
};

// The item analysis's reads of one exam, at one moment: the completed sessions by session id
// and their answers, trimmed (session id -> question id -> answer; NULL reads as ""), and
// their essays' hand scores.
struct AnalysisRead {
    std::vector<AnalysisParticipant> Participants;
    std::unordered_map<std::int64_t, std::unordered_map<std::int64_t, std::string>> Answers;
    // session id -> question id -> essay score given by hand
    std::unordered_map<std::int64_t, std::map<std::int64_t, double>> HandScores;
};

// Staff and officer report reads. Stateless; each call reads one snapshot; safe from any
// worker.
class ExamResultsReader {
  public:
    virtual ~ExamResultsReader() = default;
    // Completed sessions (of one exam when examId is above 0) that need grading: no result,
    // or one graded before the session ended.
    virtual Result<std::vector<std::int64_t>> SessionsToGrade(std::int64_t examId) = 0;
    // Completed sessions of the filter, ordered by district, school, class and username.
    virtual Result<std::vector<ExamResultRow>> ListResults(const ReportFilter& filter) = 0;
    // Sessions of every status of the filter, newest first.
    virtual Result<std::vector<MonitoringSessionItem>> ListMonitoring(
        const ReportFilter& filter) = 0;
    // The sessions of the filter changed after version `since` (as ListMonitoring) and the
    // removed ones; the whole list when since is nullopt, 0, below the clock's floor (the
    // rows changed under the poller in ways not told one by one) or above its version.
    virtual Result<MonitoringChanges> ListMonitoringChanges(const ReportFilter& filter,
                                                            std::optional<std::int64_t> since) = 0;
    // Of the completed sessions (of one exam when examId is above 0), the answers to the given
    // questions that are not blank and have no hand score: session id -> question ids.
    virtual Result<std::map<std::int64_t, std::vector<std::int64_t>>> UnscoredAnswers(
        std::int64_t examId, const std::vector<std::int64_t>& questionIds) = 0;
    // One exam's sessions (as ListMonitoring) and the students of the filter's district
    // without a session of it (by class and username), read at one moment: a student who
    // starts meanwhile is in exactly one of the two.
    virtual Result<PaneRead> ReadMonitoringPane(const ReportFilter& filter) = 0;
    // nullopt when there is no such session.
    virtual Result<std::optional<SessionSheetRead>> ReadSessionSheet(std::int64_t sessionId) = 0;
    virtual Result<AnalysisRead> ReadAnalysis(std::int64_t examId) = 0;
};

}  // namespace kavaro::repository

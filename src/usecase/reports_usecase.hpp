#pragma once
// Reports on exam sessions and the controls beside them: results and their download, one
// session's answer sheet, the item analysis and its download, the live monitoring with the
// proctor's pane, and reset, force-finish and finishing expired sessions (results.cpp,
// item_analysis_report.cpp, monitoring.cpp).
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "repository/bank_repository.hpp"
#include "repository/exam_reports.hpp"
#include "repository/exam_repository.hpp"
#include "repository/models.hpp"
#include "usecase/grading.hpp"
#include "usecase/item_analysis.hpp"
#include "usecase/monitoring_pane.hpp"
#include "usecase/reports.hpp"

namespace kavaro::usecase {

// Who asks for a session reset: officers may not reset a completed session (its answers and
// result would be lost); staff may.
enum class ResetBy { Staff, Officer };

// What a force-finish did: closed and graded the session, or found it completed already and
// left it (and its result) as it was.
struct ForceFinishOutcome {
    repository::ResultRecord Result;
    bool AlreadyCompleted = false;
};

struct FinishExpiredOutcome {
    std::int64_t Finished = 0;
    std::int64_t Failed = 0;
};

class ReportsUsecase {
  public:
    virtual ~ReportsUsecase() = default;
    // Completed sessions of one exam (or all when examId is 0 or less) and of one district
    // (district as the results filter reads it), after grading what is missing.
    virtual Result<std::vector<repository::ExamResultRow>> GetResults(
        std::int64_t examId, std::string_view district) = 0;
    virtual Result<DownloadFile> ExportResults(std::int64_t examId, std::string_view district,
                                               FileFormat format) = 0;
    // One session's answer sheet. A completed session is graded first when it needs it; an
    // unfinished one is marked in memory and nothing is stored.
    virtual Result<StudentExamDetailResponse> GetSessionDetail(std::int64_t sessionId) = 0;
    virtual Result<ExamItemAnalysisResponse> GetItemAnalysis(std::int64_t examId) = 0;
    virtual Result<DownloadFile> ExportItemAnalysis(std::int64_t examId, FileFormat format) = 0;
    // Sessions of every status, newest first.
    virtual Result<std::vector<repository::MonitoringSessionItem>> GetMonitoring(
        std::int64_t examId, std::string_view district) = 0;
    // As GetMonitoring, or only the sessions changed after the version `since` and those
    // removed since (repository::MonitoringChanges).
    virtual Result<repository::MonitoringChanges> GetMonitoringChanges(
        std::int64_t examId, std::string_view district, std::optional<std::int64_t> since) = 0;
    // The proctor's pane of one exam (monitoring_pane.hpp).
    virtual Result<MonitoringPane> GetMonitoringPane(const MonitoringPaneQuery& query) = 0;
    // Removes the session and everything on it, so the student can start again. No such
    // session is no error. An officer asking to reset a completed session is refused.
    virtual Result<void> ResetSession(std::int64_t sessionId, ResetBy by) = 0;
    // Closes an open session now and grades it; a completed session is left as it is.
    virtual Result<ForceFinishOutcome> ForceFinish(std::int64_t sessionId) = 0;
    // Finishes and grades every running session of the exam whose time is up; how many were
    // finished, and how many could not be.
    virtual Result<FinishExpiredOutcome> FinishExpired(std::int64_t examId) = 0;
};

// Stateless: holds only references to the objects below it; safe from any worker.
class reportsUsecase : public ReportsUsecase {
  public:
    // sessions: closed by force-finish and removed by reset. banks: read for the bank code of
    // the item analysis.
    reportsUsecase(repository::ExamReader& exams, repository::ExamSessionStore& sessions,
                   repository::ExamResultsReader& reads, repository::BankReader& banks,
                   GradingUsecase& grading)
        : exams_(exams), sessions_(sessions), reads_(reads), banks_(banks), grading_(grading) {}

    Result<std::vector<repository::ExamResultRow>> GetResults(std::int64_t examId,
                                                              std::string_view district) override;
    Result<DownloadFile> ExportResults(std::int64_t examId, std::string_view district,
                                       FileFormat format) override;
    Result<StudentExamDetailResponse> GetSessionDetail(std::int64_t sessionId) override;
    Result<ExamItemAnalysisResponse> GetItemAnalysis(std::int64_t examId) override;
    Result<DownloadFile> ExportItemAnalysis(std::int64_t examId, FileFormat format) override;
    Result<std::vector<repository::MonitoringSessionItem>> GetMonitoring(
        std::int64_t examId, std::string_view district) override;
    Result<repository::MonitoringChanges> GetMonitoringChanges(
        std::int64_t examId, std::string_view district, std::optional<std::int64_t> since) override;
    Result<MonitoringPane> GetMonitoringPane(const MonitoringPaneQuery& query) override;
    Result<void> ResetSession(std::int64_t sessionId, ResetBy by) override;
    Result<ForceFinishOutcome> ForceFinish(std::int64_t sessionId) override;
    Result<FinishExpiredOutcome> FinishExpired(std::int64_t examId) override;

  private:
    // Grades every completed session of the exam (all when examId is 0 or less) that has no
    // result or an outdated one; failures leave that session ungraded (results.cpp).
    void gradeMissing(std::int64_t examId);
    // GetResults; essayExams (when not null) receives the listed exams that count essays
    // (results.cpp).
    Result<std::vector<repository::ExamResultRow>> getResults(
        std::int64_t examId, std::string_view district, std::vector<std::int64_t>* essayExams);
    // Sets each row's TotalQuestions to the count of its exam's counted questions; returns
    // the summaries it used, by exam.
    template <class Rows>
    Result<std::map<std::int64_t, CountedSummary>> fillTotalQuestions(Rows& rows) {
        std::vector<std::int64_t> exams;
        for (const auto& r : rows) exams.push_back(r.ExamID);
        auto counted = grading_.CountedSummaries(exams);
        if (!counted) return counted;
        for (auto& r : rows) r.TotalQuestions = (*counted)[r.ExamID].Count;
        return counted;
    }

    repository::ExamReader& exams_;
    repository::ExamSessionStore& sessions_;
    repository::ExamResultsReader& reads_;
    repository::BankReader& banks_;
    GradingUsecase& grading_;
};

}  // namespace kavaro::usecase

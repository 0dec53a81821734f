#pragma once
// The exam handler group: schedules (exam_handler_admin.cpp), the reports on sessions with
// the session controls (exam_handler_reports.cpp) and the student exam flow
// (exam_handler_student.cpp).
#include <string>
#include <utility>
#include <vector>

#include "http/router.hpp"
#include "http/shared_answers.hpp"
#include "usecase/exam_room.hpp"
#include "usecase/exam_schedule.hpp"
#include "usecase/grading.hpp"
#include "usecase/reports_usecase.hpp"

namespace kavaro::http {

// Holds references to the objects below it and the shared monitoring answers (themselves
// thread-safe); safe from any worker.
class ExamHandler {
  public:
    // Each route group takes the use case of its subject; grading serves the essay scores.
    // trustedProxies: peers whose X-Forwarded-For names the client address.
    ExamHandler(usecase::ScheduleUsecase& schedules, usecase::ExamRoomUsecase& room,
                usecase::ReportsUsecase& reports, usecase::GradingUsecase& grading,
                std::vector<std::string> trustedProxies)
        : schedules_(schedules),
          room_(room),
          reports_(reports),
          grading_(grading),
          trustedProxies_(std::move(trustedProxies)) {}

    // Registers every route of the group (exam_handler_admin.cpp): the schedule routes,
    // then registerReportRoutes and registerStudentRoutes.
    void registerRoutes(Router& r);

    // ---- exam schedules (exam_handler_admin.cpp) ----
    void CreateExam(Context& ctx);
    void ListAdminExams(Context& ctx);
    void UpdateExam(Context& ctx);
    void ToggleExam(Context& ctx);
    void RegenerateToken(Context& ctx);
    void DeleteExam(Context& ctx);

    // ---- reports and session control (exam_handler_reports.cpp) ----
    void registerReportRoutes(Router& r);
    // GET /api/admin/monitoring?exam_id=&cabang=[&since=V]. Without since: {"status",
    // "total", "data"} with every session of the filter. With since: also "version" (send it
    // back as the next since), "full" and "removed". full true: data is every session and
    // removed is empty (since was 0, not a number, too old or unknown); full false: data
    // holds only the sessions changed after V (whole rows, to replace by session_id) and
    // removed the ids of sessions reset or deleted after V. total counts data's rows.
    void GetMonitoring(Context& ctx);
    void ResetSession(Context& ctx);
    void ForceFinishSession(Context& ctx);
    void GetResults(Context& ctx);
    void ExportResults(Context& ctx);
    void GetSessionDetails(Context& ctx);
    void GetMonitoringPane(Context& ctx);
    void FinishExpired(Context& ctx);
    void ScoreEssay(Context& ctx);
    void GetItemAnalysis(Context& ctx);
    void ExportItemAnalysis(Context& ctx);

    // ---- student exam flow ----
    // Defined in exam_handler_student.cpp; called by registerRoutes.
    void registerStudentRoutes(Router& r);
    void ListStudentExams(Context& ctx);
    void StartStudentExam(Context& ctx);
    void SaveAnswers(Context& ctx);
    void RecordViolation(Context& ctx);
    void FinishExam(Context& ctx);
    void StartNextStage(Context& ctx);
    void GetSession(Context& ctx);
    // ---- end student exam flow ----

  private:
    void registerScheduleRoutes(Router& r);

    usecase::ScheduleUsecase& schedules_;
    usecase::ExamRoomUsecase& room_;
    usecase::ReportsUsecase& reports_;
    usecase::GradingUsecase& grading_;
    std::vector<std::string> trustedProxies_;
    // The monitoring lists polled by every proctor's page, shared within a second.
    SharedAnswers lists_{std::chrono::seconds(1)};
};

}  // namespace kavaro::http

#pragma once
// The exam use cases, by subject: schedules (exam_schedule.hpp), the exam room
// (exam_room.hpp), grading with the one rule of which questions count (grading.hpp), and the
// reports with the session controls (reports_usecase.hpp). Handlers take the one they use.
#include "config/config.hpp"
#include "repository/bank_repository.hpp"
#include "repository/exam_repository.hpp"
#include "repository/settings_repository.hpp"
#include "repository/user_repository.hpp"
#include "usecase/exam_room.hpp"
#include "usecase/exam_schedule.hpp"
#include "usecase/grading.hpp"
#include "usecase/reports_usecase.hpp"

namespace kavaro::usecase {

// The exam use case as main builds it: the four parts over the exam repository (each part
// sees only its narrow view of it), the bank, user and settings repositories, wired once.
// Holds no state of its own; every part is safe from any worker. Not copyable: the parts
// refer to one another.
class examUsecase {
  public:
    // studentPassword: the password of student accounts created on the spot at exam start.
    examUsecase(repository::ExamRepository& exams, repository::ExamResultsReader& reads,
                repository::BankReader& banks, repository::UserRepository& users,
                repository::SettingsRepository& settings,
                const config::SecretSetting& studentPassword)
        : grading(exams, exams, exams, banks),
          schedules(exams, banks),
          room(exams, exams, banks, users, settings, grading, studentPassword),
          reports(exams, exams, reads, banks, grading) {}
    examUsecase(const examUsecase&) = delete;
    examUsecase& operator=(const examUsecase&) = delete;

    gradingUsecase grading;
    scheduleUsecase schedules;
    examRoomUsecase room;
    reportsUsecase reports;
};

}  // namespace kavaro::usecase

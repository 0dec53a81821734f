// The student's exam list and the exam start: token, time window, class, the one session
// per student and exam, and the current stage with its prepared questions.
#include <fmt/format.h>

#include <algorithm>

#include "common/password.hpp"
#include "common/text.hpp"
#include "repository/user_repository.hpp"
#include "usecase/exam_room.hpp"
#include "usecase/exam_schedule.hpp"

namespace kavaro::usecase {

namespace {

// Students who start an exam without an account get one on the spot. A failed lookup tries
// the insert as well: when the account does exist, the unique key refuses it.
Result<repository::User> findOrCreateStudent(repository::UserRepository& users,
                                             const config::SecretSetting& studentPassword,
                                             const std::string& username) {
    if (auto found = users.GetByUsername(username); found && *found) return std::move(**found);
    repository::User u;
    u.Username = username;
    u.FullName = username;
    u.Role = "student";
    auto hashed = password::hash(studentPassword.use(), password::Account::Student);
    if (!hashed) return wrap("gagal menyiapkan profil peserta ujian: ", hashed.error());
    u.PasswordHash = std::move(*hashed);
    if (auto created = users.Create(u); !created)
        return wrap("gagal menyiapkan profil peserta ujian: ", created.error());
    return u;
}

}  // namespace

std::string effectiveStudentUsername(std::string_view username) {
    std::string name(trimSpace(username));
    if (name.empty()) name = "siswa_tamu";
    return name;
}

Result<std::vector<repository::ExamWithBank>> examRoomUsecase::ListStudentExams(
    std::string_view className, std::string_view username, std::string_view filter) {
    auto exams = exams_.ListActiveExams();
    if (!exams) return std::unexpected(exams.error());

    const std::string_view cls = trimSpace(className);
    const std::string_view user = trimSpace(username);
    const std::string mode = lowerAscii(trimSpace(filter));
    const bool todayOnly = mode.empty() || mode == "today";

    // Without session data the list still shows; the lookups are best effort.
    std::map<std::int64_t, repository::ExamSession> sessions;
    if (!user.empty()) {
        if (auto account = users_.GetByUsername(user); account && *account) {
            if (auto own = sessions_.GetUserSessions((*account)->ID)) sessions = std::move(*own);
        }
    }

    const Timestamp now = timeutil::now();
    std::vector<repository::ExamWithBank> out;
    for (auto& exam : *exams) {
        if (!classAdmitted(exam.TargetClasses, cls)) continue;
        if (todayOnly && !listedToday(exam, now)) continue;
        if (auto it = sessions.find(exam.ID); it != sessions.end()) {
            exam.SessionID = it->second.ID;
            exam.SessionStatus = it->second.Status;
            exam.IsCompleted = it->second.Status == "completed";
        }
        // Students get the token from the proctor, never from the list.
        exam.Token = "******";
        out.push_back(std::move(exam));
    }
    return out;
}

Result<StartExamResponse> examRoomUsecase::StartExam(std::string_view token,
                                                     std::string_view username,
                                                     std::string_view clientAddress,
                                                     std::string_view userAgent) {
    const std::string tok = normalizeToken(token);
    if (tok.empty()) return fail("token ujian wajib diisi");

    // A stage whose time ran out moves the session on and the start runs again; each pass
    // raises the stage order, so the passes are bounded by the stage count. The bound also
    // holds when a stage move could not be stored.
    for (std::size_t pass = 0;; ++pass) {
        auto found = exams_.GetExamByToken(tok);
        if (!found) return wrap("gagal memvalidasi token: ", found.error());
        if (!*found) return fail("token ujian tidak valid atau ujian sedang tidak aktif");
        const repository::Exam& exam = **found;

        if (auto refusal = examWindowRefusal(exam, timeutil::now())) return fail(*refusal);

        auto student =
            findOrCreateStudent(users_, studentPassword_, effectiveStudentUsername(username));
        if (!student) return std::unexpected(student.error());

        if (!classAdmitted(exam.TargetClasses, student->ClassName))
            return fail(fmt::format("ujian ini hanya ditargetkan untuk kelas: {} (kelas Anda: {})",
                                    trimSpace(exam.TargetClasses), student->ClassName));

        auto existing = sessions_.GetSession(exam.ID, student->ID);
        if (!existing) return wrap("gagal memeriksa sesi ujian: ", existing.error());
        repository::ExamSession session;
        if (!*existing) {
            session.ExamID = exam.ID;
            session.UserID = student->ID;
            session.TokenUsed = tok;
            session.IPAddress = std::string(clientAddress);
            session.UserAgent = std::string(userAgent);
            // Two first starts racing here: the unique key lets one insert win and the
            // other is refused with the constraint's message.
            if (auto created = sessions_.CreateSession(session); !created)
                return wrap("gagal membuat sesi pengerjaan ujian: ", created.error());
        } else if ((*existing)->Status == "completed") {
            return fail(
                "anda telah menyelesaikan sesi ujian ini dan tidak dapat mengerjakan ulang");
        } else {
            session = std::move(**existing);
        }

        const StagePlan stage = currentStage(exam, stageOrderOf(session));
        const Timestamp reference = stageReference(session);
        const std::int64_t elapsed = timeutil::secondsBetween(reference, timeutil::now());
        const std::int64_t remaining = stage.DurationMinutes * 60 - elapsed;

        if (remaining > 0) {
            auto questions = banks_.GetQuestionsByBankID(stage.BankID);
            if (!questions) return wrap("gagal mengambil butir soal: ", questions.error());
            if (questions->empty())
                return fail("bank soal ini belum memiliki butir soal yang diunggah");

            StartExamResponse r;
            static_cast<SessionStageView&>(r) = sessionStageView(exam, session, stage, elapsed);
            r.BreakRemainingSeconds = 0;  // a start answers the stage itself, never a break
            r.StartTime = reference;
            r.Questions = prepareStudentQuestions(session.ID, exam, *questions);
            r.TotalQuestions = static_cast<std::int64_t>(r.Questions.size());
            return r;
        }

        if (exam.IsMultistage == 1 && stage.Order < stage.Total &&
            pass < static_cast<std::size_t>(stage.Total)) {
            // The stage's time is used up: straight into the next stage, no break. A move
            // that is not stored only costs another pass; `pass` bounds the passes.
            (void)sessions_.AdvanceSessionStage(session.ID, stage.Order + 1, "in_progress");
            continue;
        }
        // Closed without a result; staff views grade it when they read it. The student gets
        // the same refusal either way: a close that is not stored is done by the next start.
        (void)sessions_.FinishSession(session.ID);
        return fail("durasi waktu pengerjaan ujian telah habis");
    }
}

}  // namespace kavaro::usecase

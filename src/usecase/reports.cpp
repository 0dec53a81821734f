#include "usecase/reports.hpp"

#include <fmt/format.h>

#include <boost/json/array.hpp>

#include "common/csv.hpp"
#include "usecase/answer_match.hpp"

namespace kavaro::usecase {

namespace json = boost::json;

std::string formatDuration(std::int64_t seconds) {
    if (seconds < 0) seconds = 0;
    const std::int64_t m = seconds / 60;
    const std::int64_t s = seconds % 60;
    if (m != 0) return fmt::format("{} Menit {} Detik", m, s);
    return fmt::format("{} Detik", s);
}

std::string fixed2(double x) {
    std::string out = fmt::format("{:.2f}", x);
    if (out == "-0.00") out = "0.00";
    return out;
}

json::object toJson(const StudentAnswerDetailItem& a) {
    json::object o;
    o.emplace("question_id", a.QuestionID);
    o.emplace("number", a.Number);
    o.emplace("question_text", a.QuestionText);
    o.emplace("question_type", a.QuestionType);
    o.emplace("options", a.Options);
    o.emplace("student_answer", a.StudentAnswer);
    o.emplace("correct_answer", a.CorrectAnswer);
    o.emplace("is_correct", a.IsCorrect);
    o.emplace("score", a.Score);
    o.emplace("score_weight", a.ScoreWeight);
    return o;
}

json::object toJson(const StudentExamDetailResponse& r) {
    json::object o;
    o.emplace("session_id", r.SessionID);
    o.emplace("user_id", r.UserID);
    o.emplace("username", r.Username);
    o.emplace("full_name", r.FullName);
    o.emplace("class_name", r.ClassName);
    o.emplace("exam_id", r.ExamID);
    o.emplace("exam_title", r.ExamTitle);
    o.emplace("start_time", timeutil::toRfc3339(r.StartTime));
    o.emplace("end_time", timeutil::toRfc3339(r.EndTime));
    o.emplace("duration_spent", r.DurationSpent);
    o.emplace("total_score", r.TotalScore);
    o.emplace("max_score", r.MaxScore);
    o.emplace("percentage", r.Percentage);
    o.emplace("passed", r.Passed);
    o.emplace("correct_count", r.CorrectCount);
    o.emplace("incorrect_count", r.IncorrectCount);
    o.emplace("total_questions", r.TotalQuestions);
    json::array answers;
    answers.reserve(r.Answers.size());
    for (const auto& a : r.Answers) answers.emplace_back(toJson(a));
    o.emplace("answers", std::move(answers));
    return o;
}

void fillAnswerSheet(StudentExamDetailResponse& sheet,
                     const std::vector<repository::Question>& counted,
                     const std::map<std::int64_t, std::string>& answers) {
    sheet.Answers.clear();
    sheet.Answers.reserve(counted.size());
    sheet.CorrectCount = 0;
    for (const auto& q : counted) {
        StudentAnswerDetailItem item;
        item.QuestionID = q.ID;
        item.Number = static_cast<std::int64_t>(sheet.Answers.size()) + 1;
        item.QuestionText = q.QuestionText;
        item.QuestionType = q.QuestionType;
        item.Options = q.Options.empty() ? std::string("[]") : q.Options;
        item.CorrectAnswer = q.CorrectAnswer;
        item.ScoreWeight = effectiveWeight(q.ScoreWeight);
        const auto it = answers.find(q.ID);
        const std::string* answer = it == answers.end() ? nullptr : &it->second;
        if (answer) item.StudentAnswer = *answer;
        const QuestionMark mark =
            markQuestion(QInfo{q.ID, q.QuestionType, q.CorrectAnswer, q.ScoreWeight}, answer);
        item.IsCorrect = mark.IsCorrect;
        item.Score = mark.Score;
        sheet.CorrectCount += mark.IsCorrect;
        sheet.Answers.push_back(std::move(item));
    }
    sheet.TotalQuestions = static_cast<std::int64_t>(sheet.Answers.size());
    sheet.IncorrectCount = sheet.TotalQuestions - sheet.CorrectCount;
}

std::string downloadName(std::string_view prefix, std::string_view title,
                         const timeutil::Timestamp& now) {
    std::string name(prefix);
    name += '_';
    for (char c : title) name += c == ' ' ? '_' : c;
    name += '_';
    name += timeutil::formatFileStamp(timeutil::toLocal(now));
    name += ".csv";
    return name;
}

namespace {

// A point in time as the downloads print it: in the server's zone, "-" when never set.
std::string shownTime(const timeutil::Timestamp& t) {
    if (t.isZero()) return "-";
    return timeutil::formatDayMonthYearTime(timeutil::toLocal(t));
}

}  // namespace

std::string resultsCsv(const std::vector<repository::ExamResultRow>& rows) {
    csv::SheetWriter w;
    w.Header({"No", "NIS / Username", "Nama Lengkap", "Kelas", "Sekolah", "Kabupaten / Kota",
              "Judul Ujian", "Benar", "Salah", "Total Soal", "Skor Perolehan", "Skor Maksimal",
              "Nilai Akhir", "Status Kelulusan", "Waktu Mulai", "Waktu Selesai", "Lama Pengerjaan",
              "Waktu Penilaian"});
    std::int64_t number = 0;
    for (const auto& r : rows) {
        const bool graded = r.ResultID != 0;
        w.Plain(std::to_string(++number)).Text(r.Username).Text(r.FullName).Text(r.ClassName);
        if (r.School.empty())
            w.Plain("-");
        else
            w.Text(r.School);
        if (r.Cabang.empty())
            w.Plain("-");
        else
            w.Text(r.Cabang);
        w.Text(r.ExamTitle)
            .Plain(std::to_string(r.CorrectCount))
            .Plain(std::to_string(r.IncorrectCount))
            .Plain(std::to_string(r.TotalQuestions))
            .Plain(fixed2(r.TotalScore))
            .Plain(fixed2(r.MaxScore))
            .Plain(fixed2(r.Percentage))
            .Plain(!graded         ? "BELUM DINILAI"
                   : r.Passed == 1 ? "LULUS"
                                   : "BELUM LULUS")
            .Plain(shownTime(r.StartTime))
            .Plain(shownTime(r.EndTime))
            .Plain(r.DurationSpent.empty() ? std::string("-") : r.DurationSpent)
            .Plain(graded ? shownTime(r.GradedAt) : std::string("-"));
        w.EndRecord();
    }
    return w.Take();
}

}  // namespace kavaro::usecase

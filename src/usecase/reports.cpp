/*
 * Turns session and result records into what the reports deliver: JSON objects, a marked answer
 * sheet, and table downloads as CSV or XLSX. fillAnswerSheet joins questions, answers and hand
 * scores into items and counts, which the toJson functions then write out. resultsTable builds the
 * rows once, and tableDownload or resultsCsv turns a table into bytes, so the formats share their
 * columns. The functions keep no state between calls, and the current time comes in as a
 * parameter.
 */
#include "usecase/reports.hpp"

#include <fmt/format.h>

#include <boost/json/array.hpp>

#include "ooxml/xlsx_writer.hpp"
#include "usecase/answer_match.hpp"
#include "usecase/question_types.hpp"

namespace kavaro::usecase {

namespace json = boost::json;

// Minutes are not folded into hours: 2730 gives "45 Menit 30 Detik" and 3600 gives "60 Menit 0
// Detik". Below one minute the minutes part is left out.
std::string formatDuration(std::int64_t seconds) {
    if (seconds < 0) seconds = 0;
    const std::int64_t m = seconds / 60;
    const std::int64_t s = seconds % 60;
    if (m != 0) return fmt::format("{} Menit {} Detik", m, s);
    return fmt::format("{} Detik", s);
}

// The sign is checked after rounding, because a small negative such as -0.004 only becomes "-0.00"
// once formatted; -0.01 keeps its sign.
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
    // Goes out as a JSON string that holds the stored list text, not as a nested array, so a
    // reader has to parse it a second time.
    o.emplace("options", a.Options);
    o.emplace("student_answer", a.StudentAnswer);
    o.emplace("correct_answer", a.CorrectAnswer);
    o.emplace("is_correct", a.IsCorrect);
    o.emplace("score", a.Score);
    o.emplace("score_weight", a.ScoreWeight);
    o.emplace("hand_scored", a.HandScored);
    o.emplace("score_pending", a.ScorePending);
    // The two members are absent, not null, for an item without a hand score; readers should test
    // hand_scored first.
    if (a.HandScored) {
        o.emplace("scored_by", a.ScoredBy);
        o.emplace("scored_at", timeutil::toRfc3339(a.ScoredAt));
    }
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
    // Adds the figures inherited from repository::ScoreFigures at this point; the object keeps
    // insertion order, so moving the call moves them in the output.
    repository::putScoreFigures(o, r);
    o.emplace("essays_pending", r.EssaysPending);
    o.emplace("unanswered_count", r.UnansweredCount);
    json::array answers;
    answers.reserve(r.Answers.size());
    for (const auto& a : r.Answers) answers.emplace_back(toJson(a));
    o.emplace("answers", std::move(answers));
    return o;
}

void fillAnswerSheet(StudentExamDetailResponse& sheet,
                     const std::vector<repository::Question>& counted,
                     const std::map<std::int64_t, std::string>& answers,
                     const std::map<std::int64_t, repository::HandScoreRecord>& hand) {
    // Items and counters start afresh, so filling the same sheet twice does not count anything
    // double. The identity and time fields are left to the caller.
    sheet.Answers.clear();
    sheet.Answers.reserve(counted.size());
    sheet.CorrectCount = 0;
    sheet.EssaysPending = 0;
    sheet.UnansweredCount = 0;
    for (const auto& q : counted) {
        StudentAnswerDetailItem item;
        item.QuestionID = q.ID;
        // Taken before the item is appended, so the first question gets 0 + 1 = 1.
        item.Number = static_cast<std::int64_t>(sheet.Answers.size()) + 1;
        item.QuestionText = q.QuestionText;
        item.QuestionType = q.QuestionType;
        item.Options = q.Options.empty() ? std::string("[]") : q.Options;
        item.CorrectAnswer = q.CorrectAnswer;
        item.ScoreWeight = effectiveWeight(q.ScoreWeight);
        const auto it = answers.find(q.ID);
        // A null pointer means no answer was stored, which differs from a stored but empty one;
        // both leave StudentAnswer empty.
        const std::string* answer = it == answers.end() ? nullptr : &it->second;
        if (answer) item.StudentAnswer = *answer;
        if (!answer || !isAnswered(*answer)) ++sheet.UnansweredCount;
        const auto h = hand.find(q.ID);
        const repository::HandScoreRecord* scored = h == hand.end() ? nullptr : &h->second;
        const QuestionMark mark =
            markQuestion(QInfo{q.ID, q.QuestionType, q.CorrectAnswer, q.ScoreWeight}, answer,
                         scored ? &scored->Score : nullptr);
        // A hand score recorded for a question that is not an essay does not show on the item as
        // hand scored.
        if (scored && isEssayType(q.QuestionType)) {
            item.HandScored = true;
            item.ScoredBy = scored->ScoredBy;
            item.ScoredAt = scored->ScoredAt;
        }
        // Needs item.HandScored, so it must come after the block above. The flag then adds 1 or 0
        // to the sheet's count.
        item.ScorePending = essayWaits(q.QuestionType, answer, item.HandScored);
        sheet.EssaysPending += item.ScorePending;
        item.IsCorrect = mark.IsCorrect;
        item.Score = mark.Score;
        sheet.CorrectCount += mark.IsCorrect;
        sheet.Answers.push_back(std::move(item));
    }
    sheet.TotalQuestions = static_cast<std::int64_t>(sheet.Answers.size());
    // Whatever is not correct counts as incorrect, blanks included: 10 questions with 6 correct
    // give 4, even if 2 of those 4 were left blank.
    sheet.IncorrectCount = sheet.TotalQuestions - sheet.CorrectCount;
}

// The null test stands before isAnswered because the pointer is dereferenced there.
bool essayWaits(std::string_view questionType, const std::string* answer, bool handScored) {
    return isEssayType(questionType) && !handScored && answer != nullptr && isAnswered(*answer);
}

// Only spaces in the title change: "Ujian Akhir" becomes "Ujian_Akhir", while a slash would stay
// in the name.
std::string downloadName(std::string_view prefix, std::string_view title,
                         const timeutil::Timestamp& now, std::string_view extension) {
    std::string name(prefix);
    name += '_';
    for (char c : title) name += c == ' ' ? '_' : c;
    name += '_';
    name += timeutil::formatFileStamp(timeutil::toLocal(now));
    name += extension;
    return name;
}

Result<DownloadFile> tableDownload(const table::Table& t, FileFormat format,
                                   std::string_view prefix, std::string_view title,
                                   std::string_view sheetName, const timeutil::Timestamp& now) {
    // CSV relies on DownloadFile's default content type and the default ".csv" extension, and
    // ignores sheetName. Only the XLSX branch can return an error.
    if (format == FileFormat::CSV)
        return DownloadFile{table::toCsv(t), downloadName(prefix, title, now)};
    auto bytes = ooxml::WriteXlsx(t, sheetName);
    if (!bytes) return std::unexpected(bytes.error());
    return DownloadFile{std::move(*bytes), downloadName(prefix, title, now, ".xlsx"),
                        "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"};
}

namespace {

// A point in time as the downloads print it: in the server's zone, "-" when never set.
std::string shownTime(const timeutil::Timestamp& t) {
    // Tested before formatting, as an unset time would otherwise print as if it were a real date.
    if (t.isZero()) return "-";
    return timeutil::formatDayMonthYearTime(timeutil::toLocal(t));
}

}  // namespace

// Cells are matched to headings by position alone: 18 columns, or 19 with essays. A new column
// must go into the header and the row chain at the same place.
table::Table resultsTable(const std::vector<repository::ExamResultRow>& rows, bool withEssays) {
    table::Table t;
    t.Header({"No", "NIS / Username", "Nama Lengkap", "Kelas", "Sekolah", "Kabupaten / Kota",
              "Judul Ujian", "Benar", "Salah", "Total Soal", "Skor Perolehan", "Skor Maksimal",
              "Nilai Akhir", "Status Kelulusan", "Waktu Mulai", "Waktu Selesai", "Lama Pengerjaan",
              "Waktu Penilaian"});
    if (withEssays) t.AddHeader("Esai Belum Dinilai");
    std::int64_t number = 0;
    for (const auto& r : rows) {
        // A ResultID of 0 means the session has no result. It decides the status before Passed is
        // looked at, so an ungraded row is not shown as "BELUM LULUS".
        const bool graded = r.ResultID != 0;
        t.Number(++number).Text(r.Username).Text(r.FullName).Text(r.ClassName);
        if (r.School.empty())
            t.Plain("-");
        else
            t.Text(r.School);
        if (r.Cabang.empty())
            t.Plain("-");
        else
            t.Text(r.Cabang);
        t.Text(r.ExamTitle)
            .Number(r.CorrectCount)
            .Number(r.IncorrectCount)
            .Number(r.TotalQuestions)
            .Number(fixed2(r.TotalScore))
            .Number(fixed2(r.MaxScore))
            .Number(fixed2(r.Percentage))
            .Plain(!graded         ? "BELUM DINILAI"
                   : r.Passed == 1 ? "LULUS"
                                   : "BELUM LULUS")
            .Plain(shownTime(r.StartTime))
            .Plain(shownTime(r.EndTime))
            .Plain(r.DurationSpent.empty() ? std::string("-") : r.DurationSpent)
            .Plain(graded ? shownTime(r.GradedAt) : std::string("-"));
        // Uses the same condition as the extra heading, so rows and header stay equally long.
        if (withEssays) t.Number(r.EssaysPending);
        t.EndRow();
    }
    return t;
}

std::string resultsCsv(const std::vector<repository::ExamResultRow>& rows, bool withEssays) {
    return table::toCsv(resultsTable(rows, withEssays));
}

}  // namespace kavaro::usecase

#pragma once
// The records and pure pieces of the results reports: the working-time text, one session's
// answer sheet, the results download and the download file names. No storage, no clock
// (times are parameters); safe from any thread.
#include <boost/json/object.hpp>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "repository/exam_reports.hpp"
#include "repository/models.hpp"

namespace kavaro::usecase {

// Working time as people read it: "45 Menit 30 Detik", "59 Detik" (fractions dropped, no hour
// unit, a negative span counts as 0).
std::string formatDuration(std::int64_t seconds);

// A number with two decimals, as the downloads print scores ("-0.00" never appears).
std::string fixed2(double x);

// One question of an answer sheet.
struct StudentAnswerDetailItem {
    std::int64_t QuestionID = 0;
    std::int64_t Number = 0;  // 1-based position in the sheet
    std::string QuestionText;
    std::string QuestionType;
    std::string Options;        // the stored JSON text, "[]" when there is none
    std::string StudentAnswer;  // empty when unanswered
    std::string CorrectAnswer;
    std::int64_t IsCorrect = 0;
    double Score = 0;
    double ScoreWeight = 0;  // 1 when stored as 0 or less
};
boost::json::object toJson(const StudentAnswerDetailItem& a);

// One session's answer sheet.
struct StudentExamDetailResponse {
    std::int64_t SessionID = 0;
    std::int64_t UserID = 0;
    std::string Username;
    std::string FullName;
    std::string ClassName;
    std::int64_t ExamID = 0;
    std::string ExamTitle;
    timeutil::Timestamp StartTime;
    timeutil::Timestamp EndTime;  // the session's end, or its last update while it runs
    std::string DurationSpent;
    double TotalScore = 0;
    double MaxScore = 0;
    double Percentage = 0;
    std::int64_t Passed = 0;
    std::int64_t CorrectCount = 0;
    std::int64_t IncorrectCount = 0;
    std::int64_t TotalQuestions = 0;
    std::vector<StudentAnswerDetailItem> Answers;
};
boost::json::object toJson(const StudentExamDetailResponse& r);

// The sheet's questions: every counted question in order with the student's answer and its
// mark, and the correct count. The marks come from the grading rule (markQuestion).
void fillAnswerSheet(StudentExamDetailResponse& sheet,
                     const std::vector<repository::Question>& counted,
                     const std::map<std::int64_t, std::string>& answers);

// A file to download: its bytes and the name it is offered under.
struct DownloadFile {
    std::string Bytes;
    std::string FileName;
};

// "<prefix>_<title with spaces as _>_<YYYYMMDD_HHMMSS>.csv" with the local time of `now`
// (the title as given: the HTTP layer makes the name safe to send).
std::string downloadName(std::string_view prefix, std::string_view title,
                         const timeutil::Timestamp& now);

// The results table as the spreadsheet download writes it: byte-order mark, the header and
// one record per row; times in the server's zone. A row without a result shows
// "BELUM DINILAI" rather than a score it never had.
std::string resultsCsv(const std::vector<repository::ExamResultRow>& rows);

}  // namespace kavaro::usecase

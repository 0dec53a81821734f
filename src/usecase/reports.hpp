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

#include "common/result.hpp"
#include "common/table.hpp"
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
    // An essay scored by hand: Score is that score; who gave it and when.
    bool HandScored = false;
    std::string ScoredBy;
    timeutil::Timestamp ScoredAt;
    // Counted in the sheet's EssaysPending: the page shows it as waiting for a score.
    bool ScorePending = false;
};
boost::json::object toJson(const StudentAnswerDetailItem& a);

// One session's answer sheet.
struct StudentExamDetailResponse : repository::ScoreFigures {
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
    std::int64_t EssaysPending = 0;    // answered essays without a hand score
    std::int64_t UnansweredCount = 0;  // left blank; counted in IncorrectCount too
    std::vector<StudentAnswerDetailItem> Answers;
};
boost::json::object toJson(const StudentExamDetailResponse& r);

// The sheet's questions: every counted question in order with the student's answer and its
// mark, the correct count and the essays waiting for a hand score. The marks come from the
// grading rule (markQuestion).
void fillAnswerSheet(StudentExamDetailResponse& sheet,
                     const std::vector<repository::Question>& counted,
                     const std::map<std::int64_t, std::string>& answers,
                     const std::map<std::int64_t, repository::HandScoreRecord>& hand = {});

// Whether a counted question waits for a hand score: an essay answered but not yet scored.
bool essayWaits(std::string_view questionType, const std::string* answer, bool handScored);

// A file to download: its bytes, the name it is offered under and its content type.
struct DownloadFile {
    std::string Bytes;
    std::string FileName;
    std::string_view ContentType = "text/csv; charset=utf-8";
};

// "<prefix>_<title with spaces as _>_<YYYYMMDD_HHMMSS><extension>" with the local time of
// `now` (the title as given: the HTTP layer makes the name safe to send).
std::string downloadName(std::string_view prefix, std::string_view title,
                         const timeutil::Timestamp& now, std::string_view extension = ".csv");

// The format of a download.
enum class FileFormat { CSV, XLSX };

// A report table as a download in the format: named as downloadName says, an .xlsx holding
// the table on one sheet named sheetName.
Result<DownloadFile> tableDownload(const table::Table& t, FileFormat format,
                                   std::string_view prefix, std::string_view title,
                                   std::string_view sheetName, const timeutil::Timestamp& now);

// The results table as the downloads write it: the header and one row per session; times in
// the server's zone. A row without a result shows "BELUM DINILAI" rather than a score it
// never had. withEssays adds the column of essays still waiting for a hand score (for
// reports over exams that have essays).
table::Table resultsTable(const std::vector<repository::ExamResultRow>& rows,
                          bool withEssays = false);
// resultsTable as CSV (byte-order mark, header, one record per row).
std::string resultsCsv(const std::vector<repository::ExamResultRow>& rows, bool withEssays = false);

}  // namespace kavaro::usecase

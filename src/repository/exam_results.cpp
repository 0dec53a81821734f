// Report reads of finished sessions: what needs grading, the results table, one session's
// answer sheet and the item analysis's participants and answers.
#include <boost/json/object.hpp>
#include <string>

#include "common/text.hpp"
#include "repository/exam_repository.hpp"
#include "repository/exam_rows.hpp"
#include "repository/rows.hpp"

namespace kavaro::repository {

namespace json = boost::json;

// Collects what grading and the reports need from the database and copies each row into plain
// records by column position. Statements that can cover one exam or all of them are kept as two
// ready texts, and the exam id decides which one runs and what is bound to it. Reads made of
// several statements share one db_.snapshot call, single statements use db_.read. A loop over
// next() ends both at the last row and on a failure, so error() is checked after it before the
// data is returned. Nothing is graded or written here: absent and outdated results are only
// reported.
void putScoreFigures(json::object& o, const ScoreFigures& s) {
    o.emplace("total_score", s.TotalScore);
    o.emplace("max_score", s.MaxScore);
    o.emplace("percentage", s.Percentage);
    o.emplace("passed", s.Passed);
    o.emplace("correct_count", s.CorrectCount);
    o.emplace("incorrect_count", s.IncorrectCount);
    o.emplace("total_questions", s.TotalQuestions);
}

// ExamID is not part of the object. A session without a stored result still gives a full object:
// ListResults hands it over with result_id 0, zero scores and, through readResultRow's fallback,
// its end time as graded_at, so result_id is what tells "not graded" from "graded with zero".
json::object toJson(const ExamResultRow& r) {
    json::object o;
    o.emplace("result_id", r.ResultID);
    o.emplace("session_id", r.SessionID);
    o.emplace("user_id", r.UserID);
    o.emplace("username", r.Username);
    o.emplace("full_name", r.FullName);
    o.emplace("class_name", r.ClassName);
    o.emplace("school", r.School);
    o.emplace("cabang", r.Cabang);
    o.emplace("exam_title", r.ExamTitle);
    putScoreFigures(o, r);
    o.emplace("start_time", timeutil::toRfc3339(r.StartTime));
    o.emplace("end_time", timeutil::toRfc3339(r.EndTime));
    o.emplace("duration_minutes", r.DurationMinutes);
    o.emplace("duration_spent", r.DurationSpent);
    o.emplace("graded_at", timeutil::toRfc3339(r.GradedAt));
    o.emplace("essays_pending", r.EssaysPending);
    return o;
}

namespace {

// The one-exam and the all-exams form of a statement: separate texts, so the one-exam form
// can use the index on exam_id. Each "{exam:X}" in the text becomes "AND X.exam_id = ?1" in
// the one-exam form and nothing in the other.
struct ExamScoped {
    std::string one;
    std::string all;
    // Splits the text at each marker and builds both forms side by side. For "x {exam:s} y" the
    // marker is found at 2 and its brace at 9, so the alias starts at 8 and is 9 - 2 - 6 = 1
    // character long: one becomes "x AND s.exam_id = ?1 y" and all becomes "x  y".
    explicit ExamScoped(std::string_view sql) {
        for (;;) {
            const auto at = sql.find("{exam:");
            // When no marker is left, at is npos and substr takes the whole remainder, so the tail
            // has to be appended before the loop breaks.
            one.append(sql.substr(0, at));
            all.append(sql.substr(0, at));
            if (at == std::string_view::npos) break;
            // Each marker needs its closing brace, because the loop only moves forward by cutting
            // the text just behind it.
            const auto close = sql.find('}', at);
            // The parameter is numbered, so a text with two markers, such as kResultsSql, still
            // takes the exam id in a single bind.
            one.append("AND ").append(sql.substr(at + 6, close - at - 6)).append(".exam_id = ?1");
            sql.remove_prefix(close + 1);
        }
    }
    // Zero and negative ids both mean all exams. Callers that bind ?1 only for the one-exam text
    // must use the same "greater than zero" test.
    const std::string& pick(std::int64_t examId) const { return examId > 0 ? one : all; }
};

// A stale result was graded before the session ended (both are database timestamps).
constexpr std::string_view kStaleResult = "(r.graded_at IS NULL OR r.graded_at < s.end_time)";

// The correct count comes from one grouped pass over the marks of the listed sessions,
// joined once, rather than a count per row.
const ExamScoped kResultsSql(
    "SELECT COALESCE(r.id, 0), s.id, s.user_id, u.username, u.full_name, "
    "COALESCE(u.class_name, ''), COALESCE(u.school, ''), COALESCE(u.cabang, ''), s.exam_id, "
    "e.title, COALESCE(r.total_score, 0), COALESCE(r.max_score, 0), COALESCE(r.percentage, 0), "
    "COALESCE(r.passed, 0), COALESCE(k.n, 0), s.start_time, COALESCE(s.end_time, s.updated_at), "
    "e.duration_minutes, r.graded_at "
    "FROM exam_sessions s JOIN users u ON u.id = s.user_id JOIN exams e ON e.id = s.exam_id "
    "LEFT JOIN results r ON r.session_id = s.id "
    "LEFT JOIN (SELECT a.session_id, COUNT(*) AS n FROM student_answers a "
    "JOIN exam_sessions s2 ON s2.id = a.session_id "
    "WHERE a.is_correct = 1 AND s2.status = 'completed' {exam:s2} GROUP BY a.session_id) k "
    "ON k.session_id = s.id "
    "WHERE s.status = 'completed' {exam:s} "
    "ORDER BY COALESCE(u.cabang, ''), COALESCE(u.school, ''), COALESCE(u.class_name, ''), "
    "u.username");

// One row of kResultsSql; the times fall back as the table shows them: no end -> the start,
// no grading time -> the end.
Result<ExamResultRow> readResultRow(const database::Query& q) {
    // The column numbers follow the SELECT list of kResultsSql, so a column added there in the
    // middle shifts all the reads after it. DurationSpent, IncorrectCount, TotalQuestions and
    // EssaysPending have no column and are not set here.
    ExamResultRow r;
    r.ResultID = q.i64(0);
    r.SessionID = q.i64(1);
    r.UserID = q.i64(2);
    r.Username = q.text(3);
    r.FullName = q.text(4);
    r.ClassName = q.text(5);
    r.School = q.text(6);
    r.Cabang = q.text(7);
    r.ExamID = q.i64(8);
    r.ExamTitle = q.text(9);
    r.TotalScore = q.f64(10);
    r.MaxScore = q.f64(11);
    r.Percentage = q.f64(12);
    r.Passed = q.i64(13);
    r.CorrectCount = q.i64(14);
    auto start = readOptionalTime(q, 15, "start_time");
    // A time that comes back as an error fails the row, and with it the whole of ListResults; only
    // a time without a value gets a fallback.
    if (!start) return std::unexpected(start.error());
    r.StartTime = start->value_or(timeutil::now());
    auto end = readOptionalTime(q, 16, "end_time");
    if (!end) return std::unexpected(end.error());
    // The statement already puts updated_at in place of a NULL end_time, so this fallback is
    // reached only when that gives no value either.
    r.EndTime = end->value_or(r.StartTime);
    r.DurationMinutes = q.i64(17);
    auto graded = readOptionalTime(q, 18, "graded_at");
    if (!graded) return std::unexpected(graded.error());
    // Must come after EndTime is settled, since an ungraded session shows its end as the grading
    // time.
    r.GradedAt = graded->value_or(r.EndTime);
    return r;
}

}  // namespace

// Lists the completed sessions that have no result or a stale one, in ascending id order. A
// session that ended at 10:05 is listed when it was graded at 10:00 but not when it was graded at
// 10:05, because the comparison is strict.
Result<std::vector<std::int64_t>> sqliteExamRepository::SessionsToGrade(std::int64_t examId) {
    // The brackets around the OR keep both of its sides under the completed status and the exam
    // condition. The stale test refers to the aliases r and s, so any statement that embeds it has
    // to use those names.
    static const ExamScoped sql(
        "SELECT s.id FROM exam_sessions s LEFT JOIN results r ON r.session_id = s.id "
        "WHERE s.status = 'completed' {exam:s} AND (r.id IS NULL OR " +
        std::string(kStaleResult) + ") ORDER BY s.id");
    return db_.read([&](database::Conn& c) -> Result<std::vector<std::int64_t>> {
        auto q = c.query(sql.pick(examId));
        if (!q) return std::unexpected(q.error());
        // The all-exams text contains no parameter, so there is nothing to bind in that case.
        if (examId > 0) q->bind(examId);
        std::vector<std::int64_t> ids;
        while (q->next()) ids.push_back(q->i64(0));
        if (q->error()) return std::unexpected(*q->error());
        return ids;
    });
}

// Returns a row for each completed session the filter lets through, graded or not, since results
// are left-joined. The exam is narrowed in SQL and the district in the loop, so a district filter
// does not reduce what the database reads.
Result<std::vector<ExamResultRow>> sqliteExamRepository::ListResults(const ReportFilter& filter) {
    return db_.read([&](database::Conn& c) -> Result<std::vector<ExamResultRow>> {
        auto q = c.query(kResultsSql.pick(filter.ExamID));
        if (!q) return std::unexpected(q.error());
        if (filter.ExamID > 0) q->bind(filter.ExamID);
        std::vector<ExamResultRow> out;
        while (q->next()) {
            // The district filter compares district keys (districts.hpp), here on the fetched
            // district.
            if (filter.District && !filter.District->admits(q->text(7))) continue;
            auto row = readResultRow(*q);
            // One unreadable row fails the whole list instead of silently missing from the report.
            if (!row) return std::unexpected(row.error());
            out.push_back(std::move(*row));
        }
        if (q->error()) return std::unexpected(*q->error());
        return out;
    });
}

// Maps session id to the questions, out of the given ones, that have a non-blank answer but no
// hand score yet. The left join with "e.session_id IS NULL" keeps just the answers without a score
// row. A session with nothing left to score has no entry in the map.
Result<std::map<std::int64_t, std::vector<std::int64_t>>> sqliteExamRepository::UnscoredAnswers(
    std::int64_t examId, const std::vector<std::int64_t>& questionIds) {
    using Out = std::map<std::int64_t, std::vector<std::int64_t>>;
    // With no questions the result is known to be empty, so the database is not asked.
    if (questionIds.empty()) return Out{};
    static const ExamScoped sql(
        "SELECT a.session_id, a.question_id FROM student_answers a "
        "JOIN exam_sessions s ON s.id = a.session_id "
        "LEFT JOIN essay_scores e ON e.session_id = a.session_id "
        "AND e.question_id = a.question_id "
        "WHERE s.status = 'completed' {exam:s} AND e.session_id IS NULL "
        "AND a.question_id IN (SELECT value FROM json_each(?2)) "
        "AND TRIM(COALESCE(a.selected_answer, '')) != ''");
    // The ids travel as one JSON text that json_each unpacks, so the statement stays the same
    // however many questions are asked for.
    const std::string list = jsonIdList(questionIds);
    return db_.read([&](database::Conn& c) -> Result<Out> {
        auto q = c.query(sql.pick(examId));
        if (!q) return std::unexpected(q.error());
        // Both values are bound in both forms. The all-exams text does not mention ?1, but SQLite
        // numbers parameters up to the highest one used, so ?2 still leaves a first slot to fill.
        q->bind(examId, list);
        Out out;
        while (q->next()) out[q->i64(0)].push_back(q->i64(1));
        if (q->error()) return std::unexpected(*q->error());
        return out;
    });
}

// Gathers the session, the student's names, the result, the answers and the hand scores of one
// session. An unknown id gives an empty optional, not an error. The status is not tested, so a
// session still in progress is returned as well.
Result<std::optional<SessionSheetRead>> sqliteExamRepository::ReadSessionSheet(
    std::int64_t sessionId) {
    static const std::string sessionSql = std::string(examrows::kSessionColumns) + "WHERE id = ?";
    return db_.snapshot([&](database::Conn& c) -> Result<std::optional<SessionSheetRead>> {
        SessionSheetRead out;
        {
            auto q = c.query(sessionSql);
            if (!q) return std::unexpected(q.error());
            q->bind(sessionId);
            if (!q->next()) {
                // The error has to be looked at before the empty return, otherwise a failed read
                // would pass for a session that does not exist.
                if (q->error()) return std::unexpected(*q->error());
                return std::optional<SessionSheetRead>{};
            }
            auto s = examrows::readSession(*q);
            if (!s) return std::unexpected(s.error());
            out.Session = std::move(*s);
        }
        {
            // A student row that is gone leaves the names empty.
            auto q = c.query(
                "SELECT username, full_name, COALESCE(class_name, '') FROM users WHERE id = ?");
            if (!q) return std::unexpected(q.error());
            // The student comes from the session just read, which is why the session is fetched
            // first.
            q->bind(out.Session.UserID);
            if (q->next()) {
                out.Username = q->text(0);
                out.FullName = q->text(1);
                out.ClassName = q->text(2);
            }
            if (q->error()) return std::unexpected(*q->error());
        }
        {
            // Staleness is worked out in SQL with the same condition SessionsToGrade uses, so a
            // sheet is marked stale exactly when that list would pick up its completed session for
            // an outdated result.
            static const std::string sql =
                "SELECT r.id, r.total_score, r.max_score, r.percentage, r.passed, r.graded_at, "
                "CASE WHEN " +
                std::string(kStaleResult) +
                " THEN 1 ELSE 0 END FROM results r JOIN exam_sessions s ON s.id = r.session_id "
                "WHERE r.session_id = ?";
            auto q = c.query(sql);
            if (!q) return std::unexpected(q.error());
            q->bind(sessionId);
            // Without a result row Result stays empty and ResultIsStale keeps its default, so the
            // flag has a meaning only when Result is set.
            if (q->next()) {
                ResultRecord r;
                r.ID = q->i64(0);
                r.SessionID = sessionId;
                r.UserID = out.Session.UserID;
                r.ExamID = out.Session.ExamID;
                r.TotalScore = q->f64(1);
                r.MaxScore = q->f64(2);
                r.Percentage = q->f64(3);
                r.Passed = q->i64(4);
                // A grading time that does not parse leaves GradedAt at its default instead of
                // failing the sheet.
                if (auto t = timeutil::parseDbTime(q->text(5))) r.GradedAt = *t;
                out.ResultIsStale = q->i64(6) == 1;
                out.Result = std::move(r);
            }
            if (q->error()) return std::unexpected(*q->error());
        }
        // Runs on the same connection c, so the answers belong to the same snapshot as the session
        // and its result.
        auto answers = examrows::sessionAnswers(c, sessionId);
        if (!answers) return std::unexpected(answers.error());
        out.Answers = std::move(*answers);
        {
            auto q = c.query(
                "SELECT e.question_id, e.score, COALESCE(u.username, ''), e.scored_at "
                "FROM essay_scores e LEFT JOIN users u ON u.id = e.scored_by "
                "WHERE e.session_id = ?");
            if (!q) return std::unexpected(q.error());
            q->bind(sessionId);
            while (q->next()) {
                HandScoreRecord h;
                h.Score = q->f64(1);
                // The scorer is left-joined, so a score whose scorer account is gone is kept with
                // an empty name.
                h.ScoredBy = q->text(2);
                if (auto t = timeutil::parseDbTime(q->text(3))) h.ScoredAt = *t;
                out.HandScores.emplace(q->i64(0), std::move(h));
            }
            if (q->error()) return std::unexpected(*q->error());
        }
        return std::optional<SessionSheetRead>(std::move(out));
    });
}

// Fills three collections that are matched by session id: participants in id order, answers and
// hand scores. All three statements repeat the same exam and completed conditions and must keep
// doing so, or answers would turn up for sessions that are not among the participants.
Result<AnalysisRead> sqliteExamRepository::ReadAnalysis(std::int64_t examId) {
    return db_.snapshot([&](database::Conn& c) -> Result<AnalysisRead> {
        AnalysisRead out;
        {
            auto q = c.query(
                "SELECT s.id, s.user_id, r.id IS NOT NULL, COALESCE(r.total_score, 0), "
                "COALESCE(r.max_score, 0), COALESCE(r.percentage, 0) "
                "FROM exam_sessions s LEFT JOIN results r ON r.session_id = s.id "
                "WHERE s.exam_id = ? AND s.status = 'completed' ORDER BY s.id");
            if (!q) return std::unexpected(q.error());
            q->bind(examId);
            while (q->next()) {
                // The third value says whether a result row exists. The scores are 0 both for a
                // missing result and for a real zero, so only this flag separates them.
                out.Participants.push_back(AnalysisParticipant{q->i64(0), q->i64(1), q->i64(2) == 1,
                                                               q->f64(3), q->f64(4), q->f64(5)});
            }
            if (q->error()) return std::unexpected(*q->error());
        }
        {
            auto q = c.query(
                "SELECT a.session_id, a.question_id, COALESCE(a.selected_answer, '') "
                "FROM student_answers a JOIN exam_sessions s ON a.session_id = s.id "
                "WHERE s.exam_id = ? AND s.status = 'completed'");
            if (!q) return std::unexpected(q.error());
            q->bind(examId);
            while (q->next()) {
                // Answers are trimmed but blank ones are kept as empty text, unlike in
                // UnscoredAnswers, which drops them. A session without any answer row gets no
                // entry in the outer map.
                out.Answers[q->i64(0)].insert_or_assign(q->i64(1),
                                                        std::string(trimSpace(q->text(2))));
            }
            if (q->error()) return std::unexpected(*q->error());
        }
        auto q = c.query(
            "SELECT e.session_id, e.question_id, e.score "
            "FROM essay_scores e JOIN exam_sessions s ON e.session_id = s.id "
            "WHERE s.exam_id = ? AND s.status = 'completed'");
        if (!q) return std::unexpected(q.error());
        q->bind(examId);
        while (q->next()) out.HandScores[q->i64(0)].insert_or_assign(q->i64(1), q->f64(2));
        if (q->error()) return std::unexpected(*q->error());
        return out;
    });
}

}  // namespace kavaro::repository

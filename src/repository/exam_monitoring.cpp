// The live monitoring list: every session with its student, exam and progress.
#include <boost/json/object.hpp>
#include <string>

#include "database/session_progress.hpp"
#include "repository/exam_repository.hpp"
#include "repository/rows.hpp"

namespace kavaro::repository {

// Builds the live monitoring reads: the whole session list, the changes since a version, and one
// exam's sessions paired with its students who have none. Small builders assemble the SQL from one
// shared column list, and a single row reader turns the whole list and the changed list alike into
// items, so both carry the same fields. The public methods choose the one-exam or all-exams text
// and run the readers on a connection lent by the database handle. Where several reads must agree,
// they run inside one snapshot, and the first failing read ends the call with its error.
boost::json::object toJson(const MonitoringSessionItem& m) {
    boost::json::object o;
    o.emplace("session_id", m.SessionID);
    o.emplace("exam_id", m.ExamID);
    o.emplace("user_id", m.UserID);
    o.emplace("username", m.Username);
    o.emplace("full_name", m.FullName);
    o.emplace("class_name", m.ClassName);
    o.emplace("school", m.School);
    o.emplace("cabang", m.Cabang);
    o.emplace("exam_title", m.ExamTitle);
    o.emplace("status", m.Status);
    o.emplace("start_time", timeutil::toRfc3339(m.StartTime));
    o.emplace("duration_minutes", m.DurationMinutes);
    o.emplace("answered_count", m.AnsweredCount);
    o.emplace("total_questions", m.TotalQuestions);
    o.emplace("violations_count", m.ViolationsCount);
    o.emplace("ip_address", m.IPAddress);
    o.emplace("total_score", m.TotalScore);
    return o;
}

boost::json::object toJson(const WaitingStudent& w) {
    boost::json::object o;
    o.emplace("user_id", w.UserID);
    o.emplace("username", w.Username);
    o.emplace("full_name", w.FullName);
    o.emplace("class_name", w.ClassName);
    o.emplace("session_group", w.SessionGroup);
    o.emplace("school", w.School);
    o.emplace("cabang", w.Cabang);
    return o;
}

namespace {

// The counts come from each session's progress row (kept current by every write that
// changes them), read by the session's key: a listing costs one row per session, however
// many answers and violations there are.
constexpr std::string_view kMonitoringColumns =
    "SELECT s.id, s.exam_id, s.user_id, u.username, u.full_name, COALESCE(u.class_name, ''), "
    "COALESCE(u.school, ''), COALESCE(u.cabang, ''), e.title, s.status, s.start_time, "
    "e.duration_minutes, COALESCE(p.answered_count, 0), COALESCE(p.violations_count, 0), "
    "COALESCE(NULLIF(s.ip_address, ''), '-'), COALESCE(r.total_score, 0), "
    "COALESCE(u.session_group, ''), s.current_stage_order, s.stage_start_time, "
    "COALESCE(s.stage_status, '') ";
// The inner joins drop a session whose user or exam row is missing, while the left join keeps one
// that has no result yet, with a score of 0. The column list also reads from p, so each listing
// has to bring in session_progress itself.
constexpr std::string_view kJoinSessionDetails =
    "JOIN users u ON u.id = s.user_id JOIN exams e ON e.id = s.exam_id "
    "LEFT JOIN results r ON r.session_id = s.id ";

// ?1: the exam (when oneExam). The whole list, newest first.
std::string wholeListSql(bool oneExam) {
    std::string sql(kMonitoringColumns);
    sql += "FROM exam_sessions s ";
    sql += kJoinSessionDetails;
    // A left join, so a session without a progress row is still listed, with counts of 0.
    sql += "LEFT JOIN session_progress p ON p.session_id = s.id ";
    if (oneExam) sql += "WHERE s.exam_id = ?1 ";
    sql += "ORDER BY s.id DESC";
    return sql;
}

// ?1: the exam (when oneExam), ?2: the version. The sessions changed after it, by the index
// on the versions.
std::string changedSql(bool oneExam) {
    std::string sql(kMonitoringColumns);
    // Starts from the progress rows so that the version condition picks the sessions.
    sql += "FROM session_progress p JOIN exam_sessions s ON s.id = p.session_id ";
    sql += kJoinSessionDetails;
    // SQLite numbers parameters by their digits, so ?2 stays the second one even when ?1 is
    // absent, and the same two values can be bound to either text.
    sql += oneExam ? "WHERE p.exam_id = ?1 AND " : "WHERE ";
    // Strictly greater: a poller that sends 7 gets versions 8 and up, not 7 again.
    sql += "p.version > ?2 AND p.removed = 0 ORDER BY s.id DESC";
    return sql;
}

// Reads the progress rows alone, exam id included, so it does not depend on the session row still
// being there.
std::string removedSql(bool oneExam) {
    std::string sql = "SELECT session_id FROM session_progress WHERE ";
    if (oneExam) sql += "exam_id = ?1 AND ";
    sql += "version > ?2 AND removed = 1 ORDER BY session_id";
    return sql;
}

// Runs one of the listings above (a changed one when since is given); rows outside the
// filter's district are left out.
Result<std::vector<MonitoringSessionItem>> readMonitoring(database::Conn& c, const std::string& sql,
                                                          const ReportFilter& filter,
                                                          std::optional<std::int64_t> since) {
    auto q = c.query(sql);
    if (!q) return std::unexpected(q.error());
    // The values bound must fit the SQL passed in: exam and version for a changed listing, the
    // exam alone for one exam's whole list, nothing for the whole list of all exams.
    if (since)
        q->bind(filter.ExamID, *since);
    else if (filter.ExamID > 0)
        q->bind(filter.ExamID);
    std::vector<MonitoringSessionItem> out;
    while (q->next()) {
        // The district filter compares district keys (districts.hpp) on the fetched text.
        if (filter.District && !filter.District->admits(q->text(7))) continue;
        // The column numbers below count from 0 in the order of kMonitoringColumns, from s.id at 0
        // to the stage status at 19. A column added in the middle shifts every later number, and
        // the district check on column 7 with them.
        MonitoringSessionItem m;
        m.SessionID = q->i64(0);
        m.ExamID = q->i64(1);
        m.UserID = q->i64(2);
        m.Username = q->text(3);
        m.FullName = q->text(4);
        m.ClassName = q->text(5);
        m.School = q->text(6);
        m.Cabang = q->text(7);
        m.ExamTitle = q->text(8);
        m.Status = q->text(9);
        auto start = readTime(*q, 10, "start_time");
        // One start time that cannot be read fails the whole listing; the row is not skipped.
        if (!start) return std::unexpected(start.error());
        m.StartTime = *start;
        m.DurationMinutes = q->i64(11);
        m.AnsweredCount = q->i64(12);
        m.ViolationsCount = q->i64(13);
        m.IPAddress = q->text(14);
        // An ungraded session also reads as 0 here, so the score alone does not tell it from a
        // graded zero.
        m.TotalScore = q->f64(15);
        m.SessionGroup = q->text(16);
        m.CurrentStageOrder = q->i64(17);
        auto stageStart = readOptionalTime(*q, 18, "stage_start_time");
        if (!stageStart) return std::unexpected(stageStart.error());
        // The value inside the result is itself optional, so a missing stage start is passed on as
        // nullopt and is not an error.
        m.StageStartTime = *stageStart;
        m.StageStatus = q->text(19);
        out.push_back(std::move(m));
    }
    // The loop also ends when a step fails, so without this check a list cut short would pass for
    // a complete one.
    if (q->error()) return std::unexpected(*q->error());
    return out;
}

Result<std::vector<MonitoringSessionItem>> listMonitoring(database::Conn& c,
                                                          const ReportFilter& filter) {
    static const std::string one = wholeListSql(true);
    static const std::string all = wholeListSql(false);
    return readMonitoring(c, filter.ExamID > 0 ? one : all, filter, std::nullopt);
}

// Gives ids only, and the district filter is not applied to them: a caller watching one district
// can receive ids it never listed.
Result<std::vector<std::int64_t>> removedSince(database::Conn& c, const ReportFilter& filter,
                                               std::int64_t since) {
    static const std::string one = removedSql(true);
    static const std::string all = removedSql(false);
    auto q = c.query(filter.ExamID > 0 ? one : all);
    if (!q) return std::unexpected(q.error());
    q->bind(filter.ExamID, since);
    std::vector<std::int64_t> out;
    while (q->next()) out.push_back(q->i64(0));
    if (q->error()) return std::unexpected(*q->error());
    return out;
}

// Has no all-exams form: the exam id is always bound. A session of any status counts, so a student
// who has finished is not waiting.
Result<std::vector<WaitingStudent>> studentsWithoutSession(database::Conn& c,
                                                           const ReportFilter& filter) {
    auto q = c.query(
        "SELECT u.id, u.username, u.full_name, COALESCE(u.class_name, ''), "
        "COALESCE(u.session_group, ''), COALESCE(u.school, ''), COALESCE(u.cabang, '') "
        "FROM users u WHERE u.role = 'student' AND NOT EXISTS (SELECT 1 FROM exam_sessions s "
        "WHERE s.exam_id = ? AND s.user_id = u.id) "
        "ORDER BY COALESCE(u.class_name, ''), u.username");
    if (!q) return std::unexpected(q.error());
    q->bind(filter.ExamID);
    std::vector<WaitingStudent> out;
    while (q->next()) {
        // The district is column 6 in this query, not 7 as in the session listing.
        if (filter.District && !filter.District->admits(q->text(6))) continue;
        // Filled by position, so the select order must match the field order of WaitingStudent;
        // swapping two text fields would still compile.
        out.push_back(WaitingStudent{q->i64(0), q->text(1), q->text(2), q->text(3), q->text(4),
                                     q->text(5), q->text(6)});
    }
    if (q->error()) return std::unexpected(*q->error());
    return out;
}

}  // namespace

Result<std::vector<MonitoringSessionItem>> sqliteExamRepository::ListMonitoring(
    const ReportFilter& filter) {
    return db_.read([&](database::Conn& c) { return listMonitoring(c, filter); });
}

Result<MonitoringChanges> sqliteExamRepository::ListMonitoringChanges(
    const ReportFilter& filter, std::optional<std::int64_t> since) {
    // The clock and the rows come from one snapshot: a change committed after the read has a
    // higher version than the one handed back, so the next poll brings it.
    return db_.snapshot([&](database::Conn& c) -> Result<MonitoringChanges> {
        auto clock = database::progress::readClock(c);
        if (!clock) return std::unexpected(clock.error());
        MonitoringChanges out;
        out.Version = clock->Version;
        // With a floor of 20 and a version of 50, a since from 20 to 50 gets changes only, while
        // 19, 51 or none gets the whole list. At exactly 50 both lists come back empty. Testing
        // for a missing since first keeps the later dereferences valid.
        out.Full = !since || *since <= 0 || *since < clock->Floor || *since > clock->Version;
        if (out.Full) {
            auto rows = listMonitoring(c, filter);
            if (!rows) return std::unexpected(rows.error());
            out.Sessions = std::move(*rows);
            return out;
        }
        static const std::string one = changedSql(true);
        static const std::string all = changedSql(false);
        auto rows = readMonitoring(c, filter.ExamID > 0 ? one : all, filter, *since);
        if (!rows) return std::unexpected(rows.error());
        out.Sessions = std::move(*rows);
        // Uses the same since and snapshot as the changed rows, and the removed flag puts a
        // progress row in one list or the other, not both.
        auto removed = removedSince(c, filter, *since);
        if (!removed) return std::unexpected(removed.error());
        out.Removed = std::move(*removed);
        return out;
    });
}

Result<PaneRead> sqliteExamRepository::ReadMonitoringPane(const ReportFilter& filter) {
    return db_.snapshot([&](database::Conn& c) -> Result<PaneRead> {
        auto sessions = listMonitoring(c, filter);
        if (!sessions) return std::unexpected(sessions.error());
        // Run outside the shared snapshot, a student starting between the two reads would be
        // missing from both lists.
        auto waiting = studentsWithoutSession(c, filter);
        if (!waiting) return wrap("gagal membaca siswa yang belum mulai: ", waiting.error());
        return PaneRead{std::move(*sessions), std::move(*waiting)};
    });
}

}  // namespace kavaro::repository

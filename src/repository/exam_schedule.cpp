// Exam schedules, stages and tokens: the SQL of the exam repository that staff routes and
// the student flow's exam lookups run on.
#include <map>
#include <string>

#include "common/text.hpp"
#include "database/session_progress.hpp"
#include "repository/exam_repository.hpp"
#include "repository/rows.hpp"

namespace kavaro::repository {
namespace {

using database::Conn;
using database::Query;

// Stores and reads exams together with their stages. The column lists are text constants matched
// by position in readExam and readStage, so a list and its reader have to change together. Single
// lookups pass through withStages, which fetches the stages of that one exam, while lists fetch
// all stages in a second query and sort them to their exams in memory. Creating or updating an
// exam writes its own row first and then replaces the stages in a separate write. Changes that
// alter what session progress shows call database::progress inside the same write.
constexpr std::string_view kExamColumns =
    "e.id, e.bank_id, e.title, COALESCE(e.description, ''), e.token, e.duration_minutes, "
    "e.min_duration_minutes, e.is_multistage, e.start_time, e.end_time, e.is_active, "
    "e.randomize_questions, e.randomize_options, COALESCE(e.target_classes, ''), e.created_at, "
    "e.updated_at";

const std::string kExamByIdSQL =
    "SELECT " + std::string(kExamColumns) + " FROM exams e WHERE e.id = ?";
// Upper-casing both sides makes the token case-insensitive, so "ab12" finds "AB12". The token of
// an inactive exam finds nothing, the same as an unknown one.
const std::string kExamByTokenSQL =
    "SELECT " + std::string(kExamColumns) +
    " FROM exams e WHERE UPPER(e.token) = UPPER(?) AND e.is_active = 1";

// Each exam's own bank: for a multi-stage exam that is the first stage's bank as set on create.
const std::string kListSQL = "SELECT " + std::string(kExamColumns) +
                             ", COALESCE(b.code, ''), COALESCE(b.title, ''), "
                             "(SELECT COUNT(*) FROM questions q WHERE q.bank_id = e.bank_id) "
                             "FROM exams e LEFT JOIN question_banks b ON b.id = e.bank_id ";
const std::string kListAllSQL = kListSQL + "ORDER BY e.id DESC";
const std::string kListActiveSQL = kListSQL + "WHERE e.is_active = 1 ORDER BY e.id DESC";

// Unlike kExamColumns this holds the SELECT and the FROM too, so users add only WHERE and ORDER
// BY. The bank is left-joined, so a stage whose bank is gone is still listed, with empty bank
// texts and a question count of 0.
constexpr std::string_view kStageColumns =
    "SELECT s.id, s.exam_id, s.stage_order, s.stage_name, s.stage_type, s.bank_id, "
    "COALESCE(b.title, ''), "
    "COALESCE(b.code, ''), s.duration_minutes, s.min_duration_minutes, s.break_duration_minutes, "
    "(SELECT COUNT(*) FROM questions q WHERE q.bank_id = s.bank_id), s.created_at "
    "FROM exam_stages s LEFT JOIN question_banks b ON b.id = s.bank_id ";
// The id settles the order of stages that share a stage_order, so repeated reads give the same
// sequence.
const std::string kStagesOfExamSQL =
    std::string(kStageColumns) + "WHERE s.exam_id = ? ORDER BY s.stage_order, s.id";
// Stages of every multi-stage exam at once, so a list costs two queries however many
// exams it holds.
const std::string kStagesOfListSQL =
    std::string(kStageColumns) +
    "WHERE s.exam_id IN (SELECT id FROM exams WHERE is_multistage = 1) "
    "ORDER BY s.exam_id, s.stage_order, s.id";

// Thirteen placeholders that UpdateExam fills strictly in this order, followed by the exam id for
// its WHERE clause. A column moved here must be moved in that argument list too.
constexpr std::string_view kExamWriteColumns =
    "bank_id = ?, title = ?, description = ?, token = ?, duration_minutes = ?, "
    "min_duration_minutes = ?, "
    "is_multistage = ?, start_time = ?, end_time = ?, is_active = ?, randomize_questions = ?, "
    "randomize_options = ?, target_classes = ?";

// Exam and stage times that cannot be read show as the zero time instead of failing the
// whole list.
Timestamp timeOrZero(const Query& q, int col) {
    // The column name is left empty because the error it would appear in is dropped here.
    return readTime(q, col, "").value_or(Timestamp{});
}

// A start or end limit as stored: NULL or blank is no limit; a stored date-time keeps its
// offset; any other text is read as a typed date-time (falling back to now).
std::optional<Timestamp> readBound(const Query& q, int col) {
    if (q.isNull(col)) return std::nullopt;
    const std::string text = q.text(col);
    if (isBlank(text)) return std::nullopt;
    // The stored form is tried first because it carries its own offset; the flexible parser is
    // only for text that does not fit that form.
    if (auto t = timeutil::parseDbTime(text)) return t;
    return timeutil::ParseFlexibleTime(text);
}

// No limit is passed on as an empty optional, not as blank text or a zero time, to match the NULL
// that readBound takes for no limit.
std::optional<std::string> writeBound(const std::optional<Timestamp>& t) {
    if (!t) return std::nullopt;
    return timeutil::formatServerTime(*t);
}

// Fills an existing exam instead of returning one, so listExams can use it on the exam part of an
// ExamWithBank. It reads columns 0 to 15 and leaves Stages alone.
void readExam(const Query& q, Exam& e) {
    e.ID = q.i64(0);
    e.BankID = q.i64(1);
    e.Title = q.text(2);
    e.Description = q.text(3);
    e.Token = q.text(4);
    e.DurationMinutes = q.i64(5);
    e.MinDurationMinutes = q.i64(6);
    e.IsMultistage = q.i64(7);
    e.StartTime = readBound(q, 8);
    e.EndTime = readBound(q, 9);
    e.IsActive = q.i64(10);
    e.RandomizeQuestions = q.i64(11);
    e.RandomizeOptions = q.i64(12);
    e.TargetClasses = q.text(13);
    e.CreatedAt = timeOrZero(q, 14);
    e.UpdatedAt = timeOrZero(q, 15);
}

// Expects the thirteen columns of kStageColumns, 0 to 12. BankTitle comes before BankCode here,
// while the exam list has the code first.
ExamStage readStage(const Query& q) {
    ExamStage s;
    s.ID = q.i64(0);
    s.ExamID = q.i64(1);
    s.StageOrder = q.i64(2);
    s.StageName = q.text(3);
    s.StageType = q.text(4);
    s.BankID = q.i64(5);
    s.BankTitle = q.text(6);
    s.BankCode = q.text(7);
    s.DurationMinutes = q.i64(8);
    s.MinDurationMinutes = q.i64(9);
    s.BreakDurationMinutes = q.i64(10);
    s.QuestionsCount = q.i64(11);
    s.CreatedAt = timeOrZero(q, 12);
    return s;
}

// readExam for queryOne: exam rows always read (unreadable times show as the zero time).
Result<Exam> readOneExam(const Query& q) {
    Exam e;
    readExam(q, e);
    return e;
}

}  // namespace

// Inserts the exam and writes the new id back into the caller's object. Active flag and token are
// taken as given, and both timestamps come from the database clock.
Result<void> sqliteExamRepository::CreateExam(Exam& exam) {
    auto id = db_.write([&](Conn& c) -> Result<std::int64_t> {
        auto r = c.exec(
            "INSERT INTO exams (bank_id, title, description, token, duration_minutes, "
            "min_duration_minutes, "
            "is_multistage, start_time, end_time, is_active, randomize_questions, "
            "randomize_options, "
            "target_classes, created_at, updated_at) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, CURRENT_TIMESTAMP, CURRENT_TIMESTAMP)",
            exam.BankID, exam.Title, exam.Description, exam.Token, exam.DurationMinutes,
            exam.MinDurationMinutes, exam.IsMultistage, writeBound(exam.StartTime),
            writeBound(exam.EndTime), exam.IsActive, exam.RandomizeQuestions, exam.RandomizeOptions,
            exam.TargetClasses);
        if (!r) return std::unexpected(r.error());
        // Read on the same connection inside the write, before another insert can change the
        // value.
        return c.lastInsertId();
    });
    if (!id) return wrap("failed to insert exam: ", id.error());
    // The id has to be set before the stages are saved, as each stage row refers to it.
    exam.ID = *id;
    // Stages given with a single-stage exam are ignored.
    if (exam.IsMultistage == 1 && !exam.Stages.empty()) return SaveExamStages(exam.ID, exam.Stages);
    return {};
}

// Overwrites all editable columns with the values in exam, so the caller must pass a complete
// exam; a field left at its default replaces the stored value. created_at is not touched.
Result<void> sqliteExamRepository::UpdateExam(Exam& exam) {
    static const std::string sql = "UPDATE exams SET " + std::string(kExamWriteColumns) +
                                   ", updated_at = CURRENT_TIMESTAMP WHERE id = ?";
    auto r = db_.write([&](Conn& c) -> Result<void> {
        auto u =
            c.exec(sql, exam.BankID, exam.Title, exam.Description, exam.Token, exam.DurationMinutes,
                   exam.MinDurationMinutes, exam.IsMultistage, writeBound(exam.StartTime),
                   writeBound(exam.EndTime), exam.IsActive, exam.RandomizeQuestions,
                   exam.RandomizeOptions, exam.TargetClasses, exam.ID);
        if (!u) return u;
        // Title, duration and bank show in every row of the exam's sessions.
        return database::progress::invalidateChanges(c);
    });
    if (!r) return wrap("failed to update exam: ", r.error());
    // An empty list keeps the stored stages; switching to single-stage leaves them unread.
    if (exam.IsMultistage == 1 && !exam.Stages.empty()) return SaveExamStages(exam.ID, exam.Stages);
    return {};
}

// A multi-stage exam comes with its stages: which bank counts depends on them, so an exam
// whose stages could not be read is not handed out (a caller would grade the wrong bank).
Result<std::optional<Exam>> sqliteExamRepository::withStages(Result<std::optional<Exam>> exam) {
    // Tests in turn that the read worked, that an exam was found and that it is multi-stage. A
    // failed read, an empty result and a single-stage exam pass through unchanged.
    if (exam && *exam && (*exam)->IsMultistage == 1) {
        auto stages = GetExamStages((*exam)->ID);
        if (!stages) return wrap("failed to read the exam's stages: ", stages.error());
        (*exam)->Stages = std::move(*stages);
    }
    return exam;
}

Result<std::optional<Exam>> sqliteExamRepository::GetExamByID(std::int64_t id) {
    return withStages(queryOne(db_, kExamByIdSQL, readOneExam, id));
}

Result<std::optional<Exam>> sqliteExamRepository::GetExamByToken(std::string_view token) {
    return withStages(queryOne(db_, kExamByTokenSQL, readOneExam, token));
}

Result<std::vector<ExamWithBank>> sqliteExamRepository::ListExams() {
    return listExams(false);
}

Result<std::vector<ExamWithBank>> sqliteExamRepository::ListActiveExams() {
    return listExams(true);
}

// Reads the exams first, then attaches the stages on the same connection. The two list statements
// differ only in the active condition and both put the newest id first.
Result<std::vector<ExamWithBank>> sqliteExamRepository::listExams(bool activeOnly) {
    return db_.read([&](Conn& c) -> Result<std::vector<ExamWithBank>> {
        std::vector<ExamWithBank> out;
        {
            auto q = c.query(activeOnly ? kListActiveSQL : kListAllSQL);
            if (!q) return std::unexpected(q.error());
            while (q->next()) {
                // The reference points into the vector and is valid only until the next
                // emplace_back, so it is used within this one pass.
                ExamWithBank& e = out.emplace_back();
                readExam(*q, e);
                // Columns 16 to 18 are the three that kListSQL appends after the sixteen exam
                // columns; a column added to kExamColumns moves them.
                e.BankCode = q->text(16);
                e.BankTitle = q->text(17);
                e.QuestionsCount = q->i64(18);
            }
            if (q->error()) return std::unexpected(*q->error());
        }
        // Saves the second query when no listed exam has stages.
        bool anyMultistage = false;
        for (const auto& e : out) anyMultistage = anyMultistage || e.IsMultistage == 1;
        if (!anyMultistage) return out;

        // A failure to load stages leaves the exams without them.
        auto q = c.query(kStagesOfListSQL);
        if (!q) return out;
        std::map<std::int64_t, std::vector<ExamStage>> byExam;
        while (q->next()) {
            ExamStage s = readStage(*q);
            // Rows arrive sorted by stage order, so appending keeps each exam's stages in
            // sequence. The query covers inactive exams as well, so an active-only list may leave
            // some groups unused.
            byExam[s.ExamID].push_back(std::move(s));
        }
        // Stages are attached only after the whole read has succeeded, so a failure halfway never
        // leaves an exam with part of its stages.
        if (q->error()) return out;
        for (auto& e : out) {
            if (e.IsMultistage != 1) continue;
            // Uses find because a multi-stage exam may have no stored stages; it then keeps its
            // empty list.
            if (auto it = byExam.find(e.ID); it != byExam.end()) e.Stages = it->second;
        }
        return out;
    });
}

// Flips the active flag and returns the new state, or an empty optional when no exam has this id.
Result<std::optional<bool>> sqliteExamRepository::ToggleExamStatus(std::int64_t id) {
    return db_.write([&](Conn& c) -> Result<std::optional<bool>> {
        // Only 1 turns into 0; any other stored value, including NULL, turns into 1.
        if (auto r =
                c.exec("UPDATE exams SET is_active = CASE WHEN is_active = 1 THEN 0 ELSE 1 END, "
                       "updated_at = CURRENT_TIMESTAMP WHERE id = ?",
                       id);
            !r)
            return std::unexpected(r.error());
        // Has to follow the update directly, because it reports the rows changed by the latest
        // statement. The update itself succeeds even when no row matches.
        if (c.changes() == 0) return std::nullopt;
        // Read back inside the same write, so the value returned is the one this call stored and
        // not that of a later toggle.
        auto q = c.query("SELECT is_active FROM exams WHERE id = ?");
        if (!q) return std::unexpected(q.error());
        q->bind(id);
        bool active = false;
        if (q->next()) active = q->i64(0) == 1;
        if (q->error()) return std::unexpected(*q->error());
        return active;
    });
}

Result<void> sqliteExamRepository::UpdateExamToken(std::int64_t id, std::string_view token) {
    return db_.write([&](Conn& c) {
        return c.exec("UPDATE exams SET token = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ?",
                      token, id);
    });
}

Result<void> sqliteExamRepository::DeleteExam(std::int64_t id) {
    // Stages, sessions (with their answers and violations) and results cascade.
    return db_.write([&](Conn& c) -> Result<void> {
        // Comes before the DELETE, whose cascade takes the exam's sessions away.
        if (auto p = database::progress::removeExamSessions(c, id); !p) return p;
        return c.exec("DELETE FROM exams WHERE id = ?", id);
    });
}

// Replaces the whole set of stages: the old rows go and the given ones are inserted with new ids
// and a new created_at. The ID and ExamID inside each stage are ignored in favour of examId. An
// empty list would remove all stages, which is why CreateExam and UpdateExam skip the call in that
// case.
Result<void> sqliteExamRepository::SaveExamStages(std::int64_t examId,
                                                  const std::vector<ExamStage>& stages) {
    return db_.write([&](Conn& c) -> Result<void> {
        // Deleting first means stages that were renumbered or dropped need no comparison with the
        // stored ones.
        if (auto r = c.exec("DELETE FROM exam_stages WHERE exam_id = ?", examId); !r) return r;
        for (const ExamStage& s : stages) {
            auto r = c.exec(
                "INSERT INTO exam_stages (exam_id, stage_order, stage_name, stage_type, bank_id, "
                "duration_minutes, min_duration_minutes, break_duration_minutes, created_at) "
                "VALUES (?, ?, ?, ?, ?, ?, ?, ?, CURRENT_TIMESTAMP)",
                examId, s.StageOrder, s.StageName, s.StageType, s.BankID, s.DurationMinutes,
                s.MinDurationMinutes, s.BreakDurationMinutes);
            if (!r) return r;
        }
        // The stages' banks make the question totals of the exam's sessions.
        return database::progress::invalidateChanges(c);
    });
}

// Returns the stages in running order. An unknown exam and an exam without stages both give an
// empty list.
Result<std::vector<ExamStage>> sqliteExamRepository::GetExamStages(std::int64_t examId) {
    return db_.read([&](Conn& c) -> Result<std::vector<ExamStage>> {
        auto q = c.query(kStagesOfExamSQL);
        if (!q) return std::unexpected(q.error());
        q->bind(examId);
        std::vector<ExamStage> out;
        while (q->next()) out.push_back(readStage(*q));
        if (q->error()) return std::unexpected(*q->error());
        return out;
    });
}

}  // namespace kavaro::repository

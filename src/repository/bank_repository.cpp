/*
 * Runs the SQL for question banks and their questions, with reads going through db_.read and
 * changes through db_.write, whose transaction rolls back when the body returns an error. Banks
 * are read through one shared SELECT and readBank, questions through readQuestions, so column
 * order and reader must change together. Adding or deleting questions also calls questionsChanged
 * in the same transaction, so the progress data and the questions commit or fail as one. Deletions
 * first call answering, while the rows it looks for still exist, and pass its result on.
 */
#include "repository/bank_repository.hpp"

#include <string>

#include "database/session_progress.hpp"
#include "repository/rows.hpp"

namespace kavaro::repository {
namespace {

using database::Conn;
using database::Query;

// An exam uses a bank when it is the exam's own bank or the bank of one of its stages
// (a practice stage's bank is as much in use as the main one).
#define KAVARO_EXAM_USES_BANK(bank) \
    "(e.bank_id = " bank            \
    " OR e.id IN (SELECT es.exam_id FROM exam_stages es WHERE es.bank_id = " bank "))"

// Bank columns and the three figures.
constexpr std::string_view kBankSelect =
    "SELECT qb.id, qb.code, qb.title, COALESCE(qb.description, ''), qb.created_by, qb.created_at, "
    "qb.updated_at, COUNT(DISTINCT q.id) AS questions_count, COUNT(DISTINCT e.id) AS exams_count, "
    "COALESCE(GROUP_CONCAT(DISTINCT e.title), '') AS exam_titles "
    "FROM question_banks qb "
    "LEFT JOIN questions q ON q.bank_id = qb.id "
    "LEFT JOIN exams e ON " KAVARO_EXAM_USES_BANK("qb.id") " ";

// The id breaks ties between banks created within the same second, since CURRENT_TIMESTAMP has no
// finer resolution, and so keeps the order stable.
const std::string kListSQL =
    std::string(kBankSelect) + "GROUP BY qb.id ORDER BY qb.created_at DESC, qb.id DESC";
// GROUP BY matters even for a single bank: without it the aggregates would yield one row for an
// unknown id, where now there is none.
const std::string kByIdSQL = std::string(kBankSelect) + "WHERE qb.id = ? GROUP BY qb.id";

constexpr std::string_view kInsertQuestionSQL =
    "INSERT INTO questions (bank_id, question_text, question_type, options, correct_answer, "
    "score_weight, "
    "created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, CURRENT_TIMESTAMP, CURRENT_TIMESTAMP)";

// Bank and question times that cannot be read show as the zero time instead of failing
// the whole list.
Timestamp timeOrZero(const Query& q, int col) {
    return readTime(q, col, "").value_or(Timestamp{});
}

// Columns are read by position, so the indexes must follow the order in kBankSelect.
QuestionBank readBank(const Query& q) {
    QuestionBank b;
    b.ID = q.i64(0);
    b.Code = q.text(1);
    b.Title = q.text(2);
    b.Description = q.text(3);
    b.CreatedBy = q.i64(4);
    b.CreatedAt = timeOrZero(q, 5);
    b.UpdatedAt = timeOrZero(q, 6);
    // The two joins multiply each other: a bank with 3 questions and 2 exams yields 6 joined rows.
    // The DISTINCT counts still give 3 and 2.
    b.QuestionsCount = q.i64(7);
    b.ExamsCount = q.i64(8);
    // Titles are made distinct by text, not by exam: two exams with the same title count as 2 in
    // ExamsCount but show one title here.
    b.ExamTitles = q.text(9);
    return b;
}

}  // namespace

Result<void> sqliteBankRepository::CreateBank(QuestionBank& bank) {
    // The default is written into the caller's object, which therefore shows the creator that was
    // stored.
    if (bank.CreatedBy <= 0) bank.CreatedBy = 1;
    auto id = db_.write([&](Conn& c) -> Result<std::int64_t> {
        auto r = c.exec(
            "INSERT INTO question_banks (code, title, description, created_by, created_at, "
            "updated_at) "
            "VALUES (?, ?, ?, ?, CURRENT_TIMESTAMP, CURRENT_TIMESTAMP)",
            bank.Code, bank.Title, bank.Description, bank.CreatedBy);
        if (!r) return std::unexpected(r.error());
        return c.lastInsertId();
    });
    if (!id) return wrap("failed to insert question bank: ", id.error());
    // Set only once the write has succeeded, so a failed insert leaves the caller's id as it was.
    bank.ID = *id;
    return {};
}

Result<std::vector<QuestionBank>> sqliteBankRepository::GetBanks() {
    auto banks = db_.read([&](Conn& c) -> Result<std::vector<QuestionBank>> {
        auto q = c.query(kListSQL);
        if (!q) return std::unexpected(q.error());
        std::vector<QuestionBank> out;
        while (q->next()) out.push_back(readBank(*q));
        if (q->error()) return std::unexpected(*q->error());
        return out;
    });
    if (!banks) return wrap("failed to query question banks: ", banks.error());
    return banks;
}

Result<std::optional<QuestionBank>> sqliteBankRepository::GetBankByID(std::int64_t id) {
    return queryOne(
        db_, kByIdSQL, [](const Query& q) -> Result<QuestionBank> { return readBank(q); }, id);
}

Result<void> sqliteBankRepository::DeleteBank(std::int64_t id) {
    return db_.write([&](Conn& c) -> Result<void> {
        // The use case checked usage before; this count inside the transaction is the one
        // that guards against an exam created in between.
        std::int64_t used = 0;
        {
            // The macro puts its argument in twice; the numbered ?1 lets one bind serve both
            // places. An exam using the bank both as its own and in a stage is still one row of
            // exams, so it counts once.
            auto q = c.query("SELECT COUNT(*) FROM exams e WHERE " KAVARO_EXAM_USES_BANK("?1"));
            if (!q) return std::unexpected(q.error());
            q->bind(id);
            if (q->next()) used = q->i64(0);
            if (q->error()) return std::unexpected(*q->error());
        }
        if (used > 0)
            return fail("bank soal tidak dapat dihapus karena masih digunakan dalam " +
                        std::to_string(used) + " jadwal ujian");
        // Must come before the DELETE: the saved answers go with their questions, and afterwards
        // nothing would show which sessions had answered them.
        auto answered = database::progress::answering(c, "bank_id = ?", id);
        if (!answered) return std::unexpected(answered.error());
        if (auto r = c.exec("DELETE FROM questions WHERE bank_id = ?", id); !r)
            return wrap("gagal menghapus butir soal: ", r.error());
        if (auto p = database::progress::questionsChanged(c, *answered); !p) return p;
        // The foreign key of the stages stays the last guard; the questions deleted above
        // come back with the rollback.
        if (auto r = c.exec("DELETE FROM question_banks WHERE id = ?", id); !r)
            return wrap("gagal menghapus bank soal: ", r.error());
        // changes() speaks of the latest DELETE, the one on question_banks, so no other statement
        // may come between. Zero means that no bank had this id, and the error undoes the
        // transaction.
        if (c.changes() == 0) return fail(ErrorKind::NotFound, "bank soal tidak ditemukan");
        return {};
    });
}

// An empty or unknown bank is a success that deletes nothing, as the number of deleted rows is not
// looked at.
Result<void> sqliteBankRepository::ClearBankQuestions(std::int64_t id) {
    auto r = db_.write([&](Conn& c) -> Result<void> {
        auto answered = database::progress::answering(c, "bank_id = ?", id);
        if (!answered) return std::unexpected(answered.error());
        if (auto d = c.exec("DELETE FROM questions WHERE bank_id = ?", id); !d) return d;
        return database::progress::questionsChanged(c, *answered);
    });
    if (!r) return wrap("gagal mengosongkan butir soal: ", r.error());
    return {};
}

Result<void> sqliteBankRepository::CreateQuestionsBatch(std::int64_t bankId,
                                                        const std::vector<Question>& questions) {
    // Returns before db_.write, so an empty list opens no transaction and leaves the progress data
    // alone.
    if (questions.empty()) return {};
    // Errors from the body are already worded; these flags tell a failed BEGIN or COMMIT
    // apart from them.
    bool began = false;
    bool bodyDone = false;
    auto r = db_.write([&](Conn& c) -> Result<void> {
        began = true;
        // Preparing the statement once up front reports broken SQL under its own message, before
        // any question is inserted.
        if (auto prep = c.query(kInsertQuestionSQL); !prep)
            return wrap("failed to prepare statement: ", prep.error());
        for (const Question& q : questions) {
            const std::string_view type =
                q.QuestionType.empty() ? std::string_view("multiple_choice") : q.QuestionType;
            if (auto ins = c.exec(kInsertQuestionSQL, bankId, q.QuestionText, type, q.Options,
                                  q.CorrectAnswer, q.ScoreWeight);
                !ins)
                return wrap("failed to insert question: ", ins.error());
        }
        // Called once after the loop rather than for each question; a failure here also undoes all
        // the inserts.
        if (auto p = database::progress::questionsChanged(c); !p) return p;
        // Must stay the last step before the return, so that a failure with this flag set can only
        // come from the commit.
        bodyDone = true;
        return {};
    });
    if (!r) {
        if (!began) return wrap("failed to begin transaction: ", r.error());
        if (bodyDone) return wrap("failed to commit questions transaction: ", r.error());
        // For example, when the third insert fails, began is true and bodyDone false, so its
        // "failed to insert question: " text passes through without a second prefix.
        return std::unexpected(r.error());
    }
    return {};
}

namespace {

// A macro because adjacent string literals join at compile time, which a constexpr string_view
// cannot do. readQuestions depends on this column order.
#define KAVARO_QUESTION_SELECT                                                                  \
    "SELECT id, bank_id, question_text, question_type, COALESCE(options, ''), correct_answer, " \
    "score_weight, created_at, updated_at FROM questions "
constexpr std::string_view kQuestionsOfBankSQL =
    KAVARO_QUESTION_SELECT "WHERE bank_id = ? ORDER BY id ASC";
// The list travels as one JSON array parameter: one statement text (and cached plan) whatever
// the number of banks.
constexpr std::string_view kQuestionsOfBanksSQL =
    KAVARO_QUESTION_SELECT "WHERE bank_id IN (SELECT value FROM json_each(?)) ORDER BY id ASC";
#undef KAVARO_QUESTION_SELECT

// The one reader of question rows, for a statement above and its one parameter.
template <class Param>
Result<std::vector<Question>> readQuestions(database::Database& db, std::string_view sql,
                                            const Param& param) {
    return db.read([&](Conn& c) -> Result<std::vector<Question>> {
        auto q = c.query(sql);
        if (!q) return std::unexpected(q.error());
        // The parameter is a bank id for one statement and a JSON array text for the other; each
        // has a single placeholder.
        q->bind(param);
        std::vector<Question> out;
        while (q->next()) {
            Question item;
            item.ID = q->i64(0);
            item.BankID = q->i64(1);
            item.QuestionText = q->text(2);
            item.QuestionType = q->text(3);
            item.Options = q->text(4);
            item.CorrectAnswer = q->text(5);
            item.ScoreWeight = q->f64(6);
            item.CreatedAt = timeOrZero(*q, 7);
            item.UpdatedAt = timeOrZero(*q, 8);
            out.push_back(std::move(item));
        }
        // The loop ends the same way on the last row and on a failure; without this check a
        // partial list would pass as complete.
        if (q->error()) return std::unexpected(*q->error());
        return out;
    });
}

}  // namespace

Result<std::vector<Question>> sqliteBankRepository::GetQuestionsByBankID(std::int64_t bankId) {
    return readQuestions(db_, kQuestionsOfBankSQL, bankId);
}

Result<std::vector<Question>> sqliteBankRepository::GetQuestionsByBankIDs(
    const std::vector<std::int64_t>& bankIds) {
    // No banks means no questions, so the database is not asked.
    if (bankIds.empty()) return std::vector<Question>{};
    // IN tests membership, so the ids 3, 5, 3 give the questions of bank 3 once. The result is
    // ordered by question id and not grouped by bank.
    return readQuestions(db_, kQuestionsOfBanksSQL, jsonIdList(bankIds));
}

Result<void> sqliteBankRepository::CreateQuestion(Question& q) {
    auto id = db_.write([&](Conn& c) -> Result<std::int64_t> {
        // Unlike the batch insert, this takes the bank id from the question itself and stores the
        // type as given, even when empty.
        auto r = c.exec(kInsertQuestionSQL, q.BankID, q.QuestionText, q.QuestionType, q.Options,
                        q.CorrectAnswer, q.ScoreWeight);
        if (!r) return std::unexpected(r.error());
        // Read straight after the insert, since a later insert on this connection, such as one
        // made while updating progress, would replace the value.
        const std::int64_t id = c.lastInsertId();
        if (auto p = database::progress::questionsChanged(c); !p) return std::unexpected(p.error());
        return id;
    });
    if (!id) return wrap("failed to insert question: ", id.error());
    q.ID = *id;
    return {};
}

Result<void> sqliteBankRepository::UpdateQuestion(const Question& q) {
    // The bank id is not among the columns set, so a question stays in its bank. An id that
    // matches no question changes nothing and still succeeds.
    auto r = db_.write([&](Conn& c) {
        return c.exec(
            "UPDATE questions SET question_text = ?, question_type = ?, options = ?, "
            "correct_answer = ?, "
            "score_weight = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ?",
            q.QuestionText, q.QuestionType, q.Options, q.CorrectAnswer, q.ScoreWeight, q.ID);
    });
    if (!r) return wrap("failed to update question: ", r.error());
    return {};
}

Result<void> sqliteBankRepository::DeleteQuestion(std::int64_t id) {
    auto r = db_.write([&](Conn& c) -> Result<void> {
        // The same order as in DeleteBank, narrowed to one question: find what was answered,
        // delete, then update the progress data. An unknown id is not an error here.
        auto answered = database::progress::answering(c, "id = ?", id);
        if (!answered) return std::unexpected(answered.error());
        if (auto d = c.exec("DELETE FROM questions WHERE id = ?", id); !d) return d;
        return database::progress::questionsChanged(c, *answered);
    });
    if (!r) return wrap("failed to delete question: ", r.error());
    return {};
}

}  // namespace kavaro::repository

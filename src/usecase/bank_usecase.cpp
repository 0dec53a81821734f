/*
 * Checks and normalises bank and question data before handing it to the repository, which does the
 * storing. An operation stops at its first failure: bad input gives a message to show, while a
 * repository error is passed on as it came. Both question writes trim the text, refuse it when
 * empty, check the weight, run the math and picture steps and settle the final weight before the
 * repository is called, so a refused question is never written.
 */
#include "usecase/bank_usecase.hpp"

#include <cmath>
#include <string>
#include <string_view>

#include "common/text.hpp"
#include "usecase/math_markup.hpp"
#include "usecase/question_types.hpp"
#include "usecase/rich_text.hpp"

namespace kavaro::usecase {
namespace {

using repository::Question;
using repository::QuestionBank;

// White space as Unicode defines it: a text pasted from a document may carry no-break or
// ideographic spaces around it.
std::string trimmed(std::string_view s) {
    return std::string(trimSpace(s));
}

// A weight that is no finite number (1e400 in the JSON reads as infinity) would make every
// score of the exam infinite or NaN.
Result<void> checkWeight(const Question& q) {
    if (!std::isfinite(q.ScoreWeight)) return fail("bobot soal harus berupa angka yang valid");
    return {};
}

// Looks the bank up for the operations that need it to exist.
Result<void> requireBank(repository::BankRepository& repo, std::int64_t id) {
    auto bank = repo.GetBankByID(id);
    if (!bank) return std::unexpected(bank.error());
    // The result has two layers: the outer one fails on a read error, the inner one is empty when
    // no bank has this id. The outer must be tested first, since it may only be dereferenced on
    // success.
    if (!*bank) return fail(ErrorKind::NotFound, "bank soal tidak ditemukan");
    return {};
}

}  // namespace

Result<QuestionBank> bankUsecase::CreateBank(std::string code, std::string title,
                                             std::string description, std::int64_t createdBy) {
    QuestionBank bank;
    bank.Code = trimmed(code);
    bank.Title = trimmed(title);
    // Tested after trimming, so a code of blanks alone counts as empty; the description may be
    // empty.
    if (bank.Code.empty()) return fail("kode bank soal / mata pelajaran tidak boleh kosong");
    if (bank.Title.empty()) return fail("judul bank soal tidak boleh kosong");
    bank.Description = trimmed(description);
    bank.CreatedBy = createdBy;
    if (auto r = repo_.CreateBank(bank); !r) return std::unexpected(r.error());
    return bank;
}

Result<std::vector<QuestionBank>> bankUsecase::ListBanks() {
    return repo_.GetBanks();
}

Result<std::vector<Question>> bankUsecase::GetQuestions(std::int64_t bankId) {
    return repo_.GetQuestionsByBankID(bankId);
}

Result<Question> bankUsecase::CreateQuestion(Question q) {
    if (q.BankID < 1) return fail("ID bank soal tidak valid");
    q.QuestionText = trimmed(q.QuestionText);
    if (q.QuestionText.empty()) return fail("teks butir soal tidak boleh kosong");
    // Runs on the weight as given, before effectiveWeight replaces it below.
    if (auto w = checkWeight(q); !w) return std::unexpected(w.error());
    // Changes q in place, so the picture check and the repository both see the text after this
    // step.
    SanitiseQuestionMath(q);
    if (auto p = CheckQuestionPictures(q); !p) return std::unexpected(p.error());
    q.ScoreWeight = effectiveWeight(q.ScoreWeight);
    // Only an empty type becomes PG; any other value goes to the repository unchanged.
    if (q.QuestionType.empty()) q.QuestionType = "PG";
    if (auto r = repo_.CreateQuestion(q); !r) return std::unexpected(r.error());
    return q;
}

Result<Question> bankUsecase::UpdateQuestion(Question q) {
    // An update needs the id of an existing question, so ids start at 1 here; BankID is not
    // checked as it is on creation.
    if (q.ID < 1) return fail("ID butir soal tidak valid");
    q.QuestionText = trimmed(q.QuestionText);
    if (q.QuestionText.empty()) return fail("teks butir soal tidak boleh kosong");
    if (auto w = checkWeight(q); !w) return std::unexpected(w.error());
    SanitiseQuestionMath(q);
    if (auto p = CheckQuestionPictures(q); !p) return std::unexpected(p.error());
    q.ScoreWeight = effectiveWeight(q.ScoreWeight);
    // No default type here: an empty or unknown type is refused by the database.
    if (auto r = repo_.UpdateQuestion(q); !r) return std::unexpected(r.error());
    return q;
}

Result<void> bankUsecase::DeleteQuestion(std::int64_t id) {
    if (id < 1) return fail("ID butir soal tidak valid");
    return repo_.DeleteQuestion(id);
}

Result<void> bankUsecase::DeleteBank(std::int64_t id) {
    if (id < 1) return fail("ID bank soal tidak valid");
    auto bank = repo_.GetBankByID(id);
    if (!bank) return std::unexpected(bank.error());
    // Looked up here rather than through requireBank because the exam count and titles are needed
    // below.
    if (!*bank) return fail(ErrorKind::NotFound, "bank soal tidak ditemukan");
    // One exam is enough to refuse: a count of 2 gives "2 jadwal ujian" followed by the titles in
    // brackets.
    if ((*bank)->ExamsCount > 0)
        return fail("bank soal tidak dapat dihapus karena masih digunakan dalam " +
                    std::to_string((*bank)->ExamsCount) + " jadwal ujian (" + (*bank)->ExamTitles +
                    ")");
    return repo_.DeleteBank(id);
}

Result<void> bankUsecase::ClearBankQuestions(std::int64_t id) {
    if (id < 1) return fail("ID bank soal tidak valid");
    // A missing bank ends here as NotFound, before the repository is asked to clear anything.
    if (auto r = requireBank(repo_, id); !r) return r;
    return repo_.ClearBankQuestions(id);
}

}  // namespace kavaro::usecase

// The Word import and image uploads of the bank use case.
#include <boost/json/array.hpp>

#include "usecase/bank_usecase.hpp"
#include "usecase/question_types.hpp"
#include "usecase/rich_text.hpp"

namespace kavaro::usecase {
namespace {

constexpr std::size_t kMaxImportOptions = 20'000;  // 4,000 questions of five options

}  // namespace

boost::json::object toJson(const ImportSummary& s) {
    boost::json::object out;
    out["bank_id"] = s.BankID;
    out["bank_title"] = s.BankTitle;
    out["imported_count"] = s.ImportedCount;
    if (!s.ParsedSummary.empty()) {
        boost::json::array parsed;
        parsed.reserve(s.ParsedSummary.size());
        for (const auto& q : s.ParsedSummary) parsed.emplace_back(docxparser::toJson(q));
        out["parsed_questions"] = std::move(parsed);
    }
    return out;
}

Result<ImportSummary> bankUsecase::ImportDocx(std::int64_t bankId, std::string_view docx) {
    auto bank = repo_.GetBankByID(bankId);
    if (!bank) return wrap("gagal mengecek bank soal: ", bank.error());
    if (!*bank)
        return fail(ErrorKind::NotFound,
                    "bank soal dengan ID " + std::to_string(bankId) + " tidak ditemukan");

    // The pictures are written while the document is read; whatever refuses the import
    // afterwards takes them away again.
    uploadsPictureStore pictures(uploadsDir_);
    auto refuse = [&](std::unexpected<Error> e) {
        pictures.RemoveAll();
        return e;
    };

    auto content = docxparser::ExtractFromReader(docx, pictures);
    if (!content) return refuse(wrap("gagal membaca file .docx: ", content.error()));

    auto choice = docxparser::ParseDocument(*parser_, *content);
    if (!choice)
        return refuse(wrap("gagal mem-parsing template Extraordinary CBT: ", choice.error()));
    auto& parsed = choice->questions;
    // A few bytes of text ("A.  A.  A.") make an option each, and each option is stored and
    // answered several times over: a document holds what a real bank holds, no more.
    std::size_t options = 0;
    for (const auto& p : parsed) options += p.Options.size();
    if (options > kMaxImportOptions)
        return refuse(fail("dokumen memuat lebih dari " + std::to_string(kMaxImportOptions) +
                           " pilihan jawaban"));
    if (parsed.empty())
        return refuse(fail(
            "tidak ada butir soal yang valid terdeteksi dari dokumen .docx ini. Pastikan format "
            "penomoran (1. Soal...), pilihan (A. ...), dan kunci (Kunci: A) sudah sesuai"));

    std::vector<repository::Question> questions;
    questions.reserve(parsed.size());
    for (const auto& p : parsed) {
        repository::Question q;
        q.BankID = bankId;
        q.QuestionText = p.QuestionText;
        q.QuestionType = p.QuestionType;
        q.Options = p.OptionsJSON;
        q.CorrectAnswer = p.CorrectAnswer;
        q.ScoreWeight = effectiveWeight(p.ScoreWeight);
        if (auto ok = CheckQuestionPictures(q); !ok)
            return refuse(
                wrap("butir soal ke-" + std::to_string(questions.size() + 1) + ": ", ok.error()));
        questions.push_back(std::move(q));
    }
    if (auto r = repo_.CreateQuestionsBatch(bankId, questions); !r)
        return refuse(wrap("gagal menyimpan soal ke database: ", r.error()));

    return ImportSummary{.BankID = bankId,
                         .BankTitle = (*bank)->Title,
                         .ImportedCount = static_cast<std::int64_t>(questions.size()),
                         .ParsedSummary = std::move(parsed)};
}

std::expected<StoredFile, StoreError> bankUsecase::SaveImage(std::string_view extension,
                                                             std::string_view data) {
    return storeNewFile(
        uploadsDir_, [&] { return uploadName(extension); }, data);
}

}  // namespace kavaro::usecase

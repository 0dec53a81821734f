#pragma once
// Question bank rules: banks, single questions, the Word import and image uploads.
#include <boost/json/object.hpp>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "docxparser/question_parser.hpp"
#include "repository/bank_repository.hpp"
#include "repository/models.hpp"
#include "usecase/import_preview.hpp"
#include "usecase/reports.hpp"
#include "usecase/uploads.hpp"

namespace kavaro::usecase {

// What an import stored, and every question it parsed.
struct ImportSummary {
    std::int64_t BankID = 0;
    std::string BankTitle;
    std::int64_t ImportedCount = 0;
    std::vector<docxparser::ParsedQuestion> ParsedSummary;  // omitted from JSON when empty
};
boost::json::object toJson(const ImportSummary& s);

class BankUsecase {
  public:
    virtual ~BankUsecase() = default;

    // Returns the stored bank (trimmed fields, new id, zero figures).
    virtual Result<repository::QuestionBank> CreateBank(std::string code, std::string title,
                                                        std::string description,
                                                        std::int64_t createdBy) = 0;
    virtual Result<std::vector<repository::QuestionBank>> ListBanks() = 0;
    virtual Result<std::vector<repository::Question>> GetQuestions(std::int64_t bankId) = 0;
    // Returns the question as stored, with its new id.
    virtual Result<repository::Question> CreateQuestion(repository::Question q) = 0;
    // Returns the question as written (trimmed text, weight after the default).
    virtual Result<repository::Question> UpdateQuestion(repository::Question q) = 0;
    virtual Result<void> DeleteQuestion(std::int64_t id) = 0;
    virtual Result<void> DeleteBank(std::int64_t id) = 0;
    virtual Result<void> ClearBankQuestions(std::int64_t id) = 0;
    // Appends the questions of a .docx held in memory to the bank, all or nothing; a
    // refused document leaves no picture behind. Errors are the message to show.
    virtual Result<ImportSummary> ImportDocx(std::int64_t bankId, std::string_view docx) = 0;
    // Reads a .docx as ImportDocx does and keeps the result, with its warnings, for its
    // owner to look at and confirm; stores nothing in the bank or in uploads.
    virtual Result<std::shared_ptr<const HeldPreview>> PreviewDocx(std::int64_t bankId,
                                                                   std::int64_t ownerId,
                                                                   std::string_view docx) = 0;
    // Picture number `index` of a live preview of this owner; nullopt when there is none.
    virtual Result<std::optional<PreviewPicture>> FindPreviewPicture(std::string_view id,
                                                                     std::int64_t ownerId,
                                                                     std::size_t index) = 0;
    // Stores exactly the questions a preview showed (its pictures now under uploads) and
    // ends the preview. NotFound for a preview that is gone or was made for another bank.
    virtual Result<ImportSummary> ConfirmImport(std::int64_t bankId, std::int64_t ownerId,
                                                std::string_view previewId) = 0;
    // How long a preview waits for its confirm.
    virtual std::chrono::seconds PreviewLifetime() const = 0;
    // The bank as a Word document in the tagged template the import reads, its pictures
    // embedded; importing it gives the same questions. NotFound for no such bank.
    virtual Result<DownloadFile> ExportDocx(std::int64_t bankId) = 0;
    // Stores an uploaded image under a new name; extension as given by imageExtension.
    virtual std::expected<StoredFile, StoreError> SaveImage(std::string_view extension,
                                                            std::string_view data) = 0;
};

// The implementation main builds once; callers hold it as a BankUsecase, so tests can put a fake
// in its place. Holds references to its repositories; safe from any worker.
class bankUsecase : public BankUsecase {
  public:
    // parser: shared read-only by every import; uploadsDir: where pictures and images go;
    // previews: where documents read but not yet confirmed wait.
    bankUsecase(repository::BankRepository& repo, repository::ImportPreviewRepository& previews,
                std::shared_ptr<const docxparser::QuestionParser> parser,
                std::filesystem::path uploadsDir)
        : repo_(repo),
          parser_(std::move(parser)),
          uploadsDir_(std::move(uploadsDir)),
          previews_(previews) {}

    Result<repository::QuestionBank> CreateBank(std::string code, std::string title,
                                                std::string description,
                                                std::int64_t createdBy) override;
    Result<std::vector<repository::QuestionBank>> ListBanks() override;
    Result<std::vector<repository::Question>> GetQuestions(std::int64_t bankId) override;
    Result<repository::Question> CreateQuestion(repository::Question q) override;
    Result<repository::Question> UpdateQuestion(repository::Question q) override;
    Result<void> DeleteQuestion(std::int64_t id) override;
    Result<void> DeleteBank(std::int64_t id) override;
    Result<void> ClearBankQuestions(std::int64_t id) override;
    Result<ImportSummary> ImportDocx(std::int64_t bankId, std::string_view docx) override;
    Result<std::shared_ptr<const HeldPreview>> PreviewDocx(std::int64_t bankId,
                                                           std::int64_t ownerId,
                                                           std::string_view docx) override;
    Result<std::optional<PreviewPicture>> FindPreviewPicture(std::string_view id,
                                                             std::int64_t ownerId,
                                                             std::size_t index) override;
    Result<ImportSummary> ConfirmImport(std::int64_t bankId, std::int64_t ownerId,
                                        std::string_view previewId) override;
    std::chrono::seconds PreviewLifetime() const override { return previews_.lifetime(); }
    Result<DownloadFile> ExportDocx(std::int64_t bankId) override;
    std::expected<StoredFile, StoreError> SaveImage(std::string_view extension,
                                                    std::string_view data) override;

  private:
    // Stores the questions read from a document in the bank, all or none, and sums up the
    // import (docx_import.cpp). The caller takes the pictures away again when it fails.
    Result<ImportSummary> storeImported(const repository::QuestionBank& bank,
                                        std::vector<docxparser::ParsedQuestion> parsed);

    repository::BankRepository& repo_;
    std::shared_ptr<const docxparser::QuestionParser> parser_;
    std::filesystem::path uploadsDir_;
    ImportPreviews previews_;  // documents read but not yet confirmed
};

}  // namespace kavaro::usecase

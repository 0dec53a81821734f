#pragma once
// The bank handler group: question banks and their questions, the Word import and image
// uploads.
#include <cstddef>

#include "http/router.hpp"
#include "usecase/bank_usecase.hpp"

namespace kavaro::http {

// In-memory budgets of the two file routes, in bytes: what the server may hold of one
// request body for them once the caller is let in.
inline constexpr std::size_t kImportDocxMemoryBudget = 32u << 20;
inline constexpr std::size_t kUploadMediaMemoryBudget = 20u << 20;
// Room for a form's boundaries and part headers around the file.
inline constexpr std::size_t kFormOverhead = 64u << 10;

// Stateless apart from references to the objects below it; safe from any worker.
class BankHandler {
  public:
    explicit BankHandler(usecase::BankUsecase& banks) : banks_(banks) {}
    void registerRoutes(Router& r);

    void CreateBank(Context& ctx);
    void ListBanks(Context& ctx);
    void DeleteBank(Context& ctx);
    void ClearBankQuestions(Context& ctx);
    void GetQuestions(Context& ctx);
    void CreateQuestion(Context& ctx);
    void UpdateQuestion(Context& ctx);
    void DeleteQuestion(Context& ctx);
    void ImportDocx(Context& ctx);
    void PreviewImport(Context& ctx);
    void ConfirmImport(Context& ctx);
    void PreviewPicture(Context& ctx);
    void ExportDocx(Context& ctx);
    void UploadMedia(Context& ctx);

  private:
    usecase::BankUsecase& banks_;
};

}  // namespace kavaro::http

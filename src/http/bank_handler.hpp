#pragma once
// The bank handler group: question banks and their questions.
#include "http/router.hpp"
#include "usecase/bank_usecase.hpp"

namespace kavaro::http {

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

  private:
    usecase::BankUsecase& banks_;
};

}  // namespace kavaro::http

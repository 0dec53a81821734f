#pragma once
// Question bank rules: banks, single questions, and (later) the Word import.
#include <cstdint>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "repository/bank_repository.hpp"
#include "repository/models.hpp"

namespace kavaro::usecase {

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
};

// Stateless: holds only references to its repositories; safe from any worker.
class bankUsecase : public BankUsecase {
  public:
    explicit bankUsecase(repository::BankRepository& repo) : repo_(repo) {}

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

  private:
    repository::BankRepository& repo_;
};

}  // namespace kavaro::usecase

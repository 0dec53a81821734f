#pragma once
// Question banks and their questions: the SQL beneath the bank use case, the Word import,
// exam scheduling (bank lookup) and the exam flow (a bank's questions).
#include <cstdint>
#include <optional>
#include <vector>

#include "common/result.hpp"
#include "database/database.hpp"
#include "repository/models.hpp"

namespace kavaro::repository {

// What the exam use cases read of banks: a bank and its questions.
class BankReader {
  public:
    virtual ~BankReader() = default;
    // One bank with its figures; nullopt (not an error) when no bank has the id.
    virtual Result<std::optional<QuestionBank>> GetBankByID(std::int64_t id) = 0;
    // The bank's questions in ascending id order.
    virtual Result<std::vector<Question>> GetQuestionsByBankID(std::int64_t bankId) = 0;
    // The questions of these banks in ascending id order; a bank named twice gives its
    // questions once.
    virtual Result<std::vector<Question>> GetQuestionsByBankIDs(
        const std::vector<std::int64_t>& bankIds) = 0;
};

class BankRepository : public BankReader {
  public:
    // Inserts the bank and sets its id; a creator id of 0 or below becomes 1.
    virtual Result<void> CreateBank(QuestionBank& bank) = 0;
    // Every bank with its figures, newest first.
    virtual Result<std::vector<QuestionBank>> GetBanks() = 0;
    // Deletes the bank and its questions in one transaction; refused while exams use it.
    virtual Result<void> DeleteBank(std::int64_t id) = 0;
    // Deletes every question of the bank (saved answers to them go too).
    virtual Result<void> ClearBankQuestions(std::int64_t id) = 0;
    // Inserts the list into bankId in one transaction (all or nothing); the questions' own
    // bank ids are ignored, an empty type is stored as multiple_choice and the weights as
    // given.
    virtual Result<void> CreateQuestionsBatch(std::int64_t bankId,
                                              const std::vector<Question>& questions) = 0;
    // Inserts the question and sets its id.
    virtual Result<void> CreateQuestion(Question& q) = 0;
    // Rewrites text, type, options, answer and weight of the question with q.ID.
    virtual Result<void> UpdateQuestion(const Question& q) = 0;
    virtual Result<void> DeleteQuestion(std::int64_t id) = 0;
};

// Stateless: every call runs on the shared handle; safe from any worker.
class sqliteBankRepository : public BankRepository {
  public:
    explicit sqliteBankRepository(database::Database& db) : db_(db) {}

    Result<void> CreateBank(QuestionBank& bank) override;
    Result<std::vector<QuestionBank>> GetBanks() override;
    Result<std::optional<QuestionBank>> GetBankByID(std::int64_t id) override;
    Result<void> DeleteBank(std::int64_t id) override;
    Result<void> ClearBankQuestions(std::int64_t id) override;
    Result<void> CreateQuestionsBatch(std::int64_t bankId,
                                      const std::vector<Question>& questions) override;
    Result<std::vector<Question>> GetQuestionsByBankID(std::int64_t bankId) override;
    Result<std::vector<Question>> GetQuestionsByBankIDs(
        const std::vector<std::int64_t>& bankIds) override;
    Result<void> CreateQuestion(Question& q) override;
    Result<void> UpdateQuestion(const Question& q) override;
    Result<void> DeleteQuestion(std::int64_t id) override;

  private:
    database::Database& db_;
};

}  // namespace kavaro::repository

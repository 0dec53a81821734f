#pragma once
// The shared records and their JSON forms. Each record has one toJson next to it;
// handlers never build a record's keys by hand.
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/districts.hpp"
#include "domain/timeutil.hpp"

namespace kavaro::repository {

using timeutil::Timestamp;

struct User {
    std::int64_t ID = 0;
    std::string Username;
    // The stored password value (the hash form, or a legacy plain value); never written to JSON.
    // On the way in, the create-student and create-officer bodies carry the initial password in
    // plain text under this field (key "password_hash"); the use case hashes it before storing.
    std::string PasswordHash;
    std::string FullName;
    std::string Role;
    std::string ClassName;
    std::string SessionGroup;
    std::string School;
    std::string Cabang;
    Timestamp CreatedAt;
    Timestamp UpdatedAt;
};

struct QuestionBank {
    std::int64_t ID = 0;
    std::string Code;
    std::string Title;
    std::string Description;
    std::int64_t CreatedBy = 0;
    std::int64_t QuestionsCount = 0;
    std::int64_t ExamsCount = 0;
    std::string ExamTitles;  // omitted when empty
    Timestamp CreatedAt;
    Timestamp UpdatedAt;
};

struct Question {
    std::int64_t ID = 0;
    std::int64_t BankID = 0;
    std::string QuestionText;
    std::string QuestionType;
    std::string Options;  // the stored JSON text, passed on as a string
    std::string CorrectAnswer;
    double ScoreWeight = 0;
    Timestamp CreatedAt;
    Timestamp UpdatedAt;
};

struct ExamStage {
    std::int64_t ID = 0;
    std::int64_t ExamID = 0;
    std::int64_t StageOrder = 0;
    std::string StageName;
    std::string StageType;
    std::int64_t BankID = 0;
    std::string BankTitle;  // omitted when empty
    std::string BankCode;   // omitted when empty
    std::int64_t DurationMinutes = 0;
    std::int64_t MinDurationMinutes = 0;
    std::int64_t BreakDurationMinutes = 0;
    std::int64_t QuestionsCount = 0;  // omitted when zero
    Timestamp CreatedAt;
};

struct Exam {
    std::int64_t ID = 0;
    std::int64_t BankID = 0;
    std::string Title;
    std::string Description;
    std::string Token;
    std::int64_t DurationMinutes = 0;
    std::int64_t MinDurationMinutes = 0;
    std::int64_t IsMultistage = 0;
    std::optional<Timestamp> StartTime;  // omitted when absent
    std::optional<Timestamp> EndTime;    // omitted when absent
    std::int64_t IsActive = 0;
    std::int64_t RandomizeQuestions = 0;
    std::int64_t RandomizeOptions = 0;
    std::string TargetClasses;
    std::vector<ExamStage> Stages;  // omitted when empty
    Timestamp CreatedAt;
    Timestamp UpdatedAt;
};

struct ExamWithBank : Exam {
    std::string BankCode;
    std::string BankTitle;
    std::int64_t QuestionsCount = 0;
    bool IsCompleted = false;
    std::string SessionStatus;  // omitted when empty
    std::int64_t SessionID = 0;  // omitted when zero
};

struct ExamSession {
    std::int64_t ID = 0;
    std::int64_t ExamID = 0;
    std::int64_t UserID = 0;
    std::string TokenUsed;
    std::string Status;
    std::int64_t CurrentStageOrder = 0;
    std::optional<Timestamp> StageStartTime;  // omitted when absent
    std::string StageStatus;
    Timestamp StartTime;
    std::optional<Timestamp> EndTime;  // omitted when absent
    std::string IPAddress;  // omitted when empty
    std::string UserAgent;  // omitted when empty
    Timestamp CreatedAt;
    Timestamp UpdatedAt;
};

struct StudentAnswerItem {
    std::int64_t QuestionID = 0;
    std::string SelectedAnswer;
};

struct ResultRecord {
    std::int64_t ID = 0;
    std::int64_t SessionID = 0;
    std::int64_t UserID = 0;
    std::int64_t ExamID = 0;
    double TotalScore = 0;
    double MaxScore = 0;
    double Percentage = 0;
    std::int64_t Passed = 0;
    Timestamp GradedAt;
};

boost::json::object toJson(const User& u);
// The account as the login answer shows it: exactly its eight profile keys (toJson without
// the times), never any password material.
boost::json::object toProfileJson(const User& u);
// Adds what the server decided about an account's districts: "all_regions" (bool) and
// "district" (the one it is held to, "" when all).
void putDistrictScope(boost::json::object& o, const domain::DistrictScope& s);
// An officer account as the officer list shows it: toJson and its district scope.
boost::json::object toOfficerJson(const User& u);
boost::json::object toJson(const QuestionBank& b);
boost::json::object toJson(const Question& q);
boost::json::object toJson(const ExamStage& s);
boost::json::object toJson(const Exam& e);
boost::json::object toJson(const ExamWithBank& e);
boost::json::object toJson(const ExamSession& s);
boost::json::object toJson(const StudentAnswerItem& a);
boost::json::object toJson(const ResultRecord& r);

// A list as JSON; an empty list is null (the envelope's convention for "no rows").
template <class T>
boost::json::value toJsonList(const std::vector<T>& items) {
    if (items.empty()) return nullptr;
    boost::json::array out;
    out.reserve(items.size());
    for (const auto& it : items) out.emplace_back(toJson(it));
    return out;
}

}  // namespace kavaro::repository

#pragma once
// The request bodies of the API routes and one decoder for each: decode(f, out) reads the
// record's keys from the body's fields, unknown keys ignored, a wrong type recorded in f.
// Handlers run them through decodeOr400 / decodeOptional (http/decode.hpp) on the
// request's one parsed body. Records the use cases already define (accounts, questions,
// exam schedules, settings) are decoded straight into those.
#include <cstdint>
#include <string>
#include <vector>

#include "http/decode.hpp"
#include "repository/models.hpp"
#include "repository/settings_repository.hpp"
#include "usecase/exam_schedule.hpp"

namespace kavaro::http {

struct LoginRequest {
    std::string Username;
    std::string Password;
};

struct ChangeAdminPasswordRequest {
    std::int64_t ID = 0;  // 0: the first administrator account
    std::string OldPassword;
    std::string NewPassword;
};

struct CreateBankRequest {
    std::string Code;
    std::string Title;
    std::string Description;
};

struct ConfirmImportRequest {
    std::string PreviewID;
};

struct StartExamRequest {
    std::string Token;
    std::string Username;
};

// The body of the routes that act on one exam session.
struct SessionRequest {
    std::int64_t SessionID = 0;
};

struct SaveAnswersRequest : SessionRequest {
    std::vector<repository::StudentAnswerItem> Answers;
};

struct ViolationRequest : SessionRequest {
    std::string ViolationType;
    std::string Details;
};

// A hand score for one essay answer of the session in the path.
struct EssayScoreRequest {
    std::int64_t QuestionID = 0;
    double Score = 0;
    bool HasScore = false;  // false: the key is missing or null
};

// Optional bodies: a missing one counts as empty.
struct TokenRequest {
    std::string Token;  // empty: make one up
};
struct StudentPasswordRequest {
    std::string NewPassword;  // empty: the default
};
struct OfficerPasswordRequest {
    std::string Password;  // empty: the default
};

void decode(Fields& f, LoginRequest& out);
void decode(Fields& f, ChangeAdminPasswordRequest& out);
void decode(Fields& f, CreateBankRequest& out);
void decode(Fields& f, ConfirmImportRequest& out);
void decode(Fields& f, StartExamRequest& out);
void decode(Fields& f, SessionRequest& out);
void decode(Fields& f, SaveAnswersRequest& out);
void decode(Fields& f, ViolationRequest& out);
void decode(Fields& f, EssayScoreRequest& out);
void decode(Fields& f, TokenRequest& out);
void decode(Fields& f, StudentPasswordRequest& out);
void decode(Fields& f, OfficerPasswordRequest& out);
// An account as staff send it; `password_hash` carries the initial password in plain text,
// `role` is read for its type only (the route decides the role).
void decode(Fields& f, repository::User& out);
// A question as staff send it (text, type, options, key, weight).
void decode(Fields& f, repository::Question& out);
// An exam schedule; a wrong type inside a stage is reported with the stage's own field name.
void decode(Fields& f, usecase::CreateExamInput& out);
// As CreateExamInput, with the "id" key checked for its type (the path decides the id).
void decode(Fields& f, usecase::UpdateExamInput& out);
// Settings: an object whose values are all texts (null counts as the empty text).
void decode(Fields& f, repository::SettingsMap& out);

}  // namespace kavaro::http

#pragma once
// Row reads shared by the exam repository's files, run on a connection the caller holds
// (a plain read, or inside a write that must see its own transaction).
#include <cstdint>
#include <optional>
#include <string>

#include "common/result.hpp"
#include "database/database.hpp"
#include "repository/exam_repository.hpp"

namespace kavaro::repository::examrows {

// "SELECT <the session columns> FROM exam_sessions ", for readSession; a WHERE clause follows.
extern const std::string_view kSessionColumns;
// One row of kSessionColumns. A missing stage start reads as the session's start.
Result<ExamSession> readSession(const database::Query& q);

// The session's status; nullopt when there is no such session.
Result<std::optional<std::string>> sessionStatus(database::Conn& c, std::int64_t sessionId);

// Question id -> saved answer of one session; NULL answers are left out.
Result<AnswerMap> sessionAnswers(database::Conn& c, std::int64_t sessionId);
// The session's essay scores given by hand.
Result<HandScoreMap> sessionHandScores(database::Conn& c, std::int64_t sessionId);

}  // namespace kavaro::repository::examrows

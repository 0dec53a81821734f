#pragma once
// The live progress rows of exam sessions (table session_progress) and their change clock
// (progress_clock). Every write that changes what the monitoring lists show of a session
// calls one of these on its own connection, inside its own transaction, so the row and the
// write commit together: no acknowledged change is ever missing from the lists, and any
// server node on the same database reads the same rows.
//
// REQUIRES: called inside a write transaction (Database::write) on that transaction's
// connection; each call takes the next clock value, so versions only grow.
#include <cstdint>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "database/database.hpp"

namespace kavaro::database::progress {

// Recomputes the session's row from its session, answers and violations and stamps it with
// a new version. A session that does not exist is left alone.
Result<void> touchSession(Conn& c, std::int64_t sessionId);

// The exam room's save, the most frequent write, keeps the answered count by difference
// instead of recounting every answer of the session: givenAmong counts the session's given
// answers to the questions of questionIds (a JSON array of ids) before and after the batch,
// and answersSaved adds the difference (recounting when the session has no row yet).
Result<std::int64_t> givenAmong(Conn& c, std::int64_t sessionId, std::string_view questionIds);
Result<void> answersSaved(Conn& c, std::int64_t sessionId, std::int64_t answeredDelta);

// Marks the session's row removed (before or after deleting the session), with a new version.
Result<void> removeSession(Conn& c, std::int64_t sessionId);
// Likewise for every session of a student, or of an exam, that a delete takes with it.
Result<void> removeUserSessions(Conn& c, std::int64_t userId);
Result<void> removeExamSessions(Conn& c, std::int64_t examId);

// After a change that alters rows of the lists without touching sessions (student names,
// exam titles, question counts): every poller reads the whole list again.
Result<void> invalidateChanges(Conn& c);

// Questions added, edited away or deleted change the question totals of the lists, and a
// delete takes the answers to those questions with it. `answering` names the sessions that
// answered the questions `questionsWhere` picks (a condition on table questions with one
// parameter, read before the delete); questionsChanged then recounts those sessions and
// sends every poller the whole list.
Result<std::vector<std::int64_t>> answering(Conn& c, std::string_view questionsWhere,
                                            std::int64_t param);
Result<void> questionsChanged(Conn& c, const std::vector<std::int64_t>& sessions = {});

// The clock as one read sees it.
struct Clock {
    std::int64_t Version = 0;
    std::int64_t Floor = 0;
};
Result<Clock> readClock(Conn& c);

// Creates the rows of sessions that have none (a file from before the progress rows) and
// marks removed the rows whose session is gone. Idempotent; run by the migration.
Result<void> backfill(Conn& c);

}  // namespace kavaro::database::progress

#pragma once
// The after-run check that every answer the server acknowledged is in its database: what the
// students were told, what the database holds, and the comparison of the two. Reading the
// database is the engine's part (sqlite_checks, pg_checks).
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/result.hpp"

namespace kavaro::bench {

// What one student was told about one question's answer.
struct SentValue {
    std::uint64_t seq = 0;
    std::string value;
};

struct AnswerLedger {
    std::int64_t questionId = 0;
    bool acked = false;
    std::uint64_t ackedSeq = 0;
    std::string ackedValue;
    std::vector<SentValue> unacked;  // sent without a success answer (bounded)
};

struct SessionLedger {
    std::int64_t sessionId = 0;
    const std::vector<AnswerLedger>* answers = nullptr;
    std::uint64_t violationsAcked = 0;
    std::uint64_t violationsSent = 0;
    bool finishAcked = false;
};

struct VerifyReport {
    std::uint64_t sessions = 0;
    std::uint64_t answersAcked = 0;     // (session, question) pairs with an acknowledged value
    std::uint64_t answersStored = 0;    // ... found with exactly that value
    std::uint64_t answersLost = 0;      // ... missing, or holding a value never sent later
    std::uint64_t staleOverwrites = 0;  // ... overwritten by an older unacknowledged save
    std::uint64_t unackedApplied = 0;   // later unacknowledged saves that did land (fine)
    std::uint64_t violationsAcked = 0;
    std::uint64_t violationsStored = 0;
    std::uint64_t violationsMissing = 0;  // sessions holding fewer rows than acknowledged
    std::uint64_t finishAcked = 0;
    std::uint64_t completedInDb = 0;
    std::uint64_t resultsInDb = 0;
    std::vector<std::string> examples;  // a few lost answers, for the report
};

// One exam session as the database holds it.
struct StoredSession {
    std::unordered_map<std::int64_t, std::string> answers;  // question id -> selected answer
    std::uint64_t violations = 0;
    bool completed = false;
    bool hasResult = false;
};

using StoredReader = std::function<kavaro::Result<>(std::int64_t sessionId, StoredSession& out)>;

// Reads each session through `read` (which fills a cleared StoredSession) and compares.
kavaro::Result<VerifyReport> compareStored(const std::vector<SessionLedger>& sessions,
                                           const StoredReader& read);

}  // namespace kavaro::bench

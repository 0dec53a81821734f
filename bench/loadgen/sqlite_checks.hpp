#pragma once
// The two places where the load generator talks to SQLite itself: the raw upsert reference
// (what the engine alone manages on this machine) and the after-run check that every answer
// the server acknowledged is in its database file.
#include <cstdint>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace kavaro::bench {

struct RawReferenceOptions {
    std::string dir;      // where the temporary database file goes
    double seconds = 10;  // how long to run
    int batch = 2;        // answers per transaction
    int sessions = 500;   // distinct sessions the rows spread over
    int questions = 30;   // distinct questions per session
    std::uint64_t seed = 1;
    bool fullSync = false;  // synchronous FULL (each commit on disk) instead of NORMAL
};

struct RawReferenceResult {
    double seconds = 0;
    std::uint64_t transactions = 0;
    std::uint64_t answers = 0;
    std::vector<std::uint32_t> latencyUs;  // per transaction
};

// Single connection, WAL, synchronous NORMAL (or FULL), one BEGIN IMMEDIATE ... COMMIT per batch of
// upserts into a table shaped like student_answers (foreign keys on, parents present).
kavaro::Result<RawReferenceResult> runRawReference(const RawReferenceOptions& opt);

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

kavaro::Result<VerifyReport> verifyDatabase(const std::string& dbPath,
                                            const std::vector<SessionLedger>& sessions);

}  // namespace kavaro::bench

#pragma once
// The two places where the load generator talks to SQLite itself: the raw upsert reference
// (what the engine alone manages on this machine) and reading the server's database file
// for the after-run check.
#include <cstdint>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "loadgen/verify.hpp"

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

// Every acknowledged answer looked up in the server's SQLite file, in one read transaction.
kavaro::Result<VerifyReport> verifyDatabase(const std::string& dbPath,
                                            const std::vector<SessionLedger>& sessions);

}  // namespace kavaro::bench

#pragma once
// Reading a PostgreSQL-backed server's database for the after-run check.
#include <string>
#include <vector>

#include "common/result.hpp"
#include "loadgen/verify.hpp"

namespace kavaro::bench {

// Every acknowledged answer looked up through libpq (`url` as the servers' DATABASE_URL),
// in one read-only repeatable-read transaction.
kavaro::Result<VerifyReport> verifyPostgres(const std::string& url,
                                            const std::vector<SessionLedger>& sessions);

}  // namespace kavaro::bench

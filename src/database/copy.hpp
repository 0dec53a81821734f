#pragma once
// Moving a school's data from its SQLite file into the PostgreSQL database of a district's or
// province's deployment: every row of every table with the same ids, then the id sequences
// set past them, then the rows counted again on both sides.
#include <cstdint>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "database/database.hpp"

namespace kavaro::database {

struct TableCount {
    std::string table;
    std::int64_t source = 0;  // rows in the SQLite file
    std::int64_t copied = 0;  // rows in PostgreSQL afterwards
};

// Copies `from` (SQLite, already brought up to the current schema by a server start) into
// `to` (PostgreSQL), which must hold no Kavaro data yet: its schema is created here. All in
// one transaction on `to`: a failure leaves it as it was. Refused when `to` already has
// accounts, or a table of `from` has no place in `to`.
Result<std::vector<TableCount>> CopySqliteToPostgres(Database& from, Database& to);

}  // namespace kavaro::database

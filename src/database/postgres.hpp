#pragma once
// The PostgreSQL side of Query and Conn (database.hpp): parameters are sent as text and
// results read as text, which is what SQLite's column accessors give the callers too.
#include <libpq-fe.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/result.hpp"

namespace kavaro::database {

class Conn;

// One statement text on one connection: its translation, and the names of its prepared
// forms on the server. A statement is prepared with every parameter's type left to the
// server to infer from where it stands (so '7' compares with a number column as SQLite
// would); where the server cannot infer one (`? IS NULL`), it is prepared again with the
// types of the values bound (bigint, double precision, text).
struct PgStatement {
    std::string sql;  // translated
    int params = 0;
    // Transaction control and schema statements cannot be prepared: sent as they are.
    bool direct = false;
    std::string inferred;                                // prepared name, when it worked
    bool inferredFailed = false;                         // the server could not infer
    std::unordered_map<std::string, std::string> typed;  // by the bound types' signature
};

struct PgQuery {
    enum class Kind : char { Null = 'n', Int = 'i', Float = 'f', Text = 't' };

    Conn* conn = nullptr;
    PgStatement* stmt = nullptr;
    std::vector<std::string> values;
    std::vector<Kind> kinds;
    PGresult* result = nullptr;
    int row = -1;
    int rows = 0;
    bool executed = false;

    PgQuery() = default;
    PgQuery(const PgQuery&) = delete;
    PgQuery& operator=(const PgQuery&) = delete;
    ~PgQuery() { PQclear(result); }

    void bind(int i, Kind kind, std::string value);
    // Sends the statement with its parameters and keeps the whole result.
    Result<void> execute();
    const char* cell(int col) const { return PQgetvalue(result, row, col); }
};

// A cell as SQLite would give it as text: booleans as 1 and 0, a whole real number as 3.0.
std::string sqliteText(const PGresult* res, int row, int col);

// A statement the server will not prepare (transaction control, schema changes).
bool unpreparable(std::string_view sql);

// The server's message with its SQLSTATE; a broken constraint (class 23) refuses the data
// the caller sent, anything else is the database failing.
Error pgError(PGconn* conn, const PGresult* res);

}  // namespace kavaro::database

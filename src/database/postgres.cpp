/*
 * Runs statements through libpq and gives their results and errors the form SQLite would. Values
 * are bound as text with a kind beside them; execute then prepares the statement on first use,
 * sends the values and keeps the result, from which the Query readers take cells. Prepared names
 * are stored on the statement, so later runs skip the preparing. Errors pass through pgError,
 * which rewords broken constraints and sorts failures into refusals and faults.
 */
#include "database/postgres.hpp"

#include <cctype>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "database/database.hpp"
#include "database/dialect.hpp"

namespace kavaro::database {

namespace {

constexpr Oid kInt8 = 20;
constexpr Oid kFloat8 = 701;
constexpr Oid kText = 25;

std::string sqlState(const PGresult* res) {
    const char* s = res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
    return s ? s : "";
}

// The server could not give a parameter a type from where it stands.
bool cannotInfer(const std::string& state) {
    return state == "42P18" /* indeterminate datatype */ ||
           state == "42725" /* ambiguous function */ ||
           state == "42883" /* no function with those argument types */;
}

// Used as a temporary it frees the result at the end of the statement; PQclear accepts null.
struct ResultGuard {
    PGresult* r;
    ~ResultGuard() { PQclear(r); }
};

}  // namespace

// Looks at the leading letters after white space, ignoring case, so " begin immediate" matches
// BEGIN. "SET " carries its space so that a longer word starting with SET does not match.
bool unpreparable(std::string_view sql) {
    while (!sql.empty() && std::isspace(static_cast<unsigned char>(sql.front())))
        sql.remove_prefix(1);
    for (std::string_view verb : {"BEGIN", "COMMIT", "ROLLBACK", "SAVEPOINT", "RELEASE", "SET ",
                                  "CREATE", "ALTER", "DROP", "END"}) {
        if (sql.size() < verb.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < verb.size() && same; ++i)
            same = std::toupper(static_cast<unsigned char>(sql[i])) == verb[i];
        if (same) return true;
    }
    return false;
}

namespace {

// Gives "" for a missing result or field, because building a std::string from a null pointer is
// undefined.
const char* field(const PGresult* res, int code) {
    const char* v = res ? PQresultErrorField(res, code) : nullptr;
    return v ? v : "";
}

// A broken constraint in SQLite's words, which callers and pages already know: "UNIQUE
// constraint failed: users.username". Empty for other errors.
std::string constraintMessage(const PGresult* res) {
    const std::string state = sqlState(res);
    const std::string table = field(res, PG_DIAG_TABLE_NAME);
    if (state == "23503") return "FOREIGN KEY constraint failed";
    if (state == "23502")
        return "NOT NULL constraint failed: " + table + "." + field(res, PG_DIAG_COLUMN_NAME);
    if (state == "23514")
        return std::string("CHECK constraint failed: ") + field(res, PG_DIAG_CONSTRAINT_NAME);
    if (state != "23505") return {};
    // "Key (exam_id, user_id)=(61, 212) already exists."
    const std::string_view detail = field(res, PG_DIAG_MESSAGE_DETAIL);
    // In the example above open is 4 and close is 21, so cols becomes the 16 characters "exam_id,
    // user_id", and the loop writes each name with the table in front.
    const auto open = detail.find('('), close = detail.find(")=");
    std::string out = "UNIQUE constraint failed: ";
    // Without a readable column list the constraint's name stands in.
    if (open == std::string_view::npos || close == std::string_view::npos || close < open)
        return out + field(res, PG_DIAG_CONSTRAINT_NAME);
    std::string_view cols = detail.substr(open + 1, close - open - 1);
    for (bool first = true; !cols.empty(); first = false) {
        const auto comma = cols.find(", ");
        if (!first) out += ", ";
        out += table + "." + std::string(cols.substr(0, comma));
        cols = comma == std::string_view::npos ? std::string_view() : cols.substr(comma + 2);
    }
    return out;
}

}  // namespace

std::string sqliteText(const PGresult* res, int row, int col) {
    const char* v = PQgetvalue(res, row, col);
    const auto len = static_cast<std::size_t>(PQgetlength(res, row, col));
    switch (PQftype(res, col)) {
        case 16:  // boolean: SQLite has none, a comparison gives 1 or 0
            return PQgetisnull(res, row, col) ? "" : (v[0] == 't' ? "1" : "0");
        case 700:
        case 701: {  // real, double precision: SQLite writes a whole number as 3.0
            std::string out(v, len);
            // "3" becomes "3.0", while "2.5", "1e+20", "NaN" and "Infinity" stay as they are. A
            // null arrives as empty text and stays empty.
            if (!out.empty() && out.find_first_of(".eEnN") == std::string::npos) out += ".0";
            return out;
        }
        default:
            return std::string(v, len);
    }
}

Error pgError(PGconn* conn, const PGresult* res) {
    if (auto constraint = constraintMessage(res); !constraint.empty())
        return Error{std::move(constraint), 0, ErrorKind::Refused};
    // The server's one-line message, without its "ERROR:  " and the lines after it.
    std::string msg = field(res, PG_DIAG_MESSAGE_PRIMARY);
    // With no result, or one without a primary message, the connection's own message is used.
    if (msg.empty() && conn) msg = PQerrorMessage(conn);
    while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
    if (msg.empty()) msg = "unknown database error";
    const std::string state = sqlState(res);
    // Class 23 is integrity violations; those that constraintMessage does not reword still count
    // as refused here.
    const ErrorKind kind = state.starts_with("23") ? ErrorKind::Refused : ErrorKind::Fault;
    return Error{std::move(msg), 0, kind};
}

// Positions count from 1 and lower ones are ignored. Binding 3 first grows both vectors to three,
// leaving 1 and 2 as Null; the vectors must keep the same length.
void PgQuery::bind(int i, Kind kind, std::string value) {
    if (i < 1) return;
    const auto n = static_cast<std::size_t>(i);
    if (values.size() < n) {
        values.resize(n);
        kinds.resize(n, Kind::Null);
    }
    values[n - 1] = std::move(value);
    kinds[n - 1] = kind;
}

Result<void> PgQuery::execute() {
    PGconn* pg = conn->pg_;
    const int n = stmt->params;
    // Parameters that were not bound are sent as NULL.
    if (static_cast<int>(values.size()) < n) {
        values.resize(static_cast<std::size_t>(n));
        kinds.resize(static_cast<std::size_t>(n), Kind::Null);
    }
    // Preparing inside a transaction: a statement the server refuses would end the
    // transaction, so the attempt runs inside its own savepoint.
    auto prepare = [&](const std::string& name, const Oid* types) -> Result<std::string> {
        const bool inTx = PQtransactionStatus(pg) == PQTRANS_INTRANS;
        if (inTx) ResultGuard{PQexec(pg, "SAVEPOINT kv_prepare")};
        ResultGuard r{PQprepare(pg, name.c_str(), stmt->sql.c_str(), n, types)};
        const bool ok = PQresultStatus(r.r) == PGRES_COMMAND_OK;
        // ROLLBACK TO leaves the savepoint itself in place, so the failure path has to release it
        // as well.
        if (inTx)
            ResultGuard{PQexec(
                pg, ok ? "RELEASE kv_prepare" : "ROLLBACK TO kv_prepare; RELEASE kv_prepare")};
        if (!ok) {
            Error e = pgError(pg, r.r);
            // Code 1 is a mark for the code below, meaning that the types could not be inferred;
            // it is set back to 0 before an error leaves execute.
            return std::unexpected(Error{e.message, cannotInfer(sqlState(r.r)) ? 1 : 0, e.kind});
        }
        return name;
    };
    // Direct statements go out as plain text, with no parameters and no prepared name, and leave
    // pgChanges_ untouched.
    if (stmt->direct) {
        PQclear(result);
        result = PQexec(pg, stmt->sql.c_str());
        executed = true;
        row = -1;
        rows = 0;
        const auto status = PQresultStatus(result);
        if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
            return std::unexpected(pgError(pg, result));
        rows = PQntuples(result);
        return {};
    }
    // The statement's address keeps the names of statements alive at the same time apart on one
    // connection.
    const std::string base = "kv" + std::to_string(reinterpret_cast<std::uintptr_t>(stmt));
    std::string name;
    // The server is first left to infer all types. Success is kept in inferred and a failure to
    // infer in inferredFailed, so neither attempt is repeated; another error is returned and
    // leaves both unset, so the next run tries again.
    if (!stmt->inferredFailed && stmt->inferred.empty()) {
        auto p = prepare(base, nullptr);
        if (p) {
            stmt->inferred = *p;
        } else if (p.error().sqliteCode == 1) {
            stmt->inferredFailed = true;
        } else {
            return std::unexpected(Error{p.error().message, 0, p.error().kind});
        }
    }
    if (!stmt->inferredFailed) {
        name = stmt->inferred;
    } else {
        // The signature holds one character per parameter, and each combination of kinds gets its
        // own prepared statement. Int, Text, Null gives the types 20, 25, 0, where 0 leaves that
        // one to the server.
        std::string sig;
        std::vector<Oid> types(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            const Kind k = kinds[static_cast<std::size_t>(i)];
            sig += static_cast<char>(k);
            types[static_cast<std::size_t>(i)] = k == Kind::Int     ? kInt8
                                                 : k == Kind::Float ? kFloat8
                                                 : k == Kind::Text  ? kText
                                                                    : 0;
        }
        auto it = stmt->typed.find(sig);
        if (it == stmt->typed.end()) {
            auto p = prepare(base + "_" + sig, types.data());
            if (!p) return std::unexpected(Error{p.error().message, 0, p.error().kind});
            it = stmt->typed.emplace(sig, *p).first;
        }
        name = it->second;
    }
    // These pointers reach into values, which must not change until the call below returns. A null
    // pointer is how libpq is told NULL, as distinct from an empty text.
    std::vector<const char*> args(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const auto k = static_cast<std::size_t>(i);
        args[k] = kinds[k] == Kind::Null ? nullptr : values[k].c_str();
    }
    // The previous run's result is freed only here, so cell pointers taken from it end now. Row -1
    // stands before the first row.
    PQclear(result);
    result = PQexecPrepared(pg, name.c_str(), n, args.data(), nullptr, nullptr, 0);
    executed = true;
    row = -1;
    const auto status = PQresultStatus(result);
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
        rows = 0;
        return std::unexpected(pgError(pg, result));
    }
    rows = PQntuples(result);
    // PQcmdTuples gives the count as text, "3" for an UPDATE of three rows, and "" for commands
    // without one, which counts as 0.
    const char* changed = PQcmdTuples(result);
    conn->pgChanges_ = changed && *changed ? std::strtoll(changed, nullptr, 10) : 0;
    return {};
}

// ---- Query and Conn, PostgreSQL side -----------------------------------------------

std::int64_t Query::pgI64(int col) const {
    const char* v = pg_->cell(col);
    if (!v || !*v) return 0;
    if (v[0] == 't' && v[1] == '\0') return 1;  // a boolean expression
    if (v[0] == 'f' && v[1] == '\0') return 0;
    std::int64_t n = 0;
    const char* end = v + std::strlen(v);
    // "12" is consumed whole and returned exactly, without passing through a double. "12.75" stops
    // at the point, so p is not end and the fallback below gives 12; "-3.9" gives -3.
    auto [p, ec] = std::from_chars(v, end, n);
    if (ec == std::errc() && p == end) return n;
    // A number with a fraction (an average, a sum of scores): truncated as SQLite does.
    return static_cast<std::int64_t>(std::strtod(v, nullptr));
}

double Query::pgF64(int col) const {
    const char* v = pg_->cell(col);
    if (!v || !*v) return 0;
    return std::strtod(v, nullptr);
}

// Asks the result itself, since PQgetvalue shows NULL and an empty text alike.
bool Query::pgIsNull(int col) const {
    return PQgetisnull(pg_->result, pg_->row, col) != 0;
}

}  // namespace kavaro::database

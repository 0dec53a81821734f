/*
 * Loads what PostgreSQL holds for the run's sessions and compares it with what the clients were
 * told. Four queries fill one map keyed by session id, each adding its own part: answers,
 * violation count, completion and result. compareStored then asks for one session at a time and is
 * served from that map. Any failed connection or query before the comparison ends the check with
 * an error, so a partial map is never compared.
 */
#include "loadgen/pg_checks.hpp"

#include <fmt/core.h>
#include <libpq-fe.h>

#include <memory>
#include <unordered_map>

namespace kavaro::bench {

namespace {

// libpq wants PQfinish even for a connection that failed to open, and the unique_ptr sees to that
// on each early return.
struct ConnCloser {
    void operator()(PGconn* c) const { PQfinish(c); }
};
struct ResultClear {
    void operator()(PGresult* r) const { PQclear(r); }
};
using Conn = std::unique_ptr<PGconn, ConnCloser>;
using Rows = std::unique_ptr<PGresult, ResultClear>;

// An empty ids means a statement without parameters, as for BEGIN and COMMIT; otherwise it is
// bound as $1. The last argument 0 asks for results as text, which idAt relies on.
kavaro::Result<Rows> query(PGconn* c, const char* sql, const std::string& ids) {
    const char* params[] = {ids.c_str()};
    Rows r(PQexecParams(c, sql, ids.empty() ? 0 : 1, nullptr, ids.empty() ? nullptr : params,
                        nullptr, nullptr, 0));
    auto st = PQresultStatus(r.get());
    // SELECT ends with TUPLES_OK, BEGIN and COMMIT with COMMAND_OK.
    if (st != PGRES_TUPLES_OK && st != PGRES_COMMAND_OK)
        return kavaro::fail(fmt::format("{}: {}", sql, PQerrorMessage(c)));
    return r;
}

std::int64_t idAt(PGresult* r, int row, int col) {
    return std::stoll(PQgetvalue(r, row, col));
}

}  // namespace

kavaro::Result<VerifyReport> verifyPostgres(const std::string& url,
                                            const std::vector<SessionLedger>& sessions) {
    Conn c(PQconnectdb(url.c_str()));
    if (PQstatus(c.get()) != CONNECTION_OK)
        return kavaro::fail(fmt::format("connect: {}", PQerrorMessage(c.get())));

    // The run's sessions as one array parameter: four queries instead of four per session.
    std::string ids = "{";
    // The size is 1 only while the text is just "{", so sessions 7 and 9 give {7,9}.
    for (const auto& s : sessions) {
        if (ids.size() > 1) ids += ',';
        ids += std::to_string(s.sessionId);
    }
    ids += '}';

    // Repeatable read gives all four queries the same snapshot, even if the server is still
    // writing.
    if (auto r = query(c.get(), "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", ""); !r)
        return std::unexpected(r.error());
    std::unordered_map<std::int64_t, StoredSession> stored;
    auto answers = query(c.get(),
                         "SELECT session_id, question_id, selected_answer FROM student_answers "
                         "WHERE session_id = ANY($1::bigint[]) AND selected_answer IS NOT NULL",
                         ids);
    if (!answers) return std::unexpected(answers.error());
    for (int i = 0, n = PQntuples(answers->get()); i < n; ++i)
        stored[idAt(answers->get(), i, 0)].answers[idAt(answers->get(), i, 1)] =
            PQgetvalue(answers->get(), i, 2);

    // GROUP BY returns no row for a session without violations; such a session keeps the initial
    // count of its StoredSession.
    auto violations = query(c.get(),
                            "SELECT session_id, COUNT(*) FROM session_violations "
                            "WHERE session_id = ANY($1::bigint[]) GROUP BY session_id",
                            ids);
    if (!violations) return std::unexpected(violations.error());
    for (int i = 0, n = PQntuples(violations->get()); i < n; ++i)
        stored[idAt(violations->get(), i, 0)].violations =
            static_cast<std::uint64_t>(idAt(violations->get(), i, 1));

    auto completed = query(c.get(),
                           "SELECT id FROM exam_sessions "
                           "WHERE id = ANY($1::bigint[]) AND status = 'completed'",
                           ids);
    if (!completed) return std::unexpected(completed.error());
    for (int i = 0, n = PQntuples(completed->get()); i < n; ++i)
        stored[idAt(completed->get(), i, 0)].completed = true;

    auto results = query(c.get(),
                         "SELECT DISTINCT session_id FROM results "
                         "WHERE session_id = ANY($1::bigint[])",
                         ids);
    if (!results) return std::unexpected(results.error());
    for (int i = 0, n = PQntuples(results->get()); i < n; ++i)
        stored[idAt(results->get(), i, 0)].hasResult = true;
    (void)query(c.get(), "COMMIT", "");

    // A session unknown to the map leaves out untouched, so it compares as having nothing stored.
    // The entry is moved out, which allows one lookup per id.
    return compareStored(sessions, [&](std::int64_t id, StoredSession& out) -> kavaro::Result<> {
        if (auto it = stored.find(id); it != stored.end()) out = std::move(it->second);
        return {};
    });
}

}  // namespace kavaro::bench

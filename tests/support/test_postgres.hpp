#pragma once
// Throwaway PostgreSQL databases for tests. KAVARO_TEST_DATABASE_URL names a cluster and a
// role that may create databases (scripts/pg_cluster.sh prints one); without it the tests run
// on SQLite only.
#include <libpq-fe.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kavaro::testing::pg {

inline bool Enabled() {
    const char* url = std::getenv("KAVARO_TEST_DATABASE_URL");
    return url && *url;
}

struct Free {
    void operator()(PGconn* c) const { PQfinish(c); }
    void operator()(PGresult* r) const { PQclear(r); }
};
using ConnPtr = std::unique_ptr<PGconn, Free>;
using ResultPtr = std::unique_ptr<PGresult, Free>;

// The settings of KAVARO_TEST_DATABASE_URL with another database, as a key=value string.
inline std::string ConninfoFor(std::string_view database) {
    char* err = nullptr;
    PQconninfoOption* opts = PQconninfoParse(std::getenv("KAVARO_TEST_DATABASE_URL"), &err);
    if (!opts) {
        std::string msg = err ? err : "bad KAVARO_TEST_DATABASE_URL";
        PQfreemem(err);
        throw std::runtime_error(msg);
    }
    std::string out;
    for (PQconninfoOption* o = opts; o->keyword; ++o) {
        if (!o->val || std::string_view(o->keyword) == "dbname") continue;
        std::string v;
        for (char ch : std::string_view(o->val)) {
            if (ch == '\\' || ch == '\'') v += '\\';
            v += ch;
        }
        out += std::string(o->keyword) + "='" + v + "' ";
    }
    PQconninfoFree(opts);
    return out + "dbname='" + std::string(database) + "'";
}

inline ConnPtr Connect(const std::string& conninfo) {
    ConnPtr c(PQconnectdb(conninfo.c_str()));
    if (PQstatus(c.get()) != CONNECTION_OK)
        throw std::runtime_error(std::string("cannot connect to PostgreSQL: ") +
                                 PQerrorMessage(c.get()));
    PQsetNoticeProcessor(
        c.get(), [](void*, const char*) {}, nullptr);
    return c;
}

inline ResultPtr Run(PGconn* c, const std::string& sql) {
    ResultPtr r(PQexec(c, sql.c_str()));
    const auto st = PQresultStatus(r.get());
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK)
        throw std::runtime_error(
            "test query failed: " + std::string(PQresultErrorMessage(r.get())) + "\n" + sql);
    return r;
}

// Makes the database `name` (lower-case letters, digits and _) with the bytewise collation
// the server asks for; `fresh` drops an existing one first. Returns its conninfo.
inline std::string CreateDatabase(const std::string& name, bool fresh) {
    auto admin = Connect(ConninfoFor("postgres"));
    if (fresh) Run(admin.get(), "DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
    auto found = Run(admin.get(), "SELECT 1 FROM pg_database WHERE datname = '" + name + "'");
    if (PQntuples(found.get()) == 0)
        Run(admin.get(), "CREATE DATABASE " + name +
                             " TEMPLATE template0 LC_COLLATE 'C.UTF-8' LC_CTYPE 'C.UTF-8'");
    return ConninfoFor(name);
}

}  // namespace kavaro::testing::pg

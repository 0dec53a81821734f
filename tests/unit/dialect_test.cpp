// The translation of the shared SQL for PostgreSQL: what it changes and what it must leave.
#include "database/dialect.hpp"

#include <gtest/gtest.h>

namespace kavaro::database {
namespace {

TEST(Dialect, TranslatesParametersAndTheFewSQLiteWords) {
    struct Case {
        const char* sql;
        const char* want;
        int params;
    } cases[] = {
        {"SELECT id FROM users WHERE username = ? AND role = ?",
         "SELECT id FROM users WHERE username = $1 AND role = $2", 2},
        // A bare ? takes the next number after the largest so far, as in SQLite.
        {"WHERE (?1 = 0 OR a LIKE ?2 OR b LIKE ?2) AND c = ?",
         "WHERE ($1 = 0 OR a ILIKE $2 OR b ILIKE $2) AND c = $3", 3},
        {"UPDATE t SET at = CURRENT_TIMESTAMP WHERE id IN (SELECT value FROM json_each(?))",
         "UPDATE t SET at = kv_now() WHERE id IN (SELECT value FROM kv_json_ids($1))", 1},
        {"SELECT CAST(x AS REAL) / 2", "SELECT CAST(x AS DOUBLE PRECISION) / 2", 0},
        {"BEGIN IMMEDIATE", "BEGIN ", 0},
        // Quoted texts, quoted names and comments are data, not SQL.
        {"SELECT 'what? LIKE CURRENT_TIMESTAMP', \"?\" -- really?\nFROM t /* ? */ WHERE a = ?",
         "SELECT 'what? LIKE CURRENT_TIMESTAMP', \"?\" -- really?\nFROM t /* ? */ WHERE a = $1", 1},
        {"SELECT 'it''s ?' || ?", "SELECT 'it''s ?' || $1", 1},
        // Only whole words: a column named like_count or realm stays.
        {"SELECT like_count, realm, immediate FROM t", "SELECT like_count, realm, immediate FROM t",
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        const auto t = toPostgres(c.sql);
        EXPECT_EQ(t.sql, c.want);
        EXPECT_EQ(t.params, c.params);
    }
}

}  // namespace
}  // namespace kavaro::database

#pragma once
// Statements are written once, in the SQL both engines share, with SQLite's parameters
// (`?` and `?N`). PostgreSQL gets them translated by toPostgres, once per statement text
// and connection. The translation is small and mechanical, so the repositories need not
// know which engine runs:
//   ?N and ?                 -> $N (a bare ? takes the next number after the largest so far)
//   CURRENT_TIMESTAMP        -> kv_now()       (the same 'YYYY-MM-DD HH:MM:SS' UTC text)
//   json_each(x)             -> kv_json_ids(x) (ids of a JSON array, in a column `value`)
//   LIKE                     -> ILIKE          (SQLite's LIKE ignores case)
//   REAL                     -> DOUBLE PRECISION (SQLite's REAL is 8 bytes)
//   BEGIN IMMEDIATE          -> BEGIN
// Quoted texts, quoted names and comments are left as they are. kv_now, kv_json_ids and the
// group_concat aggregate are created by schema_pg.sql.
#include <string>
#include <string_view>

namespace kavaro::database {

struct Translated {
    std::string sql;
    int params = 0;  // the highest parameter number used
};

Translated toPostgres(std::string_view sql);

}  // namespace kavaro::database

#pragma once
// Reading repository rows: typed columns, and single-row queries; id lists as parameters.
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "common/result.hpp"
#include "database/database.hpp"
#include "domain/timeutil.hpp"

namespace kavaro::repository {

// Ids as one JSON array text ("[1,2,3]"), bound as a single parameter and read back with
// json_each: the statement text stays the same whatever the number of ids.
inline std::string jsonIdList(const std::vector<std::int64_t>& ids) {
    std::string list = "[";
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i) list += ',';
        list += std::to_string(ids[i]);
    }
    list += ']';
    return list;
}

// A date-time column in any of the stored forms. A text that is no date-time is a fault of
// the stored data, named with the column: cannot read created_at "...".
inline Result<timeutil::Timestamp> readTime(const database::Query& q, int col,
                                            std::string_view name) {
    auto t = timeutil::parseDbTime(q.text(col));
    if (!t)
        return fail(ErrorKind::Fault,
                    "cannot read " + std::string(name) + " \"" + q.text(col) + "\"");
    return *t;
}

// As readTime; NULL is no value.
inline Result<std::optional<timeutil::Timestamp>> readOptionalTime(const database::Query& q,
                                                                   int col, std::string_view name) {
    if (q.isNull(col)) return std::optional<timeutil::Timestamp>{};
    auto t = readTime(q, col, name);
    if (!t) return std::unexpected(t.error());
    return std::optional<timeutil::Timestamp>{*t};
}

// Runs one query and reads its first row with `read` (a function of the row giving a
// Result); nullopt, not an error, when there is no row.
template <class Reader, class... Args>
auto queryOne(database::Database& db, std::string_view sql, Reader read, const Args&... args)
    -> Result<
        std::optional<typename std::invoke_result_t<Reader, const database::Query&>::value_type>> {
    using T = typename std::invoke_result_t<Reader, const database::Query&>::value_type;
    return db.read([&](database::Conn& c) -> Result<std::optional<T>> {
        auto q = c.query(sql);
        if (!q) return std::unexpected(q.error());
        q->bind(args...);
        std::optional<T> out;
        if (q->next()) {
            auto row = read(*q);
            if (!row) return std::unexpected(row.error());
            out = std::move(*row);
        }
        if (q->error()) return std::unexpected(*q->error());
        return out;
    });
}

}  // namespace kavaro::repository

#pragma once
// Reading typed columns of repository rows.
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "database/database.hpp"
#include "repository/timeutil.hpp"

namespace kavaro::repository {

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

}  // namespace kavaro::repository

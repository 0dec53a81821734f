#pragma once
// What the access guard looks up about exam sessions.
#include "database/database.hpp"
#include "http/guard.hpp"

namespace kavaro::repository {

class sqliteAccessRepository : public http::AccessLookup {
public:
    explicit sqliteAccessRepository(database::Database& db) : db_(db) {}
    Result<std::optional<std::int64_t>> sessionOwner(std::int64_t sessionId) override;
    Result<std::optional<bool>> sessionInRegion(std::int64_t sessionId,
                                                std::string_view region) override;

private:
    database::Database& db_;
};

}  // namespace kavaro::repository

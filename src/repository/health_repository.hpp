#pragma once
#include <boost/json/object.hpp>

#include "common/result.hpp"
#include "database/database.hpp"

namespace kavaro::repository {

class HealthRepository {
public:
    virtual ~HealthRepository() = default;
    virtual Result<void> CheckDB() = 0;
    virtual boost::json::object GetStats() = 0;
};

// Stateless: every call runs on the shared handle; safe from any worker.
class sqliteHealthRepository : public HealthRepository {
public:
    explicit sqliteHealthRepository(database::Database& db) : db_(db) {}
    Result<void> CheckDB() override;
    boost::json::object GetStats() override;

private:
    database::Database& db_;
};

}  // namespace kavaro::repository

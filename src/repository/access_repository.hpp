#pragma once
// What the access guard looks up about the exam sessions a request names. Two keyed reads
// with no rule of their own, so the guard asks the repository directly; the district test
// itself is the shared student district filter (repository/districts.hpp).
//
// Stateless: each call is one read on the shared handle; safe from any worker.
#include <cstdint>
#include <optional>
#include <string_view>

#include "common/result.hpp"
#include "database/database.hpp"

namespace kavaro::repository {

class AccessRepository {
  public:
    virtual ~AccessRepository() = default;
    // The owner (user id) of an exam session; nullopt when no such session.
    virtual Result<std::optional<std::int64_t>> SessionOwner(std::int64_t sessionId) = 0;
    // Whether the student of an exam session falls inside the district by the student district
    // filter; nullopt when no such session.
    virtual Result<std::optional<bool>> SessionInDistrict(std::int64_t sessionId,
                                                          std::string_view district) = 0;
};

class sqliteAccessRepository : public AccessRepository {
  public:
    explicit sqliteAccessRepository(database::Database& db) : db_(db) {}
    Result<std::optional<std::int64_t>> SessionOwner(std::int64_t sessionId) override;
    Result<std::optional<bool>> SessionInDistrict(std::int64_t sessionId,
                                                  std::string_view district) override;

  private:
    database::Database& db_;
};

}  // namespace kavaro::repository

#pragma once
#include <boost/json/object.hpp>
#include <string>

#include "repository/health_repository.hpp"

namespace kavaro::usecase {

struct HealthResponse {
    std::string Status;
    std::string Service;
    std::string Database;
    boost::json::object Details;
};
boost::json::object toJson(const HealthResponse& h);

class HealthUsecase {
public:
    virtual ~HealthUsecase() = default;
    virtual HealthResponse CheckHealth() = 0;
};

// The implementation main builds once; callers hold it as a HealthUsecase, so tests can put a fake
// in its place. Stateless: holds only references to its repositories; safe from any worker.
class healthUsecase : public HealthUsecase {
public:
    explicit healthUsecase(repository::HealthRepository& repo) : repo_(repo) {}
    HealthResponse CheckHealth() override;

private:
    repository::HealthRepository& repo_;
};

}  // namespace kavaro::usecase

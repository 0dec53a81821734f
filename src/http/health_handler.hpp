#pragma once
#include "http/router.hpp"
#include "usecase/health_usecase.hpp"

namespace kavaro::http {

// The health handler group.
// Stateless apart from references to the objects below it; safe from any worker.
class Handler {
public:
    explicit Handler(usecase::HealthUsecase& uc) : uc_(uc) {}
    void registerRoutes(Router& r);
    void HealthCheck(Context& ctx);

private:
    usecase::HealthUsecase& uc_;
};

}  // namespace kavaro::http

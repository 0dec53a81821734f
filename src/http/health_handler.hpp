#pragma once
#include "http/router.hpp"
#include "usecase/health_usecase.hpp"

namespace kavaro::http {

// The health handler group (GET /api/health). Its short name is the one the route table
// gives it; HealthHandler below says what it is where it is built.
// Stateless apart from references to the objects below it; safe from any worker.
class Handler {
public:
    explicit Handler(usecase::HealthUsecase& uc) : uc_(uc) {}
    void registerRoutes(Router& r);
    void HealthCheck(Context& ctx);

private:
    usecase::HealthUsecase& uc_;
};
using HealthHandler = Handler;

}  // namespace kavaro::http

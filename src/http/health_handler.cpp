/*
 * Answers GET /api/health with the use case's health check as JSON, using status 200 whatever the
 * check reports.
 */
#include "http/health_handler.hpp"

#include "http/envelope.hpp"

namespace kavaro::http {

void Handler::registerRoutes(Router& r) {
    r.add(bhttp::verb::get, "/api/health", {}, [this](Context& c) { HealthCheck(c); });
}

void Handler::HealthCheck(Context& ctx) { sendJSONResponse(ctx, 200, usecase::toJson(uc_.CheckHealth())); }

}  // namespace kavaro::http

/*
 * Builds the health report from the repository's database check and statistics; a failed check
 * changes only the database field, while the status stays "ok".
 */
#include "usecase/health_usecase.hpp"

namespace kavaro::usecase {

boost::json::object toJson(const HealthResponse& h) {
    return {{"status", h.Status}, {"service", h.Service}, {"database", h.Database}, {"details", h.Details}};
}

HealthResponse healthUsecase::CheckHealth() {
    HealthResponse r;
    r.Status = "ok";
    r.Service = "kavaro-engine";
    r.Database = repo_.CheckDB() ? "healthy" : "unhealthy";
    r.Details = repo_.GetStats();
    return r;
}

}  // namespace kavaro::usecase

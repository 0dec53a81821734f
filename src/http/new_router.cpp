/*
 * Assembles the router: the handler groups add their routes, then the guard and the page fallback
 * are set.
 */
#include "http/new_router.hpp"

namespace kavaro::http {

std::unique_ptr<Router> NewRouter(HealthHandler& health, BankHandler& bank, ExamHandler& exam,
                                  UserHandler& user, BackupHandler& backup,
                                  const StaticFiles& pages,
                                  std::shared_ptr<AccessGuard> guard) {
    auto r = std::make_unique<Router>();
    health.registerRoutes(*r);
    user.registerRoutes(*r);
    bank.registerRoutes(*r);
    exam.registerRoutes(*r);
    backup.registerRoutes(*r);
    r->setGuard(std::move(guard));
    // The lambda holds pages by reference, so the StaticFiles object must outlive the router.
    r->setFallback([&pages](Context& ctx) { pages.serve(ctx); });
    return r;
}

}  // namespace kavaro::http

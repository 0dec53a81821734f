#pragma once
#include <memory>

#include "http/backup_handler.hpp"
#include "http/bank_handler.hpp"
#include "http/embedded.hpp"
#include "http/exam_handler.hpp"
#include "http/guard.hpp"
#include "http/health_handler.hpp"
#include "http/router.hpp"
#include "http/static_files.hpp"
#include "http/user_handler.hpp"

namespace kavaro::http {

// The whole HTTP surface: the API route table, the access guard, and the page tree.
std::unique_ptr<Router> NewRouter(HealthHandler& health, BankHandler& bank, ExamHandler& exam,
                                  UserHandler& user, BackupHandler& backup,
                                  const StaticFiles& pages,
                                  std::shared_ptr<AccessGuard> guard);

}  // namespace kavaro::http

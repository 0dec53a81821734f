#include "http/bank_handler.hpp"

namespace kavaro::http {

void BankHandler::registerRoutes(Router&) {}

}  // namespace kavaro::http

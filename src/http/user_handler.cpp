#include "http/user_handler.hpp"

namespace kavaro::http {

void UserHandler::registerRoutes(Router&) {}

}  // namespace kavaro::http

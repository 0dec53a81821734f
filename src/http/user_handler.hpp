#pragma once
#include "http/router.hpp"

namespace kavaro::http {

class UserHandler {
public:
    void registerRoutes(Router& r);
};

}  // namespace kavaro::http

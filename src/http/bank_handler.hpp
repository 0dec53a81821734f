#pragma once
#include "http/router.hpp"

namespace kavaro::http {

class BankHandler {
public:
    void registerRoutes(Router& r);
};

}  // namespace kavaro::http

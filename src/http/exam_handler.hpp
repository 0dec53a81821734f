#pragma once
#include "http/router.hpp"

namespace kavaro::http {

class ExamHandler {
public:
    void registerRoutes(Router& r);
};

}  // namespace kavaro::http

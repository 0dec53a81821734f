/*
 * Defines registerRoutes with an empty body, so this definition adds no route.
 */
#include "http/exam_handler.hpp"

namespace kavaro::http {

void ExamHandler::registerRoutes(Router&) {}

}  // namespace kavaro::http

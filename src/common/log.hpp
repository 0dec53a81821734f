#pragma once
// The process log: one line per call on stderr, "YYYY/MM/DD HH:MM:SS message".
// Only start-up, shutdown and database set-up write here; request handling never does.
#include <string_view>

namespace kavaro::log {

void line(std::string_view message);  // raw message (banner lines)
void info(std::string_view message);  // "[INFO] " + message
void warn(std::string_view message);
void error(std::string_view message);
[[noreturn]] void fatal(std::string_view message);  // writes "[FATAL] ..." and exits with 1

}  // namespace kavaro::log

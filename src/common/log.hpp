#pragma once
// The process log: one line per call on stderr, "YYYY/MM/DD HH:MM:SS message".
// Start-up, shutdown, database set-up and the scheduled backups write here; request handling
// writes only faults ([ERROR], with the route and the cause, never a request's body).
// Safe from any thread: each call writes its line whole.
#include <string_view>

namespace kavaro::log {

void line(std::string_view message);  // raw message (banner lines)
void info(std::string_view message);  // "[INFO] " + message
void warn(std::string_view message);
void error(std::string_view message);
[[noreturn]] void fatal(std::string_view message);  // writes "[FATAL] ..." and exits with 1

}  // namespace kavaro::log

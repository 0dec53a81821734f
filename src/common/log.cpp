#include "common/log.hpp"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>

namespace kavaro::log {
namespace {
std::mutex g_mu;

void write(std::string_view prefix, std::string_view message) {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &tm);
    std::string out(stamp);
    out.append(prefix).append(message).push_back('\n');
    std::lock_guard lock(g_mu);
    std::fwrite(out.data(), 1, out.size(), stderr);
    std::fflush(stderr);
}
}  // namespace

void line(std::string_view message) { write("", message); }
void info(std::string_view message) { write("[INFO] ", message); }
void warn(std::string_view message) { write("[WARN] ", message); }
void error(std::string_view message) { write("[ERROR] ", message); }
void fatal(std::string_view message) {
    write("[FATAL] ", message);
    std::_Exit(1);
}

}  // namespace kavaro::log

/*
 * Turns each message into one finished line and puts it on stderr. The level functions all go
 * through write, which gets the line's form from sinkOfStderr and its text from formatLine. The
 * mutex covers only the output, as formatLine works on its arguments and locals alone.
 */
#include "common/log.hpp"

#include <sys/stat.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace kavaro::log {
namespace {
std::mutex g_mu;

std::string_view prefixOf(Level level) {
    switch (level) {
        case Level::Plain:
            return "";
        case Level::Info:
            return "[INFO] ";
        case Level::Warn:
            return "[WARN] ";
        case Level::Error:
            return "[ERROR] ";
        case Level::Fatal:
            return "[FATAL] ";
    }
    return "";
}

// syslog(3) priorities, which the journal reads from a line's "<N>".
std::string_view priorityOf(Level level) {
    switch (level) {
        case Level::Warn:
            return "<4>";
        case Level::Error:
            return "<3>";
        case Level::Fatal:
            return "<2>";
        default:
            return "<6>";
    }
}

Sink sinkOfStderr() {
    // Settled at the first line logged, once even when threads race for it; a later change of
    // JOURNAL_STREAM or of descriptor 2 is not noticed.
    static const Sink sink =
        isJournalStream(std::getenv("JOURNAL_STREAM"), 2) ? Sink::Journal : Sink::Console;
    return sink;
}

void write(Level level, std::string_view message) {
    const std::string out = formatLine(sinkOfStderr(), level, message, std::time(nullptr));
    std::lock_guard lock(g_mu);
    std::fwrite(out.data(), 1, out.size(), stderr);
    std::fflush(stderr);
}
}  // namespace

std::string formatLine(Sink sink, Level level, std::string_view message, std::time_t now) {
    std::string out;
    if (sink == Sink::Journal) {
        const std::string_view priority = priorityOf(level);
        out.append(priority).append(prefixOf(level));
        // The level's word stands only on the first line: "a\nb" at Warn becomes "<4>[WARN]
        // a\n<4>b\n".
        for (char c : message) {
            out.push_back(c);
            if (c == '\n') out.append(priority);
        }
    } else {
        std::tm tm{};
        localtime_r(&now, &tm);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &tm);
        out.append(stamp).append(prefixOf(level)).append(message);
    }
    out.push_back('\n');
    return out;
}

bool isJournalStream(const char* journalStream, int fd) {
    if (!journalStream) return false;
    const std::string_view v(journalStream);
    const auto colon = v.find(':');
    if (colon == std::string_view::npos) return false;
    unsigned long long dev = 0, ino = 0;
    const auto d = std::from_chars(v.data(), v.data() + colon, dev);
    const auto i = std::from_chars(v.data() + colon + 1, v.data() + v.size(), ino);
    // from_chars stops at the first non-digit without an error, so the end pointers are compared
    // too: "8:12x" is refused.
    if (d.ec != std::errc() || d.ptr != v.data() + colon || i.ec != std::errc() ||
        i.ptr != v.data() + v.size())
        return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    // An inode number is unique only within its device, so both have to match.
    return static_cast<unsigned long long>(st.st_dev) == dev &&
           static_cast<unsigned long long>(st.st_ino) == ino;
}

void line(std::string_view message) {
    write(Level::Plain, message);
}
void info(std::string_view message) {
    write(Level::Info, message);
}
void warn(std::string_view message) {
    write(Level::Warn, message);
}
void error(std::string_view message) {
    write(Level::Error, message);
}
void fatal(std::string_view message) {
    write(Level::Fatal, message);
    // Ends the process without running static destructors or atexit handlers, which other threads
    // could still depend on; write has already flushed the line.
    std::_Exit(1);
}

}  // namespace kavaro::log

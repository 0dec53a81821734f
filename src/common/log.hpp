#pragma once
// The process log: one line per call on stderr. Start-up, shutdown, database set-up and the
// scheduled backups write here; request handling writes only faults ([ERROR], with the route
// and the cause, never a request's body).
//
// On a terminal (or a file) each line starts with the local time, "YYYY/MM/DD HH:MM:SS
// message". Under systemd, whose journal stamps every line itself, a line starts with the
// journal's priority instead ("<6>message"), so `journalctl -p warning` finds the warnings.
// Safe from any thread: each call writes its line whole.
#include <ctime>
#include <string>
#include <string_view>

namespace kavaro::log {

void line(std::string_view message);  // raw message (banner lines)
void info(std::string_view message);  // "[INFO] " + message
void warn(std::string_view message);
void error(std::string_view message);
[[noreturn]] void fatal(std::string_view message);  // writes "[FATAL] ..." and exits with 1

enum class Level { Plain, Info, Warn, Error, Fatal };
enum class Sink { Console, Journal };

// The line as written, ending in a line feed: the level's "[INFO] " and the like, after the
// time (Console) or the priority (Journal). A journal line that holds line breaks carries
// the priority on each of its lines, as the journal reads each one apart.
std::string formatLine(Sink sink, Level level, std::string_view message, std::time_t now);

// True when `fd` is the stream systemd connected to the journal and named in
// JOURNAL_STREAM ("<device>:<inode>"); a redirected stderr (a file, a pipe) is not.
bool isJournalStream(const char* journalStream, int fd);

}  // namespace kavaro::log

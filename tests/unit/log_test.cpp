// Log lines: the local time in a terminal, the journal's priority under systemd, and how
// stderr is recognised as the journal's stream.
#include "common/log.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "scoped_tz.hpp"

using kavaro::log::formatLine;
using kavaro::log::isJournalStream;
using kavaro::log::Level;
using kavaro::log::Sink;

TEST(Log, LinesCarryTheTimeInATerminalAndThePriorityInTheJournal) {
    kavaro::testing::ScopedTZ tz("Asia/Jakarta");
    const std::time_t t = 1765784700;  // 2025-12-15 07:45:00 UTC, 14:45 in Jakarta
    struct Case {
        Sink sink;
        Level level;
        const char* message;
        const char* want;
    } cases[] = {
        {Sink::Console, Level::Info, "listening", "2025/12/15 14:45:00 [INFO] listening\n"},
        {Sink::Console, Level::Plain, "=====", "2025/12/15 14:45:00 =====\n"},
        {Sink::Console, Level::Fatal, "bind", "2025/12/15 14:45:00 [FATAL] bind\n"},
        {Sink::Journal, Level::Plain, "=====", "<6>=====\n"},
        {Sink::Journal, Level::Info, "listening", "<6>[INFO] listening\n"},
        {Sink::Journal, Level::Warn, "generated password", "<4>[WARN] generated password\n"},
        {Sink::Journal, Level::Error, "backup failed", "<3>[ERROR] backup failed\n"},
        {Sink::Journal, Level::Fatal, "bind", "<2>[FATAL] bind\n"},
        // The journal takes each line apart: the second one keeps the priority.
        {Sink::Journal, Level::Error, "first\nsecond", "<3>[ERROR] first\n<3>second\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatLine(c.sink, c.level, c.message, t), c.want) << c.message;
}

TEST(Log, OnlyTheStreamSystemdNamesIsTheJournal) {
    char path[] = "/tmp/kavaro-log-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    unlink(path);
    struct stat st {};
    ASSERT_EQ(fstat(fd, &st), 0);
    const std::string dev = std::to_string(st.st_dev), ino = std::to_string(st.st_ino);

    EXPECT_TRUE(isJournalStream((dev + ":" + ino).c_str(), fd));
    // Unset, another file (stderr redirected by hand under a unit), or not a pair of numbers.
    EXPECT_FALSE(isJournalStream(nullptr, fd));
    EXPECT_FALSE(isJournalStream((dev + ":" + std::to_string(st.st_ino + 1)).c_str(), fd));
    for (std::string bad :
         {std::string(), dev, dev + ":", ":" + ino, dev + ":" + ino + "x", dev + ":-" + ino})
        EXPECT_FALSE(isJournalStream(bad.c_str(), fd)) << bad;
    close(fd);
}

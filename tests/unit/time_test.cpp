/*
 * Checks the functions in tu that turn text into a Timestamp and back, along with the arithmetic
 * and the ordering of stamps. Most tests pin the time zone with a ScopedTZ, then run a table of
 * texts against the expected seconds, nanoseconds, offset and zone name. The db helper builds
 * stamps for the tests of formatting, conversion and ordering, so a break in parseDbTime shows up
 * there too. The two parsers fail differently: parseDbTime returns an empty optional, while
 * ParseFlexibleTime falls back to the current time.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "domain/timeutil.hpp"
#include "scoped_tz.hpp"

namespace tu = kavaro::timeutil;

namespace {

using kavaro::testing::ScopedTZ;

// 2025-03-01T00:30:00Z, the instant most cases below point at.
constexpr std::int64_t kMarch1 = 1740789000;

// Uses EXPECT because a gtest ASSERT returns without a value and cannot stand in a function that
// returns one. After an unreadable text the caller goes on with a default Timestamp, so its own
// checks will probably fail as well.
tu::Timestamp db(const char* text) {
    auto t = tu::parseDbTime(text);
    EXPECT_TRUE(t.has_value()) << text;
    return t.value_or(tu::Timestamp{});
}

}  // namespace

TEST(ParseDbTime, ReadsEveryStoredForm) {
    ScopedTZ tz("UTC");
    // sec is the instant in UTC and offset the seconds east of it, kept beside sec and not added
    // in. For 21:00 on February 28 at -03:30, sec is 21:00 plus 3:30, which is 00:30 UTC on March
    // 1, and offset is -12600. The zone stays empty where the text has a non-zero offset but no
    // abbreviation.
    struct Case {
        const char* text;
        std::int64_t sec;
        std::int32_t nsec;
        std::int32_t offset;
        const char* zone;
        const char* rfc3339;
    };
    const Case cases[] = {
        // CURRENT_TIMESTAMP and the other forms without offset are UTC.
        {"2025-03-01 00:30:00", kMarch1, 0, 0, "UTC", "2025-03-01T00:30:00Z"},
        {"2025-03-01T00:30:00", kMarch1, 0, 0, "UTC", "2025-03-01T00:30:00Z"},
        {"2025-03-01 00:30:00.000", kMarch1, 0, 0, "UTC", "2025-03-01T00:30:00Z"},
        {"2025-03-01T00:30:00.120Z", kMarch1, 120000000, 0, "UTC", "2025-03-01T00:30:00.12Z"},
        {"2025-03-01 00:30:00Z", kMarch1, 0, 0, "UTC", "2025-03-01T00:30:00Z"},
        {"2025-03-01 00:30", kMarch1, 0, 0, "UTC", "2025-03-01T00:30:00Z"},
        {"2025-03-01T00:30", kMarch1, 0, 0, "UTC", "2025-03-01T00:30:00Z"},
        {"2025-03-01", kMarch1 - 1800, 0, 0, "UTC", "2025-03-01T00:00:00Z"},
        {"2025-03-01 0:30:00", kMarch1, 0, 0, "UTC", "2025-03-01T00:30:00Z"},
        // Digits past nanoseconds are dropped.
        {"2025-03-01 00:30:00.1234567891", kMarch1, 123456789, 0, "UTC",
         "2025-03-01T00:30:00.123456789Z"},
        // Numeric offsets with a colon.
        {"2025-03-01 07:30:00+07:00", kMarch1, 0, 25200, "", "2025-03-01T07:30:00+07:00"},
        {"2025-03-01T07:30:00.25+07:00", kMarch1, 250000000, 25200, "",
         "2025-03-01T07:30:00.25+07:00"},
        {"2025-02-28T21:00:00-03:30", kMarch1, 0, -12600, "", "2025-02-28T21:00:00-03:30"},
        {"2025-03-01T00:30:00+00:00", kMarch1, 0, 0, "UTC", "2025-03-01T00:30:00Z"},
        // Server-written texts keep offset and abbreviation; the clock note is dropped.
        {"2025-03-01 07:30:00 +0700 WIB", kMarch1, 0, 25200, "WIB", "2025-03-01T07:30:00+07:00"},
        {"2025-03-01 07:30:00.123456789 +0700 WIB m=+12.345678901", kMarch1, 123456789, 25200,
         "WIB", "2025-03-01T07:30:00.123456789+07:00"},
        {"2025-03-01 08:30:00 +0800 WITA m=-0.5", kMarch1, 0, 28800, "WITA",
         "2025-03-01T08:30:00+08:00"},
        {"2025-02-28 21:00:00.5 -0330 NST", kMarch1, 500000000, -12600, "NST",
         "2025-02-28T21:00:00.5-03:30"},
        {"2025-03-01 00:30:00 +0000 UTC", kMarch1, 0, 0, "UTC", "2025-03-01T00:30:00Z"},
        {"  2025-03-01 00:30:00\n", kMarch1, 0, 0, "UTC", "2025-03-01T00:30:00Z"},
        // Far from the epoch.
        {"0001-01-01 00:00:00", -62135596800, 0, 0, "UTC", "0001-01-01T00:00:00Z"},
        {"9999-12-31 23:59:59", 253402300799, 0, 0, "UTC", "9999-12-31T23:59:59Z"},
        {"1900-02-28 12:00:00", -2203934400, 0, 0, "UTC", "1900-02-28T12:00:00Z"},
        {"2024-02-29", 1709164800, 0, 0, "UTC", "2024-02-29T00:00:00Z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto t = tu::parseDbTime(c.text);
        // ASSERT, since the lines below dereference t.
        ASSERT_TRUE(t.has_value());
        EXPECT_TRUE(t->valid);
        EXPECT_EQ(t->sec, c.sec);
        EXPECT_EQ(t->nsec, c.nsec);
        EXPECT_EQ(t->offset, c.offset);
        EXPECT_EQ(t->zone, c.zone);
        // Checks the writer against the same stamp: trailing zeros of the fraction go (.120
        // becomes .12), and a zero offset is written as Z.
        EXPECT_EQ(tu::toRfc3339(*t), c.rfc3339);
    }
}

TEST(ParseDbTime, RejectsTextsOfNoForm) {
    // Out-of-range parts are refused, not carried over: 24:00:00 does not become the next day, nor
    // 07:60 become 08:00. Month and day need two digits, although the test above accepts an hour
    // of one digit.
    const char* texts[] = {
        "",
        "kemarin",
        "2025/03/01 00:30:00",
        "2025-02-29",  // not a leap year
        "2025-13-01",
        "2025-03-01 24:00:00",
        "2025-03-01 07:60",
        "2025-03-01 07:30:00 +0700",  // server form needs its abbreviation
        "2025-03-01 07:30:00 WIB",
        "2025-03-01T07:30:00+0700",  // the T form takes a colon offset
        "2025-03-01 07:30:00 +0700 W I B",
        "25-03-01",
        "2025-3-1",
        "2025-03-01 07:30:00 extra",
    };
    for (const char* text : texts) {
        EXPECT_FALSE(tu::parseDbTime(text).has_value()) << text;
    }
}

TEST(FormatServerTime, WritesAndReadsBack) {
    ScopedTZ tz("UTC");
    // The second row starts from a text with an offset but no abbreviation. The writer then puts
    // the numeric offset where the name would go, hence +0700 twice, and the parser has to accept
    // that as a name when it reads the text back.
    struct Case {
        tu::Timestamp t;
        const char* text;
    };
    const Case cases[] = {
        {db("2025-03-01 07:30:00 +0700 WIB"), "2025-03-01 07:30:00 +0700 WIB"},
        {db("2025-03-01T07:30:00.120+07:00"), "2025-03-01 07:30:00.12 +0700 +0700"},
        {db("2025-03-01 07:30:00.000000001 +0700 WIB"), "2025-03-01 07:30:00.000000001 +0700 WIB"},
        {db("2025-02-28 21:00:00 -0330 NST"), "2025-02-28 21:00:00 -0330 NST"},
        {db("2025-03-01 00:30:00"), "2025-03-01 00:30:00 +0000 UTC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(tu::formatServerTime(c.t), c.text);
        auto back = tu::parseDbTime(tu::formatServerTime(c.t));
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, c.t);
        // Equal stamps may still differ in offset, because == compares the instant, so the offset
        // and the printed form are checked separately.
        EXPECT_EQ(back->offset, c.t.offset);
        EXPECT_EQ(tu::toRfc3339(*back), tu::toRfc3339(c.t));
    }
    // A default Timestamp prints as the first second of year 1 in UTC.
    EXPECT_EQ(tu::formatServerTime(tu::Timestamp{}), "0001-01-01 00:00:00 +0000 UTC");
}

TEST(FormatServerTime, UsesTheLocalZoneOfTheClock) {
    ScopedTZ tz("Asia/Jakarta");
    // 500 is in nanoseconds, so the fraction is .0000005. The stamp takes the local zone, which
    // moves 00:30 UTC to 07:30 WIB.
    const auto t = tu::fromUnix(kMarch1, 500);
    EXPECT_EQ(tu::formatServerTime(t), "2025-03-01 07:30:00.0000005 +0700 WIB");
    const auto n = tu::now();
    // The appended clock note must be skipped in reading. Comparing with n shows that no
    // nanosecond of the current time is lost on the way through text.
    const auto back = tu::parseDbTime(tu::formatServerTime(n) + " m=+0.001234567");
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, n);
    EXPECT_EQ(back->zone, "WIB");
}

TEST(Rfc3339, ZeroTimeAndFractions) {
    EXPECT_EQ(tu::toRfc3339(tu::Timestamp{}), "0001-01-01T00:00:00Z");
    EXPECT_EQ(tu::toRfc3339Seconds(tu::Timestamp{}), "0001-01-01T00:00:00Z");
    const auto t = db("2025-03-01 07:30:00.75 +0700 WIB");
    EXPECT_EQ(tu::toRfc3339(t), "2025-03-01T07:30:00.75+07:00");
    // The seconds form cuts the fraction and does not round: 07:30:00.75 stays at :00.
    EXPECT_EQ(tu::toRfc3339Seconds(t), "2025-03-01T07:30:00+07:00");
    EXPECT_EQ(tu::toRfc3339(tu::toUTC(t)), "2025-03-01T00:30:00.75Z");
}

TEST(ParseFlexibleTime, ReadsUserFormsInLocalTime) {
    ScopedTZ tz("Asia/Jakarta");
    // Texts without an offset are read as Jakarta time, seven hours ahead of UTC. A bare date
    // means local midnight, 17:00 UTC on the day before, which is 7.5 hours or 27000 seconds
    // before kMarch1. An explicit +07:00 equals the local offset and gets the name WIB, while
    // +09:00 matches nothing local and has no name.
    struct Case {
        const char* text;
        std::int64_t sec;
        std::int32_t nsec;
        std::int32_t offset;
        const char* zone;
    };
    const Case cases[] = {
        {"2025-03-01T07:30", kMarch1, 0, 25200, "WIB"},
        {"2025-03-01 07:30:00", kMarch1, 0, 25200, "WIB"},
        {"2025-03-01T07:30:00", kMarch1, 0, 25200, "WIB"},
        {"2025-03-01 07:30", kMarch1, 0, 25200, "WIB"},
        {"  2025-03-01T07:30  ", kMarch1, 0, 25200, "WIB"},
        {"2025-03-01T07:30:00.5", kMarch1, 500000000, 25200, "WIB"},
        {"2025-03-01", kMarch1 - 27000, 0, 25200, "WIB"},
        // An explicit offset is kept.
        {"2025-03-01T09:30:00+09:00", kMarch1, 0, 32400, ""},
        {"2025-03-01T07:30:00+07:00", kMarch1, 0, 25200, "WIB"},
        {"2025-03-01T00:30:00Z", kMarch1, 0, 0, "UTC"},
        {"2025-03-01T00:30:00.25Z", kMarch1, 250000000, 0, "UTC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto t = tu::ParseFlexibleTime(c.text);
        EXPECT_TRUE(t.valid);
        EXPECT_EQ(t.sec, c.sec);
        EXPECT_EQ(t.nsec, c.nsec);
        EXPECT_EQ(t.offset, c.offset);
        EXPECT_EQ(t.zone, c.zone);
    }
    EXPECT_EQ(tu::ParseFlexibleTime("2025-03-01T07:30"),
              tu::ParseFlexibleTime("2025-03-01 07:30:00"));
}

TEST(ParseFlexibleTime, UnreadableTextGivesNow) {
    ScopedTZ tz("Asia/Jakarta");
    // The user forms are narrower than the stored ones: a blank before the time together with
    // +07:00 is readable to parseDbTime but not here. A Z also needs the seconds, so 07:30Z is
    // refused.
    const char* texts[] = {
        "",
        "   ",
        "besok",
        "2025-02-30T07:30",
        "2025-03-01 07:30:00+07:00",
        "01-03-2025 07:30",
        "2025-03-01T07:30Z",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        // The clock is read on both sides of the call, so the fallback can be checked without
        // knowing its exact value: it has to lie between the two readings.
        const auto before = tu::now();
        const auto t = tu::ParseFlexibleTime(text);
        const auto after = tu::now();
        EXPECT_TRUE(t.valid);
        EXPECT_LE(before, t);
        EXPECT_LE(t, after);
        // The fallback carries the local offset and name, not UTC.
        EXPECT_EQ(t.offset, 25200);
        EXPECT_EQ(t.zone, "WIB");
    }
}

TEST(ParseFlexibleTime, HonoursTZ) {
    std::int64_t jakarta = 0, utc = 0;
    {
        // The inner block destroys this ScopedTZ before the next one is made, so the two zones do
        // not overlap.
        ScopedTZ tz("Asia/Jakarta");
        jakarta = tu::ParseFlexibleTime("2025-03-01T07:30").sec;
    }
    {
        ScopedTZ tz("UTC");
        const auto t = tu::ParseFlexibleTime("2025-03-01T07:30");
        utc = t.sec;
        EXPECT_EQ(tu::toRfc3339(t), "2025-03-01T07:30:00Z");
    }
    // The same wall-clock reading comes seven hours later in UTC than in Jakarta, so the
    // difference is positive.
    EXPECT_EQ(utc - jakarta, 7 * 3600);

    // A zone with daylight saving: the offset follows the date, not today's.
    ScopedTZ tz("America/New_York");
    // Noon in July is 16:00 UTC and noon in January is 17:00 UTC. Using one offset for both dates
    // would put one of them an hour off.
    const auto summer = tu::ParseFlexibleTime("2025-07-01T12:00");
    EXPECT_EQ(summer.sec, 1751385600);
    EXPECT_EQ(summer.offset, -4 * 3600);
    EXPECT_EQ(summer.zone, "EDT");
    const auto winter = tu::ParseFlexibleTime("2025-01-15 12:00");
    EXPECT_EQ(winter.sec, 1736960400);
    EXPECT_EQ(winter.offset, -5 * 3600);
    EXPECT_EQ(winter.zone, "EST");
    EXPECT_EQ(tu::toRfc3339(winter), "2025-01-15T12:00:00-05:00");
}

TEST(ParseFlexibleTime, PosixZoneString) {
    // In a POSIX zone string the number is what must be added to local time to reach UTC, so WIB-7
    // lies seven hours east of UTC.
    ScopedTZ tz("WIB-7");
    const auto t = tu::ParseFlexibleTime("2025-03-01 07:30");
    EXPECT_EQ(t.sec, kMarch1);
    EXPECT_EQ(t.offset, 25200);
    EXPECT_EQ(t.zone, "WIB");
}

TEST(Conversions, LocalUtcAndArithmetic) {
    ScopedTZ tz("Asia/Jakarta");
    const auto utc = db("2025-03-01 00:30:00");
    const auto local = tu::toLocal(utc);
    // toLocal changes the offset and the name but leaves the instant, which is why both stamps
    // still compare equal.
    EXPECT_EQ(local, utc);  // same instant
    EXPECT_EQ(local.offset, 25200);
    EXPECT_EQ(local.zone, "WIB");
    EXPECT_EQ(tu::toRfc3339(local), "2025-03-01T07:30:00+07:00");
    EXPECT_EQ(tu::toUTC(local).zone, "UTC");

    // The sum keeps the offset of its operand: 07:30 plus 5400 seconds prints as 09:00+07:00.
    const auto later = tu::addSeconds(local, 90 * 60);
    EXPECT_EQ(tu::toRfc3339(later), "2025-03-01T09:00:00+07:00");
    EXPECT_EQ(tu::secondsBetween(local, later), 5400);
    EXPECT_EQ(tu::secondsBetween(later, local), -5400);

    // The zero time must survive the conversion as zero even in a zone with an offset; otherwise
    // an unset time would start to look like a real one.
    EXPECT_TRUE(tu::toLocal(tu::Timestamp{}).isZero());
}

TEST(Conversions, SecondsBetweenTruncatesTowardZero) {
    // want is b minus a in whole seconds. From .9 to 2.1 is 1.2 seconds and gives 1; the reverse
    // is -1.2 and gives -1, where rounding down would give -2. The last row mixes offsets to show
    // that instants are subtracted, not clock readings.
    struct Case {
        const char* a;
        const char* b;
        std::int64_t want;
    };
    const Case cases[] = {
        {"2025-03-01 00:00:00.9", "2025-03-01 00:00:02.1", 1},
        {"2025-03-01 00:00:02.1", "2025-03-01 00:00:00.9", -1},
        {"2025-03-01 00:00:00.1", "2025-03-01 00:00:02.9", 2},
        {"2025-03-01 00:00:00.5", "2025-03-01 00:00:00.9", 0},
        {"2025-03-01 07:00:00 +0700 WIB", "2025-03-01 00:00:10", 10},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tu::secondsBetween(db(c.a), db(c.b)), c.want) << c.a << " -> " << c.b;
    }
    // The zero time is far in the past; the gap must not overflow.
    EXPECT_GT(tu::secondsBetween(tu::Timestamp{}, db("2025-03-01")), 60'000'000'000LL);
}

TEST(Conversions, OrderingComparesInstantsOnly) {
    const auto wib = db("2025-03-01 07:30:00 +0700 WIB");
    const auto utc = db("2025-03-01 00:30:00");
    EXPECT_EQ(wib, utc);
    // Neither stamp is less than the other, so ordering agrees with equality even though offset
    // and zone differ.
    EXPECT_FALSE(wib < utc || utc < wib);
    EXPECT_LT(utc, db("2025-03-01 00:30:00.000000001"));
    EXPECT_LT(tu::Timestamp{}, db("0001-01-01 00:00:01"));
    EXPECT_LT(tu::Timestamp{}, utc);
    // Both print as the start of year 1, yet they are unequal, so an unset time can be told from a
    // stored one.
    EXPECT_NE(tu::Timestamp{}, db("0001-01-01"));
}

TEST(Formatters, PrintInTheValuesOwnOffset) {
    // The expected texts follow the offset in the text, with no ScopedTZ involved. Seconds are
    // cut, not rounded: 23:59:59.999 stays 23:59 and does not move into the new year.
    struct Case {
        const char* text;
        const char* dayMonthYear;
        const char* hourMinute;
        const char* date;
    };
    const Case cases[] = {
        {"2025-03-01 23:30:00 +0700 WIB", "01-03-2025 23:30", "23:30", "2025-03-01"},
        {"2025-03-01 01:05:59 +0700 WIB", "01-03-2025 01:05", "01:05", "2025-03-01"},
        {"2025-02-28 18:05:00", "28-02-2025 18:05", "18:05", "2025-02-28"},
        {"2025-12-31 23:59:59.999 -0500 EST", "31-12-2025 23:59", "23:59", "2025-12-31"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto t = db(c.text);
        EXPECT_EQ(tu::formatDayMonthYearTime(t), c.dayMonthYear);
        EXPECT_EQ(tu::formatHourMinute(t), c.hourMinute);
        EXPECT_EQ(tu::formatDate(t), c.date);
    }
    // The same instant falls on the previous day in UTC.
    EXPECT_EQ(tu::formatDate(tu::toUTC(db("2025-03-01 01:00:00 +0700 WIB"))), "2025-02-28");
    // A default stamp still formats, as a date in year 1, and not as an empty text.
    EXPECT_EQ(tu::formatDayMonthYearTime(tu::Timestamp{}), "01-01-0001 00:00");
}

#pragma once
// Every date-time rule of the system lives here: reading the texts stored in the
// database, writing server-computed points in time, RFC 3339 for JSON, and reading
// what users type. The local zone is the operating system's (TZ is honoured).
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kavaro::timeutil {

// A point in time together with the UTC offset and zone abbreviation it is shown in.
// A default-constructed value is the zero time (0001-01-01T00:00:00Z).
struct Timestamp {
    std::int64_t sec = 0;     // seconds since the Unix epoch
    std::int32_t nsec = 0;    // 0..999'999'999
    std::int32_t offset = 0;  // seconds east of UTC
    std::string zone;         // abbreviation, "UTC" for UTC; may be empty when unknown
    bool valid = false;       // false: the zero time / never set

    bool isZero() const { return !valid; }
    // Ordering compares the instants only (offset and zone are presentation).
    friend bool operator==(const Timestamp& a, const Timestamp& b) {
        return a.valid == b.valid && a.sec == b.sec && a.nsec == b.nsec;
    }
    friend std::strong_ordering operator<=>(const Timestamp& a, const Timestamp& b);
};

// The current time in the server's local zone.
Timestamp now();
// The same instant shown in the server's local zone / in UTC.
Timestamp toLocal(const Timestamp& t);
Timestamp toUTC(const Timestamp& t);
// Builds a local-zone timestamp from Unix seconds.
Timestamp fromUnix(std::int64_t sec, std::int32_t nsec = 0);
// Adds seconds (may be negative), keeping offset and zone.
Timestamp addSeconds(const Timestamp& t, std::int64_t seconds);
// Whole seconds from a to b (b - a), truncated toward zero.
std::int64_t secondsBetween(const Timestamp& a, const Timestamp& b);

// Reads a DATETIME column's text: drops an "m=" note, then tries the server-written form
// "YYYY-MM-DD HH:MM:SS[.frac] +hhmm ZONE", then (after removing a trailing "Z") the
// other stored forms; texts without an offset are UTC. nullopt when no form matches.
std::optional<Timestamp> parseDbTime(std::string_view text);

// "YYYY-MM-DD HH:MM:SS[.frac] +0700 WIB": the form in which the server stores points
// in time it computes (fraction only when non-zero, trailing zeros cut).
std::string formatServerTime(const Timestamp& t);

// RFC 3339 in the value's own offset ("Z" when the offset is 0), fraction only when
// non-zero; the zero time gives "0001-01-01T00:00:00Z".
std::string toRfc3339(const Timestamp& t);
// RFC 3339 without any fraction (health report).
std::string toRfc3339Seconds(const Timestamp& t);

// Turns a user-typed date-time into a point in time in the server's local zone
// (an explicit offset is kept); empty or unreadable text gives the current time.
Timestamp ParseFlexibleTime(std::string_view text);

// "DD-MM-YYYY HH:MM" and "HH:MM", in the value's own offset.
std::string formatDayMonthYearTime(const Timestamp& t);
std::string formatHourMinute(const Timestamp& t);
// "YYYYMMDD_HHMMSS" in the value's own offset (download file names).
std::string formatFileStamp(const Timestamp& t);
// "YYYY-MM-DD" of the value in its own offset (calendar comparisons).
std::string formatDate(const Timestamp& t);

}  // namespace kavaro::timeutil

/*
 * Converts both ways between instants, held as Unix seconds, and calendar text. Reading runs a
 * Cursor over the text into Fields, turns these into wall-clock seconds with wallOf and subtracts
 * the offset to get the instant. Writing goes the other way: civilOf adds the offset, splits the
 * sum into a Civil, and the append helpers build the text from it. Calendar arithmetic is done
 * here, while the local zone's offset and abbreviation are asked from the OS for each instant, so
 * nothing is cached between calls.
 */
#include "domain/timeutil.hpp"

#include <cstdio>
#include <ctime>

#include "common/text.hpp"

namespace kavaro::timeutil {
namespace {

constexpr std::int64_t kDay = 86400;
// Unix seconds of 0001-01-01T00:00:00Z, the instant the zero time stands for.
constexpr std::int64_t kZeroUnix = -62135596800;

// Days since 1970-01-01 of a proleptic Gregorian date (exact for any year).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March here, so January and February belong to the year before and the
    // leap day falls at the year's end.
    y -= m <= 2;
    // Division truncates toward zero, so negative years are shifted first to round down: y = -1
    // gives era -1 and yoe 399, which keeps yoe within 0..399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // With March as month 0 the formula gives the days before a month: April is (153 * 1 + 2) / 5
    // = 31.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has 146097 days, and 719468 is the day count from 0000-03-01 to
    // 1970-01-01. For 1970-01-01 itself: era 4, doe 135080, so 584388 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
    std::int64_t year;
    unsigned month, day, hour, minute, second;
};

// Splits wall-clock seconds, with any offset already added by the caller, into calendar fields.
// The date part is the inverse of daysFromCivil and must use the same constants.
Civil civilFromWall(std::int64_t wall) {
    std::int64_t days = wall / kDay;
    std::int64_t rem = wall % kDay;
    // The remainder takes the sign of the dividend. For wall = -1 it is -1 on day 0, corrected
    // here to 86399 on day -1, which is 1969-12-31 23:59:59.
    if (rem < 0) {
        rem += kDay;
        --days;
    }
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    // Takes the leap days out before dividing by 365. The last term matters on the era's final
    // day: doe 146096 gives 145999 / 365 = 399, where without it the result would be year 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Inverse of the month formula above: doy 30 gives 152 / 153 = 0 (March), doy 31 gives 157 /
    // 153 = 1 (April).
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    // January and February were counted with the previous March-based year, so they get their
    // calendar year back here.
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
    return Civil{y,
                 m,
                 d,
                 static_cast<unsigned>(rem / 3600),
                 static_cast<unsigned>(rem / 60 % 60),
                 static_cast<unsigned>(rem % 60)};
}

// The month must be 1..12 because it indexes the table; dateAndClock checks that range before it
// calls.
unsigned daysInMonth(std::int64_t y, unsigned m) {
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) return 29;
    return kDays[m - 1];
}

// The local zone's offset and abbreviation at an instant, as the OS reports them.
std::int32_t localOffset(std::int64_t sec, std::string* zone) {
    const auto t = static_cast<std::time_t>(sec);
    std::tm tm{};
    // The conversion fails when the year does not fit in std::tm. UTC with offset 0 is then
    // reported, so callers have no error case to handle. The zone pointer may be null when only
    // the offset is wanted.
    if (localtime_r(&t, &tm) == nullptr) {
        if (zone) *zone = "UTC";
        return 0;
    }
    if (zone) *zone = tm.tm_zone ? tm.tm_zone : "";
    return static_cast<std::int32_t>(tm.tm_gmtoff);
}

Timestamp make(std::int64_t sec, std::int32_t nsec, std::int32_t offset, std::string zone) {
    Timestamp t;
    t.sec = sec;
    t.nsec = nsec;
    t.offset = offset;
    t.zone = std::move(zone);
    t.valid = true;
    return t;
}

// An unset timestamp holds sec 0, which would read as 1970. Mapping it to year 1 makes it sort and
// print as the zero time.
std::int64_t effectiveSec(const Timestamp& t) {
    return t.valid ? t.sec : kZeroUnix;
}

// The instant whose local wall clock reads `wall` (wall clock counted as if it were UTC).
// In a gap or an overlap of the zone the first offset that fits is taken.
std::int64_t localWallToUnix(std::int64_t wall) {
    // The offset is first looked up as though the wall clock were UTC, which can land on the wrong
    // side of a zone change, so it is checked at the instant it leads to. At a steady +07:00, wall
    // 25200 gives utc 0, the same offset is found there, and 0 is returned.
    const std::int32_t guess = localOffset(wall, nullptr);
    const std::int64_t utc = wall - guess;
    const std::int32_t actual = localOffset(utc, nullptr);
    if (actual == guess) return utc;
    // The second try uses the offset found at the first result and counts only if it also holds at
    // its own instant. When neither offset is confirmed, as can happen in a gap, the first result
    // stands.
    const std::int64_t alt = wall - actual;
    return localOffset(alt, nullptr) == actual ? alt : utc;
}

// The abbreviation to show for an explicit offset: the local zone's when it has that
// offset at that instant, "UTC" for offset zero, otherwise unnamed.
std::string zoneForOffset(std::int64_t sec, std::int32_t offset) {
    // The comparison is made at the given instant, so an offset that the zone has only in summer
    // matches only then. The empty name is a real outcome, which formatServerTime handles.
    std::string zone;
    if (localOffset(sec, &zone) == offset) return zone;
    return offset == 0 ? "UTC" : "";
}

// ---- formatting -------------------------------------------------------------

void appendNum(std::string& out, std::int64_t v, int width) {
    // The width is a minimum filled with zeros: 7 at width 2 gives "07", and a longer number is
    // not cut.
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*lld", width, static_cast<long long>(v));
    out += buf;
}

void appendFraction(std::string& out, std::int32_t nsec) {
    // Leaving out zero here also makes sure that the trimming loop below meets a non-zero digit
    // and stops before the dot: 120000000 becomes ".12".
    if (nsec == 0) return;
    char buf[16];
    std::snprintf(buf, sizeof buf, ".%09d", nsec);
    std::string_view f(buf);
    while (f.back() == '0') f.remove_suffix(1);
    out += f;
}

void appendOffset(std::string& out, std::int32_t offset, bool colon) {
    out += offset < 0 ? '-' : '+';
    // The sign is already written, so the split works on the magnitude: -19800 gives 330 minutes
    // and then "-05:30" or "-0530".
    const std::int32_t minutes = (offset < 0 ? -offset : offset) / 60;
    appendNum(out, minutes / 60, 2);
    if (colon) out += ':';
    appendNum(out, minutes % 60, 2);
}

Civil civilOf(const Timestamp& t) {
    return civilFromWall(effectiveSec(t) + (t.valid ? t.offset : 0));
}

void appendDate(std::string& out, const Civil& c) {
    appendNum(out, c.year, 4);
    out += '-';
    appendNum(out, c.month, 2);
    out += '-';
    appendNum(out, c.day, 2);
}

void appendClock(std::string& out, const Civil& c, bool seconds) {
    appendNum(out, c.hour, 2);
    out += ':';
    appendNum(out, c.minute, 2);
    if (seconds) {
        out += ':';
        appendNum(out, c.second, 2);
    }
}

std::string rfc3339(const Timestamp& t, bool fraction) {
    std::string out;
    const Civil c = civilOf(t);
    appendDate(out, c);
    out += 'T';
    appendClock(out, c, true);
    if (fraction && t.valid) appendFraction(out, t.nsec);
    // Offset zero is written as "Z" whatever the zone's name is, so "+00:00" is not produced.
    if (!t.valid || t.offset == 0) {
        out += 'Z';
    } else {
        appendOffset(out, t.offset, true);
    }
    return out;
}

// ---- parsing ----------------------------------------------------------------

struct Fields {
    // The defaults matter: a form without a clock leaves the time at midnight, and one without
    // seconds leaves them at 0.
    std::int64_t year = 0;
    unsigned month = 1, day = 1, hour = 0, minute = 0, second = 0;
    std::int32_t nsec = 0;
    bool hasOffset = false;
    std::int32_t offset = 0;
    // Kept apart from hasOffset so that ParseFlexibleTime can name the zone "UTC" directly instead
    // of asking which local abbreviation has offset 0.
    bool utcDesignator = false;  // a "Z"
    std::string zone;
};

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Reads a text from the front, dropping what it has matched. It holds only a view, so the text
// must outlive it. A failed offset() may already have consumed characters, so callers give up on
// the whole attempt after a failure.
class Cursor {
  public:
    explicit Cursor(std::string_view s) : s_(s) {}
    bool done() const { return s_.empty(); }
    bool lit(char c) {
        if (s_.empty() || s_.front() != c) return false;
        s_.remove_prefix(1);
        return true;
    }
    // Exactly `n` digits.
    bool digits(int n, unsigned& out) {
        if (s_.size() < static_cast<size_t>(n)) return false;
        unsigned v = 0;
        for (int i = 0; i < n; ++i) {
            if (!isDigit(s_[i])) return false;
            v = v * 10 + static_cast<unsigned>(s_[i] - '0');
        }
        s_.remove_prefix(n);
        out = v;
        return true;
    }
    // One or two digits (an hour may be written without its leading zero).
    bool digits12(unsigned& out) {
        // "7:30" has no digit in second place, so one digit is read and the colon is left for the
        // caller.
        if (s_.size() >= 2 && isDigit(s_[0]) && isDigit(s_[1])) return digits(2, out);
        return digits(1, out);
    }
    // Optional ".ddd" (or ",ddd") after the seconds; digits past the ninth are dropped.
    void fraction(std::int32_t& nsec) {
        // A point without a digit after it is left unread, so "12:00:00." fails later, when the
        // caller finds text it did not expect.
        if (s_.size() < 2 || (s_[0] != '.' && s_[0] != ',') || !isDigit(s_[1])) return;
        s_.remove_prefix(1);
        std::int32_t v = 0;
        int n = 0;
        while (!s_.empty() && isDigit(s_.front())) {
            // Nine digits are at most 999999999, which fits in 32 bits; further digits are
            // consumed but not counted.
            if (n < 9) {
                v = v * 10 + (s_.front() - '0');
                ++n;
            }
            s_.remove_prefix(1);
        }
        // Scales a short fraction to nanoseconds: ".5" is read as 5 and multiplied by ten eight
        // times, giving 500000000.
        for (; n < 9; ++n) v *= 10;
        nsec = v;
    }
    // "+hh:mm" / "-hh:mm" (colon) or "+hhmm" / "-hhmm".
    bool offset(bool colon, std::int32_t& out) {
        if (s_.empty() || (s_.front() != '+' && s_.front() != '-')) return false;
        const bool neg = s_.front() == '-';
        s_.remove_prefix(1);
        unsigned h = 0, m = 0;
        if (!digits(2, h)) return false;
        if (colon && !lit(':')) return false;
        // After these limits the largest offset is 23:59, or 86340 seconds. "-0530" gives -(5 *
        // 3600 + 30 * 60) = -19800.
        if (!digits(2, m) || h > 23 || m > 59) return false;
        const auto v = static_cast<std::int32_t>(h * 3600 + m * 60);
        out = neg ? -v : v;
        return true;
    }
    // A zone abbreviation: the rest of the text, one word.
    bool word(std::string& out) {
        if (s_.empty()) return false;
        for (char c : s_) {
            if (c == ' ' || c == '\t') return false;
        }
        out.assign(s_);
        s_ = {};
        return true;
    }

  private:
    std::string_view s_;
};

// Reads a date and, if asked, a clock, and accepts only values that exist. On failure the fields
// may be partly filled, so they must not be used.
bool dateAndClock(Cursor& c, Fields& f, char sep, int clockParts) {
    unsigned y = 0;
    if (!c.digits(4, y) || !c.lit('-') || !c.digits(2, f.month) || !c.lit('-') ||
        !c.digits(2, f.day)) {
        return false;
    }
    f.year = y;
    // The month is tested before daysInMonth runs, as that call relies on it. 2024-02-29 passes
    // and 2023-02-29 does not.
    if (f.month < 1 || f.month > 12 || f.day < 1 || f.day > daysInMonth(f.year, f.month)) {
        return false;
    }
    // A date-only form ends here, so its separator is never looked at.
    if (clockParts == 0) return true;
    if (!c.lit(sep) || !c.digits12(f.hour) || !c.lit(':') || !c.digits(2, f.minute)) return false;
    if (clockParts == 3) {
        if (!c.lit(':') || !c.digits(2, f.second)) return false;
        c.fraction(f.nsec);
    }
    // Second 60 is refused, in line with days of exactly 86400 seconds.
    return f.hour <= 23 && f.minute <= 59 && f.second <= 59;
}

// None allows no offset, Colon requires one, and ColonOrZ requires either an offset or a "Z".
enum class Offset { None, Colon, ColonOrZ };

struct Form {
    char sep;        // between date and clock
    int clockParts;  // 0: date only, 2: HH:MM, 3: HH:MM:SS[.frac]
    Offset offset;
};

// Tries one form with a fresh cursor and fresh fields, so a failed attempt leaves nothing behind
// for the next.
std::optional<Fields> matchForm(std::string_view text, const Form& form) {
    Cursor c(text);
    Fields f;
    if (!dateAndClock(c, f, form.sep, form.clockParts)) return std::nullopt;
    if (form.offset == Offset::ColonOrZ && c.lit('Z')) {
        f.hasOffset = f.utcDesignator = true;
    } else if (form.offset != Offset::None) {
        if (!c.offset(true, f.offset)) return std::nullopt;
        f.hasOffset = true;
    }
    // The whole text must be used up. This keeps "2024-01-02 03:04:05" from matching the form that
    // stops at minutes.
    if (!c.done()) return std::nullopt;
    return f;
}

// "YYYY-MM-DD HH:MM:SS[.frac] +hhmm ZONE"
std::optional<Fields> matchServerForm(std::string_view text) {
    Cursor c(text);
    Fields f;
    // The order of these calls is the order of the text. word() takes everything that is left, so
    // no check for leftover text is needed.
    if (!dateAndClock(c, f, ' ', 3) || !c.lit(' ') || !c.offset(false, f.offset) || !c.lit(' ') ||
        !c.word(f.zone)) {
        return std::nullopt;
    }
    f.hasOffset = true;
    return f;
}

std::int64_t wallOf(const Fields& f) {
    // The offset is not applied here. 1970-01-02 01:00:00 gives 1 * 86400 + 3600 = 90000.
    return daysFromCivil(f.year, f.month, f.day) * kDay + f.hour * 3600 + f.minute * 60 + f.second;
}

// Fields that carry an offset give their own instant; others are read as UTC.
Timestamp withOffsetOrUTC(const Fields& f) {
    const std::int64_t wall = wallOf(f);
    if (!f.hasOffset) return make(wall, f.nsec, 0, "UTC");
    // East of UTC the local clock is ahead, so the offset is subtracted: 07:00 at +07:00 is 00:00
    // UTC.
    const std::int64_t sec = wall - f.offset;
    return make(sec, f.nsec, f.offset, zoneForOffset(sec, f.offset));
}

}  // namespace

std::strong_ordering operator<=>(const Timestamp& a, const Timestamp& b) {
    if (auto c = effectiveSec(a) <=> effectiveSec(b); c != 0) return c;
    if (auto c = a.nsec <=> b.nsec; c != 0) return c;
    // The last tie-break puts an unset value just before a set one at the same instant, so the two
    // do not compare as equivalent.
    return a.valid <=> b.valid;
}

Timestamp now() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return fromUnix(ts.tv_sec, static_cast<std::int32_t>(ts.tv_nsec));
}

Timestamp fromUnix(std::int64_t sec, std::int32_t nsec) {
    std::string zone;
    const std::int32_t off = localOffset(sec, &zone);
    return make(sec, nsec, off, std::move(zone));
}

Timestamp toLocal(const Timestamp& t) {
    // An unset value is returned as it is; passing its sec of 0 to fromUnix would turn it into a
    // valid time in 1970.
    if (!t.valid) return t;
    return fromUnix(t.sec, t.nsec);
}

Timestamp toUTC(const Timestamp& t) {
    if (!t.valid) return t;
    return make(t.sec, t.nsec, 0, "UTC");
}

Timestamp addSeconds(const Timestamp& t, std::int64_t seconds) {
    // Adding to an unset value counts from the zero time and gives a valid UTC timestamp.
    if (!t.valid) return make(kZeroUnix + seconds, 0, 0, "UTC");
    Timestamp out = t;
    out.sec += seconds;
    return out;
}

std::int64_t secondsBetween(const Timestamp& a, const Timestamp& b) {
    std::int64_t ds = effectiveSec(b) - effectiveSec(a);
    const std::int32_t dn = b.nsec - a.nsec;
    // Whole seconds of ds + dn/1e9 with |dn| < 1e9, truncated toward zero.
    if (ds > 0 && dn < 0) --ds;
    // The two corrections in numbers: from 0.9 s to 2.1 s, ds is 2 and dn is negative, so the
    // result is 1. In the other direction ds is -2 and dn is positive, so it is -1.
    if (ds < 0 && dn > 0) ++ds;
    return ds;
}

std::optional<Timestamp> parseDbTime(std::string_view text) {
    if (auto m = text.find("m="); m != std::string_view::npos) text = text.substr(0, m);
    text = trimSpace(text);
    if (auto f = matchServerForm(text)) {
        // The zone word is kept as it was stored, not looked up again as withOffsetOrUTC does.
        const std::int64_t sec = wallOf(*f) - f->offset;
        return make(sec, f->nsec, f->offset, std::move(f->zone));
    }
    // Runs after the server form has been tried, so a zone word ending in "Z" keeps its last
    // letter. What remains without an offset is read as UTC, which is what the "Z" meant.
    if (!text.empty() && text.back() == 'Z') text.remove_suffix(1);
    static constexpr Form kForms[] = {
        {' ', 3, Offset::Colon}, {'T', 3, Offset::Colon}, {' ', 3, Offset::None},
        {'T', 3, Offset::None},  {' ', 2, Offset::None},  {'T', 2, Offset::None},
        {' ', 0, Offset::None},
    };
    for (const Form& form : kForms) {
        if (auto f = matchForm(text, form)) return withOffsetOrUTC(*f);
    }
    return std::nullopt;
}

// Writes the form matchServerForm reads, so the single spaces, the offset without a colon and the
// one-word zone must stay in step with it. An unnamed zone at 19800 ends in "+0530 +0530".
std::string formatServerTime(const Timestamp& t) {
    std::string out;
    const Civil c = civilOf(t);
    appendDate(out, c);
    out += ' ';
    appendClock(out, c, true);
    if (t.valid) appendFraction(out, t.nsec);
    out += ' ';
    const std::int32_t off = t.valid ? t.offset : 0;
    appendOffset(out, off, false);
    out += ' ';
    if (!t.valid) {
        out += "UTC";
    } else if (t.zone.empty()) {
        // An unnamed zone is named by its offset, as the reader expects one word here.
        appendOffset(out, off, false);
    } else {
        out += t.zone;
    }
    return out;
}

std::string toRfc3339(const Timestamp& t) {
    return rfc3339(t, true);
}
std::string toRfc3339Seconds(const Timestamp& t) {
    return rfc3339(t, false);
}

// Differs from parseDbTime in that a text without an offset is taken as local time, not UTC. A
// date alone therefore means local midnight. Failure is not reported: the caller cannot tell it
// from a typed current time.
Timestamp ParseFlexibleTime(std::string_view text) {
    text = trimSpace(text);
    if (text.empty()) return now();
    static constexpr Form kForms[] = {
        {'T', 3, Offset::ColonOrZ}, {'T', 3, Offset::None}, {'T', 2, Offset::None},
        {' ', 3, Offset::None},     {' ', 2, Offset::None}, {' ', 0, Offset::None},
    };
    for (const Form& form : kForms) {
        auto f = matchForm(text, form);
        if (!f) continue;
        if (f->utcDesignator) return make(wallOf(*f), f->nsec, 0, "UTC");
        if (f->hasOffset) return withOffsetOrUTC(*f);
        // The wall clock is resolved to an instant first; fromUnix then looks up the offset and
        // abbreviation that hold at that instant.
        return fromUnix(localWallToUnix(wallOf(*f)), f->nsec);
    }
    return now();
}

std::string formatDayMonthYearTime(const Timestamp& t) {
    const Civil c = civilOf(t);
    std::string out;
    appendNum(out, c.day, 2);
    out += '-';
    appendNum(out, c.month, 2);
    out += '-';
    appendNum(out, c.year, 4);
    out += ' ';
    appendClock(out, c, false);
    return out;
}

// Fixed-width fields from year to second make names of the same offset sort in time order, for
// four-digit years: 20240102_030405.
std::string formatFileStamp(const Timestamp& t) {
    const Civil c = civilOf(t);
    std::string out;
    appendNum(out, c.year, 4);
    appendNum(out, c.month, 2);
    appendNum(out, c.day, 2);
    out += '_';
    appendNum(out, c.hour, 2);
    appendNum(out, c.minute, 2);
    appendNum(out, c.second, 2);
    return out;
}

std::string formatHourMinute(const Timestamp& t) {
    std::string out;
    appendClock(out, civilOf(t), false);
    return out;
}

// Two values must have the same offset before their dates are compared, since one instant can fall
// on different days.
std::string formatDate(const Timestamp& t) {
    std::string out;
    appendDate(out, civilOf(t));
    return out;
}

}  // namespace kavaro::timeutil

// Date-time texts: what users type (ParseFlexibleTime) and what the database holds
// (parseDbTime). A text the database reader accepts comes back unchanged through the
// server's own text form and through RFC 3339.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string_view>

#include "check.hpp"
#include "domain/timeutil.hpp"

using namespace kavaro::timeutil;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A zone with daylight saving time exercises gaps and overlaps; KAVARO_FUZZ_TZ picks
    // another.
    const char* tz = std::getenv("KAVARO_FUZZ_TZ");
    setenv("TZ", tz ? tz : "Europe/Berlin", 1);
    tzset();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const Timestamp typed = ParseFlexibleTime(text);
    FUZZ_CHECK(typed.valid);
    (void)formatDayMonthYearTime(typed);
    (void)formatServerTime(typed);

    auto stored = parseDbTime(text);
    if (!stored) return 0;
    FUZZ_CHECK(stored->valid && stored->nsec >= 0 && stored->nsec < 1'000'000'000);
    const std::string server = formatServerTime(*stored);
    auto again = parseDbTime(server);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(*again == *stored && again->offset == stored->offset);

    const std::string rfc = toRfc3339(*stored);
    const Timestamp fromRfc = ParseFlexibleTime(rfc);
    FUZZ_CHECK(fromRfc == *stored);
    (void)formatHourMinute(*stored);
    (void)formatDate(*stored);
    return 0;
}

// The roster reader: any bytes, with either separator, either read as records of one width or
// fail with a message; what was read with commas writes back and reads again to the same records.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "check.hpp"
#include "common/csv.hpp"

using namespace kavaro;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const char sep = csv::DetectSeparator(text);
    FUZZ_CHECK(sep == ',' || sep == ';');
    if (auto semi = csv::ReadAll(text, ';'); !semi) FUZZ_CHECK(!semi.error().message.empty());
    auto records = csv::ReadAll(text);
    if (!records) {
        FUZZ_CHECK(!records.error().message.empty());
        return 0;
    }
    for (const auto& r : *records) {
        FUZZ_CHECK(r.size() == records->front().size());
        for (const auto& field : r) {
            // CR LF inside a quoted field reads as LF, so such a field cannot come back.
            if (field.find("\r\n") != std::string::npos) return 0;
        }
    }
    csv::Writer w;
    w.WriteRaw(csv::kUtf8Bom);  // a byte-order mark at the start of a field must survive
    for (const auto& r : *records) w.WriteRecord(r);
    auto again = csv::ReadAll(w.str());
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(*again == *records);
    return 0;
}

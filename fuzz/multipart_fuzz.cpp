// The upload form reader. Input: the Content-Type header value, a line feed, the body.
// Every part found is a view into the body; the file lookup agrees with the parts.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "check.hpp"
#include "http/multipart.hpp"

using namespace kavaro::http;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto nl = input.find('\n');
    const std::string_view contentType = input.substr(0, nl);
    const std::string_view body =
        nl == std::string_view::npos ? std::string_view() : input.substr(nl + 1);

    auto parts = multipart::Parse(contentType, body);
    if (!parts) {
        FUZZ_CHECK(!parts.error().message.empty());
        return 0;
    }
    for (const auto& p : *parts) {
        FUZZ_CHECK(p.data.data() >= body.data());
        FUZZ_CHECK(p.data.data() + p.data.size() <= body.data() + body.size());
    }
    for (std::string_view name : {"file", "csv", ""}) {
        auto f = multipart::fileField(*parts, name);
        if (f) FUZZ_CHECK(f->name == name && !f->filename.empty());
    }
    return 0;
}

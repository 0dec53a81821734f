// Request bodies: one JSON value, then every route's decoder over it, and the fields read
// one by one with each type the routes want. Any input decodes or fails with a message; a
// field of the wrong type records the first error and reads as its zero value; a number
// that reads without error reads exactly.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "check.hpp"
#include "http/requests.hpp"

using namespace kavaro;
using namespace kavaro::http;
namespace json = boost::json;

namespace {

template <class T>
void decodeAs(const json::value& v) {
    Fields f(v);
    T out{};
    decode(f, out);
    FUZZ_CHECK(f.ok() == f.error().empty());
}

constexpr std::string_view kKeys[] = {"id",      "session_id", "question_id", "username",
                                      "answers", "stages",     "bank_id",     "score_weight"};

void readEach(const json::value& v) {
    for (auto key : kKeys) {
        Fields f(v);
        const json::value* raw = f.raw(key);
        const bool wasOk = f.ok();
        const std::int64_t n = f.i64(key);
        if (raw && wasOk && f.ok()) {
            if (raw->is_double()) FUZZ_CHECK(static_cast<double>(n) == raw->get_double());
            if (raw->is_int64()) FUZZ_CHECK(n == raw->get_int64());
        }
        Fields g(v);
        (void)g.str(key);
        (void)g.f64(key);
        (void)g.boolean(key);
        FUZZ_CHECK(g.ok() == g.error().empty());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto v = parseJson(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!v) {
        FUZZ_CHECK(!v.error().message.empty());
        return 0;
    }
    FUZZ_CHECK(!jsonKindName(*v).empty());
    decodeAs<LoginRequest>(*v);
    decodeAs<ChangeAdminPasswordRequest>(*v);
    decodeAs<CreateBankRequest>(*v);
    decodeAs<StartExamRequest>(*v);
    decodeAs<SessionRequest>(*v);
    decodeAs<SaveAnswersRequest>(*v);
    decodeAs<ViolationRequest>(*v);
    decodeAs<TokenRequest>(*v);
    decodeAs<StudentPasswordRequest>(*v);
    decodeAs<OfficerPasswordRequest>(*v);
    decodeAs<repository::User>(*v);
    decodeAs<repository::Question>(*v);
    decodeAs<usecase::CreateExamInput>(*v);
    decodeAs<usecase::UpdateExamInput>(*v);
    decodeAs<repository::SettingsMap>(*v);
    readEach(*v);
    return 0;
}

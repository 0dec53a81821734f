// Request bodies: one JSON value, then the fields the routes read, with the types they
// want, including the nested lists (answer batches, exam stages, target classes). Any
// input decodes or fails with a message; a field of the wrong type records the first
// error and reads as its zero value.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "check.hpp"
#include "http/decode.hpp"

using namespace kavaro::http;
namespace json = boost::json;

namespace {

constexpr std::string_view kText[] = {
    "username",       "password",       "full_name",     "class_name",
    "session_group",  "school",         "cabang",        "role",
    "password_hash",  "old_password",   "new_password",  "token",
    "title",          "code",           "description",   "start_time",
    "end_time",       "question_type",  "question_text", "options",
    "correct_answer", "violation_type", "details",       "selected_answer",
    "stage_name"};
constexpr std::string_view kInt[] = {"id",
                                     "session_id",
                                     "bank_id",
                                     "duration_minutes",
                                     "is_active",
                                     "min_duration_minutes",
                                     "randomize_options",
                                     "randomize_questions",
                                     "is_multistage",
                                     "question_id",
                                     "stage_order",
                                     "break_duration_minutes"};

void readAll(Fields& f) {
    for (auto key : kText) (void)f.str(key);
    for (auto key : kInt) {
        const json::value* raw = f.raw(key);
        const bool wasOk = f.ok();
        const std::int64_t v = f.i64(key);
        // A number that reads without error reads exactly.
        if (raw && wasOk && f.ok()) {
            if (raw->is_double()) FUZZ_CHECK(static_cast<double>(v) == raw->get_double());
            if (raw->is_int64()) FUZZ_CHECK(v == raw->get_int64());
        }
    }
    (void)f.f64("score_weight");
    (void)f.boolean("is_active");
}

void readList(Fields& f, std::string_view key) {
    const json::value* v = f.raw(key);
    if (!v) return;
    if (!v->is_array()) return f.typeError(key, "[]", *v);
    for (const json::value& item : v->get_array()) {
        Fields inner(item);
        readAll(inner);
        if (!inner.ok()) return f.typeError(key, "item", item);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto v = parseJson(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!v) {
        FUZZ_CHECK(!v.error().message.empty());
        return 0;
    }
    Fields f(*v);
    readAll(f);
    for (auto key : {"answers", "stages", "target_classes"}) readList(f, key);
    FUZZ_CHECK(f.ok() == f.error().empty());
    FUZZ_CHECK(!jsonKindName(*v).empty());
    return 0;
}

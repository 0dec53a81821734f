// Monitoring answers shared within a window: one computation per key, whoever asks.
#include "http/shared_answers.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <thread>
#include <vector>

namespace kavaro::http {
namespace {

using namespace std::chrono_literals;

// A successful answer with no extra headers; a status of 200 is what lets it be kept.
SharedAnswers::Answer ok(std::string body) {
    return {200, std::move(body), {}};
}

TEST(SharedAnswers, ManyCallersOneComputation) {
    // An hour is far longer than the test, so no answer can expire while it runs.
    SharedAnswers shared(1h);
    std::atomic<int> computed{0};
    // One slot for each thread, sized before they start, so they write without a lock and the
    // elements do not move.
    std::vector<std::shared_ptr<const SharedAnswers::Answer>> got(8);
    std::vector<std::thread> callers;
    for (auto& slot : got)
        callers.emplace_back([&] {
            slot = shared.get("monitoring\n0\n", [&] {
                // Atomic because a wrong implementation would run this in several threads at once.
                ++computed;
                std::this_thread::sleep_for(20ms);  // callers arriving now wait for this one
                return ok("list");
            });
        });
    // The slots and the counter are read only after every thread has ended.
    for (auto& c : callers) c.join();
    EXPECT_EQ(computed, 1);
    // Compares the pointers, not the texts: all callers hold the same answer object.
    for (const auto& a : got) EXPECT_EQ(a, got[0]);

    // Another key is its own answer.
    auto other = shared.get("monitoring\n7\n", [&] {
        ++computed;
        return ok("exam 7");
    });
    EXPECT_EQ(other->body, "exam 7");
    EXPECT_EQ(computed, 2);
}

// The counter runs through the whole test, so the number in each body tells which computation
// produced it.
TEST(SharedAnswers, FailuresAreNotKeptAndClearForgets) {
    SharedAnswers shared(1h);
    int computed = 0;
    auto failing = [&] {
        ++computed;
        return SharedAnswers::Answer{500, "{}", {}};
    };
    EXPECT_EQ(shared.get("k", failing)->status, 500u);
    EXPECT_EQ(shared.get("k", failing)->status, 500u);
    // Both calls computed, so the error was not kept for the second caller.
    EXPECT_EQ(computed, 2);

    auto listing = [&] {
        ++computed;
        return ok("list " + std::to_string(computed));
    };
    // The third computation is kept and the next call gets it again. Only clear() brings on the
    // fourth.
    EXPECT_EQ(shared.get("k", listing)->body, "list 3");
    EXPECT_EQ(shared.get("k", listing)->body, "list 3");
    shared.clear();
    EXPECT_EQ(shared.get("k", listing)->body, "list 4");

    SharedAnswers never(0ms);  // no window: every call computes
    EXPECT_EQ(never.get("k", listing)->body, "list 5");
    EXPECT_EQ(never.get("k", listing)->body, "list 6");
}

TEST(SharedAnswers, GzipRoundTripAndAcceptEncoding) {
    const std::string body(100000, 'x');
    // Level 1 is enough for a text of one repeated letter to shrink below a tenth.
    const std::string gz = gzipBytes(body, 1);
    ASSERT_FALSE(gz.empty());
    EXPECT_LT(gz.size(), body.size() / 10);
    EXPECT_EQ(static_cast<unsigned char>(gz[0]), 0x1f);  // gzip magic
    EXPECT_EQ(static_cast<unsigned char>(gz[1]), 0x8b);
    z_stream zs{};
    // Adding 16 to the window bits makes zlib expect a gzip header and trailer instead of its own
    // format.
    ASSERT_EQ(inflateInit2(&zs, 15 + 16), Z_OK);
    // With Z_FINISH the stream ends in one call only if all output fits, so the buffer is a little
    // larger than the text.
    std::string back(body.size() + 16, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
    zs.avail_in = static_cast<uInt>(gz.size());
    zs.next_out = reinterpret_cast<Bytef*>(back.data());
    zs.avail_out = static_cast<uInt>(back.size());
    EXPECT_EQ(inflate(&zs, Z_FINISH), Z_STREAM_END);
    // Cut to what was really written, or the spare bytes would spoil the comparison.
    back.resize(zs.total_out);
    inflateEnd(&zs);
    EXPECT_EQ(back, body);

    // The coding must match as a whole name in any case, so "x-gzip" does not count. A weight of
    // zero refuses it, also when spelled "0.", while 0.001 still accepts.
    const std::pair<const char*, bool> cases[] = {
        {"gzip, deflate, br", true}, {"GZIP", true},       {"deflate;q=1, gzip;q=0.5", true},
        {"br, gzip ; q=0", false},   {"deflate", false},   {"", false},
        {"x-gzip", false},           {"gzip;q=0.", false}, {"gzip; q=0.001", true},
    };
    for (const auto& [header, accepted] : cases) EXPECT_EQ(acceptsGzip(header), accepted) << header;
}

}  // namespace
}  // namespace kavaro::http

#pragma once
// Answers that many pollers ask for within a short window, computed once. The monitoring
// pages of a school's proctors all poll the same list every few seconds; within the window
// they share one computed answer (and its gzip form) instead of each costing a full listing.
//
// The first caller of a key computes its answer; callers of the same key meanwhile wait for
// it, and callers within `window` after it get the same answer. Only 200 answers are kept.
// A key must name everything the answer depends on (route, exam, district after the guard).
//
// Thread-safe: any worker may call every method at once; mu_ guards entries_ and
// generation_, cv_ wakes the callers waiting for a computation.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace kavaro::http {

class SharedAnswers {
  public:
    struct Answer {
        unsigned status = 200;
        std::string body;
        std::string gzip;  // the body gzipped; filled only for 200 answers
    };

    explicit SharedAnswers(std::chrono::milliseconds window) : window_(window) {}
    SharedAnswers(const SharedAnswers&) = delete;
    SharedAnswers& operator=(const SharedAnswers&) = delete;

    // The answer for key, computed by compute when there is no fresh one.
    std::shared_ptr<const Answer> get(const std::string& key,
                                      const std::function<Answer()>& compute);
    // Forgets every kept answer (after a change that the lists must show at once); answers
    // being computed now are not kept either.
    void clear();

  private:
    using Clock = std::chrono::steady_clock;
    struct Entry {
        std::shared_ptr<const Answer> answer;
        Clock::time_point at;
        bool computing = false;
    };
    // Keys are few (one per exam and district watched); this bounds them anyway.
    static constexpr std::size_t kMaxEntries = 256;

    const std::chrono::milliseconds window_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::map<std::string, Entry, std::less<>> entries_;
    std::uint64_t generation_ = 0;
};

// The bytes in gzip form (zlib, the given level).
std::string gzipBytes(std::string_view data, int level);

// Whether the request's Accept-Encoding takes gzip.
bool acceptsGzip(std::string_view acceptEncoding);

}  // namespace kavaro::http

/*
 * Keeps computed answers by key so that callers close in time share one computation. A caller
 * either takes a fresh answer, waits on cv_ for the one being computed, or marks the entry as
 * computing and runs compute with mu_ released, so slow work on one key holds up no other. The
 * result is stored only if it is a 200 and clear() has not raised generation_ meanwhile. Two
 * helpers make and negotiate the gzip form of a body.
 */
#include "http/shared_answers.hpp"

#include <zlib.h>

#include <charconv>

#include "common/text.hpp"

namespace kavaro::http {

std::shared_ptr<const SharedAnswers::Answer> SharedAnswers::get(
    const std::string& key, const std::function<Answer()>& compute) {
    std::unique_lock lock(mu_);
    for (;;) {
        // Looked up again after each wake: the entry may have been erased while this caller
        // waited, so no iterator or reference survives the wait.
        auto it = entries_.find(key);
        if (it == entries_.end()) break;
        Entry& e = it->second;
        if (e.answer && Clock::now() - e.at < window_) return e.answer;
        if (!e.computing) break;
        cv_.wait(lock);
    }
    // Stale entries of other keys go too, so the map holds only what is in use.
    std::erase_if(entries_, [&](const auto& kv) {
        return !kv.second.computing && Clock::now() - kv.second.at >= window_;
    });
    // A full map still answers: the result goes to this caller alone, and others asking for the
    // key compute their own.
    const bool keep = entries_.size() < kMaxEntries;
    if (keep) entries_[key].computing = true;
    const std::uint64_t generation = generation_;
    lock.unlock();

    std::shared_ptr<const Answer> answer;
    try {
        answer = std::make_shared<const Answer>(compute());
    } catch (...) {
        // Without the erase, waiters would find computing still set and wait again for good; now
        // one of them takes over.
        lock.lock();
        if (keep) entries_.erase(key);
        cv_.notify_all();
        throw;
    }
    lock.lock();
    if (keep) {
        if (answer->status == 200 && generation == generation_) {
            Entry& e = entries_[key];
            e.answer = answer;
            e.at = Clock::now();
            e.computing = false;
        } else {
            entries_.erase(key);
        }
    }
    cv_.notify_all();
    return answer;
}

void SharedAnswers::clear() {
    std::lock_guard lock(mu_);
    ++generation_;
    std::erase_if(entries_, [](const auto& kv) { return !kv.second.computing; });
}

std::string gzipBytes(std::string_view data, int level) {
    z_stream zs{};
    // 15 + 16: the gzip wrapper rather than zlib's.
    if (deflateInit2(&zs, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
    // Sized for the worst case, so a single deflate call with Z_FINISH can complete the stream.
    std::string out(deflateBound(&zs, static_cast<uLong>(data.size())), '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return rc == Z_STREAM_END ? out : std::string();
}

bool acceptsGzip(std::string_view acceptEncoding) {
    // "gzip", "gzip, deflate, br", "deflate;q=1, gzip;q=0.5"; "gzip;q=0" refuses it.
    const std::string lower = lowerAscii(acceptEncoding);
    std::string_view rest = lower;
    while (!rest.empty()) {
        const auto comma = rest.find(',');
        std::string_view item = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        const auto semi = item.find(';');
        std::string_view coding = trimSpace(item.substr(0, semi));
        if (coding != "gzip") continue;
        if (semi == std::string_view::npos) return true;
        std::string params(item.substr(semi + 1));
        std::erase(params, ' ');
        if (!params.starts_with("q=")) return true;
        double q = 1;
        // An unreadable number leaves q at 1, which accepts gzip.
        std::from_chars(params.data() + 2, params.data() + params.size(), q);
        return q > 0;
    }
    return false;
}

}  // namespace kavaro::http

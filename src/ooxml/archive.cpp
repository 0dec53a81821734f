/*
 * Reads a ZIP archive held in memory through libzip. Open counts entries from the raw trailing
 * bytes, lets libzip parse the archive, then fills a name list by index and a lookup map. A caller
 * turns a name into an index with find and passes that index to stream or read. The libzip handle
 * reads straight from the caller's buffer, so the buffer must stay alive as long as the Archive
 * does.
 */
#include "ooxml/archive.hpp"

#include <zip.h>

#include <algorithm>

namespace kavaro::ooxml {
namespace {

constexpr std::size_t kChunk = 64 * 1024;

// Builds the value from the highest byte down, so the bytes 50 4B 05 06 give 0x06054b50. There is
// no bounds check here; the offsets must be valid already.
std::uint64_t little(std::string_view d, std::size_t at, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(d[at + i]);
    return v;
}

// The entry count the end records of an archive declare.
std::optional<std::uint64_t> declaredEntryCount(std::string_view d) {
    constexpr std::size_t kEndRecord = 22, kMaxComment = 0xFFFF;
    if (d.size() < kEndRecord) return std::nullopt;
    const std::size_t stop =
        d.size() > kEndRecord + kMaxComment ? d.size() - kEndRecord - kMaxComment : 0;
    // Searches backwards because a trailing comment of up to 65,535 bytes may follow the end
    // record. The decrement sits in the condition: with 100 bytes the first offset tried is 78 and
    // the last is 0.
    for (std::size_t at = d.size() - kEndRecord + 1; at-- > stop;) {
        if (little(d, at, 4) != 0x06054b50) continue;
        std::uint64_t count = little(d, at + 10, 2);
        // 0xFFFF: the real count stands in the 64-bit end record, found through its locator.
        if (count == 0xFFFF && at >= 20 && little(d, at - 20, 4) == 0x07064b50) {
            const std::uint64_t rec = little(d, at - 12, 8);
            if (rec <= d.size() - 56 && little(d, rec, 4) == 0x06064b50)
                count = little(d, rec + 32, 8);
        }
        return count;
    }
    // No end record found: Open then leaves the verdict to libzip.
    return std::nullopt;
}

}  // namespace

std::string mib(std::uint64_t bytes) {
    // The shift rounds down: 1,572,864 bytes read "1 MiB", and anything below 1,048,576 reads "0
    // MiB".
    return std::to_string(bytes >> 20) + " MiB";
}

void Archive::Closer::operator()(zip* z) const {
    // Discarding frees the handle without trying to write anything back.
    zip_discard(z);
}

Archive::Archive(std::unique_ptr<zip, Closer> z) : zip_(std::move(z)) {}
Archive::Archive(Archive&&) noexcept = default;
Archive& Archive::operator=(Archive&&) noexcept = default;
Archive::~Archive() = default;

std::expected<Archive, OpenError> Archive::Open(std::string_view bytes, std::size_t maxEntries) {
    if (auto declared = declaredEntryCount(bytes); declared && *declared > maxEntries)
        return std::unexpected(OpenError{OpenError::TooManyEntries, {}, *declared});
    zip_error_t ze;
    zip_error_init(&ze);
    zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &ze);
    std::unique_ptr<zip, Closer> za(src ? zip_open_from_source(src, ZIP_RDONLY, &ze) : nullptr);
    if (!za) {
        // The message must be copied before zip_error_fini releases what it points to.
        std::string why = zip_error_strerror(&ze);
        zip_error_fini(&ze);
        // libzip takes over the source only when the open succeeds; after a failure it is still
        // ours to free.
        if (src) zip_source_free(src);
        return std::unexpected(OpenError{OpenError::NotAnArchive, std::move(why)});
    }
    zip_error_fini(&ze);

    // Checked again on libzip's own count, since the first check may have found no end record or a
    // different number.
    const zip_int64_t count = zip_get_num_entries(za.get(), 0);
    if (count < 0 || static_cast<std::uint64_t>(count) > maxEntries)
        return std::unexpected(
            OpenError{OpenError::TooManyEntries,
                      {},
                      static_cast<std::uint64_t>(std::max<zip_int64_t>(count, 0))});
    Archive a(std::move(za));
    a.names_.resize(static_cast<std::size_t>(count));
    for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
        const char* raw = zip_get_name(a.zip_.get(), i, 0);
        if (!raw) continue;
        a.names_[i] = raw;
        std::string name(raw);
        std::replace(name.begin(), name.end(), '\\', '/');
        // Keys use forward slashes while names_ keeps the original spelling. If two entries end up
        // with the same key, the later index wins.
        a.byName_[std::move(name)] = i;
    }
    return a;
}

std::optional<std::uint64_t> Archive::find(std::string_view name) const {
    std::string key(name);
    std::replace(key.begin(), key.end(), '\\', '/');
    auto it = byName_.find(key);
    if (it == byName_.end()) return std::nullopt;
    return it->second;
}

std::expected<void, EntryError> Archive::stream(std::uint64_t index, std::uint64_t limit,
                                                const Sink& sink) const {
    zip_stat_t st;
    zip_stat_init(&st);
    // A size in the header can reject the entry early, but it isn't relied on: the loop below
    // counts the bytes that really come out.
    if (zip_stat_index(zip_.get(), index, 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE) &&
        st.size > limit)
        return std::unexpected(EntryError{EntryError::TooLarge, {}});
    zip_file_t* f = zip_fopen_index(zip_.get(), index, 0);
    if (!f) return std::unexpected(EntryError{EntryError::Open, zip_strerror(zip_.get())});
    std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> closer(f, zip_fclose);
    std::string buf(kChunk, '\0');
    std::uint64_t total = 0;
    while (true) {
        zip_int64_t n = zip_fread(f, buf.data(), buf.size());
        if (n < 0) return std::unexpected(EntryError{EntryError::Read, zip_file_strerror(f)});
        if (n == 0) return {};
        total += static_cast<std::uint64_t>(n);
        // Checked before the sink sees the chunk. An entry of exactly `limit` bytes passes; one
        // byte more fails, though the sink may already hold earlier chunks.
        if (total > limit) return std::unexpected(EntryError{EntryError::TooLarge, {}});
        if (auto r = sink(std::string_view(buf.data(), static_cast<std::size_t>(n))); !r)
            return std::unexpected(EntryError{EntryError::Sink, r.error().message});
    }
}

std::expected<std::string, EntryError> Archive::read(std::uint64_t index,
                                                     std::uint64_t limit) const {
    std::string out;
    auto r = stream(index, limit, [&](std::string_view chunk) -> Result<void> {
        out.append(chunk);
        return {};
    });
    // On failure the partly filled string is dropped, so a caller gets the whole entry or an
    // error.
    if (!r) return std::unexpected(r.error());
    return out;
}

}  // namespace kavaro::ooxml

#pragma once
// A ZIP archive read from memory within fixed budgets: the entry count is checked against
// the archive's end records before libzip builds its index (which costs memory in
// proportion to that count), and no entry is inflated past the caller's limit whatever its
// header claims. The Word and the Excel readers both open their files through it.
// Not shared between threads: each call site opens its own.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/result.hpp"

struct zip;

namespace kavaro::ooxml {

struct OpenError {
    enum Kind { NotAnArchive, TooManyEntries } kind;
    std::string text;           // libzip's description (NotAnArchive)
    std::uint64_t entries = 0;  // the count found (TooManyEntries)
};

struct EntryError {
    enum Kind { Open, Read, TooLarge, Sink } kind;
    std::string text;
};

// Takes the inflated bytes of an entry, one chunk at a time; an error stops the stream.
using Sink = std::function<Result<void>(std::string_view)>;

class Archive {
  public:
    // Opens the archive in `bytes`, which must outlive the Archive.
    static std::expected<Archive, OpenError> Open(std::string_view bytes, std::size_t maxEntries);

    Archive(Archive&&) noexcept;
    Archive& operator=(Archive&&) noexcept;
    ~Archive();

    // Entry names as written, by index ("" where the archive gives none).
    const std::vector<std::string>& names() const { return names_; }
    // The entry with this name, backslashes read as slashes.
    std::optional<std::uint64_t> find(std::string_view name) const;

    // Streams one entry to `sink` in chunks of 64 KiB; TooLarge once more than `limit`
    // bytes come out (or the header claims more).
    std::expected<void, EntryError> stream(std::uint64_t index, std::uint64_t limit,
                                           const Sink& sink) const;
    // The whole entry, at most `limit` bytes.
    std::expected<std::string, EntryError> read(std::uint64_t index, std::uint64_t limit) const;

  private:
    struct Closer {
        void operator()(zip* z) const;
    };
    explicit Archive(std::unique_ptr<zip, Closer> z);

    std::unique_ptr<zip, Closer> zip_;
    std::vector<std::string> names_;
    std::unordered_map<std::string, std::uint64_t> byName_;
};

// "N MiB" for messages about budgets.
std::string mib(std::uint64_t bytes);

}  // namespace kavaro::ooxml

// Reading the first worksheet of an .xlsx: package relationships to the workbook, the
// workbook to its first sheet, the shared strings, then one streaming pass over the sheet.
#include "ooxml/xlsx.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

#include "ooxml/archive.hpp"
#include "ooxml/package.hpp"
#include "ooxml/xml.hpp"

namespace kavaro::ooxml {
namespace {

constexpr std::string_view kDefaultWorkbook = "xl/workbook.xml";

std::unexpected<Error> invalid(std::string_view why) {
    return fail("invalid xlsx file: " + std::string(why));
}

// The part a relationship target names, seen from a part in directory `base` ("" for the
// package root); a rooted target starts from the root.
std::string resolve(std::string_view base, std::string_view target) {
    // Archive entry names carry no leading slash, so a rooted target loses its own: "/xl/a.xml"
    // becomes "xl/a.xml". Otherwise base "xl" and target "../b.xml" give "b.xml".
    if (target.starts_with('/')) return CleanPath(target.substr(1));
    return CleanPath(base.empty() ? std::string(target)
                                  : std::string(base) + "/" + std::string(target));
}

std::string_view dirOf(std::string_view part) {
    auto slash = part.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : part.substr(0, slash);
}

// Writers escape characters XML cannot hold as "_xHHHH_" (a carriage return as "_x000D_",
// a literal "_x" as "_x005F_x").
std::string unescape(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        unsigned code = 0;
        // The escape is seven bytes long, and all of them must be there before s[i + 6] is read.
        if (s[i] == '_' && i + 7 <= s.size() && s[i + 1] == 'x' && s[i + 6] == '_') {
            auto [p, ec] = std::from_chars(s.data() + i + 2, s.data() + i + 6, code, 16);
            if (ec == std::errc() && p == s.data() + i + 6) {
                // Only the Basic Multilingual Plane is ever written this way.
                if (code < 0x80) {
                    out.push_back(static_cast<char>(code));
                } else if (code < 0x800) {
                    // Two-byte UTF-8: "_x00E9_" is code E9 and gives C3 A9.
                    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
                    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
                } else {
                    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
                    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
                    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
                }
                // The decoded character is not looked at again, so "_x005F_x000D_" gives the
                // literal text "_x000D_".
                i += 7;
                continue;
            }
        }
        out.push_back(s[i++]);
    }
    return out;
}

// The zero-based column of a cell reference ("C7" -> 2), nullopt when it names none.
std::optional<std::size_t> columnOf(std::string_view ref) {
    std::size_t col = 0, letters = 0;
    for (char c : ref) {
        char u = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        if (u < 'A' || u > 'Z') break;
        if (++letters > 3) return std::nullopt;  // XFD is the last column there is
        // Base 26 with digits 1 to 26: "AB12" gives 1, then 1 * 26 + 2 = 28, returned as the
        // zero-based 27.
        col = col * 26 + static_cast<std::size_t>(u - 'A' + 1);
    }
    if (letters == 0) return std::nullopt;
    return col - 1;
}

// ---- workbook ----

class WorkbookReader : public xml::Reader {
  public:
    using Reader::Reader;
    std::optional<std::string> firstSheet;  // its relationship id

  private:
    void onStart(std::string_view n, const XML_Char** a) override {
        // attr matches the local name, so this finds the prefixed relationship id and not sheetId.
        // Later sheets are ignored because firstSheet is already set.
        if (n == "sheet" && !firstSheet) firstSheet = std::string(xml::attr(a, "id"));
    }
    void onEnd(std::string_view) override {}
};

// ---- shared strings ----

// Text runs of a string item, without its phonetic guides.
class StringItemText {
  public:
    void start(std::string_view n) {
        if (n == "rPh") ++phonetic_;
        // A phonetic guide holds its reading in a t element as well, so t counts only while no rPh
        // is open.
        if (n == "t" && !phonetic_) inText_ = true;
    }
    void end(std::string_view n) {
        if (n == "rPh") --phonetic_;
        if (n == "t") inText_ = false;
    }
    void text(std::string_view s) {
        if (inText_) text_.append(s);
    }
    std::string take() {
        // Unescaping waits for the whole text, since the parser may deliver an escape sequence
        // split over several calls.
        std::string out = unescape(text_);
        text_.clear();
        return out;
    }

  private:
    int phonetic_ = 0;
    bool inText_ = false;
    std::string text_;
};

// Collects the shared strings in document order. A cell refers to one by its position, so an item
// without text is stored too; skipping it would shift all later numbers.
class SharedStringsReader : public xml::Reader {
  public:
    SharedStringsReader(int maxDepth, std::size_t maxStrings)
        : Reader(maxDepth), maxStrings_(maxStrings) {}
    std::vector<std::string> strings;

  private:
    void onStart(std::string_view n, const XML_Char**) override {
        if (n == "si") {
            if (strings.size() >= maxStrings_)
                return stop("more than " + std::to_string(maxStrings_) + " shared strings");
            inItem_ = true;
        } else if (inItem_) {
            item_.start(n);
        }
    }
    void onEnd(std::string_view n) override {
        if (n == "si") {
            strings.push_back(item_.take());
            inItem_ = false;
        } else if (inItem_) {
            item_.end(n);
        }
    }
    void onText(std::string_view s) override { item_.text(s); }

    std::size_t maxStrings_;
    bool inItem_ = false;
    StringItemText item_;
};

// ---- the sheet ----

class SheetReader : public xml::Reader {
  public:
    // Both arguments are kept by reference and must outlive the reader. Data moves in one
    // direction: a cell's start sets its type and column, its text gathers in value_, endCell
    // converts that into row_, and endRow moves row_ into rows_.
    SheetReader(const std::vector<std::string>& shared, const SheetLimits& limits)
        : Reader(limits.maxDepth), shared_(shared), limits_(limits) {}

    // Call once, after the last feed: it empties the reader. Only then is the widest row known, so
    // shorter rows are padded here.
    std::vector<SheetRow> take() {
        for (auto& row : rows_) row.resize(width_);
        return std::move(rows_);
    }
    // Why the sheet was refused ("" when it was not).
    const std::string& refused() const { return refused_; }

  private:
    void onStart(std::string_view n, const XML_Char** a) override {
        if (n == "row") {
            row_.clear();
            nextColumn_ = 0;
            std::size_t r = 0;
            const auto ref = xml::attr(a, "r");
            auto [p, ec] = std::from_chars(ref.data(), ref.data() + ref.size(), r);
            // A missing, malformed or zero row number falls back to the previous one plus 1. The
            // number serves error messages only; it does not place the row in the result.
            rowNumber_ =
                ec == std::errc() && p == ref.data() + ref.size() && r > 0 ? r : rowNumber_ + 1;
        } else if (n == "c") {
            inCell_ = true;
            // Copied, because the view attr returns ends with this callback.
            type_ = std::string(xml::attr(a, "t"));
            // A cell without a usable reference goes right after the previous one, or into column
            // 0 at the start of a row.
            column_ = columnOf(xml::attr(a, "r")).value_or(nextColumn_);
            value_.clear();
        } else if (inCell_ && n == "v") {
            inValue_ = true;
        } else if (inCell_ && n == "is") {
            inInline_ = true;
        } else if (inInline_) {
            inline_.start(n);
        }
    }

    void onEnd(std::string_view n) override {
        if (n == "v") {
            inValue_ = false;
        } else if (n == "is") {
            // The text comes back already unescaped, so endCell takes an inlineStr value as it is.
            value_ = inline_.take();
            inInline_ = false;
        } else if (inInline_) {
            inline_.end(n);
        } else if (n == "c" && inCell_) {
            inCell_ = false;
            nextColumn_ = column_ + 1;
            endCell();
        } else if (n == "row") {
            endRow();
        }
    }

    void onText(std::string_view s) override {
        // Character data may arrive in pieces, so it is appended; whatever lies outside v and is,
        // such as a formula's text, is dropped.
        if (inValue_) value_.append(s);
        if (inInline_) inline_.text(s);
    }

    void endCell() {
        // Beyond the columns anyone reads, or nothing in it.
        if (column_ >= limits_.maxColumns || value_.empty()) return;
        std::string text;
        if (type_ == "s") {
            std::size_t index = 0;
            auto [p, ec] = std::from_chars(value_.data(), value_.data() + value_.size(), index);
            // The whole value must be a number below the count of strings: with 3 strings, "2" is
            // accepted while "3" and "2x" are refused.
            if (ec != std::errc() || p != value_.data() + value_.size() || index >= shared_.size())
                return refuse("cell " + cellName() + " names shared string \"" + value_ +
                              "\", which does not exist");
            text = shared_[index];
        } else if (type_ == "inlineStr") {
            text = std::move(value_);
        } else if (type_ == "b") {
            text = value_ == "1" ? "TRUE" : "FALSE";
        } else if (type_ == "str" || type_ == "e" || type_ == "d") {
            text = unescape(value_);
        } else {
            // Cells without a type land here too, since a number is the default.
            text = NumberText(value_);
        }
        if (text.empty()) return;
        // Counted per cell, not per distinct string: a 1,000-byte shared string named by 500 cells
        // adds 500,000.
        textBytes_ += text.size();
        if (textBytes_ > limits_.maxTextBytes)
            return refuse("the cells hold more than " + mib(limits_.maxTextBytes) + " of text");
        // Columns skipped on the way are filled with empty strings; the limit tested at the top
        // keeps the row at maxColumns entries or fewer.
        if (row_.size() <= column_) row_.resize(column_ + 1);
        row_[column_] = std::move(text);
    }

    void endRow() {
        if (row_.empty()) return;  // nothing but empty cells
        if (rows_.size() >= limits_.maxRows)
            return refuse("the first sheet has more than " + std::to_string(limits_.maxRows) +
                          " rows");
        width_ = std::max(width_, row_.size());
        rows_.push_back(std::move(row_));
        row_.clear();
    }

    std::string cellName() const {
        std::string letters;
        // Inverse of columnOf: column 27 gives c = 28, whose last letter is B, then c = 27 / 26 =
        // 1, which is A: "AB".
        for (std::size_t c = column_ + 1; c > 0; c = (c - 1) / 26)
            letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
        return letters + std::to_string(rowNumber_);
    }

    void refuse(std::string why) {
        // Kept apart from the parser's own error so that ReadFirstSheet can report a broken limit
        // or a bad cell as an invalid file instead of an XML error.
        if (refused_.empty()) refused_ = why;
        stop(std::move(why));
    }

    const std::vector<std::string>& shared_;
    const SheetLimits& limits_;
    std::vector<SheetRow> rows_;
    SheetRow row_;
    std::size_t width_ = 0;
    std::uint64_t textBytes_ = 0;
    bool inCell_ = false, inValue_ = false, inInline_ = false;
    std::string type_, value_;
    std::size_t column_ = 0, nextColumn_ = 0, rowNumber_ = 0;
    StringItemText inline_;
    std::string refused_;
};

// A whole small part through a reader; errors name the part.
template <class R>
Result<void> parsePart(const Archive& za, std::uint64_t index, const std::string& name,
                       std::uint64_t limit, R& reader) {
    auto bytes = za.read(index, limit);
    if (!bytes) {
        if (bytes.error().kind == EntryError::TooLarge)
            return invalid(name + " inflates beyond " + mib(limit));
        return invalid("cannot read " + name + ": " + bytes.error().text);
    }
    if (auto ok = reader.parse(*bytes); !ok)
        return fail("xml parsing error in " + name + ": " + ok.error().message);
    return {};
}

Result<std::vector<Relationship>> relationshipsOf(const Archive& za, std::string_view part,
                                                  const SheetLimits& limits) {
    const std::string dir(dirOf(part));
    // "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels"; the empty part, meaning the package
    // itself, gives "_rels/.rels".
    const std::string name = (dir.empty() ? "" : dir + "/") + "_rels/" +
                             std::string(part.substr(dir.empty() ? 0 : dir.size() + 1)) + ".rels";
    auto index = za.find(name);
    // Having no relationship part is no error here: the caller gets an empty list and decides
    // whether it can go on without one.
    if (!index) return std::vector<Relationship>{};
    auto bytes = za.read(*index, limits.maxPartBytes);
    if (!bytes) {
        if (bytes.error().kind == EntryError::TooLarge)
            return invalid(name + " inflates beyond " + mib(limits.maxPartBytes));
        return invalid("cannot read " + name + ": " + bytes.error().text);
    }
    auto rels = ParseRelationships(*bytes, limits.maxDepth);
    if (!rels) return fail("xml parsing error in " + name + ": " + rels.error().message);
    return rels;
}

}  // namespace

std::string NumberText(std::string_view stored) {
    double v = 0;
    auto [p, ec] = std::from_chars(stored.data(), stored.data() + stored.size(), v);
    // The value must be used up to its end, so "12 kg" or an overflowing number comes back as
    // stored, as do "inf" and "nan", which from_chars accepts.
    if (stored.empty() || ec != std::errc() || p != stored.data() + stored.size() ||
        !std::isfinite(v))
        return std::string(stored);
    // Integers print whole while a double still holds every digit of them.
    if (v == std::trunc(v) && std::fabs(v) < 1e15) return std::to_string(static_cast<long long>(v));
    char buf[64];
    // Without a precision, to_chars picks the shortest form that reads back as the same double:
    // "12.50" gives "12.5", and 1e20 gives "1e+20".
    auto [end, err] = std::to_chars(buf, buf + sizeof buf, v);
    if (err != std::errc()) return std::string(stored);
    return std::string(buf, end);
}

bool LooksLikeZip(std::string_view bytes) {
    // The first mark opens an ordinary entry; the second opens the end record, with which an
    // archive without entries starts.
    return bytes.starts_with(std::string_view("PK\x03\x04", 4)) ||
           bytes.starts_with(std::string_view("PK\x05\x06", 4));
}

Result<std::vector<SheetRow>> ReadFirstSheet(std::string_view xlsx, const SheetLimits& limits) {
    auto opened = Archive::Open(xlsx, limits.maxEntries);
    if (!opened) {
        if (opened.error().kind == OpenError::NotAnArchive)
            return fail("failed to open xlsx zip archive: " + opened.error().text);
        return invalid("the archive holds " + std::to_string(opened.error().entries) +
                       " entries (at most " + std::to_string(limits.maxEntries) + ")");
    }
    const Archive& za = *opened;

    // The package names its workbook; files that do not are read at the usual place.
    auto packageRels = relationshipsOf(za, "", limits);
    if (!packageRels) return std::unexpected(packageRels.error());
    std::string workbook(kDefaultWorkbook);
    // Only the end of the type is compared, because the two variants of the standard use different
    // prefixes before it. The last match wins.
    for (const auto& rel : *packageRels)
        if (rel.Type.ends_with("/officeDocument")) workbook = resolve("", rel.Target);
    auto workbookIdx = za.find(workbook);
    if (!workbookIdx) return invalid(workbook + " not found (is this an Excel workbook?)");
    WorkbookReader wb(limits.maxDepth);
    if (auto ok = parsePart(za, *workbookIdx, workbook, limits.maxPartBytes, wb); !ok)
        return std::unexpected(ok.error());
    if (!wb.firstSheet) return invalid("the workbook has no sheet");

    auto rels = relationshipsOf(za, workbook, limits);
    if (!rels) return std::unexpected(rels.error());
    const std::string dir(dirOf(workbook));
    // The usual name beside the workbook, used unless a relationship names another part.
    std::string sheet, sharedStrings = resolve(dir, "sharedStrings.xml");
    for (const auto& rel : *rels) {
        if (rel.ID == *wb.firstSheet) sheet = resolve(dir, rel.Target);
        if (rel.Type.ends_with("/sharedStrings")) sharedStrings = resolve(dir, rel.Target);
    }
    if (sheet.empty()) return invalid("the workbook's first sheet has no part");
    auto sheetIdx = za.find(sheet);
    if (!sheetIdx) return invalid(sheet + " not found");

    std::vector<std::string> shared;
    // A workbook without shared strings is accepted; shared then stays empty, and a cell that
    // names one is refused by endCell.
    if (auto idx = za.find(sharedStrings)) {
        SharedStringsReader sst(limits.maxDepth, limits.maxSharedStrings);
        auto ok = parsePart(za, *idx, sharedStrings, limits.maxSharedStringsBytes, sst);
        if (!ok) return std::unexpected(ok.error());
        shared = std::move(sst.strings);
    }

    SheetReader reader(shared, limits);
    auto walked = za.stream(*sheetIdx, limits.maxSheetBytes,
                            [&](std::string_view chunk) { return reader.feed(chunk, false); });
    // Asked before walked, because a refusal also makes feed fail and would otherwise be reported
    // as an XML error.
    if (!reader.refused().empty()) return invalid(reader.refused());
    if (!walked) {
        const auto& e = walked.error();
        switch (e.kind) {
            case EntryError::TooLarge:
                return invalid(sheet + " inflates beyond " + mib(limits.maxSheetBytes));
            case EntryError::Sink:
                return fail("xml parsing error in " + sheet + ": " + e.text);
            default:
                return invalid("cannot read " + sheet + ": " + e.text);
        }
    }
    // The empty last chunk tells the parser that the input has ended; only now can it report
    // elements left open.
    if (auto done = reader.feed({}, true); !done) {
        if (!reader.refused().empty()) return invalid(reader.refused());
        return fail("xml parsing error in " + sheet + ": " + done.error().message);
    }
    return reader.take();
}

}  // namespace kavaro::ooxml

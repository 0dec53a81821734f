// Reading a .docx: the archive from memory, the pictures through the store, then one
// streaming pass over the document part.
#include <re2/re2.h>
#include <zip.h>

#include <algorithm>
#include <charconv>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>

#include "docxparser/docx.hpp"
#include "docxparser/numbering.hpp"
#include "docxparser/text.hpp"
#include "docxparser/xml.hpp"

namespace kavaro::docxparser {
namespace {

constexpr std::string_view kDocumentPart = "word/document.xml";
constexpr std::string_view kRelsPart = "word/_rels/document.xml.rels";
constexpr std::string_view kImageTag =
    R"(<img src="%s" alt="Gambar Soal" class="max-h-72 max-w-full rounded-xl my-2 object-contain" />)";
constexpr std::size_t kChunk = 64 * 1024;

std::string mib(std::uint64_t bytes) {
    return std::to_string(bytes >> 20) + " MiB";
}

// ---- the archive ----

struct ZipCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
using Zip = std::unique_ptr<zip_t, ZipCloser>;

struct EntryError {
    enum Kind { Open, Read, TooLarge, Sink } kind;
    std::string text;
};
using Sink = std::function<Result<void>(std::string_view)>;

// Streams one entry in chunks, refusing to inflate more than `limit` bytes whatever its
// header claims.
std::expected<void, EntryError> streamEntry(zip_t* za, zip_uint64_t index, std::uint64_t limit,
                                            const Sink& sink) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za, index, 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE) && st.size > limit)
        return std::unexpected(EntryError{EntryError::TooLarge, {}});
    zip_file_t* f = zip_fopen_index(za, index, 0);
    if (!f) return std::unexpected(EntryError{EntryError::Open, zip_strerror(za)});
    std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> closer(f, zip_fclose);
    std::string buf(kChunk, '\0');
    std::uint64_t total = 0;
    while (true) {
        zip_int64_t n = zip_fread(f, buf.data(), buf.size());
        if (n < 0) return std::unexpected(EntryError{EntryError::Read, zip_file_strerror(f)});
        if (n == 0) return {};
        total += static_cast<std::uint64_t>(n);
        if (total > limit) return std::unexpected(EntryError{EntryError::TooLarge, {}});
        if (auto r = sink(std::string_view(buf.data(), static_cast<std::size_t>(n))); !r)
            return std::unexpected(EntryError{EntryError::Sink, r.error().message});
    }
}

std::expected<std::string, EntryError> readEntry(zip_t* za, zip_uint64_t index,
                                                 std::uint64_t limit) {
    std::string out;
    auto r = streamEntry(za, index, limit, [&](std::string_view chunk) -> Result<void> {
        out.append(chunk);
        return {};
    });
    if (!r) return std::unexpected(r.error());
    return out;
}

std::uint64_t little(std::string_view d, std::size_t at, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(d[at + i]);
    return v;
}

// The entry count the end records of an archive declare, read before the archive reader
// builds its index of every entry (which costs memory in proportion to that count).
std::optional<std::uint64_t> declaredEntryCount(std::string_view d) {
    constexpr std::size_t kEndRecord = 22, kMaxComment = 0xFFFF;
    if (d.size() < kEndRecord) return std::nullopt;
    const std::size_t stop =
        d.size() > kEndRecord + kMaxComment ? d.size() - kEndRecord - kMaxComment : 0;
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
    return std::nullopt;
}

// ---- walking the document part ----

// A paragraph that already starts with a number, letter or roman numeral of its own keeps
// its text as typed, whatever its list would draw: documents with typed markers read as
// they always did.
bool startsWithOwnMarker(std::string_view text) {
    static const RE2 marker(
        R"((?i)^(?:(?:soal\s+|no\.?\s*)?\d+[\.\)]|[\(\[]?(?:[a-z]|[ivxlcdm]+)[\.\)\]]))");
    return RE2::PartialMatch(text, marker);
}

std::optional<int> toInt(std::string_view s) {
    int v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

class DocumentWalker : public xml::Reader {
  public:
    DocumentWalker(const std::map<std::string, std::string>& images, Numbering* numbering,
                   const Limits& limits)
        : Reader(limits.maxDepth), images_(images), numbering_(numbering), limits_(limits) {}

    DocxContent take() { return std::move(out_); }
    // Why the walk gave up on a document too large to take in ("" when it did not).
    const std::string& refused() const { return refused_; }

  private:
    void onStart(std::string_view n, const XML_Char** a) override {
        if (hiddenDepth_) return;
        // What a reader does not see: deleted and moved-away revisions, the old properties
        // of a tracked formatting change, and the fallback copy of alternate content (the
        // same drawing or text box again, for older readers).
        if (n == "del" || n == "moveFrom" || n == "pPrChange" || n == "Fallback") {
            hiddenDepth_ = depth();
            return;
        }
        if (n == "p") {
            para_.clear();
            inPara_ = true;
            paraDepth_ = depth();
            numProps_ = {};
        } else if (n == "pPr" && inPara_ && depth() == paraDepth_ + 1) {
            pPrDepth_ = depth();
        } else if (pPrDepth_ && n == "pStyle" && depth() == pPrDepth_ + 1) {
            numProps_.styleId = std::string(xml::attr(a, "val"));
        } else if (pPrDepth_ && n == "numId" && depth() == pPrDepth_ + 2) {
            numProps_.numId = toInt(xml::attr(a, "val"));
        } else if (pPrDepth_ && n == "ilvl" && depth() == pPrDepth_ + 2) {
            numProps_.ilvl = toInt(xml::attr(a, "val"));
        } else if (n == "tabs") {
            tabsDepth_ = depth();  // tab stop definitions, not tab characters
        } else if (n == "t") {
            inText_ = true;
        } else if (n == "tab") {
            if (inPara_ && !tabsDepth_) para_ += '\t';
        } else if (n == "br" || n == "cr") {
            if (inPara_) para_ += '\n';
        } else if (n == "tc") {
            cell_.clear();
            inCell_ = true;
        } else if (n == "tr") {
            cells_.clear();
            inRow_ = true;
        } else if (n == "tbl") {
            rows_.clear();
            inTable_ = true;
        } else if (n == "blip" || n == "imagedata") {
            for (int i = 0; a[i] != nullptr; i += 2) {
                const std::string_view name = xml::localName(a[i]);
                if (name != "embed" && name != "link" && name != "id" && name != "relid") continue;
                if (auto it = images_.find(a[i + 1]); it != images_.end())
                    insertPicture(it->second);
            }
        }
    }

    void onEnd(std::string_view n) override {
        if (hiddenDepth_) {
            if (depth() == hiddenDepth_) hiddenDepth_ = 0;
            return;
        }
        if (n == "p") {
            finishParagraph();
            inPara_ = false;
        } else if (n == "pPr") {
            if (depth() == pPrDepth_) pPrDepth_ = 0;
        } else if (n == "tabs") {
            tabsDepth_ = 0;
        } else if (n == "t") {
            inText_ = false;
        } else if (n == "tc") {
            if (inRow_) cells_.push_back(trimmed(cell_));
            inCell_ = false;
            if (++cellCount_ > limits_.maxCells)
                refuse("more than " + std::to_string(limits_.maxCells) + " table cells");
        } else if (n == "tr") {
            if (inTable_ && !cells_.empty()) rows_.push_back(std::move(cells_));
            cells_.clear();
            inRow_ = false;
        } else if (n == "tbl") {
            if (!rows_.empty()) out_.Tables.push_back(std::move(rows_));
            rows_.clear();
            inTable_ = false;
        }
    }

    void onText(std::string_view s) override {
        if (!hiddenDepth_ && inPara_ && inText_) para_.append(s);
    }

    void insertPicture(const std::string& address) {
        std::string* buf = inPara_ ? &para_ : inCell_ ? &cell_ : nullptr;
        if (!buf) return;
        if (!buf->empty()) *buf += '\n';
        const auto at = kImageTag.find("%s");
        buf->append(kImageTag.substr(0, at)).append(address).append(kImageTag.substr(at + 2));
        *buf += '\n';
    }

    void finishParagraph() {
        std::string text = trimmed(para_);
        const auto& np = numProps_;
        if (numbering_ && (np.numId || np.ilvl || !np.styleId.empty())) {
            // Automatic list numbering: the label the reader sees, unless the paragraph
            // already starts with a number or letter of its own.
            // An empty item shows its label alone; that counts only in a table cell (an
            // automatically numbered "No" column), elsewhere it would start an empty question.
            auto label = numbering_->next(np);
            if (label && text.empty() && inCell_)
                text = label->text;
            else if (label && !text.empty() && !startsWithOwnMarker(text))
                text = label->text + label->suffix + text;
        }
        if (!text.empty()) {
            out_.Paragraphs.push_back(text);
            out_.InTable.push_back(inCell_);
            if (out_.Paragraphs.size() > limits_.maxParagraphs)
                refuse("more than " + std::to_string(limits_.maxParagraphs) + " paragraphs");
        }
        if (inCell_) {
            if (!cell_.empty() && !text.empty()) cell_ += '\n';
            cell_ += text;
        }
    }

    // Each paragraph and cell costs far more kept than its few bytes of XML did.
    void refuse(std::string why) {
        refused_ = why;
        stop(std::move(why));
    }

    const std::map<std::string, std::string>& images_;
    Numbering* numbering_;
    const Limits& limits_;
    std::string refused_;
    std::size_t cellCount_ = 0;
    DocxContent out_;
    std::string para_, cell_;
    Row cells_;
    Table rows_;
    bool inPara_ = false, inText_ = false, inCell_ = false, inRow_ = false, inTable_ = false;
    int hiddenDepth_ = 0, paraDepth_ = 0, pPrDepth_ = 0, tabsDepth_ = 0;
    ParagraphNumbering numProps_;
};

// ---- relationships ----

class RelationshipsReader : public xml::Reader {
  public:
    using Reader::Reader;
    std::vector<Relationship> rels;

  private:
    void onStart(std::string_view n, const XML_Char** a) override {
        if (depth() == 2 && n == "Relationship")
            rels.push_back({std::string(xml::attr(a, "Id")), std::string(xml::attr(a, "Type")),
                            std::string(xml::attr(a, "Target"))});
    }
    void onEnd(std::string_view) override {}
};

// Go's path.Clean on a relative or rooted path.
std::string cleanPath(std::string_view p) {
    const bool rooted = p.starts_with('/');
    std::vector<std::string_view> parts;
    while (!p.empty()) {
        auto slash = p.find('/');
        std::string_view seg = p.substr(0, slash);
        p = slash == std::string_view::npos ? std::string_view() : p.substr(slash + 1);
        if (seg.empty() || seg == ".") continue;
        if (seg == "..") {
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            else if (!rooted)
                parts.push_back(seg);
            continue;
        }
        parts.push_back(seg);
    }
    std::string out = rooted ? "/" : "";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += '/';
        out.append(parts[i]);
    }
    return out.empty() ? "." : out;
}

}  // namespace

std::string normaliseTarget(std::string_view target) {
    std::string t(target);
    std::replace(t.begin(), t.end(), '\\', '/');
    if (t.starts_with('/')) t.erase(0, 1);
    if (t.starts_with("word/")) return t;
    return cleanPath("word/" + t);
}

std::string pictureExtension(std::string_view entryName) {
    const auto dot = entryName.rfind('.');
    if (dot == std::string_view::npos ||
        entryName.find_first_of("/\\", dot) != std::string_view::npos)
        return ".jpeg";
    std::string ext(entryName.substr(dot));
    const bool plain =
        ext.size() >= 2 && ext.size() <= 11 &&
        std::all_of(ext.begin() + 1, ext.end(), [](unsigned char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        });
    if (!plain) return ".jpeg";
    return lowerAscii(ext);
}

Result<std::vector<Relationship>> parseRelationships(std::string_view xml, const Limits& limits) {
    RelationshipsReader r(limits.maxDepth);
    if (auto ok = r.parse(xml); !ok) return std::unexpected(ok.error());
    return std::move(r.rels);
}

Result<DocxContent> ExtractFromReader(std::string_view docx, PictureStore& pictures,
                                      const Limits& limits) {
    if (auto declared = declaredEntryCount(docx); declared && *declared > limits.maxEntries)
        return fail("invalid docx file: the archive holds " + std::to_string(*declared) +
                    " entries (at most " + std::to_string(limits.maxEntries) + ")");
    zip_error_t ze;
    zip_error_init(&ze);
    zip_source_t* src = zip_source_buffer_create(docx.data(), docx.size(), 0, &ze);
    Zip za(src ? zip_open_from_source(src, ZIP_RDONLY, &ze) : nullptr);
    if (!za) {
        std::string why = zip_error_strerror(&ze);
        zip_error_fini(&ze);
        if (src) zip_source_free(src);
        return fail("failed to open docx zip archive: " + why);
    }
    zip_error_fini(&ze);

    const zip_int64_t count = zip_get_num_entries(za.get(), 0);
    if (count < 0 || static_cast<std::uint64_t>(count) > limits.maxEntries)
        return fail("invalid docx file: the archive holds " + std::to_string(count) +
                    " entries (at most " + std::to_string(limits.maxEntries) + ")");

    // Entry names as written, and the index by name with backslashes as slashes.
    std::optional<zip_uint64_t> documentIdx, relsIdx;
    std::unordered_map<std::string, zip_uint64_t> byName;
    for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
        const char* raw = zip_get_name(za.get(), i, 0);
        if (!raw) continue;
        std::string name(raw);
        if (name == kDocumentPart) documentIdx = i;
        if (name == kRelsPart) relsIdx = i;
        std::replace(name.begin(), name.end(), '\\', '/');
        byName[std::move(name)] = i;
    }
    if (!documentIdx) return fail("invalid docx file: word/document.xml not found");

    auto tooLarge = [&](std::string_view name, std::uint64_t limit) {
        return fail("invalid docx file: " + std::string(name) + " inflates beyond " + mib(limit));
    };

    std::vector<Relationship> rels;
    if (relsIdx) {
        auto xml = readEntry(za.get(), *relsIdx, limits.maxPartBytes);
        if (!xml && xml.error().kind == EntryError::TooLarge)
            return tooLarge(kRelsPart, limits.maxPartBytes);
        if (xml) rels = parseRelationships(*xml, limits).value_or(std::vector<Relationship>{});
    }

    // Pictures: a missing or unreadable one is left out; an oversized one refuses the file.
    std::map<std::string, std::string> images;  // relationship id -> address
    std::map<zip_uint64_t, std::string> saved;  // entry -> address (one copy per entry)
    std::uint64_t pictureBytes = 0;
    for (const auto& rel : rels) {
        if (rel.Type.find("relationships/image") == std::string::npos) continue;
        auto it = byName.find(normaliseTarget(rel.Target));
        if (it == byName.end()) continue;
        if (auto s = saved.find(it->second); s != saved.end()) {
            images[rel.ID] = s->second;
            continue;
        }
        if (saved.size() >= limits.maxPictures)
            return fail("invalid docx file: more than " + std::to_string(limits.maxPictures) +
                        " pictures");
        auto data = readEntry(za.get(), it->second, limits.maxPictureBytes);
        if (!data) {
            if (data.error().kind == EntryError::TooLarge)
                return tooLarge(it->first, limits.maxPictureBytes);
            continue;
        }
        if (data->empty()) continue;
        pictureBytes += data->size();
        if (pictureBytes > limits.maxPictureTotalBytes)
            return fail("invalid docx file: its pictures inflate beyond " +
                        mib(limits.maxPictureTotalBytes));
        if (auto address = pictures.Save(pictureExtension(it->first), *data)) {
            saved[it->second] = *address;
            images[rel.ID] = *address;
        }
    }

    // Automatic numbering, when the document has any; a damaged part only loses labels.
    std::optional<Numbering> numbering;
    auto partOf = [&](std::string_view typeSuffix, std::string fallback) {
        for (const auto& rel : rels)
            if (rel.Type.ends_with(typeSuffix)) return normaliseTarget(rel.Target);
        return fallback;
    };
    if (auto n = byName.find(partOf("/numbering", "word/numbering.xml")); n != byName.end()) {
        auto numberingXml = readEntry(za.get(), n->second, limits.maxPartBytes);
        if (!numberingXml && numberingXml.error().kind == EntryError::TooLarge)
            return tooLarge(n->first, limits.maxPartBytes);
        std::string stylesXml;
        if (auto s = byName.find(partOf("/styles", "word/styles.xml")); s != byName.end()) {
            auto read = readEntry(za.get(), s->second, limits.maxPartBytes);
            if (!read && read.error().kind == EntryError::TooLarge)
                return tooLarge(s->first, limits.maxPartBytes);
            if (read) stylesXml = std::move(*read);
        }
        if (numberingXml)
            if (auto parsed = Numbering::Parse(*numberingXml, stylesXml, limits.maxDepth))
                numbering = std::move(*parsed);
    }

    DocumentWalker walker(images, numbering ? &*numbering : nullptr, limits);
    auto walked = streamEntry(za.get(), *documentIdx, limits.maxDocumentBytes,
                              [&](std::string_view chunk) { return walker.feed(chunk, false); });
    if (!walker.refused().empty()) return fail("invalid docx file: " + walker.refused());
    if (!walked) {
        const auto& e = walked.error();
        switch (e.kind) {
            case EntryError::Open:
                return fail("failed to read word/document.xml: " + e.text);
            case EntryError::Read:
                return fail("failed to load xml data: " + e.text);
            case EntryError::TooLarge:
                return tooLarge(kDocumentPart, limits.maxDocumentBytes);
            case EntryError::Sink:
                return fail("xml parsing error: " + e.text);
        }
    }
    if (auto done = walker.feed({}, true); !done) {
        if (!walker.refused().empty()) return fail("invalid docx file: " + walker.refused());
        return fail("xml parsing error: " + done.error().message);
    }
    return walker.take();
}

}  // namespace kavaro::docxparser

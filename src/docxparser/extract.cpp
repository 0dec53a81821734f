// Reading a .docx: the archive from memory, the pictures through the store, then one
// streaming pass over the document part.
#include <re2/re2.h>

#include <algorithm>
#include <charconv>
#include <map>

#include "common/pictures.hpp"
#include "docxparser/docx.hpp"
#include "docxparser/numbering.hpp"
#include "docxparser/text.hpp"
#include "ooxml/archive.hpp"
#include "ooxml/package.hpp"
#include "ooxml/xml.hpp"

namespace kavaro::docxparser {
namespace {

constexpr std::string_view kDocumentPart = "word/document.xml";
constexpr std::string_view kRelsPart = "word/_rels/document.xml.rels";
constexpr std::string_view kImageTag =
    R"(<img src="%s" alt="Gambar Soal" class="max-h-72 max-w-full rounded-xl my-2 object-contain" />)";

namespace xml = ooxml::xml;
using ooxml::Archive;
using ooxml::EntryError;
using ooxml::mib;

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
    // The whole refusal of a document too large to take in ("" when it was not refused).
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
            if (inPara_ && !tabsDepth_ && charge(1)) para_ += '\t';
        } else if (n == "br" || n == "cr") {
            if (inPara_ && charge(1)) para_ += '\n';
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
                auto it = images_.find(a[i + 1]);
                if (it == images_.end()) continue;
                if (it->second.empty())
                    lostPicture_ = true;  // a picture relationship whose picture was not kept
                else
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
                refuse("invalid docx file: more than " + std::to_string(limits_.maxCells) +
                       " table cells");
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
        if (!hiddenDepth_ && inPara_ && inText_ && charge(s.size())) para_.append(s);
    }

    void insertPicture(const std::string& address) {
        std::string* buf = inPara_ ? &para_ : inCell_ ? &cell_ : nullptr;
        if (!buf || !charge(kImageTag.size() + address.size())) return;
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
            if (label && !charge(label->text.size() + label->suffix.size())) return;
            if (label && text.empty() && inCell_)
                text = label->text;
            else if (label && !text.empty() && !startsWithOwnMarker(text))
                text = label->text + label->suffix + text;
        }
        if (lostPicture_) out_.UnreadPictures.push_back(text);
        lostPicture_ = false;
        if (!text.empty()) {
            out_.Paragraphs.push_back(text);
            out_.InTable.push_back(inCell_);
            if (out_.Paragraphs.size() > limits_.maxParagraphs)
                refuse("invalid docx file: more than " + std::to_string(limits_.maxParagraphs) +
                       " paragraphs");
        }
        // A cell keeps its own copy of its paragraphs.
        if (inCell_ && charge(text.size() + 1)) {
            if (!cell_.empty() && !text.empty()) cell_ += '\n';
            cell_ += text;
        }
    }

    // Counts bytes about to be added to the output against the document's budget; false
    // (and the walk refused) past it.
    bool charge(std::size_t bytes) {
        produced_ += bytes;
        if (produced_ <= limits_.maxTextBytes) return true;
        refuse("teks dokumen melebihi batas " + ooxml::mib(limits_.maxTextBytes));
        return false;
    }

    // Each paragraph and cell costs far more kept than its few bytes of XML did.
    void refuse(std::string message) {
        refused_ = message;
        stop(std::move(message));
    }

    const std::map<std::string, std::string>& images_;
    Numbering* numbering_;
    const Limits& limits_;
    std::string refused_;
    std::size_t cellCount_ = 0;
    std::uint64_t produced_ = 0;  // bytes put into texts, labels and cells so far
    DocxContent out_;
    std::string para_, cell_;
    Row cells_;
    Table rows_;
    bool inPara_ = false, inText_ = false, inCell_ = false, inRow_ = false, inTable_ = false;
    bool lostPicture_ = false;  // the open paragraph names a picture that was not kept
    int hiddenDepth_ = 0, paraDepth_ = 0, pPrDepth_ = 0, tabsDepth_ = 0;
    ParagraphNumbering numProps_;
};

// ---- relationships ----

}  // namespace

std::string normaliseTarget(std::string_view target) {
    std::string t(target);
    std::replace(t.begin(), t.end(), '\\', '/');
    if (t.starts_with('/')) t.erase(0, 1);
    if (t.starts_with("word/")) return t;
    return ooxml::CleanPath("word/" + t);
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
    return ooxml::ParseRelationships(xml, limits.maxDepth);
}

Result<DocxContent> ExtractFromReader(std::string_view docx, PictureStore& pictures,
                                      const Limits& limits) {
    auto opened = Archive::Open(docx, limits.maxEntries);
    if (!opened) {
        if (opened.error().kind == ooxml::OpenError::NotAnArchive)
            return fail("failed to open docx zip archive: " + opened.error().text);
        return fail("invalid docx file: the archive holds " +
                    std::to_string(opened.error().entries) + " entries (at most " +
                    std::to_string(limits.maxEntries) + ")");
    }
    const Archive& za = *opened;

    // Entry names as written for the two fixed parts; the others by normalised name.
    std::optional<std::uint64_t> documentIdx, relsIdx;
    for (std::uint64_t i = 0; i < za.names().size(); ++i) {
        if (za.names()[i] == kDocumentPart) documentIdx = i;
        if (za.names()[i] == kRelsPart) relsIdx = i;
    }
    if (!documentIdx) return fail("invalid docx file: word/document.xml not found");

    auto tooLarge = [&](std::string_view name, std::uint64_t limit) {
        return fail("invalid docx file: " + std::string(name) + " inflates beyond " + mib(limit));
    };

    std::vector<Relationship> rels;
    if (relsIdx) {
        auto xml = za.read(*relsIdx, limits.maxPartBytes);
        if (!xml && xml.error().kind == EntryError::TooLarge)
            return tooLarge(kRelsPart, limits.maxPartBytes);
        if (xml) rels = parseRelationships(*xml, limits).value_or(std::vector<Relationship>{});
    }

    // Pictures: a missing or unreadable one is left out (its address left empty, so that the
    // walk can tell where one went missing); an oversized one refuses the file.
    std::map<std::string, std::string> images;   // relationship id -> address
    std::map<std::uint64_t, std::string> saved;  // entry -> address (one copy per entry)
    std::uint64_t pictureBytes = 0;
    for (const auto& rel : rels) {
        if (rel.Type.find("relationships/image") == std::string::npos) continue;
        images.emplace(rel.ID, "");
        const std::string name = normaliseTarget(rel.Target);
        auto entry = za.find(name);
        if (!entry) continue;
        // Only what the pages show as a picture is kept; a script or page a document
        // carries among its media never reaches uploads/.
        const std::string extension = pictureExtension(name);
        if (!imageExtension(extension)) continue;
        if (auto s = saved.find(*entry); s != saved.end()) {
            images[rel.ID] = s->second;
            continue;
        }
        if (saved.size() >= limits.maxPictures)
            return fail("invalid docx file: more than " + std::to_string(limits.maxPictures) +
                        " pictures");
        auto data = za.read(*entry, limits.maxPictureBytes);
        if (!data) {
            if (data.error().kind == EntryError::TooLarge)
                return tooLarge(name, limits.maxPictureBytes);
            continue;
        }
        if (data->empty()) continue;
        pictureBytes += data->size();
        if (pictureBytes > limits.maxPictureTotalBytes)
            return fail("invalid docx file: its pictures inflate beyond " +
                        mib(limits.maxPictureTotalBytes));
        if (auto address = pictures.Save(extension, *data)) {
            saved[*entry] = *address;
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
    const std::string numberingName = partOf("/numbering", "word/numbering.xml");
    if (auto n = za.find(numberingName)) {
        auto numberingXml = za.read(*n, limits.maxPartBytes);
        if (!numberingXml && numberingXml.error().kind == EntryError::TooLarge)
            return tooLarge(numberingName, limits.maxPartBytes);
        std::string stylesXml;
        const std::string stylesName = partOf("/styles", "word/styles.xml");
        if (auto s = za.find(stylesName)) {
            auto read = za.read(*s, limits.maxPartBytes);
            if (!read && read.error().kind == EntryError::TooLarge)
                return tooLarge(stylesName, limits.maxPartBytes);
            if (read) stylesXml = std::move(*read);
        }
        if (numberingXml)
            if (auto parsed = Numbering::Parse(*numberingXml, stylesXml, limits.maxDepth))
                numbering = std::move(*parsed);
    }

    DocumentWalker walker(images, numbering ? &*numbering : nullptr, limits);
    auto walked = za.stream(*documentIdx, limits.maxDocumentBytes,
                            [&](std::string_view chunk) { return walker.feed(chunk, false); });
    if (!walker.refused().empty()) return fail(walker.refused());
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
        if (!walker.refused().empty()) return fail(walker.refused());
        return fail("xml parsing error: " + done.error().message);
    }
    return walker.take();
}

}  // namespace kavaro::docxparser

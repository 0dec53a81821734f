#pragma once
// Word (.docx) extraction: the paragraph texts and tables of a document as a reader sees
// them, with an image tag at each picture's place. Pictures are handed to a PictureStore;
// apart from that store this is pure (no clock, no database, no disk) and every call has
// its own state, so it is safe from any thread.
//
// Hostile archives are refused within fixed bounds (Limits): the archive is read from
// memory, the document part is streamed through the XML tokenizer without being held
// whole, no entry is inflated past its budget, a document type declaration (and with it
// every entity trick) is refused, and elements may nest only so deep.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "ooxml/package.hpp"

namespace kavaro::docxparser {

using Row = std::vector<std::string>;
using Table = std::vector<Row>;

struct DocxContent {
    // Every non-empty paragraph in document order, trimmed; paragraphs of table cells too.
    std::vector<std::string> Paragraphs;
    // Parallel to Paragraphs: true for a paragraph that stands inside a table cell.
    std::vector<bool> InTable;
    // Every table with at least one row of at least one cell; cell texts trimmed.
    std::vector<Table> Tables;
    // One entry per paragraph that names a picture which could not be kept (linked from
    // outside the package, missing, empty or of a type pages cannot show): the paragraph's
    // text, "" when it held nothing else. Such pictures are left out of the texts.
    std::vector<std::string> UnreadPictures;
};

using ooxml::Relationship;

// Where pictures copied out of a document go.
class PictureStore {
  public:
    virtual ~PictureStore() = default;
    // Keeps one picture (extension such as ".png", lower case, letters and digits only);
    // returns its public address, or nullopt when it could not be kept (it is then left out).
    virtual std::optional<std::string> Save(std::string_view extension, std::string_view data) = 0;
};

// Bounds on what one document may cost. Exceeding one refuses the document.
struct Limits {
    std::size_t maxEntries = 10'000;                    // archive entries
    std::uint64_t maxDocumentBytes = 32ull << 20;       // word/document.xml, inflated
    std::uint64_t maxPartBytes = 4ull << 20;            // relationships, numbering, styles
    std::uint64_t maxPictureBytes = 20ull << 20;        // one picture, inflated
    std::uint64_t maxPictureTotalBytes = 128ull << 20;  // all pictures of the document
    std::size_t maxPictures = 1'000;                    // picture relationships kept
    int maxDepth = 256;                                 // element nesting in any part
    std::size_t maxParagraphs = 20'000;                 // non-empty paragraphs
    std::size_t maxCells = 100'000;                     // table cells
    // Everything the walk produces (paragraph and cell texts, list labels, picture tags):
    // a few bytes of XML can stand for many bytes of text, so the output has its own budget.
    std::uint64_t maxTextBytes = 4ull << 20;
};

// Reads a whole .docx held in memory. Pictures are saved before the text is read; the
// caller removes them again if it gives up on the document. Errors are English texts:
// "failed to open docx zip archive: ...", "invalid docx file: ...", "xml parsing error: ...",
// except the one a teacher can act on: "teks dokumen melebihi batas 4 MiB".
Result<DocxContent> ExtractFromReader(std::string_view docx, PictureStore& pictures,
                                      const Limits& limits = {});

// The relationship list of a relationships part (exposed for tests).
Result<std::vector<Relationship>> parseRelationships(std::string_view xml,
                                                     const Limits& limits = {});

// The name of the archive entry a document relationship target points at:
// "media/a.png" -> "word/media/a.png", "../media/a.png" -> "media/a.png".
std::string normaliseTarget(std::string_view target);

// The stored extension of an entry name: ".png" for "word/media/IMAGE1.PNG"; ".jpeg" when
// the name has none or when it holds anything but ASCII letters and digits (nothing of the
// document's own naming reaches a file name beyond these). Entries whose extension is no
// picture type (imageExtension: ".js", ".html", ".emf") are not kept at all.
std::string pictureExtension(std::string_view entryName);

}  // namespace kavaro::docxparser

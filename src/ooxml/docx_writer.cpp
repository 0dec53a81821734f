/*
 * Turns a Document of paragraphs, tables and pictures into the bytes of a Word file. Write gathers
 * the package parts and hands them to WriteZip; DocumentBuilder produces the main part by
 * appending markup to one string, block by block. Pictures are tied together by their index in
 * doc.pictures: the same index yields the relationship id used in the body, the entry in the
 * relationships part and the media file name, so those must change together. PixelSize stands
 * apart and reads a picture's dimensions from its leading bytes.
 */
#include "ooxml/docx_writer.hpp"

#include <algorithm>
#include <map>

#include "common/text.hpp"
#include "ooxml/zip_writer.hpp"

namespace kavaro::ooxml::docx {
namespace {

// A4 with 2 cm margins; a picture fits inside a wide table cell.
constexpr int kPageWidth = 11906, kPageHeight = 16838, kMargin = 1134;
// An inch is 914,400 EMU, and 914,400 / 96 = 9,525. A centimetre is 360,000 EMU, which gives the
// two limits below.
constexpr std::int64_t kEmuPerPx = 9525;               // at 96 dpi
constexpr std::int64_t kMaxPictureWidth = 5'040'000;   // 14 cm
constexpr std::int64_t kMaxPictureHeight = 3'600'000;  // 10 cm
// 300 px come to 2,857,500 EMU, a little under 8 cm, so the fallback fits both limits unscaled.
constexpr std::uint32_t kDefaultPx = 300;              // a picture whose size is unknown

// Left open on purpose: contentTypes adds the picture extensions after this, and the tail closes
// the element.
constexpr std::string_view kContentTypesHead =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
    R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
    R"(<Default Extension="xml" ContentType="application/xml"/>)";
constexpr std::string_view kContentTypesTail =
    R"(<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>)"
    R"(<Override PartName="/word/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"/>)"
    R"(</Types>)";

// The entry point of the package: a reader follows this relationship to find word/document.xml.
constexpr std::string_view kPackageRels =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>)"
    R"(</Relationships>)";

// Font sizes are in half-points, so 22 means 11 pt. This is the size text gets when a paragraph or
// run sets none. Line spacing is in 240ths of a line: 264 is 1.1 lines.
constexpr std::string_view kStyles =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<w:styles xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)"
    R"(<w:docDefaults><w:rPrDefault><w:rPr>)"
    R"(<w:rFonts w:ascii="Arial" w:hAnsi="Arial" w:eastAsia="Arial" w:cs="Arial"/>)"
    R"(<w:sz w:val="22"/><w:szCs w:val="22"/><w:lang w:val="id-ID"/>)"
    R"(</w:rPr></w:rPrDefault><w:pPrDefault><w:pPr><w:spacing w:after="60" w:line="264" w:lineRule="auto"/></w:pPr></w:pPrDefault></w:docDefaults>)"
    R"(<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/></w:style>)"
    R"(</w:styles>)";

// Declares the namespace prefixes the builder's markup uses and leaves w:body open; build closes
// it. Markup with a new prefix needs its declaration here, or the part is not well-formed.
constexpr std::string_view kDocumentHead =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main")"
    R"( xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")"
    R"( xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing")"
    R"( xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main")"
    R"( xmlns:pic="http://schemas.openxmlformats.org/drawingml/2006/picture"><w:body>)";

// Matches the extension with its dot and in lower case; anything else gets the generic binary
// type.
std::string_view contentTypeOf(std::string_view ext) {
    if (ext == ".png") return "image/png";
    if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
    if (ext == ".gif") return "image/gif";
    if (ext == ".webp") return "image/webp";
    if (ext == ".svg") return "image/svg+xml";
    return "application/octet-stream";
}

// Index 0 becomes rIdPic1. The body and documentRels both call this, so a picture reference always
// has a matching relationship.
std::string pictureRelId(std::size_t i) {
    return "rIdPic" + std::to_string(i + 1);
}
// The path is relative to word/, the folder of the document part, as the relationship target needs
// it; Write puts "word/" in front for the ZIP entry.
std::string pictureEntry(const Picture& p, std::size_t i) {
    return "media/image" + std::to_string(i + 1) + p.extension;
}

// The picture's extent in EMU: its pixel size at 96 dpi, shrunk to fit, aspect kept.
std::pair<std::int64_t, std::int64_t> extentOf(const Picture& p) {
    // A size of 0 means unknown. A missing height borrows the width, giving a square; a missing
    // width takes the default even when the height is known.
    const std::uint32_t wPx = p.widthPx ? p.widthPx : kDefaultPx;
    const std::uint32_t hPx = p.heightPx ? p.heightPx : (p.widthPx ? p.widthPx : kDefaultPx);
    double w = static_cast<double>(wPx) * kEmuPerPx, h = static_cast<double>(hPx) * kEmuPerPx;
    // The 1.0 keeps small pictures from being enlarged. For 800 x 600 px the extent is 7,620,000 x
    // 5,715,000 EMU; the height needs the stronger shrink (about 0.63), so the result is about
    // 4,800,000 x 3,600,000.
    const double scale = std::min({1.0, kMaxPictureWidth / w, kMaxPictureHeight / h});
    return {std::max<std::int64_t>(1, static_cast<std::int64_t>(w * scale)),
            std::max<std::int64_t>(1, static_cast<std::int64_t>(h * scale))};
}

// Holds a reference to the document, which must outlive the builder. The helper methods append to
// out_ in document order, so the order of calls is the order of the output.
class DocumentBuilder {
  public:
    explicit DocumentBuilder(const Document& doc) : doc_(doc) {}

    std::string build() {
        out_ = kDocumentHead;
        bool lastWasTable = false;
        for (const Block& b : doc_.blocks) {
            if (const auto* p = std::get_if<Paragraph>(&b)) {
                paragraph(p->runs, p->sizeHalfPoints);
                lastWasTable = false;
            } else {
                // Two tables in a row would merge into one: a paragraph keeps them apart.
                if (lastWasTable) out_ += "<w:p/>";
                table(std::get<Table>(b));
                lastWasTable = true;
            }
        }
        // A table at the very end gets a paragraph after it too, so that the section properties
        // don't follow a table directly.
        if (lastWasTable) out_ += "<w:p/>";
        out_ += "<w:sectPr><w:pgSz w:w=\"" + std::to_string(kPageWidth) + "\" w:h=\"" +
                std::to_string(kPageHeight) + "\"/>";
        const std::string m = std::to_string(kMargin);
        out_ += "<w:pgMar w:top=\"" + m + "\" w:right=\"" + m + "\" w:bottom=\"" + m +
                "\" w:left=\"" + m + "\" w:header=\"709\" w:footer=\"709\" w:gutter=\"0\"/>";
        out_ += "</w:sectPr></w:body></w:document>";
        // Moves the text out rather than copying it, which leaves the builder's buffer spent.
        return std::move(out_);
    }

  private:
    void paragraph(const std::vector<Run>& runs, int size) {
        out_ += "<w:p>";
        // This sets the size of the paragraph mark, which otherwise keeps the default and can
        // affect the line height; the runs get the size separately. 0 means the default from the
        // styles part.
        if (size > 0) {
            out_ += "<w:pPr><w:rPr><w:sz w:val=\"" + std::to_string(size) + "\"/></w:rPr></w:pPr>";
        }
        for (const Run& r : runs) run(r, size);
        out_ += "</w:p>";
    }

    void run(const Run& r, int size) {
        // A valid picture index wins and the run's text is then ignored. A negative or
        // out-of-range index falls through to the text.
        if (r.picture >= 0 && static_cast<std::size_t>(r.picture) < doc_.pictures.size())
            return picture(static_cast<std::size_t>(r.picture));
        if (r.text.empty()) return;
        std::string props;
        if (r.bold) props += "<w:b/>";
        if (r.italic) props += "<w:i/>";
        if (r.underline) props += "<w:u w:val=\"single\"/>";
        if (r.script != Run::Script::Baseline)
            props += r.script == Run::Script::Sub ? "<w:vertAlign w:val=\"subscript\"/>"
                                                  : "<w:vertAlign w:val=\"superscript\"/>";
        if (size > 0) props += "<w:sz w:val=\"" + std::to_string(size) + "\"/>";
        out_ += "<w:r>";
        if (!props.empty()) out_ += "<w:rPr>" + props + "</w:rPr>";
        std::string_view rest = r.text;
        // Line breaks and tabs are elements of their own in Word, so the text is cut at them:
        // "a\n\tb" gives a text, a break, a tab and a text. No empty text element is written
        // between neighbours.
        while (!rest.empty()) {
            const auto cut = rest.find_first_of("\n\t");
            const std::string_view piece = rest.substr(0, cut);
            // Without xml:space="preserve" Word may drop spaces at either end of a piece, joining
            // words across runs.
            if (!piece.empty()) out_ += "<w:t xml:space=\"preserve\">" + xmlText(piece) + "</w:t>";
            if (cut == std::string_view::npos) break;
            out_ += rest[cut] == '\n' ? "<w:br/>" : "<w:tab/>";
            rest.remove_prefix(cut + 1);
        }
        out_ += "</w:r>";
    }

    void picture(std::size_t i) {
        const Picture& p = doc_.pictures[i];
        const auto [cx, cy] = extentOf(p);
        const std::string ext =
            "cx=\"" + std::to_string(cx) + "\" cy=\"" + std::to_string(cy) + "\"";
        // Counts placements, not pictures: a picture used twice gets two drawing ids but shares
        // one relationship and one media file.
        const std::string id = std::to_string(++drawings_);
        out_ += "<w:r><w:drawing><wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\">";
        out_ += "<wp:extent " + ext + "/><wp:effectExtent l=\"0\" t=\"0\" r=\"0\" b=\"0\"/>";
        out_ += "<wp:docPr id=\"" + id + "\" name=\"Gambar " + id + "\"/>";
        out_ +=
            "<wp:cNvGraphicFramePr><a:graphicFrameLocks noChangeAspect=\"1\"/>"
            "</wp:cNvGraphicFramePr>";
        out_ +=
            "<a:graphic><a:graphicData "
            "uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><pic:pic>";
        out_ += "<pic:nvPicPr><pic:cNvPr id=\"" + id + "\" name=\"image" + std::to_string(i + 1) +
                p.extension + "\"/><pic:cNvPicPr/></pic:nvPicPr>";
        out_ += "<pic:blipFill><a:blip r:embed=\"" + pictureRelId(i) +
                "\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>";
        // The extent is given twice, for the inline frame and for the shape; both use the same
        // string so they can't disagree.
        out_ += "<pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext " + ext +
                "/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr>";
        out_ += "</pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r>";
    }

    void table(const Table& t) {
        static constexpr std::string_view kBorder =
            " w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"808080\"/>";
        out_ += "<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/><w:tblBorders>";
        for (std::string_view side : {"top", "left", "bottom", "right", "insideH", "insideV"})
            out_ += "<w:" + std::string(side) + std::string(kBorder);
        out_ +=
            "</w:tblBorders><w:tblLayout w:type=\"fixed\"/>"
            "<w:tblCellMar><w:left w:w=\"85\" w:type=\"dxa\"/><w:right w:w=\"85\" "
            "w:type=\"dxa\"/></w:tblCellMar></w:tblPr><w:tblGrid>";
        // With the fixed layout, column widths come from this grid rather than from the cell
        // contents. They are in twentieths of a point, so 1,440 is one inch.
        for (int w : t.widths) out_ += "<w:gridCol w:w=\"" + std::to_string(w) + "\"/>";
        out_ += "</w:tblGrid>";
        for (const auto& row : t.rows) {
            // A question's block is read best on one page.
            out_ += "<w:tr><w:trPr><w:cantSplit/></w:trPr>";
            for (std::size_t c = 0; c < row.size(); ++c) {
                out_ += "<w:tc>";
                // A row may hold more cells than there are widths; the extra cells are written
                // without a width of their own.
                if (c < t.widths.size())
                    out_ += "<w:tcPr><w:tcW w:w=\"" + std::to_string(t.widths[c]) +
                            "\" w:type=\"dxa\"/></w:tcPr>";
                // A cell must contain at least one paragraph, so even an empty run list produces
                // one here.
                paragraph(row[c], 0);
                out_ += "</w:tc>";
            }
            out_ += "</w:tr>";
        }
        out_ += "</w:tbl>";
    }

    const Document& doc_;
    std::string out_;
    int drawings_ = 0;
};

std::string documentRels(const Document& doc) {
    std::string out =
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        "\n"
        R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
        R"(<Relationship Id="rIdStyles" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)";
    // Lists all pictures of the document, whether or not a run places them. Ids and targets come
    // from the same helpers as in the body and in Write.
    for (std::size_t i = 0; i < doc.pictures.size(); ++i)
        out += "<Relationship Id=\"" + pictureRelId(i) +
               "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
               "image\" Target=\"" +
               pictureEntry(doc.pictures[i], i) + "\"/>";
    out += "</Relationships>";
    return out;
}

std::string contentTypes(const Document& doc) {
    std::string out(kContentTypesHead);
    std::map<std::string, bool> seen;
    for (const Picture& p : doc.pictures) {
        // A package may declare an extension once, so a second .png is skipped. Names too short to
        // hold a dot and a letter are skipped as well; substr(1) then removes the dot, since the
        // declaration takes "png", not ".png".
        if (p.extension.size() < 2 || seen[p.extension]) continue;
        seen[p.extension] = true;
        out += "<Default Extension=\"" + xmlText(p.extension.substr(1)) + "\" ContentType=\"" +
               std::string(contentTypeOf(p.extension)) + "\"/>";
    }
    out += kContentTypesTail;
    return out;
}

// The cast to unsigned char matters where char is signed: 0xFF would otherwise widen to a negative
// value and spoil the upper bits. These helpers check no bounds; PixelSize does so before calling
// them.
std::uint32_t be16(std::string_view s, std::size_t at) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(s[at])) << 8) |
           static_cast<unsigned char>(s[at + 1]);
}
std::uint32_t be32(std::string_view s, std::size_t at) {
    return (be16(s, at) << 16) | be16(s, at + 2);
}
std::uint32_t le16(std::string_view s, std::size_t at) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 1])) << 8) |
           static_cast<unsigned char>(s[at]);
}

}  // namespace

// Recognises the format by its leading bytes, not by a file name. Formats other than PNG, GIF and
// JPEG, and data cut off too early, give nullopt.
std::optional<std::pair<std::uint32_t, std::uint32_t>> PixelSize(std::string_view b) {
    // The PNG header chunk comes first, with the width at offset 16 and the height at 20, both
    // big-endian; hence the 24 bytes needed.
    if (b.size() >= 24 && b.starts_with("\x89PNG\r\n\x1a\n") && b.substr(12, 4) == "IHDR")
        return std::pair{be32(b, 16), be32(b, 20)};
    // GIF stores its width and height little-endian, right after the six-byte signature.
    if (b.size() >= 10 && (b.starts_with("GIF87a") || b.starts_with("GIF89a")))
        return std::pair{le16(b, 6), le16(b, 8)};
    if (b.size() >= 4 && b.starts_with("\xff\xd8")) {
        // JPEG: walk the segments to the first start-of-frame marker.
        std::size_t at = 2;
        while (at + 4 <= b.size()) {
            if (static_cast<unsigned char>(b[at]) != 0xFF) return std::nullopt;
            const auto marker = static_cast<unsigned char>(b[at + 1]);
            if (marker == 0xFF) {
                ++at;  // fill byte
                continue;
            }
            const std::uint32_t len = be16(b, at + 2);
            // C4, C8 and CC lie inside the start-of-frame range but mark other segments, so
            // reading a size from them would give nonsense.
            const bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
                             marker != 0xCC;
            if (sof) {
                if (at + 9 > b.size()) return std::nullopt;
                // The frame header stores height before width, so the offsets are swapped to
                // return width first.
                return std::pair{be16(b, at + 7), be16(b, at + 5)};
            }
            // The length counts its own two bytes, so less than 2 is malformed. The step adds 2
            // for the marker: a segment at 2 with length 16 leads to 20.
            if (len < 2) return std::nullopt;
            at += 2 + len;
        }
    }
    return std::nullopt;
}

// Makes text fit for element content and for double-quoted attributes. Characters XML 1.0 doesn't
// allow and invalid UTF-8 are left out rather than replaced, so one bad byte can't make the whole
// part unreadable.
std::string xmlText(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const Rune r = decodeRune(s, i);
        i += r.len;
        switch (r.cp) {
            case '<':
                out += "&lt;";
                // Inside the switch, continue moves on to the next character of the loop, skipping
                // the append below.
                continue;
            case '>':
                out += "&gt;";
                continue;
            case '&':
                out += "&amp;";
                continue;
            case '"':
                out += "&quot;";
                continue;
            default:
                break;
        }
        // Of the control characters, tab and line feed pass. A carriage return is dropped, so
        // "a\r\nb" comes out as "a\nb".
        const bool xmlChar = r.valid && (r.cp >= 0x20 || r.cp == '\t' || r.cp == '\n') &&
                             r.cp != 0xFFFE && r.cp != 0xFFFF;
        if (xmlChar) appendRune(out, r.cp);
    }
    return out;
}

std::string DocumentXml(const Document& doc) {
    return DocumentBuilder(doc).build();
}

// The entry names must agree with the paths in the content types and relationships parts; renaming
// one means changing it there too. Errors from WriteZip go back to the caller unchanged.
Result<std::string> Write(const Document& doc) {
    std::vector<ZipEntry> entries;
    entries.push_back(
        {.name = "[Content_Types].xml", .data = contentTypes(doc), .file = {}, .store = false});
    entries.push_back(
        {.name = "_rels/.rels", .data = std::string(kPackageRels), .file = {}, .store = false});
    entries.push_back(
        {.name = "word/document.xml", .data = DocumentXml(doc), .file = {}, .store = false});
    entries.push_back({.name = "word/_rels/document.xml.rels",
                       .data = documentRels(doc),
                       .file = {},
                       .store = false});
    entries.push_back(
        {.name = "word/styles.xml", .data = std::string(kStyles), .file = {}, .store = false});
    // A picture comes either from a file or from bytes in memory. The file takes precedence, and
    // data is then left empty so that the bytes aren't copied needlessly.
    for (std::size_t i = 0; i < doc.pictures.size(); ++i)
        entries.push_back({.name = "word/" + pictureEntry(doc.pictures[i], i),
                           .data = doc.pictures[i].file.empty() ? doc.pictures[i].data : "",
                           .file = doc.pictures[i].file,
                           .store = true});
    return WriteZip(entries);
}

}  // namespace kavaro::ooxml::docx

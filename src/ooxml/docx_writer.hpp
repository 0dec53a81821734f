#pragma once
// Writing a Word document (.docx): paragraphs and bordered tables of formatted runs, with
// pictures embedded as real images. Just what a printable, editable question document
// needs; no styles, numbering or sections beyond an A4 page. Pure apart from reading the
// picture files; safe from any thread.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/result.hpp"

namespace kavaro::ooxml::docx {

// A piece of text with one formatting, or one picture. Line feeds in text become line
// breaks, tabs become tabs.
struct Run {
    std::string text;
    bool bold = false, italic = false, underline = false;
    enum class Script { Baseline, Sub, Super } script = Script::Baseline;
    int picture = -1;  // index into Document::pictures; the run is then that picture
};

struct Paragraph {
    std::vector<Run> runs;
    int sizeHalfPoints = 0;  // 0: the document's default size
};

// Rows of cells, each cell one paragraph; column widths in twentieths of a point.
struct Table {
    std::vector<int> widths;
    std::vector<std::vector<std::vector<Run>>> rows;
};

using Block = std::variant<Paragraph, Table>;

struct Picture {
    std::filesystem::path file;  // read when the document is written, when set
    std::string data;            // the picture's bytes otherwise
    std::string extension;       // ".png" and the like, lower case: names the part
    std::uint32_t widthPx = 0, heightPx = 0;
};

struct Document {
    std::vector<Block> blocks;
    std::vector<Picture> pictures;
};

// The pixel size of a PNG, GIF or JPEG image from its bytes; nullopt for anything else.
std::optional<std::pair<std::uint32_t, std::uint32_t>> PixelSize(std::string_view image);

// Text as XML character data (or attribute value): markup characters escaped, characters
// XML 1.0 cannot hold (control characters other than tab and line feed, broken UTF-8)
// dropped.
std::string xmlText(std::string_view s);

// The word/document.xml part alone (exposed for tests).
std::string DocumentXml(const Document& doc);

// The whole .docx.
Result<std::string> Write(const Document& doc);

}  // namespace kavaro::ooxml::docx

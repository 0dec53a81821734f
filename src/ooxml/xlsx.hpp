#pragma once
// Reading an Excel workbook (.xlsx): the cell texts of its first worksheet, row by row, as a
// CSV of that sheet would hold them. Shared strings, inline strings and formula results are
// read as text; numbers as their shortest decimal form ("12345", not "12345.0"; dates and
// times stay the serial numbers they are stored as); TRUE/FALSE for booleans. A cell lands
// in the column its reference names, so empty cells in between read as empty texts. Rows
// without any text are left out, and every row is padded to the width of the widest.
//
// Hostile files are refused within fixed bounds (SheetLimits): the archive is read from
// memory, the sheet is streamed through the XML tokenizer without being held whole, no part
// is inflated past its budget, a document type declaration is refused, and the text kept
// is capped as a whole (a short sheet repeating one long shared string would otherwise
// blow up). Pure: no disk, no clock; safe from any thread.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace kavaro::ooxml {

struct SheetLimits {
    std::size_t maxEntries = 1'000;                     // archive entries
    std::uint64_t maxPartBytes = 4ull << 20;            // workbook and relationships, inflated
    std::uint64_t maxSharedStringsBytes = 32ull << 20;  // the shared strings part, inflated
    std::uint64_t maxSheetBytes = 64ull << 20;          // the worksheet, inflated
    std::size_t maxSharedStrings = 1'000'000;
    std::size_t maxRows = 100'000;             // rows that hold any text
    std::size_t maxColumns = 64;               // cells further right are not read
    std::uint64_t maxTextBytes = 64ull << 20;  // all cell text kept
    int maxDepth = 64;                         // element nesting in any part
};

using SheetRow = std::vector<std::string>;

// The rows of the first worksheet. Errors are English texts: "failed to open xlsx zip
// archive: ...", "invalid xlsx file: ...", "xml parsing error in <part>: ...".
Result<std::vector<SheetRow>> ReadFirstSheet(std::string_view xlsx, const SheetLimits& limits = {});

// The text of a number cell's stored value: integers without a fraction, other values in
// their shortest form; text that is no number comes back unchanged.
std::string NumberText(std::string_view stored);

// True when the bytes begin as a ZIP archive does (the container of every .xlsx).
bool LooksLikeZip(std::string_view bytes);

}  // namespace kavaro::ooxml

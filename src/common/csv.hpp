#pragma once
// Comma-separated text (or semicolon-separated, as some spreadsheets save it): the reader behind
// the roster import, and the writer (with SheetWriter on top) behind the results and
// item-analysis downloads.
//
// Reader rules (RFC 4180 with the relaxations people's files need):
//   - a leading UTF-8 byte-order mark is ignored (spreadsheet programs write one);
//   - records end with LF or CRLF; a CR right before LF is never part of a field, also inside
//     quotes, and a CR at the very end of the input is dropped;
//   - empty lines are skipped (a line holding only spaces is a record with one empty field);
//   - leading white space of every field is dropped, before a quote too; trailing white space
//     is kept (callers trim what they use);
//   - a quoted field may hold commas, line breaks and doubled quotes; text after its closing
//     quote, or a quote inside an unquoted field, is an error;
//   - every record must have as many fields as the first one;
//   - no records at all (empty input) is not an error: the result is an empty list.
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.hpp"

namespace kavaro::csv {

using Record = std::vector<std::string>;

inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Bounds on what one reading keeps: a byte of input can become a whole field (";;;;") or a
// whole record ("a\n"), each costing far more kept than read.
struct ReadLimits {
    // A record with more fields is an error ("record on line 3: more than 64 fields").
    std::size_t maxFields = static_cast<std::size_t>(-1);
    // Reading stops after this many records, without an error: a caller that takes N
    // passes N + 1 and refuses when it gets them all.
    std::size_t maxRecords = static_cast<std::size_t>(-1);
};

// Reads the whole text with fields separated by `separator` (',' or ';'). Error messages name
// the line (1-based, counting every physical line of the input) and, where it helps, the
// column (1-based, in characters).
Result<std::vector<Record>> ReadAll(std::string_view text, char separator = ',',
                                    const ReadLimits& limits = {});

// The separator of a file as its first non-empty line shows it: ';' when that line holds more
// semicolons than commas outside quotes (spreadsheets in locales whose decimal mark is the
// comma write such files), ',' otherwise.
char DetectSeparator(std::string_view text);

// Byte length of the white-space character starting at text[pos] (ASCII space, tab, CR, VT, FF,
// LF and the Unicode space characters), or 0 when there is none.
std::size_t WhiteSpaceLengthAt(std::string_view text, std::size_t pos);

// True when a field has to be written in quotes to read back unchanged: it holds a comma, a
// quote, CR or LF, or begins with white space; also when it holds a semicolon or a tab, which
// other readers split on.
bool FieldNeedsQuotes(std::string_view field);

enum class LineEnding { LF, CRLF };

// Builds a CSV text in memory, one record at a time. Field contents are written as they are
// (line breaks inside quoted fields are not rewritten).
class Writer {
  public:
    explicit Writer(LineEnding ending = LineEnding::LF) : ending_(ending) {}

    // Bytes written before the records, e.g. kUtf8Bom.
    void WriteRaw(std::string_view bytes) { out_.append(bytes); }

    void WriteRecord(std::initializer_list<std::string_view> fields);
    void WriteRecord(const std::vector<std::string>& fields);
    void WriteRecord(const std::vector<std::string_view>& fields);

    const std::string& str() const { return out_; }
    std::string Take() { return std::move(out_); }

  private:
    template <class It>
    void writeFields(It first, It last);
    void writeField(std::string_view field, bool onlyField);

    LineEnding ending_;
    std::string out_;
};

// A download for spreadsheet programs: the UTF-8 byte-order mark, then records ended by LF,
// quoted as FieldNeedsQuotes says. Cells are added one at a time: Plain for what the system
// writes itself (numbers, dates, fixed words), Text for free text typed by people. A text
// cell that begins with "=", "+", "-", "@", a tab or a carriage return is written with a
// leading apostrophe (SpreadsheetText), so a spreadsheet shows it as text instead of running
// it as a formula; a name like =HYPERLINK(...) stays a name. Spreadsheets set to split on
// ";" (as Indonesian ones are) ignore our quotes and start a cell after every ";", so each
// such piece of a text cell is guarded the same way.
class SheetWriter {
  public:
    SheetWriter() { out_.WriteRaw(kUtf8Bom); }

    SheetWriter& Plain(std::string_view cell) {
        cells_.emplace_back(cell);
        return *this;
    }
    SheetWriter& Text(std::string_view cell);
    // Ends the record of the cells added since the last one.
    void EndRecord();
    // A record of fixed header words.
    void Header(std::initializer_list<std::string_view> names);

    std::string Take() { return out_.Take(); }

  private:
    Writer out_;
    std::vector<std::string> cells_;
};

// The cell as a spreadsheet must show it: free text that would start a formula, at its
// start or after a ";" (past spaces and quotes), gets an apostrophe there; anything else is
// returned unchanged.
std::string SpreadsheetText(std::string_view cell);

}  // namespace kavaro::csv

/*
 * Turns separated text into records and records back into comma-separated text. ReadAll drops a
 * leading byte-order mark and runs a one-pass Parser, which moves a single cursor record by record
 * and field by field and stops at the first error. DetectSeparator picks a comma or semicolon that
 * a caller can pass to ReadAll. Writer quotes what a reader would otherwise split, trim or skip.
 * SheetWriter sits on top of it: cells pass through SpreadsheetText and gather until EndRecord
 * writes them as one record.
 */
#include "common/csv.hpp"

#include <cstddef>
#include <iterator>
#include <string>

namespace kavaro::csv {

namespace {

bool isContinuationByte(unsigned char c) {
    // UTF-8 continuation bytes have the form 10xxxxxx: in "é" (C3 A9), A9 & C0 gives 80, while the
    // lead byte C3 gives C0 and is counted.
    return (c & 0xC0) == 0x80;
}

// Characters (not bytes) between two offsets, so a column matches what an editor shows.
std::size_t charCount(std::string_view text, std::size_t from, std::size_t to) {
    std::size_t n = 0;
    for (std::size_t i = from; i < to; ++i) {
        if (!isContinuationByte(static_cast<unsigned char>(text[i]))) ++n;
    }
    return n;
}

// Both the text and the limits are held by reference, so they must outlive the parser. Fields are
// copied into strings, so the records do not depend on the text.
class Parser {
  public:
    Parser(std::string_view text, char separator, const ReadLimits& limits)
        : text_(text), sep_(separator), limits_(limits) {}

    Result<std::vector<Record>> run() {
        std::vector<Record> records;
        std::size_t expectedFields = 0;
        // Reaching maxRecords ends the reading without an error; the rest of the text is neither
        // returned nor checked.
        while (pos_ < text_.size() && records.size() < limits_.maxRecords) {
            if (skipEmptyLine()) continue;
            // Saved before reading, because line breaks inside quoted fields advance line_ while
            // the record is read.
            const std::size_t startLine = line_;
            Record record;
            auto done = readRecord(record, startLine);
            if (!done) return std::unexpected(done.error());
            // The first record sets the width that every later one must match.
            if (records.empty()) {
                expectedFields = record.size();
            } else if (record.size() != expectedFields) {
                return fail("record on line " + std::to_string(startLine) +
                            ": wrong number of fields (" + std::to_string(record.size()) +
                            ", expected " + std::to_string(expectedFields) + ")");
            }
            records.push_back(std::move(record));
        }
        return records;
    }

  private:
    bool at(char c) const { return pos_ < text_.size() && text_[pos_] == c; }

    // A CR counts as part of the line end only right before LF or at the end of the input.
    bool atLineEnd() const {
        if (pos_ >= text_.size() || text_[pos_] == '\n') return true;
        if (text_[pos_] != '\r') return false;
        return pos_ + 1 == text_.size() || text_[pos_ + 1] == '\n';
    }

    void consumeLineEnd() {
        // Callers check atLineEnd first, so a CR found here belongs to the line end and is not
        // field data.
        if (at('\r')) ++pos_;
        if (at('\n')) {
            ++pos_;
            ++line_;
            lineStart_ = pos_;
        }
    }

    bool skipEmptyLine() {
        if (!atLineEnd()) return false;
        consumeLineEnd();
        return true;
    }

    std::size_t column(std::size_t offset) const {
        // Columns start at 1: in "é,b" the b is at byte offset 3, but two characters precede it,
        // so its column is 3.
        return charCount(text_, lineStart_, offset) + 1;
    }

    std::unexpected<Error> parseError(std::size_t startLine, std::size_t offset,
                                      std::string_view what) const {
        std::string msg;
        // The starting line is added only when a quoted field has carried the record onto a later
        // line.
        if (startLine != line_) msg = "record on line " + std::to_string(startLine) + "; ";
        msg += "parse error on line " + std::to_string(line_) + ", column " +
               std::to_string(column(offset)) + ": ";
        msg += what;
        return fail(std::move(msg));
    }

    // Reads fields up to and including the end of the record's last line.
    Result<> readRecord(Record& record, std::size_t startLine) {
        for (;;) {
            // Leading white space is dropped, but never past the end of the line.
            while (!atLineEnd()) {
                const std::size_t n = WhiteSpaceLengthAt(text_, pos_);
                if (n == 0) break;
                pos_ += n;
            }
            std::string field;
            bool more = false;
            if (at('"')) {
                auto r = readQuoted(field, startLine, more);
                if (!r) return r;
            } else {
                auto r = readUnquoted(field, startLine, more);
                if (!r) return r;
            }
            record.push_back(std::move(field));
            // Fails as soon as a separator follows the last allowed field: with a limit of 3,
            // "a,b,c" passes and "a,b,c," does not. Checking here avoids reading the rest of an
            // overlong record.
            if (more && record.size() == limits_.maxFields)
                return fail("record on line " + std::to_string(startLine) + ": more than " +
                            std::to_string(limits_.maxFields) + " fields");
            // After a separator the loop always reads another field, so "a," gives two fields, the
            // second one empty.
            if (!more) {
                consumeLineEnd();
                return {};
            }
        }
    }

    Result<> readUnquoted(std::string& field, std::size_t startLine, bool& more) {
        const std::size_t begin = pos_;
        while (!atLineEnd() && !at(sep_)) {
            // An opening quote was already sent to readQuoted, so a quote met here is inside the
            // text, as in a"b.
            if (at('"')) return parseError(startLine, pos_, "bare quote (\") in unquoted field");
            ++pos_;
        }
        field.assign(text_.substr(begin, pos_ - begin));
        more = at(sep_);
        if (more) ++pos_;
        return {};
    }

    Result<> readQuoted(std::string& field, std::size_t startLine, bool& more) {
        // An unclosed quote is noticed only at the end of the input, perhaps many lines later, so
        // the opening position is kept for the message.
        const std::size_t openLine = line_;
        const std::size_t openColumn = column(pos_);
        ++pos_;  // opening quote
        for (;;) {
            if (pos_ >= text_.size()) {
                return fail("parse error on line " + std::to_string(openLine) + ", column " +
                            std::to_string(openColumn) +
                            ": quoted field is not closed before the end of the input");
            }
            const char c = text_[pos_];
            if (c == '"') {
                ++pos_;
                // A doubled quote stands for one quote character, so "a""b" reads as a"b. A single
                // quote closes the field, and only a separator or a line end may follow it; even a
                // space is an error.
                if (at('"')) {
                    field.push_back('"');
                    ++pos_;
                    continue;
                }
                if (at(sep_)) {
                    ++pos_;
                    more = true;
                    return {};
                }
                if (atLineEnd()) {
                    more = false;
                    return {};
                }
                return parseError(startLine, pos_, "unexpected text after closing quote (\")");
            }
            if (c == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') {
                // Only the CR is skipped; the next pass stores the LF and counts the line. A CR
                // without an LF stays in the field.
                ++pos_;  // CRLF inside quotes reads as LF
                continue;
            }
            field.push_back(c);
            ++pos_;
            if (c == '\n') {
                ++line_;
                // line_ and lineStart_ must move together at each LF, here and in consumeLineEnd,
                // or reported columns would count from the wrong line.
                lineStart_ = pos_;
            }
        }
    }

    std::string_view text_;
    char sep_;
    const ReadLimits& limits_;
    std::size_t pos_ = 0;
    std::size_t line_ = 1;
    std::size_t lineStart_ = 0;
};

}  // namespace

// Returns the byte length of the white-space character at pos, or 0 if there is none. Bytes past
// the end read as 0, so a sequence cut short by the end of the text never matches.
std::size_t WhiteSpaceLengthAt(std::string_view text, std::size_t pos) {
    if (pos >= text.size()) return 0;
    const auto b = [&](std::size_t i) {
        return pos + i < text.size() ? static_cast<unsigned char>(text[pos + i]) : 0u;
    };
    switch (b(0)) {
        case ' ':
        case '\t':
        case '\n':
        case '\v':
        case '\f':
        case '\r':
            return 1;
        case 0xC2:  // U+0085 next line, U+00A0 no-break space
            return (b(1) == 0x85 || b(1) == 0xA0) ? 2 : 0;
        case 0xE1:  // U+1680 ogham space mark
            return (b(1) == 0x9A && b(2) == 0x80) ? 3 : 0;
        case 0xE2:
            // U+2000..U+200A, U+2028, U+2029, U+202F
            if (b(1) == 0x80 &&
                ((b(2) >= 0x80 && b(2) <= 0x8A) || b(2) == 0xA8 || b(2) == 0xA9 || b(2) == 0xAF)) {
                return 3;
            }
            return (b(1) == 0x81 && b(2) == 0x9F) ? 3 : 0;  // U+205F
        case 0xE3:                                          // U+3000 ideographic space
            return (b(1) == 0x80 && b(2) == 0x80) ? 3 : 0;
        default:
            return 0;
    }
}

Result<std::vector<Record>> ReadAll(std::string_view text, char separator,
                                    const ReadLimits& limits) {
    if (text.starts_with(kUtf8Bom)) text.remove_prefix(kUtf8Bom.size());
    return Parser(text, separator, limits).run();
}

char DetectSeparator(std::string_view text) {
    std::size_t commas = 0, semicolons = 0;
    bool quoted = false, started = false;
    for (char c : text) {
        // A doubled quote flips the flag twice and so leaves it unchanged. Separators and line
        // breaks inside quotes are not counted: "a,b,c";d;e has no commas and two semicolons, so
        // the answer is a semicolon.
        if (c == '"') quoted = !quoted;
        if (quoted) continue;
        if (c == '\n' || c == '\r') {
            if (started) break;  // the end of the first line that holds anything
            continue;
        }
        started = true;
        if (c == ',') ++commas;
        if (c == ';') ++semicolons;
    }
    // A tie, including a line with neither character, goes to the comma.
    return semicolons > commas ? ';' : ',';
}

bool FieldNeedsQuotes(std::string_view field) {
    if (field.empty()) return false;
    // The semicolon is included although Writer separates with commas, so that a reader splitting
    // on semicolons keeps the field whole.
    if (field.find_first_of(",;\"\t\r\n") != std::string_view::npos) return true;
    // The reader drops white space before an unquoted field but keeps it after one, so only the
    // start matters.
    return WhiteSpaceLengthAt(field, 0) > 0;
}

void Writer::writeField(std::string_view field, bool onlyField) {
    // A record of one empty field would come out as an empty line, which readers skip.
    if (!FieldNeedsQuotes(field) && !(onlyField && field.empty())) {
        out_.append(field);
        return;
    }
    out_.push_back('"');
    for (char c : field) {
        if (c == '"') out_.push_back('"');
        out_.push_back(c);
    }
    out_.push_back('"');
}

template <class It>
void Writer::writeFields(It first, It last) {
    // The first test guards std::next, which must not step past an empty range. A record with no
    // fields writes just a line end.
    const bool onlyField = first != last && std::next(first) == last;
    for (It it = first; it != last; ++it) {
        if (it != first) out_.push_back(',');
        writeField(std::string_view(*it), onlyField);
    }
    out_.append(ending_ == LineEnding::CRLF ? "\r\n" : "\n");
}

void Writer::WriteRecord(std::initializer_list<std::string_view> fields) {
    writeFields(fields.begin(), fields.end());
}

void Writer::WriteRecord(const std::vector<std::string>& fields) {
    writeFields(fields.begin(), fields.end());
}

void Writer::WriteRecord(const std::vector<std::string_view>& fields) {
    writeFields(fields.begin(), fields.end());
}

namespace {

// True when a spreadsheet reading this piece of a line as a cell would run it as a formula:
// past spaces and quotes, it begins with "=", "+", "-", "@", a tab or a carriage return.
bool startsFormula(std::string_view piece) {
    // Spaces and quotes are skipped because the mark may sit behind them, as in a piece that
    // begins with a space and then "=".
    const auto at = piece.find_first_not_of(" \"");
    return at != std::string_view::npos &&
           std::string_view("=+-@\t\r").find(piece[at]) != std::string_view::npos;
}

}  // namespace

std::string SpreadsheetText(std::string_view cell) {
    // The cell's own start, and, for spreadsheets that split lines on ";" (whatever the
    // quotes say), the start of every piece after a ";".
    std::string out;
    out.reserve(cell.size() + 1);
    if (startsFormula(cell)) out += '\'';
    for (std::size_t i = 0; i < cell.size(); ++i) {
        out += cell[i];
        // An apostrophe goes in front of each piece that would start a formula: "=1;-2" becomes
        // "'=1;'-2". Plain negative numbers get one too.
        if (cell[i] == ';' && startsFormula(cell.substr(i + 1))) out += '\'';
    }
    return out;
}

SheetWriter& SheetWriter::Text(std::string_view cell) {
    // Nothing reaches the output until EndRecord, so a last record without that call is not
    // written.
    cells_.push_back(SpreadsheetText(cell));
    return *this;
}

void SheetWriter::EndRecord() {
    out_.WriteRecord(cells_);
    cells_.clear();
}

void SheetWriter::Header(std::initializer_list<std::string_view> names) {
    // Names are written as given, without SpreadsheetText, and at once, ahead of any cells still
    // waiting for EndRecord.
    out_.WriteRecord(names);
}

}  // namespace kavaro::csv

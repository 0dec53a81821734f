/*
 * Turns a table into workbook bytes with libxlsxwriter, which writes to a file: WriteXlsx creates
 * a temporary one, lets the library fill it, reads it back and leaves the deletion to TempFile.
 * The header goes to row 0 and the data below it, while the longest text of each column is noted
 * for the widths set at the end. Only closing the workbook completes the file, so reading comes
 * after that.
 */
#include "ooxml/xlsx_writer.hpp"

#include <unistd.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <system_error>

namespace kavaro::ooxml {
namespace {

// A cell holds at most this many characters; longer texts are cut.
constexpr std::size_t kMaxCellBytes = 32'000;
constexpr double kMinWidth = 6, kMaxWidth = 60;

// Counts UTF-8 characters by skipping continuation bytes (10xxxxxx): "é" is two bytes but counts
// as one.
std::size_t charCount(std::string_view s) {
    return static_cast<std::size_t>(std::ranges::count_if(
        s, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// XML 1.0 has no place for most control characters: they become spaces.
std::string cellText(std::string_view s) {
    std::string out(s.substr(0, kMaxCellBytes));
    if (out.size() < s.size()) {
        // Cut on a character boundary.
        while (!out.empty() && (static_cast<unsigned char>(out.back()) & 0xC0) == 0x80)
            out.pop_back();
        // What is left at the end may be a lead byte without its followers: a cut after E2 82 of
        // the three-byte E2 82 AC first loses 82, then E2 here.
        if (!out.empty() && static_cast<unsigned char>(out.back()) >= 0xC0) out.pop_back();
    }
    for (char& c : out) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 && c != '\t' && c != '\n') c = ' ';
    }
    return out;
}

// Removes the workbook's temporary file however the writing ends.
struct TempFile {
    // Stays empty until the file exists, so an early return deletes nothing.
    std::string path;
    ~TempFile() {
        if (!path.empty()) ::unlink(path.c_str());
    }
};

Result<std::string> fail(std::string message) {
    return std::unexpected(Error{"gagal membuat file Excel: " + std::move(message)});
}

}  // namespace

Result<std::string> WriteXlsx(const table::Table& t, std::string_view sheetName) {
    std::error_code ec;
    auto dir = std::filesystem::temp_directory_path(ec);
    if (ec) return fail(ec.message());
    TempFile tmp;
    std::string pattern = (dir / "kavaro-xlsx-XXXXXX").string();
    // mkstemp replaces the X's in pattern with the name it chose and creates the file; only the
    // name is needed, as the library opens the file itself.
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) return fail(std::system_category().message(errno));
    ::close(fd);
    tmp.path = pattern;

    // Rows are written in order, so the writer keeps only one row in memory.
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    lxw_workbook* wb = workbook_new_opt(tmp.path.c_str(), &options);
    if (wb == nullptr) return fail("workbook");
    const std::string name(sheetName);
    lxw_worksheet* ws = workbook_add_worksheet(wb, name.c_str());
    if (ws == nullptr) {
        // Closing also frees the workbook, so it is needed on this path too; its result no longer
        // matters.
        workbook_close(wb);
        return fail("worksheet");
    }
    lxw_format* bold = workbook_add_format(wb);
    format_set_bold(bold);
    std::map<int, lxw_format*> numberFormats;
    // One format per number of decimals, shared by the cells that use it: 2 gives "0.00", 0 gives
    // "0".
    auto numberFormat = [&](int decimals) {
        auto [it, added] = numberFormats.try_emplace(decimals, nullptr);
        if (added) {
            it->second = workbook_add_format(wb);
            const std::string code = decimals > 0 ? "0." + std::string(decimals, '0') : "0";
            format_set_num_format(it->second, code.c_str());
        }
        return it->second;
    };

    std::vector<std::size_t> widths(t.header().size(), 0);
    auto widen = [&](std::size_t col, std::string_view shown) {
        if (col >= widths.size()) widths.resize(col + 1, 0);
        widths[col] = std::max(widths[col], charCount(shown));
    };
    lxw_error err = LXW_NO_ERROR;
    for (std::size_t col = 0; col < t.header().size() && !err; ++col) {
        err = worksheet_write_string(ws, 0, static_cast<lxw_col_t>(col),
                                     cellText(t.header()[col]).c_str(), bold);
        widen(col, t.header()[col]);
    }
    lxw_row_t row = 0;
    for (const auto& cells : t.rows()) {
        if (err) break;
        // Raised before the cells are written, so the first data row is 1, below the header.
        ++row;
        for (std::size_t col = 0; col < cells.size() && !err; ++col) {
            const table::Cell& c = cells[col];
            const auto at = static_cast<lxw_col_t>(col);
            if (c.Kind == table::CellKind::Number)
                err = worksheet_write_number(ws, row, at, c.Value, numberFormat(c.Decimals));
            else if (!c.Shown.empty())
                err = worksheet_write_string(ws, row, at, cellText(c.Shown).c_str(), nullptr);
            widen(col, c.Shown);
        }
    }
    if (err) {
        workbook_close(wb);
        return fail(lxw_strerror(err));
    }
    worksheet_freeze_panes(ws, 1, 0);
    for (std::size_t col = 0; col < widths.size(); ++col) {
        // The 2 is padding: 3 characters give 5, raised to 6; 20 give 22; 100 give 102, lowered to
        // 60.
        const double width = std::clamp(static_cast<double>(widths[col]) + 2, kMinWidth, kMaxWidth);
        worksheet_set_column(ws, static_cast<lxw_col_t>(col), static_cast<lxw_col_t>(col), width,
                             nullptr);
    }
    if (lxw_error closed = workbook_close(wb); closed != LXW_NO_ERROR)
        return fail(lxw_strerror(closed));

    std::ifstream in(tmp.path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that could not be opened leaves the stream failed without end-of-file, which is the
    // case caught here.
    if (!in && !in.eof()) return fail("cannot read the written workbook");
    return bytes;
}

}  // namespace kavaro::ooxml

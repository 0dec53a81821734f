#pragma once
// A report as a header and rows of cells, built once and written as CSV or as a workbook, so
// both downloads always hold the same rows.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace kavaro::table {

enum class CellKind {
    Plain,   // what the system writes itself: fixed words, dates, "-"
    Text,    // free text typed by people
    Number,  // a figure: a number in a workbook
};

struct Cell {
    CellKind Kind = CellKind::Plain;
    std::string Shown;  // the text as the CSV writes it
    double Value = 0;   // Number: the value of Shown
    int Decimals = 0;   // Number: digits after the decimal point in Shown
};

class Table {
  public:
    void Header(std::initializer_list<std::string_view> names) {
        header_.assign(names.begin(), names.end());
    }
    // Adds a column to the header (for columns only some reports have).
    void AddHeader(std::string_view name) { header_.emplace_back(name); }

    Table& Plain(std::string_view cell) { return add(CellKind::Plain, cell); }
    Table& Text(std::string_view cell) { return add(CellKind::Text, cell); }
    // A figure as the report prints it: "12", "62.50", "-3".
    Table& Number(std::string_view shown);
    Table& Number(std::int64_t n) { return Number(std::to_string(n)); }
    // Ends the row of the cells added since the last one.
    void EndRow() { rows_.emplace_back(std::move(row_)), row_.clear(); }

    const std::vector<std::string>& header() const { return header_; }
    const std::vector<std::vector<Cell>>& rows() const { return rows_; }

  private:
    Table& add(CellKind kind, std::string_view shown) {
        row_.push_back(Cell{kind, std::string(shown), 0, 0});
        return *this;
    }

    std::vector<std::string> header_;
    std::vector<std::vector<Cell>> rows_;
    std::vector<Cell> row_;
};

// The table as a spreadsheet download: csv::SheetWriter's byte-order mark, quoting and
// formula guard on Text cells.
std::string toCsv(const Table& t);

}  // namespace kavaro::table

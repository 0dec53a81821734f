/*
 * Fills rows cell by cell and writes a table out as CSV, header first. A number keeps its given
 * text beside the parsed value, and the CSV shows that text.
 */
#include "common/table.hpp"

#include <charconv>

#include "common/csv.hpp"

namespace kavaro::table {

Table& Table::Number(std::string_view shown) {
    Cell c{CellKind::Number, std::string(shown), 0, 0};
    std::from_chars(shown.data(), shown.data() + shown.size(), c.Value);
    // Counts the characters after the first dot: "12.50" gives 2, "12" stays at 0.
    if (const auto dot = shown.find('.'); dot != std::string_view::npos)
        c.Decimals = static_cast<int>(shown.size() - dot - 1);
    row_.push_back(std::move(c));
    return *this;
}

std::string toCsv(const Table& t) {
    csv::SheetWriter w;
    for (const auto& h : t.header()) w.Plain(h);
    w.EndRecord();
    for (const auto& row : t.rows()) {
        for (const auto& c : row) {
            // Only Text cells get the formula guard, so a number such as "-5" gains no apostrophe.
            if (c.Kind == CellKind::Text)
                w.Text(c.Shown);
            else
                w.Plain(c.Shown);
        }
        w.EndRecord();
    }
    return w.Take();
}

}  // namespace kavaro::table

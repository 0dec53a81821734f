#pragma once
// Writing a report table as an Excel workbook (.xlsx) of one worksheet: figures as numbers
// (with as many decimals as the report prints), texts as texts (never formulas), a bold
// header row frozen at the top, and columns as wide as their content (within bounds).
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "common/table.hpp"

namespace kavaro::ooxml {

// The workbook's bytes. sheetName: at most 31 characters, none of []:*?/\ .
// The writer works through a private temporary file, removed before returning.
Result<std::string> WriteXlsx(const table::Table& t, std::string_view sheetName);

}  // namespace kavaro::ooxml

// The results and item-analysis downloads as workbooks, read back by a spreadsheet library
// (python3-openpyxl): the same rows as the CSV, figures as numbers, texts as typed, a bold
// frozen header and readable column widths.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "api_support.hpp"
#include "common/csv.hpp"
#include "exam_fixtures.hpp"

using namespace kavaro::testing;
namespace csv = kavaro::csv;

namespace {

// What read_workbook.py sees in the workbook's bytes.
json::object readBack(const std::string& bytes) {
    const auto dir = MakeTempDir();
    const auto file = dir / "download.xlsx";
    std::ofstream(file, std::ios::binary) << bytes;
    // Debian's python, where python3-openpyxl is installed.
    const std::string cmd = "/usr/bin/python3 " + std::string(KAVARO_FIXTURES) +
                            "/xlsx/read_workbook.py " + file.string() + " 2>&1";
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        pclose(p);
    }
    std::filesystem::remove_all(dir);
    boost::system::error_code ec;
    auto v = boost::json::parse(out, ec);
    if (ec || !v.is_object()) {
        ADD_FAILURE() << "read_workbook.py: " << out;
        return {};
    }
    return v.as_object();
}

// The workbook holds the CSV's rows cell for cell: a number where the CSV holds a figure of
// a numeric column, the typed text (without the CSV's formula guard) elsewhere.
void expectSameRows(const json::object& book, const std::string& csvText,
                    const std::vector<std::size_t>& numericColumns) {
    auto records = csv::ReadAll(csvText);
    ASSERT_TRUE(records.has_value());
    const auto& rows = book.at("rows").as_array();
    ASSERT_EQ(rows.size(), records->size());
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const auto& cells = rows[r].as_array();
        const auto& want = (*records)[r];
        ASSERT_EQ(cells.size(), want.size()) << "row " << r;
        for (std::size_t c = 0; c < cells.size(); ++c) {
            const bool numeric =
                r > 0 && std::ranges::find(numericColumns, c) != numericColumns.end();
            if (cells[c].is_null()) {
                EXPECT_EQ(want[c], "") << "row " << r << " column " << c;
                continue;
            }
            const auto& cell = cells[c].as_object();
            if (numeric) {
                ASSERT_EQ(cell.at("t").as_string(), "n") << "row " << r << " column " << c;
                EXPECT_DOUBLE_EQ(cell.at("v").to_number<double>(), std::stod(want[c]))
                    << "row " << r << " column " << c;
            } else {
                ASSERT_EQ(cell.at("t").as_string(), "s") << "row " << r << " column " << c;
                // Typed text carries the CSV's formula guard there; fixed words do not.
                const std::string v(cell.at("v").as_string());
                EXPECT_TRUE(v == want[c] || csv::SpreadsheetText(v) == want[c])
                    << "row " << r << " column " << c << ": " << v << " / " << want[c];
            }
        }
    }
    EXPECT_EQ(book.at("freeze").as_string(), "A2");
    EXPECT_TRUE(book.at("header_bold").as_bool());
    for (const auto& w : book.at("widths").as_array()) {
        EXPECT_GE(w.to_number<double>(), 6);
        EXPECT_LE(w.to_number<double>(), 62);
    }
}

}  // namespace

TEST(XlsxExport, ResultsAndItemAnalysisReadBack) {
    Staff staff;
    std::vector<std::int64_t> ids;
    const std::int64_t bank =
        staff.bank({{"PG", kChoices, "A"}, {"PG", kChoices, "B", 2.5}, {"ESY", "", ""}}, &ids);
    const auto exam = staff.exam(bank, {{"title", Unique("Ujian Excel ")}});
    const std::string examId = std::to_string(exam.at("id").as_int64());
    const char* names[] = {"=HYPERLINK(\"http://x\")", "Budi, S.Pd \"Guru\"",
                           "Siti \xC3\x89lise\nBaris dua"};
    for (std::size_t i = 0; i < std::size(names); ++i) {
        Student s(staff.server, staff.student("XII IPA 1", "SMAN 1", "Kota Semarang", names[i]));
        auto r = s.start(tokenOf(exam));
        ASSERT_EQ(r.status, 200) << r.body;
        const std::int64_t session = r.json().at("data").at("session_id").as_int64();
        ASSERT_EQ(s.save(session, {answer(ids[0], "A"), answer(ids[1], i ? "B" : "C"),
                                   answer(ids[2], "uraian")})
                      .status,
                  200);
        ASSERT_EQ(s.finish(session).status, 200);
    }

    const std::string results = "/api/admin/results/export?exam_id=" + examId;
    auto csvReply = staff.c.Get(results);
    auto book = staff.c.Get(results + "&format=xlsx");
    ASSERT_EQ(book.status, 200) << book.body;
    EXPECT_EQ(book.header("content-type"),
              "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
    EXPECT_NE(book.header("content-disposition").find(".xlsx\""), std::string::npos)
        << book.header("content-disposition");
    auto seen = readBack(book.body);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.at("title").as_string(), "Rekap Nilai");
    // No, Benar, Salah, Total Soal, the three scores, and the essays still waiting.
    expectSameRows(seen, csvReply.body, {0, 7, 8, 9, 10, 11, 12, 18});
    const auto& widths = seen.at("widths").as_array();
    EXPECT_GT(widths[2].to_number<double>(), widths[0].to_number<double>());  // names vs No

    const std::string analysis = "/api/admin/exams/" + examId + "/item-analysis/export";
    csvReply = staff.c.Get(analysis);
    book = staff.c.Get(analysis + "?format=xlsx");
    ASSERT_EQ(book.status, 200) << book.body;
    seen = readBack(book.body);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.at("title").as_string(), "Analisis Butir Soal");
    expectSameRows(seen, csvReply.body, {0, 4, 5, 6, 7, 8, 9, 11});

    // An unknown format is refused; csv is the default spelled out.
    EXPECT_EQ(staff.c.Get(results + "&format=xls").status, 400);
    EXPECT_EQ(staff.c.Get(results + "&format=csv").body, staff.c.Get(results).body);
}

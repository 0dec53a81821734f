// A bank downloaded as a Word document in the tagged template and imported into a new bank
// gives the same questions: every question type, keys, texts and the pictures' bytes. The
// file is also read by an independent reader (python3-docx).
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "api_support.hpp"

using namespace kavaro::testing;
namespace json = boost::json;
namespace fs = std::filesystem;

namespace {

// A real 3×2 PNG (red pixels) and a 1×1 GIF, the latter inline in a question.
const std::string kPng(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x03\x00\x00"
    "\x00\x02\x08\x02\x00\x00\x00\x12\x16\xf1\x4d\x00\x00\x00\x10\x49\x44\x41\x54\x78\x9c\x63"
    "\xf8\xcf\xc0\x00\x41\x0c\x70\x16\x00\x41\xd2\x05\xfb\x87\xf0\xb9\x48\x00\x00\x00\x00\x49"
    "\x45\x4e\x44\xae\x42\x60\x82",
    73);
// fileOf answers kGif for this address, so the two constants must stand for the same picture;
// change them together.
const std::string kGifDataUri =
    "data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7";
// The length is given because the data holds NUL bytes: built from the literal alone, the string
// would end at the first \x00, after seven bytes. The same 42 is expected again in the list of
// embedded images.
const std::string kGif(
    "GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff\x21\xf9\x04\x01\x00\x00\x00\x00"
    "\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x01\x44\x00\x3b",
    42);

// Wraps the admin API for these tests. Members are initialised in the order they are declared, so
// server has to stay above c, which is built from it.
struct Staff {
    ServerProcess& server = SharedServer();
    HttpClient c = AdminClient(server);

    // The code must be new on each call because question_banks.code is unique in the database,
    // while the title may repeat. EXPECT is used since ASSERT cannot return from a function with a
    // result.
    std::int64_t bank(const std::string& title) {
        auto r = c.PostJson("/api/admin/banks", {{"code", Unique("WORD")}, {"title", title}});
        EXPECT_EQ(r.status, 201) << r.body;
        return r.json().at("data").at("id").as_int64();
    }
    // The API takes the options as a string holding JSON, not as a nested array, and a question
    // without options sends an empty string. A failed ASSERT here leaves this helper but not the
    // test that called it.
    void question(std::int64_t bank, const std::string& type, const std::string& text,
                  const json::array& options, const std::string& answer) {
        auto r = c.PostJson("/api/admin/banks/" + std::to_string(bank) + "/questions",
                            {{"question_type", type},
                             {"question_text", text},
                             {"options", options.empty() ? "" : json::serialize(options)},
                             {"correct_answer", answer},
                             {"score_weight", 1}});
        ASSERT_EQ(r.status, 201) << r.body;
    }
    HttpResponse download(std::int64_t bank) {
        return c.Get("/api/admin/banks/" + std::to_string(bank) + "/export-docx");
    }
    HttpResponse import(std::int64_t bank, const std::string& docx) {
        return c.PostFile("/api/admin/banks/" + std::to_string(bank) + "/import-docx", "file",
                          "bank.docx", docx);
    }
    // The round trip test pairs these with its cases by position, so it relies on the bank listing
    // questions in the order they were added.
    json::array questions(std::int64_t bank) {
        auto r = c.Get("/api/admin/banks/" + std::to_string(bank) + "/questions");
        EXPECT_EQ(r.status, 200) << r.body;
        return r.json().at("data").as_array();
    }
    std::string fileOf(const std::string& address) const {
        // The inline GIF has no file under uploads, so its bytes come from the constant.
        if (address == kGifDataUri) return kGif;
        // The prefix is cut by length without a check, so an address has to begin with /uploads/
        // to lead to the right file.
        std::ifstream in(server.dir() / "uploads" / address.substr(std::string("/uploads/").size()),
                         std::ios::binary);
        // A file that cannot be opened reads as an empty string, which then shows up as a
        // difference in the comparison and not as an exception.
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // The text with each picture tag replaced by the picture's bytes: the import makes new
    // files (and its own tag) for the pictures, and what counts is that they are the same.
    std::string pictured(const std::string& text) const {
        // Group 1 is the address. The pattern needs src in double quotes, and [^>]* keeps a match
        // inside one tag, so two pictures in a text are found separately.
        static const std::regex img(R"re(<img[^>]*\ssrc="([^"]+)"[^>]*>)re");
        std::string out;
        auto begin = std::sregex_iterator(text.begin(), text.end(), img);
        // The end of the previous match. Text between matches is copied from here, so for a tag at
        // position 2 of "a <img …> b" the result is "a ", the picture, then " b".
        std::size_t last = 0;
        for (auto it = begin; it != std::sregex_iterator(); ++it) {
            out += text.substr(last, it->position() - last);
            out += "[picture " + fileOf((*it)[1]) + "]";
            last = it->position() + it->length();
        }
        return out + text.substr(last);
    }
};

std::string str(const json::value& v) {
    return std::string(v.as_string());
}

json::array opts(std::initializer_list<std::pair<const char*, std::string>> kv) {
    json::array a;
    for (const auto& [k, t] : kv) a.push_back(json::object{{"key", k}, {"text", t}});
    return a;
}

// What python3-docx reads in the document.
json::object readBack(const std::string& bytes) {
    // The reader takes a path, so the bytes go through a directory of their own, removed again
    // once the output is read.
    const auto dir = MakeTempDir();
    const auto file = dir / "bank.docx";
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before python opens it.
    std::ofstream(file, std::ios::binary) << bytes;
    // Error output is merged in, so a Python traceback ends up in the failure message below.
    const std::string cmd = "/usr/bin/python3 " + std::string(KAVARO_FIXTURES) +
                            "/docx/read_document.py " + file.string() + " 2>&1";
    std::string out;
    // If the command cannot be started, out stays empty, which the parser refuses, so that ends in
    // the same failure as bad output.
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        pclose(p);
    }
    fs::remove_all(dir);
    boost::system::error_code ec;
    auto v = json::parse(out, ec);
    if (ec || !v.is_object()) {
        // Records the failure and carries on with an empty object. Callers therefore assert that
        // "tables" is there before they look further.
        ADD_FAILURE() << "read_document.py: " << out;
        return {};
    }
    return v.as_object();
}

// One question of the bank, and what it is stored as after the way through Word.
struct Case {
    // The table below fills these fields by position, so a new field has to go at the end or be
    // added to each row.
    std::string type, text;
    json::array options;
    std::string answer;
    // Stored after the round trip.
    std::string wantType, wantAnswer;
    // Read by the index of the option, so it needs one entry for each element of options.
    std::vector<std::string> wantKeys;
    std::string wantText;  // when it is not the text given
};

}  // namespace

TEST(BankWordExport, EveryTypeComesBackTheSameThroughWord) {
    Staff s;
    // The upload comes first because the server chooses the address, and the first case needs it
    // in its text.
    auto up = s.c.PostFile("/api/admin/uploads", "image", "peta.png", kPng);
    ASSERT_EQ(up.status, 200) << up.body;
    const std::string png = str(up.json().at("url"));
    const std::string pngTag = "<img src=\"" + png + "\" alt=\"peta\">";

    // Keys change form on the way. PG and PGX answers are stored as positions from zero: F, the
    // sixth option, becomes 5, and A,C becomes 0,2. URT and STJ keep their letter. A BNR statement
    // comes back with its verdict as key, so 0, 1, 2 turn into Y, N, Y.
    const std::vector<Case> cases = {
        // Six options: the key F lies beyond the letters the import reads as a key.
        {"PG",
         "Perhatikan peta berikut.\n" + pngTag + "\nPulau terbesar?",
         opts({{"A", "Jawa"},
               {"B", "Bali"},
               {"C", "Sumatra"},
               {"D", "Papua"},
               {"E", "Nias"},
               {"F", "Kalimantan\n<img src=\"" + kGifDataUri + "\">"}}),
         "F",
         "PG",
         "5",
         {"A", "B", "C", "D", "E", "F"},
         ""},
        {"PGX",
         "Pilih bilangan prima.",
         opts({{"A", "2"}, {"B", "4"}, {"C", "5"}, {"D", "9"}}),
         "A,C",
         "PGX",
         "0,2",
         {"A", "B", "C", "D"},
         ""},
        {"BNR",
         "Tentukan benar atau salah.",
         opts(
             {{"0", "Air mendidih pada 100 °C"}, {"1", "Bulan adalah planet"}, {"2", "2 + 2 = 4"}}),
         "Y,N,Y",
         "BNR",
         "Y,N,Y",
         {"Y", "N", "Y"},
         ""},
        {"JDX",
         "Jodohkan ibu kota dengan provinsinya.",
         opts({{"A1", "Bandung"}, {"B1", "Semarang"}, {"A2", "Jawa Barat"}, {"B2", "Jawa Tengah"}}),
         "A1-A2,B1-B2",
         "JDX",
         "A1-A2,B1-B2",
         {"A1", "B1", "A2", "B2"},
         ""},
        {"JD",
         "Pasangkan.",
         opts({{"A1", "H2O"}, {"A2", "air"}}),
         "A1-A2",
         "JD",
         "A1-A2",
         {"A1", "A2"},
         ""},
        {"SKT", "Ibu kota Jepang adalah …", {}, "Tokyo", "SKT", "Tokyo", {}, ""},
        {"ESY",
         "Jelaskan daur air.\n\nSertakan\tcontoh.",
         {},
         "Poin 1: penguapan\nPoin 2: hujan",
         "ESY",
         "Poin 1: penguapan\nPoin 2: hujan",
         {},
         ""},
        {"URT",
         "Urutan yang benar?",
         opts({{"A", "1-2-3"}, {"B", "3-2-1"}}),
         "B",
         "URT",
         "B",
         {"A", "B"},
         ""},
        {"STJ", "Setuju?", opts({{"A", "Ya"}, {"B", "Tidak"}}), "A", "STJ", "A", {"A", "B"}, ""},
        // Types the template has no code for come back as their template twins.
        {"multiple_choice",
         "5 > 3 & 2 < 4?",
         opts({{"A", "Benar"}, {"B", "Salah"}}),
         "0",
         "PG",
         "0",
         {"A", "B"},
         ""},
        {"essay", "Ceritakan liburanmu.", {}, "", "ESY", "", {}, ""},
        // Formatting the template cannot carry is left out; the words stay.
        {"SKT",
         "Hitung <b>x</b> jika 2 &lt; x dan <i>x</i><sup>2</sup> = 9",
         {},
         "3",
         "SKT",
         "3",
         {},
         "Hitung x jika 2 < x dan x2 = 9"},
    };

    const std::int64_t from = s.bank("Bank Asal / Kelas 7");
    // The order of insertion is the order of the tables in the document and of the imported
    // questions, which makes the index the link between all three.
    for (const auto& c : cases) s.question(from, c.type, c.text, c.options, c.answer);

    auto got = s.download(from);
    ASSERT_EQ(got.status, 200) << got.body;
    EXPECT_EQ(got.header("content-type"),
              "application/vnd.openxmlformats-officedocument.wordprocessingml.document");
    const std::string disposition = got.header("content-disposition");
    // The space, the slash and the space of the title each become an underscore, hence the three
    // in a row. What follows the last underscore is left open, apart from the extension.
    EXPECT_TRUE(disposition.starts_with("attachment; filename=\"BankSoal_Bank_Asal___Kelas_7_"))
        << disposition;
    EXPECT_NE(disposition.find(".docx\""), std::string::npos) << disposition;

    const std::int64_t to = s.bank("Bank Tujuan");
    auto imported = s.import(to, got.body);
    ASSERT_EQ(imported.status, 200) << imported.body;
    EXPECT_EQ(imported.json().at("imported_count").as_int64(),
              static_cast<std::int64_t>(cases.size()));

    const auto back = s.questions(to);
    // Must stop the test on a mismatch, since the loop reads back[i] for each case.
    ASSERT_EQ(back.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        const auto& q = back[i].as_object();
        SCOPED_TRACE(std::to_string(i + 1) + ". " + c.type);
        EXPECT_EQ(str(q.at("question_type")), c.wantType);
        EXPECT_EQ(str(q.at("correct_answer")), c.wantAnswer);
        const std::string wantText = c.wantText.empty() ? c.text : c.wantText;
        // The expected side goes through pictured too: the addresses differ between the banks, so
        // only the bytes can be compared.
        EXPECT_EQ(s.pictured(str(q.at("question_text"))), s.pictured(wantText));
        const std::string storedOptions = str(q.at("options"));
        const auto options =
            storedOptions.empty() ? json::array{} : json::parse(storedOptions).as_array();
        // Guards the reads of wantKeys[k] and c.options[k] below.
        ASSERT_EQ(options.size(), c.options.size());
        for (std::size_t k = 0; k < options.size(); ++k) {
            EXPECT_EQ(str(options[k].at("key")), c.wantKeys[k]);
            EXPECT_EQ(s.pictured(str(options[k].at("text"))),
                      s.pictured(str(c.options[k].at("text"))));
        }
    }
    // Both pictures came back with their bytes, each as a file of its own type.
    EXPECT_NE(s.pictured(str(back[0].at("question_text"))).find("[picture " + kPng + "]"),
              std::string::npos);

    // An independent reader sees an A4 document with one two-column table per question
    // and the two pictures embedded, drawn at their size (3×2 and 1×1 pixels at 96 dpi).
    const auto doc = readBack(got.body);
    ASSERT_TRUE(doc.contains("tables")) << json::serialize(doc);
    // Page width and height in EMU, 36000 to the millimetre: about 210 by 297 mm.
    EXPECT_EQ(doc.at("section"), json::parse("[7560310, 10692130]"));
    EXPECT_EQ(str(doc.at("paragraphs").at(0)), "Bank Asal / Kelas 7");
    const auto& tables = doc.at("tables").as_array();
    ASSERT_EQ(tables.size(), cases.size());
    // The whole table is compared, so an extra row fails as well. The document carries the letters
    // A,C; the positions 0,2 appear on import.
    EXPECT_EQ(tables[1], json::parse(R"([["TS","PGX"],["2","Pilih bilangan prima."],["A","2"],
        ["B","4"],["C","5"],["D","9"],["KJ","A,C"]])"));
    EXPECT_EQ(tables[2], json::parse(R"([["TS","BNR"],["3","Tentukan benar atau salah."],
        ["Y","Air mendidih pada 100 °C"],["N","Bulan adalah planet"],["Y","2 + 2 = 4"],
        ["KJ","Y,N,Y"]])"));
    // A pixel at 96 dpi is 914400 / 96 = 9525 EMU, so 3×2 pixels make 28575 by 19050.
    EXPECT_EQ(doc.at("inline_pictures"), json::parse("[[28575, 19050], [9525, 9525]]"));
    // The sizes are the lengths of kGif and kPng, so a picture that was encoded anew would most
    // likely show here.
    EXPECT_EQ(doc.at("images"), json::parse(R"([["image/gif", 42], ["image/png", 73]])"));
}

TEST(BankWordExport, AnEmptyBankAndWrongIds) {
    Staff s;
    const std::int64_t empty = s.bank("Kosong");
    auto got = s.download(empty);
    // A bank without questions is exported like another one, as a document with no tables, and is
    // not an error.
    ASSERT_EQ(got.status, 200) << got.body;
    const auto doc = readBack(got.body);
    ASSERT_TRUE(doc.contains("tables")) << json::serialize(doc);
    EXPECT_TRUE(doc.at("tables").as_array().empty());
    // Paragraph 0 is the title. The middle of this line is not compared because the code is made
    // by Unique.
    const std::string line = str(doc.at("paragraphs").at(1));
    EXPECT_TRUE(line.starts_with("Kode: WORD") && line.ends_with(" \u00B7 0 soal")) << line;

    // A well-formed id without a bank gives 404, while text that is no number gives 400 below.
    auto missing = s.c.Get("/api/admin/banks/99999999/export-docx");
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(message(missing), "Gagal mengekspor bank soal: bank soal tidak ditemukan");
    auto bad = s.c.Get("/api/admin/banks/abc/export-docx");
    EXPECT_EQ(bad.status, 400);
    EXPECT_EQ(message(bad), "ID bank soal tidak valid");

    // This client has not logged in. The bank exists, so the missing login is what the 401
    // answers.
    HttpClient anonymous(s.server.port());
    EXPECT_EQ(anonymous.Get("/api/admin/banks/" + std::to_string(empty) + "/export-docx").status,
              401);
}

// The Word import and image upload routes: what is stored from the committed fixtures, the
// pictures and how they are served, and every refusal (hostile files included) leaving
// nothing behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "api_support.hpp"
#include "zip_writer.hpp"

using namespace kavaro::testing;
namespace json = boost::json;
namespace fs = std::filesystem;

namespace {

// A missing fixture gives an empty string, which shows up later as a refused import and not as an
// error here.
std::string fixture(const std::string& name) {
    std::ifstream f(std::string(KAVARO_FIXTURES) + "/docx/" + name, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// A logged-in admin client on the server that the tests share. Its database and uploads outlive a
// single test, so tests make their own bank and compare uploads with an earlier snapshot. The
// order of the fields matters: members are initialised as declared, and c needs server's port.
struct Staff {
    ServerProcess& server = SharedServer();
    HttpClient c{server.port()};
    Staff() { c.Login("admin", kAdminPassword); }

    // Each call creates a separate bank under a unique code, so rows from other tests or cases
    // never mix with those being counted.
    std::int64_t bank() {
        auto r = c.PostJson("/api/admin/banks", {{"code", Unique("DOCX")}, {"title", "Bank Word"}});
        EXPECT_EQ(r.status, 201) << r.body;
        return r.json().at("data").at("id").as_int64();
    }
    // Builds a multipart body with a single part by hand, so that tests can send any field name
    // and file name, wrong ones included. The data goes in unescaped and must not contain the
    // boundary.
    HttpResponse send(const std::string& target, const std::string& field,
                      const std::string& filename, const std::string& data) {
        // The header carries this value as it is. In the body each delimiter puts two more dashes
        // in front, and the closing one adds two at the end as well.
        const std::string b = "----kavaroDocxBoundary7";
        std::string body = "--" + b + "\r\nContent-Disposition: form-data; name=\"" + field +
                           "\"; filename=\"" + filename +
                           "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + data +
                           "\r\n--" + b + "--\r\n";
        return c.Request("POST", target, body,
                         {{"Content-Type", "multipart/form-data; boundary=" + b}});
    }
    // The defaults make a well-formed upload; a test overrides only what it wants to vary. The
    // bank id goes into the path unchecked, so 0 or an unknown id can be tried.
    HttpResponse import(std::int64_t bank, const std::string& data,
                        const std::string& field = "file", const std::string& name = "soal.docx") {
        return send("/api/admin/banks/" + std::to_string(bank) + "/import-docx", field, name, data);
    }
    // type|answer|options of the bank's questions in order.
    std::vector<std::string> stored(std::int64_t bank) {
        std::vector<std::string> out;
        // Reads the database directly, so it checks what was saved and not what the import
        // answered. Ordering by id gives the order of insertion, which lets tests address
        // questions by index.
        for (auto& row : QueryDb(dbOf(server),
                                 "SELECT question_type || '|' || correct_answer || "
                                 "'|' || options FROM questions WHERE bank_id = " +
                                     std::to_string(bank) + " ORDER BY id"))
            out.push_back(row[0]);
        return out;
    }
    // Files in uploads/ that were not among `before`.
    std::vector<std::string> added(const std::vector<std::string>& before) const {
        const auto after = uploads();
        std::vector<std::string> files;
        // set_difference needs both ranges sorted, which uploads() guarantees. Pass a list taken
        // from uploads(), not one put together by hand.
        std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                            std::back_inserter(files));
        return files;
    }
    // A missing directory counts as empty, so a snapshot also works before anything has been
    // uploaded. The sorting makes two snapshots comparable with ==, whatever order the file system
    // lists them in.
    std::vector<std::string> uploads() const {
        std::vector<std::string> names;
        if (fs::exists(server.dir() / "uploads"))
            for (const auto& e : fs::directory_iterator(server.dir() / "uploads"))
                names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
};

// Compares the whole JSON value, so an additional member in the answer fails as well as a
// different message.
void expectError(const HttpResponse& r, int status, const std::string& message) {
    EXPECT_EQ(r.status, status) << r.body;
    EXPECT_EQ(r.json(), (json::value{{"status", "error"}, {"message", message}})) << r.body;
}

// For messages whose tail comes from a library or varies. rfind with position 0 can match only at
// the start, so it returns 0 for a prefix and npos otherwise.
void expectErrorPrefix(const HttpResponse& r, int status, const std::string& prefix) {
    EXPECT_EQ(r.status, status) << r.body;
    EXPECT_EQ(message(r).rfind(prefix, 0), 0u) << r.body;
}

// word/document.xml up to its body's end tag.
std::string bodyStart() {
    // Cutting a complete document keeps the opening tags that documentXml writes. Whoever uses
    // this start must close the paragraph, body and document.
    const std::string empty = documentXml("");
    return empty.substr(0, empty.find("</w:body>"));
}

}  // namespace

TEST(DocxImport, NumberedDocumentAppendsToTheBank) {
    Staff s;
    const auto bank = s.bank();
    // Ten questions exist before the import, so the imported ones must follow at stored[10] to
    // stored[13] and the old ones must survive.
    for (int i = 0; i < 10; ++i)
        s.c.PostJson("/api/admin/banks/" + std::to_string(bank) + "/questions",
                     {{"question_text", "Lama " + std::to_string(i)}, {"correct_answer", "A"}});

    // Uses the alternative field name and a file name with a directory in it; the answer below
    // keeps only ipa.docx.
    auto r = s.import(bank, fixture("typed_numbering.docx"), "docx", "ujian/ipa.docx");
    ASSERT_EQ(r.status, 200) << r.body;
    auto j = r.json().as_object();
    EXPECT_EQ(j.at("status"), "success");
    EXPECT_EQ(j.at("message"), "Berhasil mengimpor soal dari dokumen Word");
    EXPECT_EQ(j.at("filename"), "ipa.docx");
    EXPECT_EQ(j.at("imported_count"), 4);
    const auto& data = j.at("data").as_object();
    EXPECT_EQ(data.at("bank_id"), bank);
    EXPECT_EQ(data.at("bank_title"), "Bank Word");
    EXPECT_EQ(data.at("imported_count"), 4);
    const auto& first = data.at("parsed_questions").as_array().at(0).as_object();
    EXPECT_EQ(first.at("number"), 1);
    EXPECT_EQ(first.at("correct_key"), "A");
    // The key and the index name the same option: A is the first, counted from 0. The stored
    // answer further down is the index, not the letter.
    EXPECT_EQ(first.at("correct_index"), 0);
    // A question without a kd has no such member at all, not one set to null.
    EXPECT_FALSE(first.contains("kd"));

    auto stored = s.stored(bank);
    ASSERT_EQ(stored.size(), 14u);
    EXPECT_EQ(
        stored[10],
        R"(multiple_choice|0|[{"index":0,"key":"A","text":"Jakarta"},{"index":1,"key":"B","text":"Bandung"}])");
    // "multiple_choice" has 15 characters and "|0|" has 3, so 18 characters cover type and answer
    // and leave out the options.
    EXPECT_EQ(stored[11].substr(0, 18), "multiple_choice|0|");
    EXPECT_EQ(stored[12].substr(0, 18), "multiple_choice|1|");
    // An essay without a key is stored with an empty answer and an empty options array, which
    // leaves nothing between the two bars.
    EXPECT_EQ(stored[13], "essay||[]");
}

TEST(DocxImport, EachLayoutStoresItsTypesAndKeys) {
    Staff s;
    // The expected strings are type|answer in document order. The form of the answer depends on
    // the type: an index for multiple_choice, several indexes for PGX, Y or N per statement for
    // BNR, and pairs for JDX.
    struct Case {
        std::string file;
        std::vector<std::string> typeAndAnswer;
    } cases[] = {
        {"template.docx", {"PG|0", "PGX|0,2", "BNR|Y,N,Y", "JDX|A1-A2,B1-B2", "ESY|"}},
        // The question table reaches the table parser, not the essay fallback.
        {"question_table.docx", {"multiple_choice|1", "multiple_choice|3", "multiple_choice|0"}},
        // Automatic numbering: the labels make questions and options of the lists.
        {"auto_numbering.docx",
         {"multiple_choice|0", "multiple_choice|1", "multiple_choice|0", "essay|"}},
        {"word_numbering.docx",
         {"multiple_choice|0", "multiple_choice|1", "multiple_choice|0", "multiple_choice|0",
          "essay|", "essay|"}},
        {"split_runs.docx", {"multiple_choice|0", "multiple_choice|0"}},
        {"numbered_with_data_table.docx", {"multiple_choice|1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto bank = s.bank();
        auto r = s.import(bank, fixture(c.file));
        ASSERT_EQ(r.status, 200) << r.body;
        std::vector<std::string> got;
        // Cuts at the last bar to drop the options: "ESY||[]" becomes "ESY|". This holds as long
        // as no option text in the fixtures contains a bar.
        for (const auto& row : s.stored(bank)) got.push_back(row.substr(0, row.rfind('|')));
        EXPECT_EQ(got, c.typeAndAnswer);
    }
    // The query is not limited to a bank: it takes the newest BNR question. That works because
    // template.docx is the only case above that stores one.
    auto bnr = QueryDb(dbOf(s.server),
                       "SELECT options FROM questions WHERE question_type = 'BNR' "
                       "ORDER BY id DESC LIMIT 1");
    // The option keys Y, N, Y repeat the stored answer of the same question, so each statement
    // carries its own verdict.
    EXPECT_EQ(bnr[0][0], R"([{"index":0,"key":"Y","text":"Matahari terbit di timur"},)"
                         R"({"index":1,"key":"N","text":"Air mendidih pada 50 derajat"},)"
                         R"({"index":2,"key":"Y","text":"Bumi berbentuk bulat"}])");
}

TEST(DocxImport, PicturesAreStoredAndServedAsData) {
    Staff s;
    const auto bank = s.bank();
    // Must be taken before the import; the shared server may already hold files from other tests.
    const auto before = s.uploads();
    auto r = s.import(bank, fixture("pictures.docx"));
    ASSERT_EQ(r.status, 200) << r.body;
    const auto files = s.added(before);
    ASSERT_EQ(files.size(), 3u);
    for (const auto& f : files) EXPECT_TRUE(f.starts_with("docx_") && f.ends_with(".png")) << f;

    auto text = QueryDb(dbOf(s.server), "SELECT question_text FROM questions WHERE bank_id = " +
                                            std::to_string(bank) + " ORDER BY id")[0][0];
    auto at = text.find("<img src=\"/uploads/docx_");
    ASSERT_NE(at, std::string::npos) << text;
    // The text <img src=" is 10 characters long, so the address starts at at + 10 and runs up to
    // the next quote. For example, a quote found at at + 40 gives a url of 30 characters.
    const std::string url = text.substr(at + 10, text.find('"', at + 10) - at - 10);
    auto got = s.c.Get(url);
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.header("content-type"), "image/png");
    // Skips the first byte of the PNG signature, 0x89, and compares the letters after it.
    EXPECT_EQ(got.body.substr(1, 3), "PNG");
    // nosniff keeps browsers from guessing another type than the declared one, and the sandbox
    // policy isolates the file when it is opened as a page.
    EXPECT_EQ(got.header("x-content-type-options"), "nosniff");
    EXPECT_NE(got.header("content-security-policy").find("sandbox"), std::string::npos);
}

TEST(DocxImport, OnlyPicturesAreKeptFromTheMedia) {
    Staff s;
    const auto bank = s.bank();
    // All four relations are referenced from the same paragraph, so each file is really asked for.
    // What separates the one that is kept from the others is the file itself, not whether the text
    // uses it.
    std::string body = "<w:p><w:r><w:t>1. Soal</w:t></w:r>";
    for (const char* id : {"rId1", "rId2", "rId3", "rId4"})
        body +=
            std::string(R"(<w:r><w:drawing><a:blip r:embed=")") + id + R"("/></w:drawing></w:r>)";
    body += "</w:p>";
    const std::string docx =
        ZipWriter()
            .add("word/document.xml", documentXml(body))
            .add("word/_rels/document.xml.rels", imageRels({{"rId1", "media/evil.js"},
                                                            {"rId2", "media/evil.html"},
                                                            {"rId3", "media/evil.css"},
                                                            {"rId4", "media/ok.png"}}))
            .add("word/media/evil.js", "alert(document.cookie)")
            .add("word/media/evil.html", "<script>alert(1)</script>")
            .add("word/media/evil.css", "body{}")
            .add("word/media/ok.png", "\x89PNG ok")
            .bytes();
    const auto before = s.uploads();
    auto r = s.import(bank, docx);
    ASSERT_EQ(r.status, 200) << r.body;
    const auto files = s.added(before);
    // The script, page and style sheet must not reach uploads/ under any name. ok.png holds just a
    // few bytes after the PNG mark, so being kept does not depend on a picture that can be
    // decoded.
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(files[0].ends_with(".png")) << files[0];
    const std::string text = QueryDb(dbOf(s.server),
                                     "SELECT question_text FROM questions WHERE "
                                     "bank_id = " +
                                         std::to_string(bank))[0][0];
    EXPECT_EQ(text.find("<img"), text.rfind("<img")) << text;  // one picture
}

// Equations are stored as MathML; a formula typed as markup into the document's text is
// stored without the handler it carried.
TEST(DocxImport, EquationsAreStoredAsCleanMathML) {
    Staff s;
    const auto bank = s.bank();
    ASSERT_EQ(s.import(bank, fixture("equations.docx")).status, 200);
    auto texts = QueryDb(dbOf(s.server), "SELECT question_text FROM questions WHERE bank_id = " +
                                             std::to_string(bank) + " ORDER BY id");
    ASSERT_EQ(texts.size(), 4u);
    // One half plus one third: each fraction becomes an mfrac, and the text around the formula
    // stays in place.
    EXPECT_EQ(texts[0][0],
              "Hasil dari <math><mfrac><mn>1</mn><mn>2</mn></mfrac><mo>+</mo><mfrac><mn>1</mn>"
              "<mn>3</mn></mfrac></math> adalah");
    const auto stored = s.stored(bank);
    // Options are stored as JSON text, so the formula is searched for inside the string value of
    // an option. This one is H2O with its subscript.
    EXPECT_NE(
        stored[2].find(R"("text":"<math><mi>H</mi><msub><mi>O</mi><mn>2</mn></msub></math>")"),
        std::string::npos)
        << stored[2];

    // A second bank keeps the typed formulas apart from the four questions of the fixture.
    const auto typed = s.bank();
    // The entities turn into real angle brackets once the XML is parsed, so the import sees markup
    // that somebody typed as text, not a Word equation.
    ASSERT_EQ(
        s.import(typed, docxOf(paragraphs(
                            {"1. Soal &lt;math&gt;&lt;mi onmouseover=\"alert(1)\"&gt;a&lt;/mi&gt;"
                             "&lt;/math&gt;",
                             "A. &lt;math&gt;&lt;mtext&gt;&lt;img src=x onerror=alert(1)&gt;"
                             "&lt;/mtext&gt;&lt;/math&gt;",
                             "B. Dua", "Kunci: A"})))
            .status,
        200);
    // The formula survives with its letter, while the onmouseover attribute is gone.
    EXPECT_EQ(QueryDb(dbOf(s.server), "SELECT question_text FROM questions WHERE bank_id = " +
                                          std::to_string(typed))
                  .at(0)
                  .at(0),
              "Soal <math><mi>a</mi></math>");
    // The img inside mtext is removed with its handler. The option itself stays, though its
    // formula is now empty, so index 0 still points at A.
    EXPECT_EQ(
        s.stored(typed).at(0),
        R"(multiple_choice|0|[{"index":0,"key":"A","text":"<math><mtext></mtext></math>"},{"index":1,"key":"B","text":"Dua"}])");
}

TEST(DocxImport, RefusalsInTheirOrder) {
    Staff s;
    const auto bank = s.bank();
    const std::string target = "/api/admin/banks/" + std::to_string(bank) + "/import-docx";

    // Zero and "abc" are both refused as ids before the document matters. An id that is well
    // formed but unknown gets 422 further down.
    expectError(s.import(0, fixture("typed_numbering.docx")), 400, "ID bank soal tidak valid");
    expectError(s.send("/api/admin/banks/abc/import-docx", "file", "a.docx", "x"), 400,
                "ID bank soal tidak valid");
    expectErrorPrefix(s.c.Request("POST", target, "x", {{"Content-Type", "application/json"}}), 400,
                      "Gagal memproses form multipart: ");
    // The part is well formed, but its field is neither of the two accepted names.
    expectError(s.send(target, "berkas", "a.docx", "x"), 400,
                "File Word .docx wajib diunggah (field 'file' atau 'docx')");
    // From here on the request is in order and the fault lies in the import, hence 422 instead of
    // 400.
    expectError(s.import(bank, "bukan arsip"), 422,
                "Gagal mengimpor file: gagal membaca file .docx: failed to open docx zip "
                "archive: Not a zip archive");
    expectError(s.import(999999, fixture("typed_numbering.docx")), 422,
                "Gagal mengimpor file: bank soal dengan ID 999999 tidak ditemukan");
    // A readable document with an empty body: the archive opens, but no question is found. The
    // message therefore explains the expected format.
    expectError(s.import(bank, docxOf("")), 422,
                "Gagal mengimpor file: tidak ada butir soal yang valid terdeteksi dari dokumen "
                ".docx ini. Pastikan format penomoran (1. Soal...), pilihan (A. ...), dan kunci "
                "(Kunci: A) sudah sesuai");
    // Unnumbered text is not refused: every paragraph comes in as an essay.
    EXPECT_EQ(s.import(bank, docxOf(paragraphs({"tanpa", "nomor"}))).json().at("imported_count"),
              2);

    HttpClient anonymous(s.server.port());
    // The body is not multipart either, yet the answer is 401: the login is checked before the
    // form is read.
    EXPECT_EQ(anonymous.Request("POST", target, "x").status, 401);
}

TEST(DocxImport, ARefusedImportLeavesNoPictureBehind) {
    Staff s;
    const auto bank = s.bank();
    const std::string pictureRels = imageRels({{"rId1", "media/a.png"}, {"rId2", "media/b.png"}});
    // Put in front of most cases so that the document uses a good picture before the fault is met.
    // Without it there would be little to leave behind.
    const std::string pictured =
        R"(<w:p><w:r><w:drawing><a:blip r:embed="rId1"/></w:drawing></w:r></w:p>)";
    // Both relations and a.png are always packed. bombSecond replaces the second picture with 24
    // MiB of zeros, over the 20 MiB limit for a picture, while the archive itself stays small.
    auto withPicture = [&](std::string body, bool bombSecond = false) {
        ZipWriter z;
        z.add("word/document.xml", documentXml(body))
            .add("word/_rels/document.xml.rels", pictureRels)
            .add("word/media/a.png", "\x89PNG a");
        if (bombSecond)
            z.addZeros("word/media/b.png", 24u << 20);
        else
            z.add("word/media/b.png", "\x89PNG b");
        return z.bytes();
    };
    // This table gets through the parser; the refusal comes only at the insert, which makes it one
    // of the latest points at which an import can fail.
    const std::string badType =
        "<w:tbl>" + std::string("<w:tr><w:tc><w:p><w:r><w:t>TS</w:t></w:r></w:p></w:tc>") +
        "<w:tc><w:p><w:r><w:t>MCQ</w:t></w:r></w:p></w:tc></w:tr>" +
        "<w:tr><w:tc><w:p><w:r><w:t>1</w:t></w:r></w:p></w:tc>" +
        "<w:tc><w:p><w:r><w:t>Soal</w:t></w:r></w:p></w:tc></w:tr></w:tbl>";
    std::string manyOptions;  // "A. x A. x ...": a few bytes per option
    // One option above the limit of 20000. At 5 bytes each the text is 100,005 bytes, far below
    // the 4 MiB budget, so the count is what refuses it.
    for (int i = 0; i < 20'001; ++i) manyOptions += "A. x ";
    // Each case fails at a different stage, from unpacking through parsing to saving, and the
    // prefix shows which stage refused it. Sizes are chosen to hit a single limit: 5 MiB of text
    // exceeds the 4 MiB for text but not the 32 MiB for the document part.
    struct Case {
        std::string name, docx, prefix;
    } cases[] = {
        {"more options than a bank holds",
         withPicture(pictured + paragraphs({"1. Soal", manyOptions})),
         "Gagal mengimpor file: dokumen memuat lebih dari 20000 pilihan jawaban"},
        {"the database refuses a type", withPicture(pictured + badType),
         "Gagal mengimpor file: gagal menyimpan soal ke database: failed to insert question: "},
        {"no question (the picture stands in a cell, outside any paragraph)",
         withPicture(R"(<w:tbl><w:tr><w:tc><w:r><w:drawing><a:blip r:embed="rId1"/></w:drawing>)"
                     R"(</w:r></w:tc></w:tr></w:tbl>)"),
         "Gagal mengimpor file: tidak ada butir soal yang valid terdeteksi"},
        {"a picture of a staff route typed into the text",
         withPicture(pictured + paragraphs({"1. Soal &lt;img src=\"/api/admin/backup\"&gt;"})),
         "Gagal mengimpor file: butir soal ke-1: gambar pada soal hanya boleh dari /uploads/ "
         "atau gambar bawaan (/images/): alamat \"/api/admin/backup\" tidak diizinkan"},
        {"a picture bomb after a good picture",
         withPicture(pictured + paragraphs({"1. Soal"}), true),
         "Gagal mengimpor file: gagal membaca file .docx: invalid docx file: word/media/b.png "
         "inflates beyond 20 MiB"},
        {"entity expansion after the pictures",
         ZipWriter()
             .add("word/document.xml", "<!DOCTYPE w [<!ENTITY a \"aaaa\">]><w:document/>")
             .add("word/_rels/document.xml.rels", pictureRels)
             .add("word/media/a.png", "\x89PNG a")
             .bytes(),
         "Gagal mengimpor file: gagal membaca file .docx: xml parsing error: document type "
         "declarations are not allowed"},
        // A small file whose one paragraph of text inflates past what an import may keep.
        {"text past the document's budget",
         ZipWriter()
             .add("word/_rels/document.xml.rels", pictureRels)
             .add("word/media/a.png", "\x89PNG a")
             .addPadded("word/document.xml", bodyStart() + pictured + "<w:p><w:r><w:t>", 'a',
                        5u << 20, "</w:t></w:r></w:p></w:body></w:document>")
             .bytes(),
         "Gagal mengimpor file: gagal membaca file .docx: teks dokumen melebihi batas 4 MiB"},
        {"a document part that inflates to 3 GiB",
         ZipWriter()
             .add("word/_rels/document.xml.rels", pictureRels)
             .add("word/media/a.png", "\x89PNG a")
             .addZeros("word/document.xml", 1u << 20, 3ull << 30)
             .bytes(),
         "Gagal mengimpor file: gagal membaca file .docx: invalid docx file: word/document.xml "
         "inflates beyond 32 MiB"},
    };
    // One snapshot serves all cases, since each must leave the directory exactly as it was. A file
    // left by one case would also fail those after it.
    const auto before = s.uploads();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectErrorPrefix(s.import(bank, c.docx), 422, c.prefix);
        EXPECT_EQ(s.uploads(), before);
    }
    // Checked once after all cases: no refusal, not even the one at the insert, may leave a
    // question in the bank.
    EXPECT_TRUE(s.stored(bank).empty());
    EXPECT_EQ(s.c.Get("/api/health").status, 200);  // still serving
}

TEST(DocxImport, AHugeListLabelIsNotCopiedIntoEveryParagraph) {
    Staff s;
    const auto bank = s.bank();
    // A 2 KB file: a list whose level text is a million characters, used by 100 paragraphs.
    const std::string numbering =
        R"(<w:numbering xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)"
        R"(<w:abstractNum w:abstractNumId="0"><w:lvl w:ilvl="0"><w:numFmt w:val="decimal"/>)"
        R"(<w:lvlText w:val=")";
    std::string body;
    // If the label were copied into each paragraph, 100 paragraphs with a million characters each
    // would need about 100 MB.
    for (int i = 0; i < 100; ++i)
        body += R"(<w:p><w:pPr><w:numPr><w:ilvl w:val="0"/><w:numId w:val="1"/></w:numPr>)"
                R"(</w:pPr><w:r><w:t>Jelaskan</w:t></w:r></w:p>)";
    // The numbering part is split inside the w:val attribute: the first piece opens the quote, a
    // million x fill it, and the last piece adds "%1." and closes it. The level text thus still
    // contains a number placeholder.
    const std::string docx = ZipWriter()
                                 .addPadded("word/document.xml", documentXml(body), ' ', 0, "")
                                 .addPadded("word/numbering.xml", numbering, 'x', 1'000'000,
                                            R"(%1."/></w:lvl></w:abstractNum><w:num w:numId="1">)"
                                            R"(<w:abstractNumId w:val="0"/></w:num></w:numbering>)")
                                 .bytes();
    // Shows that the upload itself is small, so any large result would come from unpacking and
    // copying the label.
    ASSERT_LT(docx.size(), 8000u);

    auto r = s.import(bank, docx);
    ASSERT_EQ(r.status, 200) << r.body.substr(0, 300);
    EXPECT_EQ(r.json().at("imported_count"), 100);
    // 64 << 10 is 65,536 bytes, about 655 for each of the 100 questions: enough for short texts,
    // but not for a single full label.
    EXPECT_LT(r.body.size(), 64u << 10);
    // "Jelaskan" has 8 letters, so a longest text of 8 means that no part of the label was stored.
    // QueryDb hands back text, hence the comparison with a string.
    EXPECT_EQ(QueryDb(dbOf(s.server),
                      "SELECT max(length(question_text)) FROM questions WHERE "
                      "bank_id = " +
                          std::to_string(bank))[0][0],
              "8");
}

TEST(UploadMedia, StoresImagesUnderNewNames) {
    Staff s;
    // The extension is sent in capitals; the new name below ends in lower case and keeps nothing
    // of "photo".
    auto r = s.send("/api/admin/uploads", "image", "photo.PNG", "\x89PNG data");
    ASSERT_EQ(r.status, 200) << r.body;
    auto j = r.json().as_object();
    EXPECT_EQ(j.at("message"), "Gambar berhasil diunggah");
    const std::string name(j.at("filename").as_string());
    EXPECT_TRUE(name.starts_with("img_") && name.ends_with(".png")) << name;
    // The url is built from the new name, so staff can put it into a question as it is.
    EXPECT_EQ(j.at("url").as_string(), "/uploads/" + name);
    EXPECT_EQ(s.c.Get("/uploads/" + name).body, "\x89PNG data");

    // An SVG opened directly runs no script on our origin.
    auto svg = s.send("/api/admin/uploads", "file", "logo.svg",
                      "<svg xmlns=\"http://www.w3.org/2000/svg\"><script>alert(1)</script></svg>");
    // The field may be called file as well as image. The SVG is accepted although it contains a
    // script, so what counts is how it is served.
    ASSERT_EQ(svg.status, 200) << svg.body;
    auto served = s.c.Get(std::string(svg.json().at("url").as_string()));
    EXPECT_EQ(served.header("content-type"), "image/svg+xml");
    // default-src 'none' forbids scripts and loading anything, and sandbox additionally takes away
    // the page's origin. The declared type must remain image/svg+xml so that it still displays as
    // a picture.
    EXPECT_NE(served.header("content-security-policy").find("default-src 'none'"),
              std::string::npos);
    EXPECT_NE(served.header("content-security-policy").find("sandbox"), std::string::npos);
    EXPECT_EQ(served.header("x-content-type-options"), "nosniff");
}

TEST(UploadMedia, Refusals) {
    Staff s;
    // Compared at the end, so none of the refusals may have written a file before answering.
    const auto before = s.uploads();
    const std::string format =
        "Format gambar tidak didukung. Gunakan PNG, JPG, JPEG, WEBP, GIF, atau SVG";
    expectError(s.send("/api/admin/uploads", "image", "photo.bmp", "x"), 400, format);
    // A name without an extension gets the same message as an unsupported one.
    expectError(s.send("/api/admin/uploads", "image", "photo", "x"), 400, format);
    // The file name is fine here; only the field is unknown, so the message asks for a picture
    // instead of naming formats.
    expectError(s.send("/api/admin/uploads", "gambar", "photo.png", "x"), 400,
                "Pilih berkas gambar yang ingin diunggah");
    // A bare picture as the request body is not a form, even with an image content type. Only the
    // start of the message is fixed; the rest describes the parse error.
    expectErrorPrefix(
        s.c.Request("POST", "/api/admin/uploads", "x", {{"Content-Type", "image/png"}}), 400,
        "Gagal memproses file upload: ");
    EXPECT_EQ(s.uploads(), before);
}

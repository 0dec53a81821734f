// The Word import in two steps: the preview shows what would be stored and what looks
// wrong, and keeps nothing in the bank or uploads; the confirm stores exactly what it
// showed, once.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "api_support.hpp"
#include "zip_writer.hpp"

using namespace kavaro::testing;
namespace json = boost::json;
namespace fs = std::filesystem;

namespace {

// Binary mode keeps the zip bytes unchanged. A name that cannot be opened gives an empty string
// instead of an error here, so a mistyped fixture shows up only in the test that uploads it.
std::string fixture(const std::string& name) {
    std::ifstream f(std::string(KAVARO_FIXTURES) + "/docx/" + name, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// A client logged in as the administrator on the server that other tests share, which is why the
// tests take a fresh bank and compare uploads with an earlier snapshot. Keep server declared
// before c: members are initialised in declaration order, and c needs the port.
struct Staff {
    ServerProcess& server = SharedServer();
    HttpClient c{server.port()};
    Staff() { c.Login("admin", kAdminPassword); }

    // The code has to be unique because banks from earlier tests stay on the shared server. EXPECT
    // does not stop the helper, so after a failed creation the lookup of the id below is what
    // breaks next.
    std::int64_t bank() {
        auto r =
            c.PostJson("/api/admin/banks", {{"code", Unique("PRV")}, {"title", "Bank Pratinjau"}});
        EXPECT_EQ(r.status, 201) << r.body;
        return r.json().at("data").at("id").as_int64();
    }
    HttpResponse preview(std::int64_t bank, const std::string& data) {
        // The document bytes go into the form unescaped, so this text must not occur in them. In
        // the body each delimiter is the boundary with two more dashes in front, and the last one
        // also has two behind; the header below carries the bare boundary.
        const std::string b = "----kavaroPreviewBoundary3";
        std::string body =
            "--" + b +
            "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"soal.docx\""
            "\r\nContent-Type: application/octet-stream\r\n\r\n" +
            data + "\r\n--" + b + "--\r\n";
        return c.Request("POST",
                         "/api/admin/banks/" + std::to_string(bank) + "/import-docx/preview", body,
                         {{"Content-Type", "multipart/form-data; boundary=" + b}});
    }
    HttpResponse confirm(std::int64_t bank, const std::string& id) {
        return c.PostJson("/api/admin/banks/" + std::to_string(bank) + "/import-docx/confirm",
                          {{"preview_id", id}});
    }
    std::int64_t count(std::int64_t bank) {
        // Reads the database directly, so the answer does not depend on what the API reports.
        // COUNT yields one row even for an empty bank, so [0][0] exists.
        return std::stoll(QueryDb(dbOf(server), "SELECT COUNT(*) FROM questions WHERE bank_id = " +
                                                    std::to_string(bank))[0][0]);
    }
    // Names of the files now in uploads, or an empty list while the directory does not exist yet.
    std::vector<std::string> uploads() const {
        std::vector<std::string> names;
        if (fs::exists(server.dir() / "uploads"))
            for (const auto& e : fs::directory_iterator(server.dir() / "uploads"))
                names.push_back(e.path().filename());
        // Directory iteration has no defined order; without the sort, two snapshots of the same
        // files could compare as different.
        std::sort(names.begin(), names.end());
        return names;
    }
};

// kind@question of every warning, in order.
std::vector<std::string> warnings(const HttpResponse& r) {
    std::vector<std::string> out;
    // A named local, because the loop below walks references into this value and it must live
    // until the loop ends.
    const auto j = r.json();
    // The server's order is kept, and the tests compare the whole list, so an additional, absent
    // or reordered warning fails just as a wrong kind does.
    for (const auto& w : j.at("data").at("warnings").as_array())
        out.push_back(std::string(w.at("kind").as_string()) + "@" +
                      std::to_string(w.at("question").as_int64()));
    return out;
}

// Builds a package from only the document, its picture relations and the given media entries.
// Relation targets are relative to word/, so "media/bad.png" in rels needs "word/media/bad.png" in
// media. Nothing checks that the two agree, which lets a test point a relation at an entry that is
// absent.
std::string picturesDoc(std::initializer_list<std::pair<std::string_view, std::string_view>> rels,
                        std::string_view body,
                        std::initializer_list<std::pair<std::string, std::string>> media) {
    ZipWriter z;
    z.add("word/document.xml", documentXml(body))
        .add("word/_rels/document.xml.rels", imageRels(rels));
    for (const auto& [name, data] : media) z.add(name, data);
    return z.bytes();
}

// A run that shows the picture with this relation id. It resolves only if the same id is listed in
// the rels given to picturesDoc.
std::string blip(std::string_view id) {
    return "<w:r><w:drawing><a:blip r:embed=\"" + std::string(id) + "\"/></w:drawing></w:r>";
}

}  // namespace

TEST(ImportPreview, ShowsTheQuestionsStoresNothingAndTheConfirmStoresWhatWasShown) {
    Staff s;
    const auto bank = s.bank();
    const auto uploadsBefore = s.uploads();

    auto p = s.preview(bank, fixture("pictures.docx"));
    ASSERT_EQ(p.status, 200) << p.body;
    EXPECT_EQ(s.count(bank), 0);
    EXPECT_EQ(s.uploads(), uploadsBefore);  // the pictures wait with the preview

    const auto pj = p.json();
    const auto& data = pj.at("data").as_object();
    const std::string id(data.at("preview_id").as_string());
    EXPECT_EQ(id.size(), 32u);
    EXPECT_EQ(data.at("question_count"), 2);
    // Only the length is compared, since this test has no expected value to hold the digest
    // against.
    EXPECT_EQ(data.at("digest").as_string().size(), 64u);
    const auto& q1 = data.at("questions").as_array().at(0).as_object();
    // Positions count from 1 while the array counts from 0.
    EXPECT_EQ(q1.at("position"), 1);
    EXPECT_EQ(q1.at("question_type"), "multiple_choice");
    EXPECT_EQ(q1.at("type_name"), "Pilihan Ganda");
    EXPECT_EQ(q1.at("correct_key"), "A");
    EXPECT_EQ(q1.at("options").as_array().size(), 2u);
    const std::string text(q1.at("question_text").as_string());

    // Its pictures are served to the staff from the preview, and to no one else.
    const std::string marker = "src=\"";
    const auto at = text.find(marker + "/api/admin/import-previews/" + id + "/pictures/");
    ASSERT_NE(at, std::string::npos) << text;
    // The match begins at src=", which is 5 characters long, so the address starts at at + 5 and
    // runs to the next quote. With at = 10 and the closing quote at 95, it starts at 15 and has 95
    // - 10 - 5 = 80 characters.
    const std::string url = text.substr(at + 5, text.find('"', at + 5) - at - 5);
    auto pic = s.c.Get(url);
    EXPECT_EQ(pic.status, 200);
    EXPECT_EQ(pic.header("content-type"), "image/png");
    // A PNG file starts with the byte 0x89 followed by the letters PNG, hence the offset of 1.
    EXPECT_EQ(pic.body.substr(1, 3), "PNG");
    EXPECT_NE(pic.header("content-security-policy").find("sandbox"), std::string::npos);
    // A new client that never logged in has no session cookie, so the same address answers 401
    // instead of the picture.
    EXPECT_EQ(HttpClient(s.server.port()).Get(url).status, 401);
    // A live preview with an unknown picture name; the next check is the reverse, an id of the
    // usual 32 characters that belongs to no preview.
    EXPECT_EQ(s.c.Get(url + "x").status, 404);
    EXPECT_EQ(
        s.c.Get("/api/admin/import-previews/" + std::string(32, '0') + "/pictures/0.png").status,
        404);

    // Another bank cannot take this preview.
    const auto other = s.bank();
    // The refusal must also leave the preview intact, because the confirm for the right bank below
    // uses the same id and has to succeed.
    EXPECT_EQ(s.confirm(other, id).status, 404);
    EXPECT_EQ(s.count(other), 0);

    auto c = s.confirm(bank, id);
    ASSERT_EQ(c.status, 200) << c.body;
    EXPECT_EQ(c.json().at("imported_count"), 2);
    EXPECT_EQ(s.uploads().size(), uploadsBefore.size() + 3);  // three distinct pictures

    // Stored: the texts shown, with each preview address now the picture's place in uploads.
    auto rows =
        QueryDb(dbOf(s.server),
                "SELECT question_text, options, correct_answer, question_type FROM questions "
                "WHERE bank_id = " +
                    std::to_string(bank) + " ORDER BY id");
    // ASSERT, because the loop below indexes the shown questions by row number. The rows are
    // ordered by id, so the pairing also requires that questions are stored in the order shown.
    ASSERT_EQ(rows.size(), 2u);
    const auto& shown = data.at("questions").as_array();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Works on its own copy of the shown text and rewrites it into what should be stored, then
        // compares the whole strings. An ASSERT in here leaves only the lambda, so the remaining
        // fields are still checked.
        auto expectSame = [&](std::string shownText, const std::string& stored) {
            // Replace each preview address by the stored one, in order.
            std::size_t from = 0, sfrom = 0;
            const std::string prefix = "/api/admin/import-previews/" + id + "/pictures/";
            while ((from = shownText.find(prefix, from)) != std::string::npos) {
                // In question_text the address ends at the attribute's closing quote. In
                // options_json that quote is escaped, so a backslash comes first; stopping at
                // either character serves both fields.
                const auto end = shownText.find_first_of("\"\\", from);
                sfrom = stored.find("/uploads/docx_", sfrom);
                ASSERT_NE(sfrom, std::string::npos) << stored;
                const auto send = stored.find_first_of("\"\\", sfrom);
                shownText.replace(from, end - from, stored.substr(sfrom, send - sfrom));
                // The next search in the stored text starts behind this address, so the second
                // shown picture is matched with the second stored one and a swapped order fails.
                sfrom = send;
                ++from;
            }
            EXPECT_EQ(shownText, stored);
        };
        const auto& q = shown.at(i).as_object();
        expectSame(std::string(q.at("question_text").as_string()), rows[i][0]);
        expectSame(std::string(q.at("options_json").as_string()), rows[i][1]);
        // Answer and type hold no picture addresses and must match without any rewriting.
        EXPECT_EQ(q.at("correct_answer").as_string(), rows[i][2]);
        EXPECT_EQ(q.at("question_type").as_string(), rows[i][3]);
    }
    // Stored pictures are served from uploads; the preview is over.
    EXPECT_EQ(s.c.Get(url).status, 404);
    // Confirming again finds no preview, and the count after it shows that the two questions were
    // not stored a second time.
    EXPECT_EQ(s.confirm(bank, id).status, 404);
    EXPECT_EQ(s.count(bank), 2);
}

TEST(ImportPreview, AConfirmStoresThePreviewNotTheDocumentAgain) {
    // Two previews of different documents: each confirm stores its own, whatever was
    // uploaded in between.
    Staff s;
    const auto bank = s.bank();
    auto a =
        s.preview(bank, docxOf(paragraphs({"1. Soal pertama", "A. satu", "B. dua", "Kunci: B"})));
    auto b = s.preview(bank, docxOf(paragraphs({"1. Soal lain", "A. x", "B. y", "Kunci: A"})));
    ASSERT_EQ(a.status, 200) << a.body;
    ASSERT_EQ(b.status, 200) << b.body;
    // Confirms the older of the two previews, so a server that kept just the latest upload would
    // store the wrong question or refuse.
    auto c = s.confirm(bank, std::string(a.json().at("data").at("preview_id").as_string()));
    ASSERT_EQ(c.status, 200) << c.body;
    auto rows = QueryDb(dbOf(s.server),
                        "SELECT question_text, correct_answer FROM questions "
                        "WHERE bank_id = " +
                            std::to_string(bank));
    // One row: the second preview was never confirmed and must not appear.
    ASSERT_EQ(rows.size(), 1u);
    // The leading "1. " serves as numbering and is not part of the stored text.
    EXPECT_EQ(rows[0][0], "Soal pertama");
    // The key B is stored as a position counted from zero: the second option is 1.
    EXPECT_EQ(rows[0][1], "1");
}

TEST(ImportPreview, Warnings) {
    // Begins like a PNG file but holds no image, so neither the .png name nor the first four bytes
    // are enough to pass. The escape ends after 89 because P is not a hexadecimal digit.
    const std::string png = "\x89PNG not really a picture";
    struct Case {
        const char* name;
        std::string docx;
        // The complete list, so an empty one demands that the document raises no warning at all.
        std::vector<std::string> expected;  // kind@question
    };
    // Some cases carry a second rule. In the clean one, question 2 has no options and needs no
    // key. A key E with only A and B counts as no key. The long table has nine options, A to I,
    // one over the limit. The repeated text differs by a double space, so spacing is ignored in
    // the comparison, and the warning falls on the later question, 2.
    const std::vector<Case> cases = {
        {"clean",
         docxOf(
             paragraphs({"1. Ibu kota?", "A. Jakarta", "B. Bandung", "Kunci: A", "2. Jelaskan!"})),
         {}},
        {"no key", docxOf(paragraphs({"1. Ibu kota?", "A. Jakarta", "B. Bandung"})), {"no_key@1"}},
        {"every type of the tagged template, each with its key", fixture("template.docx"), {}},
        {"a key naming no option",
         docxOf(paragraphs({"1. Ibu kota?", "A. Jakarta", "B. Bandung", "Kunci: E"})),
         {"no_key@1"}},
        {"next question inside an option",
         docxOf(paragraphs(
             {"1. Ibu kota?", "A. Jakarta", "B. Bandung 2. Kota kembang adalah", "Kunci: A"})),
         {"option_holds_question@1"}},
        {"another option's letter inside an option",
         docxOf(paragraphs({"1. Ibu kota?", "A. Jakarta", "B. Bandung F. Bogor", "Kunci: A"})),
         {"option_holds_option@1"}},
        {"one option",
         docxOf(paragraphs({"1. Ibu kota?", "A. Jakarta", "Kunci: A"})),
         {"one_option@1"}},
        {"more than eight options",
         docxOf(paragraphs({"|TS|PG|", "|1|Huruf pertama?|", "|A|a|", "|B|b|", "|C|c|", "|D|d|",
                            "|E|e|", "|F|f|", "|G|g|", "|H|h|", "|I|i|", "|KJ|A|"})),
         {"too_many_options@1"}},
        {"same text twice",
         docxOf(paragraphs({"1. Ibu kota?", "A. Jakarta", "B. Bandung", "Kunci: A", "2. Ibu  kota?",
                            "A. Jakarta", "B. Bandung", "Kunci: A"})),
         {"duplicate_text@2"}},
        {"a picture that is missing from the package",
         picturesDoc({{"rId1", "media/gone.png"}},
                     "<w:p><w:r><w:t>1. Lihat gambar</w:t></w:r>" + blip("rId1") + "</w:p>" +
                         paragraphs({"A. Merah", "B. Biru", "Kunci: A"}),
                     {}),
         {"picture_unreadable@1"}},
        {"a picture whose bytes are no picture",
         picturesDoc({{"rId1", "media/bad.png"}},
                     paragraphs({"1. Lihat gambar"}) + "<w:p><w:r><w:t>A. </w:t></w:r>" +
                         blip("rId1") + "</w:p>" + paragraphs({"B. Biru", "Kunci: A"}),
                     {{"word/media/bad.png", png}}),
         {"picture_unreadable@1"}}};
    Staff s;
    const auto bank = s.bank();
    // The cases share one bank and often the same question text. As previews store nothing, one
    // case cannot cause a duplicate warning in the next.
    for (const auto& c : cases) {
        auto r = s.preview(bank, c.docx);
        // A warning is not a refusal: even the documents with unreadable pictures are answered
        // with 200.
        ASSERT_EQ(r.status, 200) << c.name << ": " << r.body;
        EXPECT_EQ(warnings(r), c.expected) << c.name << ": " << r.body;
    }
    EXPECT_EQ(s.count(bank), 0);
}

TEST(ImportPreview, RefusalsMatchTheImport) {
    Staff s;
    const auto bank = s.bank();
    auto r = s.preview(bank, "not a zip");
    EXPECT_EQ(r.status, 422);
    // rfind with position 0 can match only at the start, so this tests a prefix and leaves open
    // the archive library's own wording after it.
    EXPECT_EQ(message(r).rfind("Gagal membaca file: gagal membaca file .docx: failed to open docx "
                               "zip archive: ",
                               0),
              0u)
        << r.body;
    // The document itself has a readable question, so the bank id is what gets refused.
    r = s.preview(999'999'999, docxOf(paragraphs({"1. Soal", "A. a", "Kunci: A"})));
    EXPECT_EQ(r.status, 422);
    EXPECT_EQ(message(r), "Gagal membaca file: bank soal dengan ID 999999999 tidak ditemukan");
    // A proper package without any paragraph: it opens as a zip, unlike the first upload, and
    // fails later for want of questions.
    r = s.preview(bank, docxOf(""));
    EXPECT_EQ(r.status, 422);
    EXPECT_NE(message(r).find("tidak ada butir soal yang valid"), std::string::npos) << r.body;
    // An empty id is a malformed request, 400, while an id that names no preview is 404.
    EXPECT_EQ(s.confirm(bank, "").status, 400);
    EXPECT_EQ(s.confirm(bank, "nope").status, 404);
    EXPECT_EQ(s.count(bank), 0);
}

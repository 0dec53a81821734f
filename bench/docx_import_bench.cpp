// Word import cost: a generated 200-question document with 50 pictures goes through the
// import route's handler (multipart form, extraction, parsing, one batch insert, the JSON
// answer) against a fresh database; reports the handler time and the growth of the peak
// resident memory against the document's size.
//
//   build-release/bench/kavaro_docx_bench [runs]      (targets: < 1 s, growth < 10 x size)
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "database/migrate.hpp"
#include "http/bank_handler.hpp"
#include "repository/bank_repository.hpp"
#include "schema_sql.hpp"
#include "usecase/bank_usecase.hpp"

using namespace kavaro;
namespace fs = std::filesystem;

namespace {

constexpr int kQuestions = 200;
// Every fourth question gets a picture, so 200 questions yield exactly 50. With more questions
// than that, the size check in makeDocument stops at this number; with fewer, the document holds
// fewer pictures than the report prints.
constexpr int kPictures = 50;
constexpr std::size_t kPictureBytes = 24 * 1024;  // a small photo, as teachers paste them

// One Word paragraph: a run holding the text, then extra as raw XML inside the same paragraph. The
// text is inserted unescaped, so it must not contain characters such as & or <.
std::string paragraph(const std::string& text, const std::string& extra = {}) {
    return "<w:p><w:pPr><w:pStyle w:val=\"Normal\"/></w:pPr><w:r><w:rPr><w:lang w:val=\"id-ID\"/>"
           "</w:rPr><w:t xml:space=\"preserve\">" +
           text + "</w:t></w:r>" + extra + "</w:p>";
}

// The .docx bytes: numbered questions with lettered options and key lines; every fourth
// question has a picture of its own (random bytes, so they do not compress).
std::string makeDocument() {
    // The fixed seed gives the same picture bytes in every process, so figures from separate runs
    // of the program compare the same document.
    std::mt19937 rng(7);
    std::string body,
        rels =
            R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
    std::vector<std::pair<std::string, std::string>> media;
    for (int q = 1; q <= kQuestions; ++q) {
        body += paragraph(std::to_string(q) +
                          ". Perhatikan pernyataan berikut dengan saksama, lalu "
                          "tentukan jawaban yang paling tepat untuk soal nomor " +
                          std::to_string(q) + ".");
        // The id, the file name and the relationship all take the number media has before the
        // picture is added: question 4 gets rIdImg0 and media/image0.png, question 8 gets rIdImg1
        // and media/image1.png. The picture paragraph goes between the question text and its
        // options.
        if (q % 4 == 0 && static_cast<int>(media.size()) < kPictures) {
            const std::string id = "rIdImg" + std::to_string(media.size());
            body +=
                paragraph("", "<w:r><w:drawing><a:blip r:embed=\"" + id + "\"/></w:drawing></w:r>");
            std::string data(kPictureBytes, '\0');
            for (auto& c : data) c = static_cast<char>(rng());
            media.emplace_back("media/image" + std::to_string(media.size()) + ".png",
                               std::move(data));
            rels +=
                "<Relationship Id=\"" + id +
                R"(" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image" Target=")" +
                media.back().first + "\"/>";
        }
        for (char k : {'A', 'B', 'C', 'D', 'E'})
            body += paragraph(std::string(1, k) + ". Pilihan jawaban " + k + " untuk soal " +
                              std::to_string(q));
        // The remainder is 0 to 4, so the index stays on a letter: question 1 has key B, question
        // 4 has E and question 5 has A.
        body += paragraph(std::string("Kunci: ") + "ABCDE"[q % 5]);
    }
    rels += "</Relationships>";
    const std::string document =
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"><w:body>)" +
        body + "</w:body></w:document>";

    const fs::path path =
        fs::temp_directory_path() / ("kavaro-bench-" + std::to_string(getpid()) + ".docx");
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    // libzip does not copy the buffer, and the 0 tells it not to free it either. The strings
    // passed in must therefore stay alive and unchanged until zip_close, which is when their
    // contents are read.
    auto add = [&](const std::string& name, const std::string& data) {
        zip_source_t* s = zip_source_buffer(z, data.data(), data.size(), 0);
        zip_file_add(z, name.c_str(), s, ZIP_FL_OVERWRITE);
    };
    add("word/document.xml", document);
    add("word/_rels/document.xml.rels", rels);
    // Relationship targets are relative to the word folder, so media/image0.png has to be stored
    // as word/media/image0.png for the reference to resolve.
    for (const auto& [name, data] : media) add("word/" + name, data);
    // The archive is only written out here, so this has to come before the file is read back.
    zip_close(z);
    std::ifstream f(path, std::ios::binary);
    std::string out((std::istreambuf_iterator<char>(f)), {});
    fs::remove(path);
    return out;
}

// Returns the number on the first line that starts with field, or 0 when there is none. The name
// needs its colon; stoull then skips the padding and stops at the unit, so "VmRSS:   5120 kB"
// gives 5120.
std::uint64_t statusKb(const char* field) {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind(field, 0) == 0) return std::stoull(line.substr(std::strlen(field)));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
    const fs::path dir =
        fs::temp_directory_path() / ("kavaro-docx-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    fs::current_path(dir);  // pictures go to ./uploads, as in the server

    auto db = database::InitDB((dir / "cbt.db").string(), 5000);
    const config::SecretSetting admin("ADMIN_INITIAL_PASSWORD", "bench-admin-pw"),
        student("DEFAULT_STUDENT_PASSWORD", "bench-student-pw"),
        officer("DEFAULT_OFFICER_PASSWORD", "bench-officer-pw");
    // The order matters: db is dereferenced for the migration only once it is known to have
    // opened.
    if (!db || !database::Migrate(**db, database::kSchemaSQL, admin, student, officer)) {
        std::fprintf(stderr, "database set-up failed\n");
        return 1;
    }
    repository::sqliteBankRepository repo(**db);
    repository::sqliteImportPreviewRepository previews(**db);
    usecase::bankUsecase banks(repo, previews, docxparser::NewDefaultQuestionParser(),
                               dir / "uploads");
    http::BankHandler handler(banks);

    // Built once, ahead of the loop, so generating the document is in no run's time and all runs
    // import the same bytes.
    const std::string docx = makeDocument();
    const std::string boundary = "----kavaroBench";
    std::vector<double> millis;
    std::uint64_t growthKb = 0;
    for (int i = 0; i < runs; ++i) {
        repository::QuestionBank bank;
        // Each run imports into a new bank, BENCH0, BENCH1 and so on, but in the same database,
        // which therefore grows from run to run.
        bank.Code = "BENCH" + std::to_string(i);
        bank.Title = "Bench";
        if (!repo.CreateBank(bank)) return 1;

        // What the server holds when the handler starts: the request with its body.
        const std::uint64_t before = statusKb("VmRSS:");
        // The temporary stream closes at the end of this statement, so the write reaches the
        // kernel before the request is built.
        std::ofstream("/proc/self/clear_refs") << "5";  // restart the peak at the current size
        http::Request req{http::bhttp::verb::post,
                          "/api/admin/banks/" + std::to_string(bank.ID) + "/import-docx", 11};
        req.set(http::bhttp::field::content_type, "multipart/form-data; boundary=" + boundary);
        // Each delimiter line is the boundary with two more dashes in front, and the last one also
        // has two behind. The empty line after the part's headers marks where the file's bytes
        // begin.
        req.body() =
            "--" + boundary +
            "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"bench.docx\"\r\n\r\n" +
            docx + "\r\n--" + boundary + "--\r\n";
        http::Context ctx(req, std::string(req.target()), {}, "127.0.0.1");
        // The handler is called directly, without a router to take the bank ID from the path, so
        // it is supplied by hand.
        ctx.params.push_back(std::to_string(bank.ID));

        const auto t0 = std::chrono::steady_clock::now();
        handler.ImportDocx(ctx);
        const auto t1 = std::chrono::steady_clock::now();
        if (ctx.reply.status != 200) {
            std::fprintf(stderr, "import failed: %u %s\n", ctx.reply.status,
                         ctx.reply.body.c_str());
            return 1;
        }
        millis.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        // Memory is reported as the largest growth of any run, while the time is reported as
        // median and maximum.
        growthKb = std::max(growthKb, statusKb("VmHWM:") - before);
    }
    std::sort(millis.begin(), millis.end());
    // The pictures alone come to 50 x 24 = 1200 KiB. Both sizes are in KiB, so a growth of 6000 on
    // a document of 1200 would print as 5.00 x.
    const double sizeKb = docx.size() / 1024.0;
    std::printf("document: %d questions, %d pictures, %.0f KiB\n", kQuestions, kPictures, sizeKb);
    std::printf(
        "import handler time over %d runs: median %.1f ms, max %.1f ms (target < 1000 ms)\n", runs,
        millis[millis.size() / 2], millis.back());
    std::printf("peak RSS growth: %llu KiB = %.2f x the document (target < 10 x)\n",
                static_cast<unsigned long long>(growthKb), growthKb / sizeKb);
    // Leaves the directory before deleting it, so the process does not keep a working directory
    // that no longer exists.
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(dir);
    return 0;
}

// libFuzzer target: a Word document through extraction and the choice of question parser,
// as the import runs it, with pictures kept in memory instead of on disk.
//
// Two kinds of input. A ZIP archive is read as the .docx it claims to be (seeds: the test
// fixtures). Anything else is taken as the parts themselves, plain XML separated by a line
// holding only "%%": word/document.xml, word/numbering.xml, word/styles.xml and the
// relationships; they are zipped here, so mutations reach list numbering, its labels and
// the text budget directly instead of through deflate.
//
// Checked for every input: what the extraction gives (paragraphs, cells) stays within the
// text budget; and for plain parts, the numbering part read alone draws no label longer
// than 64 bytes for any list and level, however often it is asked.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.hpp"
#include "docxparser/numbering.hpp"
#include "docxparser/question_parser.hpp"
#include "zip_writer.hpp"

namespace {

struct MemoryPictures : kavaro::docxparser::PictureStore {
    std::size_t n = 0;
    std::optional<std::string> Save(std::string_view extension, std::string_view) override {
        return "/uploads/docx_" + std::to_string(n++) + std::string(extension);
    }
};

constexpr std::string_view kPartNames[] = {"word/document.xml", "word/numbering.xml",
                                           "word/styles.xml", "word/_rels/document.xml.rels"};

// A plain-XML input cut into its parts (missing ones empty).
std::array<std::string_view, 4> partsOf(std::string_view in) {
    std::array<std::string_view, 4> parts{};
    for (auto& part : parts) {
        const auto sep = in.find("\n%%\n");
        part = in.substr(0, sep);
        if (sep == std::string_view::npos) break;
        in.remove_prefix(sep + 4);
    }
    return parts;
}

// The parts zipped as a .docx, with a picture for the relationships to point at.
std::string docxOf(const std::array<std::string_view, 4>& parts) {
    kavaro::testing::ZipWriter z;
    for (std::size_t i = 0; i < parts.size(); ++i)
        if (i == 0 || !parts[i].empty()) z.add(std::string(kPartNames[i]), parts[i]);
    z.add("word/media/image1.png", "PNG");
    return z.bytes();
}

// Every list and level asked in turn, as a long document would.
void checkLabels(std::string_view numbering, std::string_view styles) {
    auto n = kavaro::docxparser::Numbering::Parse(numbering, styles, 256);
    if (!n) return;
    for (int round = 0; round < 3; ++round)
        for (int numId = 0; numId < 6; ++numId)
            for (int ilvl = 0; ilvl < 10; ++ilvl) {
                auto label = n->next({.numId = numId, .ilvl = ilvl, .styleId = {}});
                if (label) FUZZ_CHECK(label->text.size() <= 64);
            }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto parser = kavaro::docxparser::NewDefaultQuestionParser();
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    std::string docx;
    if (in.starts_with("PK")) {
        docx = std::string(in);
    } else {
        const auto parts = partsOf(in);
        checkLabels(parts[1], parts[2]);
        docx = docxOf(parts);
    }

    // A small budget, so that inputs of the fuzzer's size reach it.
    const kavaro::docxparser::Limits limits{.maxTextBytes = 4u << 10};
    MemoryPictures pictures;
    auto content = kavaro::docxparser::ExtractFromReader(docx, pictures, limits);
    if (!content) return 0;

    std::size_t kept = 0;
    for (const auto& p : content->Paragraphs) kept += p.size();
    for (const auto& table : content->Tables)
        for (const auto& row : table)
            for (const auto& cell : row) kept += cell.size();
    FUZZ_CHECK(kept <= limits.maxTextBytes);

    (void)kavaro::docxparser::ParseDocument(*parser, *content);
    return 0;
}

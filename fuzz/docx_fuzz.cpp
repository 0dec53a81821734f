// libFuzzer target: a whole .docx through extraction and the choice of question parser,
// as the import runs it, with pictures kept in memory instead of on disk.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "docxparser/question_parser.hpp"

namespace {

struct MemoryPictures : kavaro::docxparser::PictureStore {
    std::size_t n = 0;
    std::optional<std::string> Save(std::string_view extension, std::string_view) override {
        return "/uploads/docx_" + std::to_string(n++) + std::string(extension);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto parser = kavaro::docxparser::NewDefaultQuestionParser();
    MemoryPictures pictures;
    auto content = kavaro::docxparser::ExtractFromReader(
        std::string_view(reinterpret_cast<const char*>(data), size), pictures);
    if (!content) return 0;
    (void)kavaro::docxparser::ParseDocument(*parser, *content);
    return 0;
}

#pragma once
// The Word import in two steps: a preview parses the document and keeps the result under a
// random id; the confirm stores exactly that result. A preview's pictures are kept with it
// (served to its owner from there), and reach the uploads directory only when the preview
// is confirmed, so a preview that is looked at and dropped leaves nothing on disk. Previews
// are kept in the database, so any server node serves a preview's pictures and takes its
// confirm; they expire, and their number and bytes are capped over all nodes: the oldest
// gives way first.
#include <boost/json/object.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "docxparser/docx.hpp"
#include "docxparser/question_parser.hpp"
#include "repository/import_preview_repository.hpp"

namespace kavaro::usecase {

// What looks wrong in a parsed question, or in the document (Question 0).
struct ImportWarning {
    std::size_t Question = 0;  // position in the parsed list, from 1; 0 for the document
    std::string Kind;          // "no_key", "option_holds_question", ...
    std::string Message;       // what the teacher reads
};
boost::json::object toJson(const ImportWarning& w);

// The warnings of a parsed document: a question without a key, an option that seems to
// hold the next question or another option, a choice question with one option or more
// than eight, a question text seen before, a picture that could not be read.
// unreadPictures: the paragraphs that lost a picture (DocxContent::UnreadPictures);
// pictureReadable tells whether a picture address of the texts shows a picture.
std::vector<ImportWarning> ImportWarnings(
    const std::vector<docxparser::ParsedQuestion>& questions,
    const std::vector<std::string>& unreadPictures,
    const std::function<bool(std::string_view address)>& pictureReadable);

struct PreviewPicture {
    std::string extension;  // ".png", ...
    std::string data;
};

// One parsed document waiting for its confirm.
struct HeldPreview {
    std::string ID;
    std::int64_t BankID = 0;
    std::int64_t OwnerID = 0;  // the account that made it; only it may see or confirm it
    std::string Digest;        // SHA-256 of the uploaded file, hex
    std::vector<docxparser::ParsedQuestion> Questions;
    std::vector<ImportWarning> Warnings;
    // Addresses in the texts are PreviewPictureAddress(ID, index, extension).
    std::vector<PreviewPicture> Pictures;
    std::size_t Bytes = 0;     // what holding it costs, roughly
    std::int64_t Expires = 0;  // Unix seconds
};

// "/api/admin/import-previews/<id>/pictures/<index><ext>".
std::string PreviewPictureAddress(std::string_view id, std::size_t index,
                                  std::string_view extension);

// A fresh preview id: 32 hex digits from the system's secure random source.
std::string NewPreviewID();

// Caps on the previews held at once, and how long one waits for its confirm.
struct PreviewLimits {
    std::size_t maxCount = 16;
    std::size_t maxBytes = 256u << 20;
    std::chrono::seconds lifetime{30 * 60};
};

// Thread-safe: every method may be called from any worker; the previews are the
// repository's. Errors are storage faults.
class ImportPreviews {
  public:
    using Limits = PreviewLimits;
    using Clock = std::function<std::int64_t()>;  // Unix seconds

    explicit ImportPreviews(repository::ImportPreviewRepository& repo, Limits limits = {},
                            Clock clock = {})
        : repo_(repo), limits_(limits), clock_(std::move(clock)) {}

    // Keeps a preview (setting its expiry), dropping expired ones and then the oldest
    // while the caps are passed. Returns it as kept; null when it alone is over the byte cap.
    Result<std::shared_ptr<const HeldPreview>> Put(HeldPreview preview);
    // Picture number `index` of a live preview of this owner.
    Result<std::optional<PreviewPicture>> FindPicture(std::string_view id, std::int64_t owner,
                                                      std::size_t index);
    // A live preview of this owner, taken out (so one preview is stored at most once, on
    // whichever node); null when there is none.
    Result<std::shared_ptr<const HeldPreview>> Take(std::string_view id, std::int64_t owner);
    // Puts a taken preview back (its store failed), unless it expired meanwhile.
    Result<void> Restore(const HeldPreview& preview);
    // The live previews.
    Result<std::size_t> size();
    std::chrono::seconds lifetime() const { return limits_.lifetime; }

  private:
    std::int64_t now() const;
    Result<void> store(const HeldPreview& p);

    repository::ImportPreviewRepository& repo_;
    Limits limits_;
    Clock clock_;
};

}  // namespace kavaro::usecase

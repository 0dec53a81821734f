// The Word import and download, and image uploads of the bank use case.
#include <sodium.h>

#include <boost/json/array.hpp>
#include <charconv>
#include <fstream>
#include <iterator>
#include <map>

#include "common/digest.hpp"
#include "domain/timeutil.hpp"
#include "usecase/bank_export.hpp"
#include "usecase/bank_usecase.hpp"
#include "usecase/math_markup.hpp"
#include "usecase/question_types.hpp"
#include "usecase/rich_text.hpp"

namespace kavaro::usecase {
namespace {

// Compared with the sum over the whole document, not with each question, so one question with very
// many options counts the same as many small ones.
constexpr std::size_t kMaxImportOptions = 20'000;  // 4,000 questions of five options

// The pictures a bank's texts name, gathered for its Word document: each address once.
// Our own uploads are read from disk when the document is written; inline pictures are
// decoded. Anything else stays out (its markup is kept as text).
class DocumentPictures {
  public:
    // The directory stands for the "/uploads/" part of an address: load puts the rest of the
    // address behind it to find the file.
    explicit DocumentPictures(std::filesystem::path uploadsDir) : dir_(std::move(uploadsDir)) {}

    // Returns the picture's position in pictures_, or -1 when it cannot be loaded. Failures are
    // remembered as well, so an address that many questions name is read or decoded once. The key
    // is the trimmed address, so the same address with blanks around it shares one entry.
    int resolve(std::string_view address) {
        const std::string key(trimSpace(address));
        if (auto it = known_.find(key); it != known_.end()) return it->second;
        auto picture = load(key);
        int index = -1;
        if (picture) {
            // Read before push_back, so it is the place the picture is about to take: the first
            // one gets 0.
            index = static_cast<int>(pictures_.size());
            pictures_.push_back(std::move(*picture));
        }
        known_.emplace(key, index);
        return index;
    }

    // Empties the list while known_ keeps its indexes, so no resolve may follow. ExportDocx calls
    // it once the document's blocks are built.
    std::vector<ooxml::docx::Picture> take() { return std::move(pictures_); }

  private:
    // An upload comes back with its path in file, an inline picture with its bytes in data. The
    // local bytes serve both: they show whether there is any content and give the pixel size.
    std::optional<ooxml::docx::Picture> load(const std::string& address) {
        ooxml::docx::Picture p;
        std::string bytes;
        if (address.starts_with("/uploads/") && isOwnPicture(address)) {
            // The dereference relies on the condition above: an address that isOwnPicture accepts
            // must have an extension that imageExtension knows.
            p.extension = *imageExtension(address);
            p.file = dir_ / address.substr(std::string_view("/uploads/").size());
            std::error_code ec;
            // The error_code overload reports a file system error as false instead of throwing, so
            // a deleted upload costs the document one picture and not the whole export.
            if (!std::filesystem::is_regular_file(p.file, ec)) return std::nullopt;
            std::ifstream in(p.file, std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            // A file that could not be opened has its fail bit set without the end-of-file bit,
            // and that is the state refused here.
            if (!in.good() && !in.eof()) return std::nullopt;
        } else if (auto inline_ = inlinePicture(address)) {
            p.extension = inline_->first;
            p.data = std::move(inline_->second);
            bytes = p.data;
        } else {
            return std::nullopt;
        }
        if (bytes.empty()) return std::nullopt;
        // A picture whose size cannot be read is still kept; its width and height then stay as
        // Picture sets them up.
        if (auto size = ooxml::docx::PixelSize(bytes)) {
            p.widthPx = size->first;
            p.heightPx = size->second;
        }
        return p;
    }

    // "data:image/png;base64,...": the extension and the decoded bytes.
    static std::optional<std::pair<std::string, std::string>> inlinePicture(std::string_view a) {
        static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
            {"data:image/png;base64,", ".png"},
            {"data:image/jpeg;base64,", ".jpeg"},
            {"data:image/jpg;base64,", ".jpeg"},
            {"data:image/gif;base64,", ".gif"},
            {"data:image/webp;base64,", ".webp"}};
        for (auto [prefix, ext] : kTypes) {
            // Media types are case-insensitive, so the prefix is compared with case folded; the
            // base64 after it is passed on untouched, since there case carries data.
            if (a.size() < prefix.size() || !equalFoldAscii(a.substr(0, prefix.size()), prefix))
                continue;
            const std::string_view b64 = a.substr(prefix.size());
            // Three bytes for every four characters, plus three for what the division drops: 10
            // characters give 10 / 4 * 3 + 3 = 9 bytes. An empty payload gets a buffer of 3,
            // decodes to length 0 and is then refused by load as empty.
            std::string out(b64.size() / 4 * 3 + 3, '\0');
            std::size_t len = 0;
            // Blanks and line breaks inside the base64 are skipped. With no end pointer given,
            // sodium fails unless the whole text is consumed, so a stray character after valid
            // data refuses the picture instead of cutting it short.
            if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(),
                                  b64.data(), b64.size(), " \t\r\n", &len, nullptr,
                                  sodium_base64_VARIANT_ORIGINAL) != 0)
                return std::nullopt;
            // Cuts off the unused rest of the buffer, which would otherwise end up as zero bytes
            // in the picture.
            out.resize(len);
            return std::pair{std::string(ext), std::move(out)};
        }
        return std::nullopt;
    }

    std::filesystem::path dir_;
    // Trimmed address to position in pictures_, with -1 for one that could not be loaded.
    std::map<std::string, int> known_;
    std::vector<ooxml::docx::Picture> pictures_;
};

}  // namespace

boost::json::object toJson(const ImportSummary& s) {
    boost::json::object out;
    out["bank_id"] = s.BankID;
    out["bank_title"] = s.BankTitle;
    out["imported_count"] = s.ImportedCount;
    // The key is left out, not sent as an empty list, when the summary carries no parsed
    // questions.
    if (!s.ParsedSummary.empty()) {
        boost::json::array parsed;
        parsed.reserve(s.ParsedSummary.size());
        for (const auto& q : s.ParsedSummary) parsed.emplace_back(docxparser::toJson(q));
        out["parsed_questions"] = std::move(parsed);
    }
    return out;
}

namespace {

// Reads a document the way every import does: extraction, the parser that fits, and the
// bounds on what one document may bring. Pictures go to the given store.
struct ReadDocument {
    std::vector<docxparser::ParsedQuestion> questions;
    // PreviewDocx passes these to ImportWarnings; ImportDocx reads only the questions.
    std::vector<std::string> unreadPictures;
};
Result<ReadDocument> readDocument(const docxparser::QuestionParser& parser, std::string_view docx,
                                  docxparser::PictureStore& pictures) {
    // Extraction already saves pictures into the store, so each later refusal in this function
    // leaves them there. Cleaning up is the caller's part: ImportDocx removes the files, while a
    // preview's pictures go away with its in-memory store.
    auto content = docxparser::ExtractFromReader(docx, pictures);
    if (!content) return wrap("gagal membaca file .docx: ", content.error());

    auto choice = docxparser::ParseDocument(parser, *content);
    if (!choice) return wrap("gagal mem-parsing template Extraordinary CBT: ", choice.error());
    auto& parsed = choice->questions;
    // A few bytes of text ("A.  A.  A.") make an option each, and each option is stored and
    // answered several times over: a document holds what a real bank holds, no more.
    std::size_t options = 0;
    for (const auto& p : parsed) options += p.Options.size();
    // Exactly 20,000 options pass and 20,001 are refused. The check comes before any question is
    // turned into its stored form.
    if (options > kMaxImportOptions)
        return fail("dokumen memuat lebih dari " + std::to_string(kMaxImportOptions) +
                    " pilihan jawaban");
    if (parsed.empty())
        return fail(
            "tidak ada butir soal yang valid terdeteksi dari dokumen .docx ini. Pastikan format "
            "penomoran (1. Soal...), pilihan (A. ...), dan kunci (Kunci: A) sudah sesuai");
    return ReadDocument{std::move(parsed), std::move(content->UnreadPictures)};
}

// The stored form of parsed questions, each checked for the pictures it names.
Result<std::vector<repository::Question>> toStored(
    std::int64_t bankId, const std::vector<docxparser::ParsedQuestion>& parsed) {
    // One refused question refuses them all: the function returns at the first failure and the
    // list built so far is dropped.
    std::vector<repository::Question> questions;
    questions.reserve(parsed.size());
    for (const auto& p : parsed) {
        repository::Question q;
        q.BankID = bankId;
        q.QuestionText = p.QuestionText;
        q.QuestionType = p.QuestionType;
        q.Options = p.OptionsJSON;
        q.CorrectAnswer = p.CorrectAnswer;
        q.ScoreWeight = effectiveWeight(p.ScoreWeight);
        // Runs before the picture check, so that the check sees the question in the form that will
        // be stored.
        SanitiseQuestionMath(q);
        // The number in the message counts from 1: with two questions already in the list, a
        // refusal names question 3.
        if (auto ok = CheckQuestionPictures(q); !ok)
            return wrap("butir soal ke-" + std::to_string(questions.size() + 1) + ": ", ok.error());
        questions.push_back(std::move(q));
    }
    return questions;
}

// The search goes on behind the inserted text, so a replacement that itself contains the searched
// text is not replaced again. The searched text must not be empty: it would match at every
// position and the loop would not end.
void replaceAll(std::string& s, std::string_view from, std::string_view to) {
    for (auto at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

// Every address of a preview's pictures in a parsed question replaced by another.
void readdress(docxparser::ParsedQuestion& q,
               const std::vector<std::pair<std::string, std::string>>& addresses) {
    for (const auto& [from, to] : addresses) {
        replaceAll(q.QuestionText, from, to);
        replaceAll(q.OptionsJSON, from, to);
        replaceAll(q.CorrectAnswer, from, to);
        // OptionsJSON is what toStored keeps, while Options travel on inside the parsed question
        // into the import summary, so both need the new address.
        for (auto& o : q.Options) replaceAll(o.Text, from, to);
    }
}

// A preview's pictures kept in memory, named by addresses that only the preview knows.
class previewPictureStore : public docxparser::PictureStore {
  public:
    explicit previewPictureStore(std::string id) : id_(std::move(id)) {}
    // The index in the address is the picture's position in pictures_, counted from 0. PreviewDocx
    // and ConfirmImport rebuild the same addresses from position and extension, so pictures must
    // stay in the order they were saved.
    std::optional<std::string> Save(std::string_view extension, std::string_view data) override {
        pictures_.push_back({std::string(extension), std::string(data)});
        bytes_ += data.size();
        return PreviewPictureAddress(id_, pictures_.size() - 1, extension);
    }
    std::vector<PreviewPicture> take() { return std::move(pictures_); }
    std::size_t bytes() const { return bytes_; }

  private:
    std::string id_;
    std::vector<PreviewPicture> pictures_;
    // Counted apart from the list, so PreviewDocx can still read the total after take() has moved
    // the pictures out.
    std::size_t bytes_ = 0;
};

}  // namespace

// Imports in one step, without a preview. The bank is looked up first, so an unknown id is refused
// before any picture is written.
Result<ImportSummary> bankUsecase::ImportDocx(std::int64_t bankId, std::string_view docx) {
    auto bank = repo_.GetBankByID(bankId);
    if (!bank) return wrap("gagal mengecek bank soal: ", bank.error());
    if (!*bank)
        return fail(ErrorKind::NotFound,
                    "bank soal dengan ID " + std::to_string(bankId) + " tidak ditemukan");

    // The pictures are written while the document is read; whatever refuses the import
    // afterwards takes them away again.
    uploadsPictureStore pictures(uploadsDir_);
    // Takes and returns the error, so a failing path can clean up and return in one statement. It
    // is used only from the moment the store may hold files.
    auto refuse = [&](std::unexpected<Error> e) {
        pictures.RemoveAll();
        return e;
    };

    auto read = readDocument(*parser_, docx, pictures);
    if (!read) return refuse(std::unexpected(read.error()));
    auto summary = storeImported(**bank, std::move(read->questions));
    if (!summary) return refuse(std::unexpected(summary.error()));
    return summary;
}

// Goes through reading and checking like an import, but stores no question and writes nothing
// under /uploads/: the questions, pictures and warnings go into previews_ for ConfirmImport to
// take later.
Result<std::shared_ptr<const HeldPreview>> bankUsecase::PreviewDocx(std::int64_t bankId,
                                                                    std::int64_t ownerId,
                                                                    std::string_view docx) {
    auto bank = repo_.GetBankByID(bankId);
    if (!bank) return wrap("gagal mengecek bank soal: ", bank.error());
    if (!*bank)
        return fail(ErrorKind::NotFound,
                    "bank soal dengan ID " + std::to_string(bankId) + " tidak ditemukan");

    // The id has to exist before the document is read, because the picture store builds it into
    // each address that lands in the question texts.
    HeldPreview held{.ID = NewPreviewID(), .BankID = bankId, .OwnerID = ownerId};
    previewPictureStore pictures(held.ID);
    auto read = readDocument(*parser_, docx, pictures);
    if (!read) return std::unexpected(read.error());
    held.Pictures = pictures.take();

    // What the confirm will check once the pictures have their place under /uploads/.
    std::vector<std::pair<std::string, std::string>> stand_ins;
    // Gives each picture an address of the form it will have after the confirm, with its real
    // extension. Two PNG pictures both become /uploads/preview.png; that is enough, since these
    // addresses serve only the check below.
    for (std::size_t i = 0; i < held.Pictures.size(); ++i)
        stand_ins.emplace_back(PreviewPictureAddress(held.ID, i, held.Pictures[i].extension),
                               "/uploads/preview" + held.Pictures[i].extension);
    // A copy, because the held questions must keep their preview addresses: ConfirmImport searches
    // for exactly those.
    auto checked = read->questions;
    for (auto& q : checked) readdress(q, stand_ins);
    if (auto ok = toStored(bankId, checked); !ok) return std::unexpected(ok.error());

    const std::string prefix = PreviewPictureAddress(held.ID, 0, "");
    // With index 0 and no extension the address ends in "0"; dropping that one character leaves
    // the part shared by all addresses of this preview. The view points into prefix, which
    // therefore has to outlive the callback.
    const std::string_view base = std::string_view(prefix).substr(0, prefix.size() - 1);
    held.Warnings = ImportWarnings(read->questions, read->unreadPictures, [&](std::string_view a) {
        if (!a.starts_with(base)) return true;
        std::size_t index = 0;
        // Parsing stops at the first character that is not a digit, so "12.png" after the base
        // gives index 12 and the extension is ignored.
        auto [p, ec] = std::from_chars(a.data() + base.size(), a.data() + a.size(), index);
        if (ec != std::errc() || index >= held.Pictures.size()) return false;
        const auto& pic = held.Pictures[index];
        // Only the types whose header we know are checked; an SVG is shown as it is.
        const bool headerKnown = pic.extension == ".png" || pic.extension == ".gif" ||
                                 pic.extension == ".jpg" || pic.extension == ".jpeg";
        // A .png without a readable pixel size gives false; a .webp gives true without being
        // looked at.
        return !headerKnown || ooxml::docx::PixelSize(pic.data).has_value();
    });
    held.Digest = sha256Hex(docx);
    // Moved only now, since the warnings above still read the questions.
    held.Questions = std::move(read->questions);
    held.Bytes = pictures.bytes() + docx.size();  // the parsed texts cost about the document
    auto kept = previews_.Put(std::move(held));
    if (!kept) return wrap("gagal menyimpan pratinjau: ", kept.error());
    // Put has three outcomes: an error when storing failed, an empty pointer when the preview is
    // too large to keep, and otherwise the held preview.
    if (!*kept) return fail("pratinjau dokumen terlalu besar untuk disimpan sementara");
    return kept;
}

Result<std::optional<PreviewPicture>> bankUsecase::FindPreviewPicture(std::string_view id,
                                                                      std::int64_t ownerId,
                                                                      std::size_t index) {
    return previews_.FindPicture(id, ownerId, index);
}

// Takes the preview out of previews_ and stores its questions under their final picture addresses.
// Once a preview has been taken, each failing path puts it back; only success leaves it out.
Result<ImportSummary> bankUsecase::ConfirmImport(std::int64_t bankId, std::int64_t ownerId,
                                                 std::string_view previewId) {
    auto taken = previews_.Take(previewId, ownerId);
    if (!taken) return wrap("gagal membaca pratinjau: ", taken.error());
    auto held = std::move(*taken);
    // A preview that cannot be stored now is put back, so the teacher may confirm again. A
    // failure to put it back leaves him the upload, as after its expiry.
    auto putBack = [&] { (void)previews_.Restore(*held); };
    // A preview made for another bank gets the same answer as a missing one, but is put back
    // first, so it can still be confirmed for its own bank.
    if (!held || held->BankID != bankId) {
        if (held) putBack();
        return fail(ErrorKind::NotFound,
                    "pratinjau tidak ditemukan atau sudah kedaluwarsa; unggah dokumen sekali lagi");
    }
    auto bank = repo_.GetBankByID(bankId);
    // Looked up again because the bank may have been deleted between preview and confirm.
    if (!bank || !*bank) {
        putBack();
        if (!bank) return wrap("gagal mengecek bank soal: ", bank.error());
        return fail(ErrorKind::NotFound,
                    "bank soal dengan ID " + std::to_string(bankId) + " tidak ditemukan");
    }

    // Now, and only now, the pictures take their place under /uploads/.
    uploadsPictureStore pictures(uploadsDir_);
    // The files written so far are removed, and the preview goes back complete: the loop below
    // only reads its pictures, so a second confirm can save them anew.
    auto refuse = [&](std::unexpected<Error> e) {
        pictures.RemoveAll();
        putBack();
        return e;
    };
    std::vector<std::pair<std::string, std::string>> addresses;
    for (std::size_t i = 0; i < held->Pictures.size(); ++i) {
        const auto& pic = held->Pictures[i];
        auto url = pictures.Save(pic.extension, pic.data);
        if (!url) return refuse(fail(ErrorKind::Fault, "gagal menyimpan gambar dokumen"));
        // Position and extension are the same as when the preview store saved the picture, so the
        // rebuilt address matches the one in the texts.
        addresses.emplace_back(PreviewPictureAddress(held->ID, i, pic.extension), *url);
    }
    // Copied, not moved: if storing fails, putBack still has to return the questions with their
    // preview addresses.
    auto parsed = held->Questions;
    for (auto& q : parsed) readdress(q, addresses);
    auto summary = storeImported(**bank, std::move(parsed));
    if (!summary) return refuse(std::unexpected(summary.error()));
    return summary;
}

Result<ImportSummary> bankUsecase::storeImported(const repository::QuestionBank& bank,
                                                 std::vector<docxparser::ParsedQuestion> parsed) {
    // All questions are converted and checked before the database is touched, so a refused one
    // leaves no rows behind.
    auto questions = toStored(bank.ID, parsed);
    if (!questions) return std::unexpected(questions.error());
    if (auto r = repo_.CreateQuestionsBatch(bank.ID, *questions); !r)
        return wrap("gagal menyimpan soal ke database: ", r.error());
    return ImportSummary{.BankID = bank.ID,
                         .BankTitle = bank.Title,
                         .ImportedCount = static_cast<std::int64_t>(questions->size()),
                         .ParsedSummary = std::move(parsed)};
}

Result<DownloadFile> bankUsecase::ExportDocx(std::int64_t bankId) {
    auto bank = repo_.GetBankByID(bankId);
    if (!bank) return wrap("gagal mengecek bank soal: ", bank.error());
    if (!*bank) return fail(ErrorKind::NotFound, "bank soal tidak ditemukan");
    auto questions = repo_.GetQuestionsByBankID(bankId);
    if (!questions) return wrap("gagal memuat soal: ", questions.error());

    DocumentPictures pictures(uploadsDir_);
    auto doc = BankDocument(**bank, *questions,
                            [&](std::string_view address) { return pictures.resolve(address); });
    // The document names pictures by their position in this list, so it is taken only after
    // BankDocument has resolved the addresses.
    doc.pictures = pictures.take();
    auto bytes = ooxml::docx::Write(doc);
    if (!bytes) return wrap("gagal membuat dokumen Word: ", bytes.error());
    return DownloadFile{std::move(*bytes),
                        downloadName("BankSoal", (*bank)->Title, timeutil::now(), ".docx"),
                        "application/vnd.openxmlformats-officedocument.wordprocessingml.document"};
}

std::expected<StoredFile, StoreError> bankUsecase::SaveImage(std::string_view extension,
                                                             std::string_view data) {
    return storeNewFile(
        uploadsDir_, [&] { return uploadName(extension); }, data);
}

}  // namespace kavaro::usecase

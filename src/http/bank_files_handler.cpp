// The bank group's file routes: the Word import and download, and image uploads.
#include <charconv>

#include "http/bank_handler.hpp"
#include "http/decode.hpp"
#include "http/download.hpp"
#include "http/envelope.hpp"
#include "http/mime.hpp"
#include "http/multipart.hpp"
#include "http/requests.hpp"
#include "usecase/question_types.hpp"

namespace kavaro::http {
namespace {

// The parts of a multipart form, or the reader's description of why there are none.
Result<std::vector<multipart::Part>> readForm(const Context& ctx) {
    // A substring test, since the header also carries the boundary that Parse needs.
    const std::string_view contentType = ctx.header("Content-Type");
    if (contentType.find("multipart/form-data") == std::string_view::npos)
        return fail("request Content-Type isn't multipart/form-data");
    return multipart::Parse(contentType, ctx.body());
}

// The first of the two field names that holds a file.
std::optional<multipart::Part> fileOf(const std::vector<multipart::Part>& parts,
                                      std::string_view field, std::string_view fallback) {
    // The preferred name wins when both fields hold a file; the result is empty when neither does.
    if (auto f = multipart::fileField(parts, field)) return f;
    return multipart::fileField(parts, fallback);
}

// The client's file name without any directory it carries.
std::string baseName(std::string_view name) {
    while (name.size() > 1 && name.back() == '/') name.remove_suffix(1);
    // "a/b/soal.docx" gives "soal.docx". A lone "/" is kept by the size check, and an empty name
    // becomes ".".
    if (auto slash = name.rfind('/'); slash != std::string_view::npos && name.size() > 1)
        name.remove_prefix(slash + 1);
    return name.empty() ? "." : std::string(name);
}

// A previewed question as the pages show it: the parsed record, its place in the list and
// the name of its type.
boost::json::object previewQuestionJson(const docxparser::ParsedQuestion& q, std::size_t pos) {
    auto out = docxparser::toJson(q);
    out["position"] = pos;
    out["type_name"] = usecase::QuestionTypeName(q.QuestionType);
    return out;
}

// The Word file of an import or a preview (field "file" or "docx"); without one the request
// is answered here and nothing is returned.
std::optional<multipart::Part> docxUpload(Context& ctx) {
    // Both failures, an unreadable form and a form without the file, send their own 400. Callers
    // must only return when they get nothing, or the request would be answered twice.
    auto parts = readForm(ctx);
    if (!parts) {
        sendJSONError(ctx, 400, "Gagal memproses form multipart: " + parts.error().message);
        return std::nullopt;
    }
    auto file = fileOf(*parts, "file", "docx");
    if (!file) sendJSONError(ctx, 400, "File Word .docx wajib diunggah (field 'file' atau 'docx')");
    return file;
}

}  // namespace

// Imports in a single request, where PreviewImport and ConfirmImport split the work in two. Each
// step that fails has already sent its reply, so the function just returns.
void BankHandler::ImportDocx(Context& ctx) {
    auto id = pathIdOr400(ctx, "ID bank soal tidak valid");
    if (!id) return;
    auto file = docxUpload(ctx);
    if (!file) return;

    auto summary = banks_.ImportDocx(*id, file->data);
    // A document (or bank) that cannot be used is 422, whatever the reason.
    if (!summary)
        return replyError(ctx, summary.error(), ErrorStatuses{422, 422}, "Gagal mengimpor file: ");
    auto out = successBody("Berhasil mengimpor soal dari dokumen Word");
    // Only the last part of the client's file name is echoed back; the import itself does not use
    // the name.
    out.emplace("filename", baseName(file->filename));
    out.emplace("imported_count", summary->ImportedCount);
    out.emplace("data", usecase::toJson(*summary));
    sendJSONResponse(ctx, 200, out);
}

void BankHandler::PreviewImport(Context& ctx) {
    auto id = pathIdOr400(ctx, "ID bank soal tidak valid");
    if (!id) return;
    auto file = docxUpload(ctx);
    if (!file) return;

    // The preview is made for this bank and this caller. ConfirmImport and PreviewPicture pass the
    // caller's id again along with the preview's id, so all three must take it from the same
    // place.
    auto preview = banks_.PreviewDocx(*id, ctx.caller->userId, file->data);
    if (!preview)
        return replyError(ctx, preview.error(), ErrorStatuses{422, 422}, "Gagal membaca file: ");
    // The first dereference opens the Result, the second the handle inside it. The reference is
    // good only while preview is in scope.
    const auto& p = **preview;
    boost::json::array questions, warnings;
    // Positions shown to the user count from 1, the list from 0.
    for (std::size_t i = 0; i < p.Questions.size(); ++i)
        questions.emplace_back(previewQuestionJson(p.Questions[i], i + 1));
    for (const auto& w : p.Warnings) warnings.emplace_back(usecase::toJson(w));
    auto out = successBody("Pratinjau dokumen siap; periksa lalu simpan ke bank soal");
    out.emplace("filename", baseName(file->filename));
    boost::json::object data;
    data["preview_id"] = p.ID;
    data["bank_id"] = p.BankID;
    data["digest"] = p.Digest;
    // count() gives the bare number without converting units, so PreviewLifetime has to be in
    // seconds for this key to be true.
    data["expires_in_seconds"] = banks_.PreviewLifetime().count();
    data["question_count"] = p.Questions.size();
    data["questions"] = std::move(questions);
    data["warnings"] = std::move(warnings);
    out.emplace("data", std::move(data));
    sendJSONResponse(ctx, 200, out);
}

// Second half of the previewed import. Only the preview's id is taken from the request body, so
// what gets saved is the preview found under that id and not questions sent back by the client.
void BankHandler::ConfirmImport(Context& ctx) {
    auto id = pathIdOr400(ctx, "ID bank soal tidak valid");
    if (!id) return;
    auto in = decodeOr400<ConfirmImportRequest>(ctx, "Invalid JSON payload: ");
    if (!in) return;
    if (in->PreviewID.empty()) return sendJSONError(ctx, 400, "preview_id wajib diisi");
    auto summary = banks_.ConfirmImport(*id, ctx.caller->userId, in->PreviewID);
    // No ErrorStatuses are passed here, unlike in ImportDocx and PreviewImport, so failures are
    // not all turned into 422.
    if (!summary) return replyError(ctx, summary.error(), "Gagal menyimpan soal: ");
    auto out = successBody("Berhasil mengimpor soal dari dokumen Word");
    out.emplace("imported_count", summary->ImportedCount);
    out.emplace("data", usecase::toJson(*summary));
    sendJSONResponse(ctx, 200, out);
}

void BankHandler::PreviewPicture(Context& ctx) {
    // "<index><extension>", exactly as the preview's texts name it.
    const std::string& name = ctx.params[1];
    std::size_t index = 0;
    // Reads the leading digits and leaves end at the first character after them: "3.png" gives
    // index 3 and the rest ".png". A name without leading digits, or with a number too large for
    // the type, sets ec and gets the 404.
    auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), index);
    if (ec != std::errc()) return sendJSONError(ctx, 404, "Gambar pratinjau tidak ditemukan");
    // The parameters follow the order of the route's placeholders: 0 is the preview's id, 1 the
    // picture's name.
    auto found = banks_.FindPreviewPicture(ctx.params[0], ctx.caller->userId, index);
    if (!found) return replyError(ctx, found.error());
    // The emptiness test must come first, as the second half reads the picture. The rest of the
    // name has to equal the stored extension, so "3.jpg" is not found when picture 3 is a ".png".
    // The content type below is chosen from the name and relies on this match.
    if (!*found || std::string_view(end, name.data() + name.size()) != (*found)->extension)
        return sendJSONError(ctx, 404, "Gambar pratinjau tidak ditemukan");
    auto& pic = **found;
    ctx.reply.status = 200;
    ctx.reply.contentType = std::string(contentTypeFor(name));
    ctx.reply.headers.emplace_back("Cache-Control", "private, no-store");
    // A picture is data, never code, even when opened on its own.
    ctx.reply.headers.emplace_back("Content-Security-Policy",
                                   "default-src 'none'; style-src 'unsafe-inline'; sandbox");
    ctx.reply.body = std::move(pic.data);
}

void BankHandler::ExportDocx(Context& ctx) {
    auto id = pathIdOr400(ctx, "ID bank soal tidak valid");
    if (!id) return;
    auto file = banks_.ExportDocx(*id);
    if (!file) return replyError(ctx, file.error(), "Gagal mengekspor bank soal: ");
    // The bytes are moved, not copied, so file->Bytes must not be read after this call.
    sendDownload(ctx, file->ContentType, file->FileName, std::move(file->Bytes));
}

void BankHandler::UploadMedia(Context& ctx) {
    auto parts = readForm(ctx);
    if (!parts)
        return sendJSONError(ctx, 400, "Gagal memproses file upload: " + parts.error().message);
    auto file = fileOf(*parts, "image", "file");
    if (!file) return sendJSONError(ctx, 400, "Pilih berkas gambar yang ingin diunggah");
    // Only the extension is taken from the client's file name. The name and address in the reply
    // are those SaveImage returns.
    auto ext = usecase::imageExtension(file->filename);
    if (!ext)
        return sendJSONError(
            ctx, 400, "Format gambar tidak didukung. Gunakan PNG, JPG, JPEG, WEBP, GIF, atau SVG");

    auto stored = banks_.SaveImage(*ext, file->data);
    if (!stored) {
        using S = usecase::StoreError;
        const auto& e = stored.error();
        // Picks the message by the step that failed; a step other than Directory or Create is
        // reported as a failed write.
        const char* prefix = e.step == S::Directory ? "Gagal menyiapkan direktori uploads: "
                             : e.step == S::Create  ? "Gagal menyimpan berkas gambar: "
                                                    : "Gagal menulis berkas gambar: ";
        // replyError works on an Error, so the cause is wrapped in one without the step, which the
        // prefix already tells.
        return replyError(ctx, Error{e.cause}, prefix);
    }
    auto out = successBody("Gambar berhasil diunggah");
    out.emplace("url", stored->url);
    out.emplace("filename", stored->name);
    sendJSONResponse(ctx, 200, out);
}

}  // namespace kavaro::http

/*
 * Registers the routes for question banks, their questions, the Word import and export, and image
 * uploads, and implements the plain create, list, update and delete ones. These handlers share one
 * path: read the id from the URL, decode the JSON body if there is one, call banks_, then send
 * either its error or a success body. A helper that finds bad input answers the request itself, so
 * the handler returns at once without a second reply. The handlers keep no state of their own
 * between requests.
 */
#include "http/bank_handler.hpp"

#include "http/envelope.hpp"
#include "http/requests.hpp"

namespace kavaro::http {
namespace {

// Shared by the handlers below so that the same mistake gives the same text on each route.
constexpr std::string_view kBadBankId = "ID bank soal tidak valid";
constexpr std::string_view kBadQuestionId = "ID butir soal tidak valid";
constexpr std::string_view kBadJson = "Invalid JSON payload: ";

}  // namespace

// The callbacks capture this, so the handler must stay alive and at the same address for as long
// as the router can call them.
void BankHandler::registerRoutes(Router& r) {
    const Access staff{.cls = AccessClass::Staff};
    r.add(bhttp::verb::post, "/api/admin/banks", staff, [this](Context& c) { CreateBank(c); });
    r.add(bhttp::verb::get, "/api/admin/banks", staff, [this](Context& c) { ListBanks(c); });
    r.add(bhttp::verb::delete_, "/api/admin/banks/{id}", staff,
          [this](Context& c) { DeleteBank(c); });
    r.add(bhttp::verb::post, "/api/admin/banks/{id}/clear", staff,
          [this](Context& c) { ClearBankQuestions(c); });
    // The routes that receive files set their own body limit: the budget for the file plus
    // kFormOverhead for the multipart text around it. The preview route below takes the same
    // document and needs the same limit.
    r.add(bhttp::verb::post, "/api/admin/banks/{id}/import-docx",
          {.cls = AccessClass::Staff, .bodyLimit = kImportDocxMemoryBudget + kFormOverhead},
          [this](Context& c) { ImportDocx(c); });
    r.add(bhttp::verb::post, "/api/admin/banks/{id}/import-docx/preview",
          {.cls = AccessClass::Staff, .bodyLimit = kImportDocxMemoryBudget + kFormOverhead},
          [this](Context& c) { PreviewImport(c); });
    r.add(bhttp::verb::post, "/api/admin/banks/{id}/import-docx/confirm", staff,
          [this](Context& c) { ConfirmImport(c); });
    // The order of the placeholders matters: PreviewPicture reads the id as parameter 0 and the
    // name as parameter 1.
    r.add(bhttp::verb::get, "/api/admin/import-previews/{id}/pictures/{name}", staff,
          [this](Context& c) { PreviewPicture(c); });
    r.add(bhttp::verb::get, "/api/admin/banks/{id}/export-docx", staff,
          [this](Context& c) { ExportDocx(c); });
    r.add(bhttp::verb::get, "/api/admin/banks/{id}/questions", staff,
          [this](Context& c) { GetQuestions(c); });
    r.add(bhttp::verb::post, "/api/admin/banks/{id}/questions", staff,
          [this](Context& c) { CreateQuestion(c); });
    r.add(bhttp::verb::put, "/api/admin/questions/{id}", staff,
          [this](Context& c) { UpdateQuestion(c); });
    // POST on a question's address does the same as PUT, so both must keep pointing to one
    // handler.
    r.add(bhttp::verb::post, "/api/admin/questions/{id}", staff,
          [this](Context& c) { UpdateQuestion(c); });
    r.add(bhttp::verb::delete_, "/api/admin/questions/{id}", staff,
          [this](Context& c) { DeleteQuestion(c); });
    r.add(bhttp::verb::post, "/api/admin/uploads",
          {.cls = AccessClass::Staff, .bodyLimit = kUploadMediaMemoryBudget + kFormOverhead},
          [this](Context& c) { UploadMedia(c); });
}

// The decoded strings are moved into the call, so in must not be read afterwards; the reply is
// built from the bank the use case returns.
void BankHandler::CreateBank(Context& ctx) {
    auto in = decodeOr400<CreateBankRequest>(ctx, kBadJson);
    if (!in) return;
    // Banks are recorded as made by the built-in administrator account.
    auto bank =
        banks_.CreateBank(std::move(in->Code), std::move(in->Title), std::move(in->Description), 1);
    if (!bank) return replyError(ctx, bank.error(), kAll400);
    auto out = successBody("Bank soal berhasil dibuat");
    out.emplace("data", repository::toJson(*bank));
    sendJSONResponse(ctx, 201, out);
}

void BankHandler::ListBanks(Context& ctx) {
    auto banks = banks_.ListBanks();
    if (!banks) return replyError(ctx, banks.error(), "Gagal mengambil daftar bank soal: ");
    // Starts as an empty array, so with no banks the reply still has "data" as [] and clients can
    // loop over it without a special case.
    boost::json::array data;
    for (const auto& b : *banks) data.emplace_back(repository::toJson(b));
    auto out = successBody();
    out.emplace("data", std::move(data));
    sendJSONResponse(ctx, 200, out);
}

void BankHandler::DeleteBank(Context& ctx) {
    auto id = pathIdOr400(ctx, kBadBankId);
    if (!id) return;
    // The result is needed only for its error, so it lives just inside this statement; success
    // falls through to the reply.
    if (auto r = banks_.DeleteBank(*id); !r) return replyError(ctx, r.error(), kAll400);
    sendJSONResponse(ctx, 200,
                     successBody("Bank soal beserta seluruh butir soal berhasil dihapus"));
}

void BankHandler::ClearBankQuestions(Context& ctx) {
    auto id = pathIdOr400(ctx, kBadBankId);
    if (!id) return;
    if (auto r = banks_.ClearBankQuestions(*id); !r) return replyError(ctx, r.error(), kAll400);
    sendJSONResponse(ctx, 200,
                     successBody("Seluruh butir soal dalam bank soal berhasil dikosongkan"));
}

void BankHandler::GetQuestions(Context& ctx) {
    auto id = pathIdOr400(ctx, kBadBankId);
    if (!id) return;
    auto questions = banks_.GetQuestions(*id);
    if (!questions) return replyError(ctx, questions.error(), "Gagal memuat soal: ");
    // As in ListBanks, a bank without questions gives an empty array and not a missing key.
    boost::json::array data;
    for (const auto& q : *questions) data.emplace_back(repository::toJson(q));
    auto out = successBody();
    out.emplace("data", std::move(data));
    sendJSONResponse(ctx, 200, out);
}

void BankHandler::CreateQuestion(Context& ctx) {
    auto id = pathIdOr400(ctx, kBadBankId);
    if (!id) return;
    auto q = decodeOr400<repository::Question>(ctx, kBadJson);
    if (!q) return;
    // The bank comes from the URL and overwrites whatever the body said. This must follow
    // decoding, which fills the whole question, and come before the question is moved into the
    // call.
    q->BankID = *id;
    auto created = banks_.CreateQuestion(std::move(*q));
    if (!created) return replyError(ctx, created.error(), kAll400);
    auto out = successBody("Butir soal berhasil ditambahkan");
    out.emplace("data", repository::toJson(*created));
    sendJSONResponse(ctx, 201, out);
}

void BankHandler::UpdateQuestion(Context& ctx) {
    auto id = pathIdOr400(ctx, kBadQuestionId);
    if (!id) return;
    auto q = decodeOr400<repository::Question>(ctx, kBadJson);
    if (!q) return;
    // The id in the URL decides which question is changed; an id in the body is overwritten.
    q->ID = *id;
    auto written = banks_.UpdateQuestion(std::move(*q));
    if (!written) return replyError(ctx, written.error(), kAll400);
    auto out = successBody("Butir soal berhasil diperbarui");
    // Shows the question as the use case returned it, not as the client sent it. The request's
    // copy has been moved from by now.
    out.emplace("data", repository::toJson(*written));
    sendJSONResponse(ctx, 200, out);
}

// The id here names a question and not a bank, hence the other error text; the bank is not part of
// the address.
void BankHandler::DeleteQuestion(Context& ctx) {
    auto id = pathIdOr400(ctx, kBadQuestionId);
    if (!id) return;
    if (auto r = banks_.DeleteQuestion(*id); !r) return replyError(ctx, r.error(), kAll400);
    sendJSONResponse(ctx, 200, successBody("Butir soal berhasil dihapus"));
}

}  // namespace kavaro::http

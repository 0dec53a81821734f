/*
 * Serves a staff-only download: the use case builds the archive, and the handler sets the headers
 * and hands the archive's file to the reply as its body.
 */
#include "http/backup_handler.hpp"

#include "http/envelope.hpp"

namespace kavaro::http {

void BackupHandler::registerRoutes(Router& r) {
    r.add(bhttp::verb::get, "/api/admin/backup", Access{.cls = AccessClass::Staff},
          [this](Context& c) { DownloadBackup(c); });
}

void BackupHandler::DownloadBackup(Context& ctx) {
    auto archive = backups_.CreateArchive();
    if (!archive) return replyError(ctx, archive.error(), "Gagal membuat cadangan: ");
    ctx.reply.status = 200;
    ctx.reply.contentType = "application/zip";
    // The name holds ASCII letters, digits, dashes and one dot only.
    ctx.reply.headers.emplace_back("Content-Disposition",
                                   "attachment; filename=\"" + archive->name + "\"");
    ctx.reply.headers.emplace_back("Cache-Control", "no-store");
    // The file moves into a shared object owned by the reply, so it outlives this function and the
    // local archive.
    ctx.reply.file =
        std::make_shared<const BodyFile>(BodyFile{std::move(archive->file), archive->size});
}

}  // namespace kavaro::http

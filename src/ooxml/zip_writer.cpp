/*
 * Builds a ZIP archive entirely in memory and returns its bytes. The libzip handle only collects
 * entry sources; their content is read and compressed when the handle is closed, so the result can
 * be read back from the buffer source only after that. Failures come back as one message naming
 * the step or entry.
 */
#include "ooxml/zip_writer.hpp"

#include <zip.h>

#include <memory>

namespace kavaro::ooxml {
namespace {

Result<std::string> failed(std::string_view what, zip_error_t* e) {
    return std::unexpected(
        Error{"failed to write the archive: " + std::string(what) + ": " + zip_error_strerror(e)});
}

struct SourceFree {
    void operator()(zip_source_t* s) const { zip_source_free(s); }
};

}  // namespace

Result<std::string> WriteZip(std::span<const ZipEntry> entries) {
    zip_error_t err;
    zip_error_init(&err);
    std::unique_ptr<zip_error_t, void (*)(zip_error_t*)> errFini(&err, zip_error_fini);

    // The archive is written into a growing buffer source, which outlives the zip handle
    // (kept) so its bytes can be read back after closing.
    std::unique_ptr<zip_source_t, SourceFree> out(zip_source_buffer_create(nullptr, 0, 0, &err));
    if (!out) return failed("buffer", &err);
    zip_t* z = zip_open_from_source(out.get(), ZIP_TRUNCATE, &err);
    if (!z) return failed("open", &err);
    // The open archive owns one reference to the source and frees it on close or discard. This
    // second reference belongs to out and keeps the buffer alive for the read-back.
    zip_source_keep(out.get());
    std::unique_ptr<zip_t, void (*)(zip_t*)> discard(z, zip_discard);

    for (const ZipEntry& e : entries) {
        // The final 0 leaves e.data owned by the entry and uncopied, so the entries must stay
        // unchanged until zip_close. For a file, 0 and -1 mean from the start to its end.
        zip_source_t* src = e.file.empty() ? zip_source_buffer(z, e.data.data(), e.data.size(), 0)
                                           : zip_source_file(z, e.file.c_str(), 0, -1);
        if (!src) return failed(e.name, zip_get_error(z));
        const zip_int64_t index = zip_file_add(z, e.name.c_str(), src, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            // Only a successful zip_file_add takes over the source, so a refused one is freed
            // here.
            zip_source_free(src);
            return failed(e.name, zip_get_error(z));
        }
        if (e.store) zip_set_file_compression(z, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    }
    if (zip_close(z) != 0) return failed("close", zip_get_error(z));
    // A successful zip_close has already freed the handle; discarding it as well would free it
    // twice.
    discard.release();

    if (zip_source_open(out.get()) < 0) return failed("read back", zip_source_error(out.get()));
    std::string bytes;
    char buf[64 * 1024];
    for (zip_int64_t n; (n = zip_source_read(out.get(), buf, sizeof buf)) != 0;) {
        if (n < 0) {
            zip_source_close(out.get());
            return failed("read back", zip_source_error(out.get()));
        }
        bytes.append(buf, static_cast<std::size_t>(n));
    }
    zip_source_close(out.get());
    return bytes;
}

}  // namespace kavaro::ooxml

/*
 * Builds file download replies, giving the file name in two forms within one Content-Disposition
 * header. For "Ujian 1/2.xlsx" the plain form is "Ujian_1_2.xlsx" and the extended one
 * "Ujian%201_2.xlsx".
 */
#include "http/download.hpp"

namespace kavaro::http {
namespace {

// Admits neither quote nor backslash, so the plain name can stand between quotes without escaping.
bool isPlainNameChar(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '_';
}

// RFC 5987 attr-char: what may stand unencoded in an extended parameter value.
bool isAttrChar(unsigned char c) {
    return isPlainNameChar(c) ||
           std::string_view("!#$&+^`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

std::string contentDisposition(std::string_view fileName) {
    std::string plain;
    for (std::size_t i = 0; i < fileName.size(); ++i) {
        const auto c = static_cast<unsigned char>(fileName[i]);
        if (isPlainNameChar(c)) {
            plain += static_cast<char>(c);
        } else if ((c & 0xC0) != 0x80) {
            plain += '_';  // one "_" per character: continuation bytes add nothing
        }
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char ch : fileName) {
        auto c = static_cast<unsigned char>(ch);
        // Replaced before the encoding step; as %2F the slash would come back once the browser
        // decodes the name.
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\') c = '_';
        if (isAttrChar(c)) {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            // c is unsigned, so both indexes stay within 0 to 15: a space (0x20) gives "%20".
            encoded += kHex[c >> 4];
            encoded += kHex[c & 15];
        }
    }
    return "attachment; filename=\"" + plain + "\"; filename*=UTF-8''" + encoded;
}

void sendDownload(Context& ctx, std::string_view contentType, std::string_view fileName,
                  std::string bytes) {
    ctx.reply.status = 200;
    ctx.reply.contentType = std::string(contentType);
    // Appends without looking for an earlier entry, so a second call on the same reply would leave
    // two such headers.
    ctx.reply.headers.emplace_back("Content-Disposition", contentDisposition(fileName));
    ctx.reply.body = std::move(bytes);
}

}  // namespace kavaro::http

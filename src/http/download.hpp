#pragma once
// Answers that are files to save rather than JSON to read (the spreadsheet downloads).
#include <string>
#include <string_view>

#include "http/context.hpp"

namespace kavaro::http {

// The Content-Disposition of a download named fileName (the name may hold anything an exam
// title holds). `filename` carries a plain form every browser takes: letters, digits, ".",
// "-" and "_", anything else (a whole UTF-8 character at a time) as "_". `filename*` carries
// the real name in UTF-8, percent-encoded, with control characters, "/" and "\" as "_". So no
// CR or LF reaches the header and no path separator reaches the saved file's name.
std::string contentDisposition(std::string_view fileName);

// 200 with the bytes, the content type and contentDisposition(fileName).
void sendDownload(Context& ctx, std::string_view contentType, std::string_view fileName,
                  std::string bytes);

}  // namespace kavaro::http

/*
 * Wraps an expat parser so that derived readers receive elements by local name, and text, through
 * virtual callbacks. feed pushes bytes in, expat calls the static handlers, and these check the
 * limits before passing an event on. They share stopped_: once it holds a reason, events are no
 * longer passed on and feed reports that reason.
 */
#include "ooxml/xml.hpp"

#include <algorithm>
#include <climits>
#include <cstring>

namespace kavaro::ooxml::xml {
namespace {

// A control character that XML 1.0 does not allow in a document, so it cannot be mistaken for part
// of a name.
constexpr XML_Char kSeparator = '\x01';

const std::string kTooLong = "a tag, attribute or comment longer than 1 MiB";

}  // namespace

std::string_view localName(const XML_Char* name) {
    std::string_view n(name);
    auto sep = n.rfind(kSeparator);
    return sep == std::string_view::npos ? n : n.substr(sep + 1);
}

// An absent attribute and an empty one look the same. The view points into the parser's memory and
// is valid only during the callback.
std::string_view attr(const XML_Char** attrs, std::string_view local) {
    for (int i = 0; attrs[i] != nullptr; i += 2)
        if (localName(attrs[i]) == local) return attrs[i + 1];
    return {};
}

Reader::Reader(int maxDepth)
    : parser_(XML_ParserCreateNS(nullptr, kSeparator)), maxDepth_(maxDepth) {
    XML_SetUserData(parser_, this);
    XML_SetElementHandler(parser_, &Reader::start, &Reader::end);
    XML_SetCharacterDataHandler(parser_, &Reader::text);
    XML_SetStartDoctypeDeclHandler(parser_, &Reader::doctype);
}

Reader::~Reader() {
    XML_ParserFree(parser_);
}

Result<void> Reader::feed(std::string_view chunk, bool last) {
    if (!stopped_.empty()) return fail(stopped_);
    // expat takes int lengths: feed very large chunks in slices.
    do {
        // The loop body runs once even for an empty chunk, so feed({}, true) still tells expat
        // that the document has ended.
        const std::size_t n = std::min<std::size_t>(chunk.size(), INT_MAX / 2);
        const bool final = last && n == chunk.size();
        if (XML_Parse(parser_, chunk.data(), static_cast<int>(n), final) == XML_STATUS_ERROR) {
            if (!stopped_.empty()) return fail(stopped_);
            return fail(std::string(XML_ErrorString(XML_GetErrorCode(parser_))) + " at line " +
                        std::to_string(XML_GetCurrentLineNumber(parser_)) + " column " +
                        std::to_string(XML_GetCurrentColumnNumber(parser_)));
        }
        fed_ += n;
        // What the tokenizer holds back unfinished is scanned again with the next chunk.
        const XML_Index at = XML_GetCurrentByteIndex(parser_);
        // With 3,000,000 bytes fed and the current event at 1,000,000, the 2,000,000 in between
        // are held back. A negative index means expat has no position.
        if (!final && at >= 0 && fed_ - static_cast<std::uint64_t>(at) > kMaxTokenBytes) {
            stopped_ = kTooLong;
            return fail(stopped_);
        }
        chunk.remove_prefix(n);
    } while (!chunk.empty());
    return {};
}

void Reader::stop(std::string why) {
    if (stopped_.empty()) stopped_ = std::move(why);
    // Expat may still deliver a few events after this, which is why the handlers test stopped_
    // first.
    XML_StopParser(parser_, XML_FALSE);
}

void Reader::start(void* self, const XML_Char* name, const XML_Char** attrs) {
    auto* r = static_cast<Reader*>(self);
    if (!r->stopped_.empty()) return;
    if (++r->depth_ > r->maxDepth_)
        return r->stop("elements nested deeper than " + std::to_string(r->maxDepth_));
    // A part parsed whole holds no unfinished token, but its attributes have the same cap.
    for (int i = 0; attrs[i] != nullptr; i += 2)
        if (std::strlen(attrs[i + 1]) > kMaxTokenBytes) return r->stop(kTooLong);
    r->onStart(localName(name), attrs);
}

void Reader::end(void* self, const XML_Char* name) {
    auto* r = static_cast<Reader*>(self);
    if (!r->stopped_.empty()) return;
    r->onEnd(localName(name));
    // Lowered only after onEnd, so onStart and onEnd see the same depth for an element.
    --r->depth_;
}

void Reader::text(void* self, const XML_Char* s, int len) {
    auto* r = static_cast<Reader*>(self);
    if (!r->stopped_.empty()) return;
    r->onText(std::string_view(s, static_cast<std::size_t>(len)));
}

void Reader::doctype(void* self, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    static_cast<Reader*>(self)->stop("document type declarations are not allowed");
}

}  // namespace kavaro::ooxml::xml

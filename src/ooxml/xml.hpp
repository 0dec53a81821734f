#pragma once
// A strict streaming XML reader over expat with namespace processing: handlers see local
// names only. A document type declaration is refused (the parts of Word and Excel files
// never have one, and refusing it closes every entity-expansion and external-entity trick),
// elements may nest only so deep, and no tag, attribute value or comment may pass 1 MiB:
// expat scans an unfinished token again from its start each time a chunk arrives, so one
// huge token would cost time in the square of its size.
#include <expat.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace kavaro::ooxml::xml {

// The local part of an element or attribute name.
std::string_view localName(const XML_Char* name);
// The value of the attribute with this local name ("" when absent).
std::string_view attr(const XML_Char** attrs, std::string_view local);

// The longest tag, attribute value, comment or other single token taken.
inline constexpr std::size_t kMaxTokenBytes = 1u << 20;

class Reader {
  public:
    explicit Reader(int maxDepth);
    virtual ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // Feeds the next chunk of the part; `last` on the final one. Errors are the
    // tokenizer's description ("mismatched tag at line 3 column 2").
    Result<void> feed(std::string_view chunk, bool last);
    // Parses a whole part in one call.
    Result<void> parse(std::string_view whole) { return feed(whole, true); }

  protected:
    virtual void onStart(std::string_view local, const XML_Char** attrs) = 0;
    virtual void onEnd(std::string_view local) = 0;
    virtual void onText(std::string_view) {}
    int depth() const { return depth_; }  // of the element being started or ended, from 1
    // Stops the tokenizer; feed then fails with this text.
    void stop(std::string why);

  private:
    static void start(void* self, const XML_Char* name, const XML_Char** attrs);
    static void end(void* self, const XML_Char* name);
    static void text(void* self, const XML_Char* s, int len);
    static void doctype(void* self, const XML_Char*, const XML_Char*, const XML_Char*, int);

    XML_Parser parser_;
    int maxDepth_;
    int depth_ = 0;
    std::string stopped_;    // why the reader stopped the tokenizer itself
    std::uint64_t fed_ = 0;  // bytes given to the tokenizer so far
};

}  // namespace kavaro::ooxml::xml

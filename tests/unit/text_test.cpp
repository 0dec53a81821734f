// The shared text helpers: Unicode trimming and case, and the ASCII rules beside them.
#include "common/text.hpp"

#include <gtest/gtest.h>

#include <tuple>

namespace kavaro {
namespace {

TEST(TextTest, TrimSpace) {
    EXPECT_EQ(trimSpace(" \t\r\n a b \v\f"), "a b");
    EXPECT_EQ(trimSpace("\u2003x\u00A0"), "x");
    EXPECT_EQ(trimSpace("\u00A0"), "");
    EXPECT_EQ(trimSpace("é "), "é");  // a multi-byte letter before a blank stays whole
    EXPECT_EQ(trimSpace("x\xc2"), "x\xc2");
}

TEST(TextTest, AsciiCaseLeavesOtherLettersAlone) {
    EXPECT_EQ(lowerAscii("Kab. ÉTÉ"), "kab. ÉtÉ");
    EXPECT_EQ(upperAscii("semua é"), "SEMUA é");
    EXPECT_TRUE(equalFoldAscii("NIS", "nis"));
    EXPECT_FALSE(equalFoldAscii("É", "é"));
    EXPECT_TRUE(equalFold("É", "é"));
    EXPECT_EQ(toUpperText("é"), "É");
}

// Cutting a text to a byte budget never splits a character.
TEST(TextTest, Utf8Prefix) {
    const std::tuple<std::string_view, std::size_t, std::string_view> cases[] = {
        {"abc", 2, "ab"},
        {"abc", 9, "abc"},
        {"a\u00e9", 2, "a"},
        {"a\u00e9", 3, "a\u00e9"},
        {"\u20ac", 2, ""},
        {"\xFF"
         "ab",
         1, "\xFF"},
        {"", 3, ""},
    };
    for (const auto& [text, max, want] : cases) EXPECT_EQ(utf8Prefix(text, max), want) << text;
}

}  // namespace
}  // namespace kavaro

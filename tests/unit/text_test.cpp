// The shared text helpers: Unicode trimming and case, and the ASCII rules beside them.
#include "common/text.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace kavaro

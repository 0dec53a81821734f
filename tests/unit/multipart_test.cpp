/*
 * Checks how a multipart/form-data body is split into parts and which error texts come back when
 * it cannot be. Parse takes the Content-Type, which carries the boundary, and the body, and gives
 * either the parts in body order or an error. fileField then picks an uploaded file from those
 * parts by field name.
 */
#include "http/multipart.hpp"

#include <gtest/gtest.h>

using namespace kavaro::http;

TEST(Multipart, Parts) {
    const std::string ct = "multipart/form-data; boundary=XyZ";
    // The preamble and epilogue must yield no part. Header names may be in lower case, parameter
    // values may be unquoted, and the semicolon inside the quoted filename must not end it.
    const std::string body =
        "preamble\r\n"
        "--XyZ\r\n"
        "Content-Disposition: form-data; name=\"note\"\r\n\r\n"
        "halo\r\n"
        "--XyZ\r\n"
        "content-disposition: form-data; name=\"file\"; filename=\"a;b.csv\"\r\n"
        "Content-Type: text/csv\r\n\r\n"
        "nis,nama\r\n1,\"--XyZ\"\r\n\r\n"
        "--XyZ\r\n"
        "Content-Disposition: form-data; name=kosong; filename=e.txt\r\n\r\n"
        "\r\n"
        "--XyZ--\r\n"
        "epilogue";
    auto parts = multipart::Parse(ct, body);
    ASSERT_TRUE(parts) << parts.error().message;
    ASSERT_EQ(parts->size(), 3u);
    EXPECT_EQ((*parts)[0].name, "note");
    EXPECT_EQ((*parts)[0].filename, "");
    EXPECT_EQ((*parts)[0].data, "halo");
    EXPECT_EQ((*parts)[1].filename, "a;b.csv");
    EXPECT_EQ((*parts)[1].contentType, "text/csv");
    // A boundary text inside a line is data; the line break before the delimiter is not.
    EXPECT_EQ((*parts)[1].data, "nis,nama\r\n1,\"--XyZ\"\r\n");
    EXPECT_EQ((*parts)[2].name, "kosong");
    // An empty file is still a part: the only line break after its headers belongs to the
    // delimiter.
    EXPECT_EQ((*parts)[2].data, "");

    auto file = multipart::fileField(*parts, "file");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->filename, "a;b.csv");
    EXPECT_FALSE(multipart::fileField(*parts, "note"));  // a plain value is no file
    EXPECT_FALSE(multipart::fileField(*parts, "missing"));

    // Covers a quoted boundary containing a space, and bare \n line ends in place of \r\n.
    auto quoted =
        multipart::Parse("multipart/form-data; boundary=\"a b\"",
                         "--a b\nContent-Disposition: form-data; name=\"x\"\n\nv\n--a b--\n");
    ASSERT_TRUE(quoted) << quoted.error().message;
    ASSERT_EQ(quoted->size(), 1u);
    EXPECT_EQ((*quoted)[0].data, "v");
}

TEST(Multipart, Faults) {
    struct Case {
        const char* name;
        std::string contentType, body, error;
    } cases[] = {
        {"no boundary", "multipart/form-data", "--x\r\n",
         "no multipart boundary param in Content-Type"},
        {"empty body", "multipart/form-data; boundary=x", "", "multipart: NextPart: EOF"},
        {"no delimiter", "multipart/form-data; boundary=x", "hello", "multipart: NextPart: EOF"},
        {"unterminated part", "multipart/form-data; boundary=x",
         "--x\r\nContent-Disposition: form-data; name=\"f\"\r\n\r\ndata",
         "multipart: NextPart: EOF"},
        {"header without colon", "multipart/form-data; boundary=x", "--x\r\nbroken\r\n\r\n--x--",
         "multipart: malformed MIME header line: broken"},
    };
    // Messages are compared whole, so rewording one breaks this test. In the unterminated case
    // data was already read, yet the result is an error and not a partial list.
    for (const auto& c : cases) {
        auto r = multipart::Parse(c.contentType, c.body);
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error().message, c.error) << c.name;
    }
}

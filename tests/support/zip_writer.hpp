/*
 * Builds ZIP archives in memory and, on top of them, small Word and Excel packages for parser
 * tests. Calls to the writer collect entries, already compressed where they are to be, and bytes()
 * lays them out in one go: the entries, the central directory, then the end records. The free
 * functions further down make XML parts as strings and hand them to the writer. Text given to them
 * goes into the XML as it stands, so callers escape it themselves.
 */
#pragma once
// A small ZIP writer for tests: well-formed archives of hand-written parts, and the
// hostile ones a real writer refuses to make (lying sizes, bombs, huge entry counts).
#include <zlib.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kavaro::testing {

// Entries keep the order in which they were added, and names are not compared, so adding one twice
// yields an archive with two entries of that name. The adders return the writer itself for
// chaining; bytes() changes nothing, so more entries can follow and bytes() be called again.
class ZipWriter {
  public:
    // A stored (uncompressed) entry.
    ZipWriter& add(std::string name, std::string_view data) {
        Entry e{std::move(name), std::string(data), 0, crc(data), data.size()};
        entries_.push_back(std::move(e));
        return *this;
    }
    // A deflated entry of `size` zero bytes, compressed without holding them; the header
    // claims `claimed` bytes (default: the truth).
    ZipWriter& addZeros(std::string name, std::uint64_t size, std::uint64_t claimed = ~0ull) {
        return addFilled(std::move(name), "", '\0', size, claimed);
    }
    // The same with a prefix, then `fill` up to `size` bytes in all.
    ZipWriter& addFilled(std::string name, std::string_view prefix, char fill, std::uint64_t size,
                         std::uint64_t claimed = ~0ull) {
        // The prefix is kept whole even when it is longer than `size`: 10 bytes of prefix with
        // size 4 give no fill and 10 real bytes. With size 100 the fill is 90.
        return addDeflated(std::move(name), prefix, fill,
                           size > prefix.size() ? size - prefix.size() : 0, {}, claimed);
    }
    // A deflated entry: prefix, `count` times `fill`, suffix (a huge attribute or text in a
    // small file).
    ZipWriter& addPadded(std::string name, std::string_view prefix, char fill, std::uint64_t count,
                         std::string_view suffix) {
        return addDeflated(std::move(name), prefix, fill, count, suffix, ~0ull);
    }

    std::string bytes() const {
        std::string out, central;
        for (const auto& e : entries_) {
            const auto offset = static_cast<std::uint32_t>(out.size());
            // The header field has 32 bits and no 64-bit extra field is written, so a 5 GiB claim
            // is stored as 0xFFFFFFFF instead of wrapping round to 1 GiB.
            const auto usize =
                static_cast<std::uint32_t>(std::min<std::uint64_t>(e.size, 0xFFFFFFFFu));
            out += u32(0x04034b50) + u16(20) + u16(0) + u16(e.method) + u16(0) + u16(0) +
                   u32(e.crc) + u32(static_cast<std::uint32_t>(e.data.size())) + u32(usize) +
                   u16(static_cast<std::uint16_t>(e.name.size())) + u16(0) + e.name + e.data;
            // Repeats the local header's method, checksum and sizes, so a false size is told in
            // both places and a reader gets the same claim whichever it looks at.
            central += u32(0x02014b50) + u16(20) + u16(20) + u16(0) + u16(e.method) + u16(0) +
                       u16(0) + u32(e.crc) + u32(static_cast<std::uint32_t>(e.data.size())) +
                       u32(usize) + u16(static_cast<std::uint16_t>(e.name.size())) + u16(0) +
                       u16(0) + u16(0) + u16(0) + u32(0) + u32(offset) + e.name;
        }
        const auto cdOffset = static_cast<std::uint32_t>(out.size());
        out += central;
        std::uint16_t n = static_cast<std::uint16_t>(entries_.size());
        // 0xFFFF in the 16-bit count is the marker for a 64-bit count, so 65535 entries already
        // need these records. Without them 70000 entries would be written as 4464.
        if (entries_.size() >= 0xFFFF) {  // the count needs the 64-bit end records
            const auto zip64At = static_cast<std::uint64_t>(out.size());
            // 44 is the length of this record after its first 12 bytes (the signature and the
            // length itself): 2+2+4+4 and four times 8.
            out += u32(0x06064b50) + u64(44) + u16(45) + u16(45) + u32(0) + u32(0) +
                   u64(entries_.size()) + u64(entries_.size()) + u64(central.size()) +
                   u64(cdOffset);
            out += u32(0x07064b50) + u32(0) + u64(zip64At) + u32(1);
            n = 0xFFFF;
        }
        out += u32(0x06054b50) + u16(0) + u16(0) + u16(n) + u16(n) +
               u32(static_cast<std::uint32_t>(central.size())) + u32(cdOffset) + u16(0);
        return out;
    }

  private:
    // `data` holds the bytes as they go into the archive, compressed for method 8, while `size` is
    // the unpacked length the headers claim, which need not be the real one.
    struct Entry {
        std::string name, data;
        std::uint16_t method;
        std::uint32_t crc;
        std::uint64_t size;
    };
    ZipWriter& addDeflated(std::string name, std::string_view prefix, char fill,
                           std::uint64_t count, std::string_view suffix, std::uint64_t claimed) {
        z_stream z{};
        // Negative window bits make raw deflate data without the zlib header and trailer, which is
        // the form ZIP entries hold.
        deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
        // One block of 1 MiB is fed over and over, so memory grows with the compressed output and
        // not with `count`: 2.5 MiB of fill goes in as 1, 1 and 0.5 MiB.
        const std::string block(1 << 20, fill);
        std::string out;
        char buf[1 << 16];
        uLong c = crc32(0, nullptr, 0);
        auto feed = [&](std::string_view in, bool last) {
            c = crc32(c, reinterpret_cast<const Bytef*>(in.data()), static_cast<uInt>(in.size()));
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
            z.avail_in = static_cast<uInt>(in.size());
            const int flush = last ? Z_FINISH : Z_NO_FLUSH;
            int rc;
            // A full buffer means deflate may have more output waiting, so it is called again. On
            // the last piece the loop runs until the stream's end is out, or the entry would be
            // cut short.
            do {
                z.next_out = reinterpret_cast<Bytef*>(buf);
                z.avail_out = sizeof buf;
                rc = deflate(&z, flush);
                out.append(buf, sizeof buf - z.avail_out);
            } while (z.avail_out == 0 || (last && rc != Z_STREAM_END));
        };
        feed(prefix, false);
        for (std::uint64_t left = count; left > 0;) {
            const auto n = std::min<std::uint64_t>(left, block.size());
            left -= n;
            feed(std::string_view(block).substr(0, n), false);
        }
        // Made even for an empty suffix, because this call is the one that finishes the stream.
        feed(suffix, true);
        deflateEnd(&z);
        const std::uint64_t size = prefix.size() + count + suffix.size();
        Entry e{std::move(name), std::move(out), 8, static_cast<std::uint32_t>(c),
                claimed == ~0ull ? size : claimed};
        entries_.push_back(std::move(e));
        return *this;
    }
    static std::uint32_t crc(std::string_view d) {
        return static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(d.data()), static_cast<uInt>(d.size())));
    }
    // Low byte first, as ZIP wants: 0x4b50 gives 'P' then 'K'. The braces build the string from
    // two chars, so zero bytes are kept.
    static std::string u16(std::uint16_t v) { return {char(v & 0xFF), char(v >> 8)}; }
    static std::string u32(std::uint32_t v) { return u16(v & 0xFFFF) + u16(v >> 16); }
    static std::string u64(std::uint64_t v) {
        return u32(static_cast<std::uint32_t>(v)) + u32(static_cast<std::uint32_t>(v >> 32));
    }

    std::vector<Entry> entries_;
};

inline constexpr std::string_view kW =
    R"(xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" )"
    R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" )"
    R"(xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" )"
    R"(xmlns:v="urn:schemas-microsoft-com:vml" )"
    R"(xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006")";

// word/document.xml around a body given as XML.
inline std::string documentXml(std::string_view body) {
    return std::string(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:document )") +
           std::string(kW) + "><w:body>" + std::string(body) + "</w:body></w:document>";
}

// One paragraph per text, each a single run.
inline std::string paragraphs(std::initializer_list<std::string_view> texts) {
    std::string out;
    for (auto t : texts)
        out += "<w:p><w:r><w:t xml:space=\"preserve\">" + std::string(t) + "</w:t></w:r></w:p>";
    return out;
}

// A relationships part with image relationships (id, target) in order.
inline std::string imageRels(
    std::initializer_list<std::pair<std::string_view, std::string_view>> rels) {
    std::string out =
        R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
    for (auto [id, target] : rels)
        out +=
            "<Relationship Id=\"" + std::string(id) +
            R"(" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image" Target=")" +
            std::string(target) + "\"/>";
    return out + "</Relationships>";
}

// A .docx of one document part (and optional more entries).
inline std::string docxOf(std::string_view body) {
    // This is the sole entry: no content types and no relationships part, so a test that needs
    // pictures puts its own ZipWriter together.
    return ZipWriter().add("word/document.xml", documentXml(body)).bytes();
}

// ---- .xlsx packages ----

inline constexpr std::string_view kSheetNs =
    R"(xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
    R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")";

// A worksheet part around the given rows (XML of <row> elements).
inline std::string sheetXml(std::string_view rows) {
    return std::string(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><worksheet )") +
           std::string(kSheetNs) + "><sheetData>" + std::string(rows) + "</sheetData></worksheet>";
}

// A shared strings part of plain items.
inline std::string sharedStringsXml(std::initializer_list<std::string_view> items) {
    std::string out = "<sst " + std::string(kSheetNs) + ">";
    for (auto t : items) out += "<si><t>" + std::string(t) + "</t></si>";
    return out + "</sst>";
}

// A workbook of one sheet (xl/worksheets/sheet1.xml holding `rows`), with shared strings
// when given, wired together the way spreadsheet programs do it.
inline ZipWriter xlsxPackage(std::string_view rows, std::string_view sharedStrings = {}) {
    const std::string rel =
        R"(<Relationship Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/)";
    ZipWriter z;
    z.add("_rels/.rels",
          "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
              rel + R"(officeDocument" Id="rId1" Target="xl/workbook.xml"/></Relationships>)");
    z.add("xl/workbook.xml", "<workbook " + std::string(kSheetNs) +
                                 R"(><sheets><sheet name="Siswa" sheetId="1" r:id="rId1"/>)"
                                 "</sheets></workbook>");
    // The sheet's r:id "rId1" in workbook.xml is looked up here; targets are relative to xl/.
    z.add("xl/_rels/workbook.xml.rels",
          "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
              rel + R"(worksheet" Id="rId1" Target="worksheets/sheet1.xml"/>)" + rel +
              R"(sharedStrings" Id="rId2" Target="sharedStrings.xml"/></Relationships>)");
    z.add("xl/worksheets/sheet1.xml", sheetXml(rows));
    if (!sharedStrings.empty()) z.add("xl/sharedStrings.xml", sharedStrings);
    // Given back as a writer so that a test can add further entries before bytes().
    return z;
}

inline std::string xlsxOf(std::string_view rows, std::string_view sharedStrings = {}) {
    return xlsxPackage(rows, sharedStrings).bytes();
}

}  // namespace kavaro::testing

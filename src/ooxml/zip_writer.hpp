#pragma once
// Writing a ZIP archive into memory (the Word download). Entries are deflated unless
// marked stored (pictures gain nothing from deflate). Pure apart from reading the files
// named by entries; safe from any thread.
#include <filesystem>
#include <span>
#include <string>

#include "common/result.hpp"

namespace kavaro::ooxml {

struct ZipEntry {
    std::string name;
    std::string data;            // the content, unless file is set
    std::filesystem::path file;  // read when the archive is written, in place of data
    bool store = false;          // kept as it is rather than deflated
};

// The archive's bytes, entries in the order given.
Result<std::string> WriteZip(std::span<const ZipEntry> entries);

}  // namespace kavaro::ooxml

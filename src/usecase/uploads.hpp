#pragma once
// Files in the uploads directory: uploaded images and the pictures of imported documents.
// A file is created only when its name is free (O_EXCL) and a clash draws a new name, so
// two requests never overwrite each other's file; names are built here alone, so nothing
// a client or a document says reaches a path. Safe from any thread.
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/pictures.hpp"
#include "docxparser/docx.hpp"

namespace kavaro::usecase {

struct StoredFile {
    std::string name;  // within the directory
    std::string url;   // "/uploads/" + name
};

struct StoreError {
    enum Step { Directory, Create, Write } step;
    std::string cause;  // the system's error text
};

// Draws one candidate file name.
using NameDraw = std::function<std::string()>;

// Creates the directory when missing (0755), then a new file (0644) under a drawn name
// holding data. A file left half written is removed again.
std::expected<StoredFile, StoreError> storeNewFile(const std::filesystem::path& dir,
                                                   const NameDraw& draw, std::string_view data);

// "img_<unix seconds>_<0000-9999><ext>" (general-purpose random number).
std::string uploadName(std::string_view extension);
// "docx_<unix nanoseconds>_<0000-9999><ext>" (cryptographically random number).
std::string pictureName(std::string_view extension);

// The extension of a client's image file name when it is a picture type we take.
using kavaro::imageExtension;

// The pictures of one import, kept in the uploads directory. Not shared between threads.
class uploadsPictureStore : public docxparser::PictureStore {
  public:
    explicit uploadsPictureStore(std::filesystem::path dir) : dir_(std::move(dir)) {}
    std::optional<std::string> Save(std::string_view extension, std::string_view data) override;
    // Removes every picture this store wrote (the import was refused).
    void RemoveAll();
    std::size_t count() const { return written_.size(); }

  private:
    std::filesystem::path dir_;
    std::vector<std::filesystem::path> written_;
};

}  // namespace kavaro::usecase

#pragma once
// The stored half of held import previews: one row per preview (its owner, bank, expiry,
// what holding it costs, and the use case's own text of what was parsed), its pictures in
// rows beside it. Kept in the database so that any server node serves a preview's pictures
// and takes its confirm, whichever node read the document. The caps, the lifetime and the
// form of the text are the use case's (usecase/import_preview).
//
// Stateless: every method is one transaction on the shared handle; safe from any worker.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "database/database.hpp"

namespace kavaro::repository {

struct StoredPicture {
    std::string Extension;  // ".png", ...
    std::string Data;       // the bytes
};

struct StoredPreview {
    std::string ID;
    std::int64_t OwnerID = 0;
    std::int64_t BankID = 0;
    std::int64_t Bytes = 0;      // what holding it costs, roughly
    std::int64_t ExpiresAt = 0;  // Unix seconds
    std::string Payload;
    std::vector<StoredPicture> Pictures;  // in the order of their addresses
};

// The caps on what is held at once, over every node.
struct PreviewCaps {
    std::size_t MaxCount = 0;
    std::int64_t MaxBytes = 0;
};

class ImportPreviewRepository {
  public:
    virtual ~ImportPreviewRepository() = default;
    // Removes the previews expired by `now`, stores this one with its pictures, then removes
    // the previews that expire first while the caps are passed. One transaction.
    virtual Result<void> Put(const StoredPreview& p, std::int64_t now, PreviewCaps caps) = 0;
    // Removes a preview of this owner that is live at `now` and returns it with its pictures;
    // nullopt when there is none. Of two takers of one preview only one gets it. Removes the
    // previews expired by `now` as well.
    virtual Result<std::optional<StoredPreview>> Take(std::string_view id, std::int64_t owner,
                                                      std::int64_t now) = 0;
    // Picture number `position` of a live preview of this owner.
    virtual Result<std::optional<StoredPicture>> Picture(std::string_view id, std::int64_t owner,
                                                         std::int64_t position,
                                                         std::int64_t now) = 0;
    // The previews live at `now`.
    virtual Result<std::int64_t> Count(std::int64_t now) = 0;
};

class sqliteImportPreviewRepository : public ImportPreviewRepository {
  public:
    explicit sqliteImportPreviewRepository(database::Database& db) : db_(db) {}
    Result<void> Put(const StoredPreview& p, std::int64_t now, PreviewCaps caps) override;
    Result<std::optional<StoredPreview>> Take(std::string_view id, std::int64_t owner,
                                              std::int64_t now) override;
    Result<std::optional<StoredPicture>> Picture(std::string_view id, std::int64_t owner,
                                                 std::int64_t position, std::int64_t now) override;
    Result<std::int64_t> Count(std::int64_t now) override;

  private:
    database::Database& db_;
};

}  // namespace kavaro::repository

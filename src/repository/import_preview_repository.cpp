/*
 * Stores parsed imports until they are confirmed, and hands each one out at most once. Put clears
 * expired previews, writes the new row and its pictures, then trims what is held to the caps. Take
 * reads the preview and its pictures and deletes the row within the same write, so reading and
 * claiming succeed or fail together. Picture and Count only read, so they filter on expiry
 * themselves instead of relying on expired rows having been removed. The caller supplies the
 * current time throughout.
 */
#include "repository/import_preview_repository.hpp"

#include <sodium.h>

namespace kavaro::repository {
namespace {

// Pictures are kept as base64 text: a text column reads and writes alike on every engine.
std::string toBase64(std::string_view data) {
    // The encoded length counts the terminating NUL that libsodium writes: 3 bytes need 4
    // characters plus 1, so 5 are allocated and the resize below leaves 4.
    std::string out(sodium_base64_ENCODED_LEN(data.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(data.data()),
                      data.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
}

// Reverses toBase64. With a null end pointer libsodium rejects text that it cannot decode to the
// end, so a damaged value becomes a Fault and not a shortened picture.
Result<std::string> fromBase64(std::string_view text) {
    // An upper bound, cut to the real length afterwards: the 4 characters "QQ==" get 6 bytes of
    // room, and len comes back as 1.
    std::string out(text.size() / 4 * 3 + 3, '\0');
    std::size_t len = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                          text.size(), nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
        return fail(ErrorKind::Fault, "a stored preview picture is not base64");
    out.resize(len);
    return out;
}

// A preview's row goes with its pictures (foreign key cascade).
Result<void> dropExpired(database::Conn& c, std::int64_t now) {
    // A preview expiring exactly at now is already gone; the reads below use expires_at > now, the
    // exact opposite, and the two must stay in step.
    return c.exec("DELETE FROM import_previews WHERE expires_at <= ?", now);
}

// Removes the previews that expire first while more than the caps are held.
Result<void> dropOverCaps(database::Conn& c, PreviewCaps caps) {
    // Ids are collected first and deleted once the query has gone out of scope, so no row is
    // removed from a table still being walked.
    std::vector<std::string> drop;
    {
        // Latest expiry first, so the running totals are used up by the previews with the longest
        // left to live; id settles ties.
        auto q = c.query("SELECT id, bytes FROM import_previews ORDER BY expires_at DESC, id");
        if (!q) return std::unexpected(q.error());
        std::size_t count = 0;
        std::int64_t bytes = 0;
        while (q->next()) {
            ++count;
            bytes += q->i64(1);
            // Dropped rows stay in the totals, so nothing is skipped to fit a smaller,
            // earlier-expiring one. With MaxBytes 100 and sizes 60, 50 and 10 the totals run 60,
            // 110, 120, and the last two both go. The row Put has just inserted is judged like the
            // others.
            if (count > caps.MaxCount || bytes > caps.MaxBytes) drop.push_back(q->text(0));
        }
        // The loop also ends when reading fails, so this check must come before any deletion.
        if (q->error()) return std::unexpected(*q->error());
    }
    for (const auto& id : drop)
        if (auto r = c.exec("DELETE FROM import_previews WHERE id = ?", id); !r) return r;
    return {};
}

}  // namespace

Result<void> sqliteImportPreviewRepository::Put(const StoredPreview& p, std::int64_t now,
                                                PreviewCaps caps) {
    return db_.write([&](database::Conn& c) -> Result<void> {
        // Expired rows go first so that they don't use up the caps and push out live previews.
        if (auto r = dropExpired(c, now); !r) return r;
        if (auto r = c.exec(
                "INSERT INTO import_previews (id, owner_id, bank_id, bytes, expires_at, payload) "
                "VALUES (?, ?, ?, ?, ?, ?)",
                p.ID, p.OwnerID, p.BankID, p.Bytes, p.ExpiresAt, p.Payload);
            !r)
            return r;
        // The preview row is already in place for the pictures to refer to. The index, counted
        // from 0, becomes the position that Take sorts by and Picture looks up.
        for (std::size_t i = 0; i < p.Pictures.size(); ++i)
            if (auto r = c.exec(
                    "INSERT INTO import_preview_pictures (preview_id, position, extension, data) "
                    "VALUES (?, ?, ?, ?)",
                    p.ID, static_cast<std::int64_t>(i), p.Pictures[i].Extension,
                    toBase64(p.Pictures[i].Data));
                !r)
                return r;
        return dropOverCaps(c, caps);
    });
}

Result<std::optional<StoredPreview>> sqliteImportPreviewRepository::Take(std::string_view id,
                                                                         std::int64_t owner,
                                                                         std::int64_t now) {
    return db_.write([&](database::Conn& c) -> Result<std::optional<StoredPreview>> {
        if (auto r = dropExpired(c, now); !r) return std::unexpected(r.error());
        StoredPreview p;
        {
            auto q = c.query(
                "SELECT bank_id, bytes, expires_at, payload FROM import_previews "
                "WHERE id = ? AND owner_id = ? AND expires_at > ?");
            if (!q) return std::unexpected(q.error());
            q->bind(id, owner, now);
            const bool found = q->next();
            if (q->error()) return std::unexpected(*q->error());
            // An unknown id, another owner's preview and an expired one all give the same empty
            // answer.
            if (!found) return std::nullopt;
            p = StoredPreview{std::string(id), owner,      q->i64(0), q->i64(1),
                              q->i64(2),       q->text(3), {}};
        }
        {
            auto q = c.query(
                "SELECT extension, data FROM import_preview_pictures WHERE preview_id = ? "
                "ORDER BY position");
            if (!q) return std::unexpected(q.error());
            q->bind(id);
            while (q->next()) {
                auto data = fromBase64(q->text(1));
                // A picture that cannot be decoded ends the call before the DELETE, so the preview
                // is not used up by a failed take.
                if (!data) return std::unexpected(data.error());
                p.Pictures.push_back({q->text(0), std::move(*data)});
            }
            if (q->error()) return std::unexpected(*q->error());
        }
        // Whoever removes the row takes the preview; a taker that finds it removed already
        // (it read the row before the other's removal was committed) gets nothing.
        if (auto r = c.exec("DELETE FROM import_previews WHERE id = ?", id); !r)
            return std::unexpected(r.error());
        if (c.changes() == 0) return std::nullopt;
        return p;
    });
}

Result<std::optional<StoredPicture>> sqliteImportPreviewRepository::Picture(std::string_view id,
                                                                            std::int64_t owner,
                                                                            std::int64_t position,
                                                                            std::int64_t now) {
    return db_.read([&](database::Conn& c) -> Result<std::optional<StoredPicture>> {
        // The picture table has no owner or expiry of its own in this query; the join brings in
        // the preview's row so both are checked before a picture is returned.
        auto q = c.query(
            "SELECT p.extension, p.data FROM import_preview_pictures p "
            "JOIN import_previews v ON v.id = p.preview_id "
            "WHERE v.id = ? AND v.owner_id = ? AND v.expires_at > ? AND p.position = ?");
        if (!q) return std::unexpected(q.error());
        q->bind(id, owner, now, position);
        // Stays empty when no row matches, which includes a position past the last picture.
        std::optional<StoredPicture> out;
        if (q->next()) {
            auto data = fromBase64(q->text(1));
            if (!data) return std::unexpected(data.error());
            out = StoredPicture{q->text(0), std::move(*data)};
        }
        if (q->error()) return std::unexpected(*q->error());
        return out;
    });
}

Result<std::int64_t> sqliteImportPreviewRepository::Count(std::int64_t now) {
    return db_.read([&](database::Conn& c) -> Result<std::int64_t> {
        // Expired rows remain until the next Put or Take, so a plain count of the table could be
        // too high.
        auto q = c.query("SELECT COUNT(*) FROM import_previews WHERE expires_at > ?");
        if (!q) return std::unexpected(q.error());
        q->bind(now);
        std::int64_t n = q->next() ? q->i64(0) : 0;
        if (q->error()) return std::unexpected(*q->error());
        return n;
    });
}

}  // namespace kavaro::repository

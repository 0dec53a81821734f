/*
 * Reads and writes the settings and default_passwords tables, each looked up by a text key.
 * Failures come back as a Result. A missing setting is an error, while a missing default password
 * is an empty optional. Writes insert or update in one statement, so a caller need not know
 * whether the row exists.
 */
#include "repository/settings_repository.hpp"

namespace kavaro::repository {

Result<SettingsMap> sqliteSettingsRepository::GetAll() {
    return db_.read([&](database::Conn& c) -> Result<SettingsMap> {
        auto q = c.query("SELECT key, value FROM settings");
        if (!q) return std::unexpected(q.error());
        SettingsMap out;
        while (q->next()) {
            // SQLite can allow NULL in a text key column, and such a row has no name to be stored
            // under.
            if (q->isNull(0)) continue;
            out[q->text(0)] = q->text(1);
        }
        if (q->error()) return std::unexpected(*q->error());
        return out;
    });
}

Result<std::string> sqliteSettingsRepository::Get(std::string_view key) {
    return db_.read([&](database::Conn& c) -> Result<std::string> {
        auto q = c.query("SELECT value FROM settings WHERE key = ?");
        if (!q) return std::unexpected(q.error());
        q->bind(key);
        if (q->next()) return q->text(0);
        // Checked before reporting NotFound, or a failed read would look like a missing setting.
        if (q->error()) return std::unexpected(*q->error());
        return fail(ErrorKind::NotFound, "setting " + std::string(key) + " not found");
    });
}

Result<void> sqliteSettingsRepository::SetMultiple(const SettingsMap& values) {
    // Nothing to store, so no write is started.
    if (values.empty()) return {};
    return db_.write([&](database::Conn& c) -> Result<void> {
        for (const auto& [key, value] : values) {
            // ON CONFLICT needs a unique constraint on key; excluded.value is the value this
            // insert tried to store.
            auto r = c.exec(
                "INSERT INTO settings (key, value, updated_at) VALUES (?, ?, CURRENT_TIMESTAMP) "
                "ON CONFLICT(key) DO UPDATE SET value = excluded.value, "
                "updated_at = CURRENT_TIMESTAMP",
                key, value);
            // The first failure ends the loop and goes back through db_.write, so the remaining
            // values are not attempted.
            if (!r) return r;
        }
        return {};
    });
}

Result<std::optional<std::string>> sqliteSettingsRepository::GetDefaultPassword(
    std::string_view kind) {
    return db_.read([&](database::Conn& c) -> Result<std::optional<std::string>> {
        auto q = c.query("SELECT password FROM default_passwords WHERE kind = ?");
        if (!q) return std::unexpected(q.error());
        q->bind(kind);
        // A stored empty text still gives a filled optional; only a missing row gives an empty
        // one.
        if (q->next()) return std::optional<std::string>(q->text(0));
        if (q->error()) return std::unexpected(*q->error());
        return std::optional<std::string>();
    });
}

Result<void> sqliteSettingsRepository::SetDefaultPassword(std::string_view kind,
                                                          std::string_view password) {
    return db_.write([&](database::Conn& c) -> Result<void> {
        // Setting a kind again replaces its password and renews updated_at, so the earlier value
        // is not kept.
        return c.exec(
            "INSERT INTO default_passwords (kind, password, updated_at) "
            "VALUES (?, ?, CURRENT_TIMESTAMP) ON CONFLICT(kind) DO UPDATE SET "
            "password = excluded.password, updated_at = CURRENT_TIMESTAMP",
            kind, password);
    });
}

}  // namespace kavaro::repository

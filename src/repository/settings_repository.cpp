#include "repository/settings_repository.hpp"

namespace kavaro::repository {

Result<SettingsMap> sqliteSettingsRepository::GetAll() {
    return db_.read([&](database::Conn& c) -> Result<SettingsMap> {
        auto q = c.query("SELECT key, value FROM settings");
        if (!q) return std::unexpected(q.error());
        SettingsMap out;
        while (q->next()) {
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
        if (q->error()) return std::unexpected(*q->error());
        return fail(ErrorKind::NotFound, "setting " + std::string(key) + " not found");
    });
}

Result<void> sqliteSettingsRepository::SetMultiple(const SettingsMap& values) {
    if (values.empty()) return {};
    return db_.write([&](database::Conn& c) -> Result<void> {
        for (const auto& [key, value] : values) {
            auto r = c.exec(
                "INSERT INTO settings (key, value, updated_at) VALUES (?, ?, CURRENT_TIMESTAMP) "
                "ON CONFLICT(key) DO UPDATE SET value = excluded.value, "
                "updated_at = CURRENT_TIMESTAMP",
                key, value);
            if (!r) return r;
        }
        return {};
    });
}

}  // namespace kavaro::repository

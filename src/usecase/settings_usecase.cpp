/*
 * Guards a settings update and picks the settings that pages may show. CheckSiteSettings judges
 * the logo address alone, and PageSettings copies a fixed list of keys out of the full map.
 */
#include "usecase/settings_usecase.hpp"

#include "common/pictures.hpp"
#include "common/text.hpp"

namespace kavaro::usecase {

Result<void> CheckSiteSettings(const SettingsMap& update) {
    // An update that does not mention the logo passes, as does a blank value.
    if (auto logo = update.find("app_logo"); logo != update.end()) {
        const std::string_view address = trimSpace(logo->second);
        if (!address.empty() && !isOwnPicture(address))
            return fail(
                "Logo harus berupa gambar di server ini: unggah berkas logo, atau isi alamat yang "
                "diawali /uploads/ atau /images/");
    }
    return {};
}

SettingsMap PageSettings(const SettingsMap& all) {
    static constexpr std::string_view kPageKeys[] = {
        "school_name",     "app_title",         "announcement",
        "app_logo",        "header_bg_color",   "header_text_color",
        "footer_bg_color", "footer_text_color", "max_violations"};
    // Keys missing from the input stay missing here; no defaults are filled in.
    SettingsMap out;
    for (std::string_view key : kPageKeys)
        if (auto it = all.find(std::string(key)); it != all.end()) out.insert(*it);
    return out;
}

}  // namespace kavaro::usecase

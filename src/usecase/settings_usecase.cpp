#include "usecase/settings_usecase.hpp"

#include "common/pictures.hpp"
#include "common/text.hpp"

namespace kavaro::usecase {

Result<void> CheckSiteSettings(const SettingsMap& update) {
    if (auto logo = update.find("app_logo"); logo != update.end()) {
        const std::string_view address = trimSpace(logo->second);
        if (!address.empty() && !isOwnPicture(address))
            return fail(
                "Logo harus berupa gambar di server ini: unggah berkas logo, atau isi alamat yang "
                "diawali /uploads/ atau /images/");
    }
    return {};
}

}  // namespace kavaro::usecase

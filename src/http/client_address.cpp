#include "http/client_address.hpp"

#include <algorithm>

namespace kavaro::http {

std::string clientAddress(std::string_view remoteAddr, std::string_view forwardedFor,
                          const std::vector<std::string>& trustedProxies) {
    const bool trusted =
        std::find(trustedProxies.begin(), trustedProxies.end(), remoteAddr) != trustedProxies.end();
    if (!trusted || forwardedFor.empty()) return std::string(remoteAddr);
    return std::string(forwardedFor.substr(0, forwardedFor.find(',')));
}

}  // namespace kavaro::http

#include "http/client_address.hpp"

#include <algorithm>

namespace kavaro::http {

namespace {

// Host and port as one text; an IPv6 host goes in brackets so its colons stay apart from
// the port's.
std::string joinHostPort(std::string_view host, std::uint16_t port) {
    std::string out;
    if (host.find(':') != std::string_view::npos) {
        out.append("[").append(host).append("]");
    } else {
        out.append(host);
    }
    return out + ":" + std::to_string(port);
}

}  // namespace

std::string clientAddress(std::string_view remoteAddr, std::uint16_t remotePort,
                          std::string_view forwardedFor,
                          const std::vector<std::string>& trustedProxies) {
    const bool trusted =
        std::find(trustedProxies.begin(), trustedProxies.end(), remoteAddr) != trustedProxies.end();
    if (trusted && !forwardedFor.empty())
        return std::string(forwardedFor.substr(0, forwardedFor.find(',')));
    // No peer known (never on a live connection): nothing to join a port to.
    if (remoteAddr.empty()) return {};
    return joinHostPort(remoteAddr, remotePort);
}

}  // namespace kavaro::http

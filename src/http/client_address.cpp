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

bool isTrusted(std::string_view peer, const std::vector<std::string>& trustedProxies) {
    return std::find(trustedProxies.begin(), trustedProxies.end(), peer) != trustedProxies.end();
}

}  // namespace

std::string clientHost(std::string_view remoteAddr, std::string_view forwardedFor,
                       const std::vector<std::string>& trustedProxies) {
    if (isTrusted(remoteAddr, trustedProxies)) {
        std::string_view first = forwardedFor.substr(0, forwardedFor.find(','));
        while (!first.empty() && (first.front() == ' ' || first.front() == '\t'))
            first.remove_prefix(1);
        while (!first.empty() && (first.back() == ' ' || first.back() == '\t'))
            first.remove_suffix(1);
        if (!first.empty()) return std::string(first);
    }
    return std::string(remoteAddr);
}

std::string clientAddress(std::string_view remoteAddr, std::uint16_t remotePort,
                          std::string_view forwardedFor,
                          const std::vector<std::string>& trustedProxies) {
    if (isTrusted(remoteAddr, trustedProxies) && !forwardedFor.empty())
        return std::string(forwardedFor.substr(0, forwardedFor.find(',')));
    // No peer known (never on a live connection): nothing to join a port to.
    if (remoteAddr.empty()) return {};
    return joinHostPort(remoteAddr, remotePort);
}

}  // namespace kavaro::http

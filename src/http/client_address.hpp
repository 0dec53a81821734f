#pragma once
// The address a student's session records: what the proctors see in monitoring.
#include <string>
#include <string_view>
#include <vector>

namespace kavaro::http {

// The first entry of X-Forwarded-For (the text before its first comma) when the peer is a
// trusted proxy and the header is not empty; otherwise the peer's own address. An
// unchecked header would let any student write any address into the proctors' view.
std::string clientAddress(std::string_view remoteAddr, std::string_view forwardedFor,
                          const std::vector<std::string>& trustedProxies);

}  // namespace kavaro::http

#pragma once
// The address a student's session records: what the proctors see in monitoring.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kavaro::http {

// The first entry of X-Forwarded-For (the text before its first comma) when the peer is a
// trusted proxy and the header is not empty; otherwise the peer's own address with its port
// ("10.0.0.7:51234", "[::1]:51234"). An unchecked header would let any student write any
// address into the proctors' view.
std::string clientAddress(std::string_view remoteAddr, std::uint16_t remotePort,
                          std::string_view forwardedFor,
                          const std::vector<std::string>& trustedProxies);

// The client's host alone: the first X-Forwarded-For entry (trimmed) from a trusted proxy,
// else the peer's address. What login attempts are counted against.
std::string clientHost(std::string_view remoteAddr, std::string_view forwardedFor,
                       const std::vector<std::string>& trustedProxies);

}  // namespace kavaro::http

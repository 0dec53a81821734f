#pragma once
// SHA-256 digests as lower-case hex, for keys that must not keep what they stand for (login
// tokens, typed usernames) and for content fingerprints. Pure; safe from any thread.
#include <string>
#include <string_view>

namespace kavaro {

std::string sha256Hex(std::string_view data);

}  // namespace kavaro

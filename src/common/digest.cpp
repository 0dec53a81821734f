/*
 * Hashes the input in one libsodium call, then returns the 32-byte digest as 64 hex digits,
 * without the NUL sodium_bin2hex appends.
 */
#include "common/digest.hpp"

#include <sodium.h>

namespace kavaro {

std::string sha256Hex(std::string_view data) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(data.data()), data.size());
    char hex[sizeof digest * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return std::string(hex, sizeof digest * 2);
}

}  // namespace kavaro

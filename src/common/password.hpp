#pragma once
// Password storage: Argon2id through libsodium. A stored value is in the hash form only
// when it parses completely as this deployment's Argon2id text; anything else is a legacy
// plain value, which is only ever compared (byte for byte) and replaced.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace kavaro::password {

struct Cost {
    std::uint64_t memoryKiB;
    std::uint64_t iterations;
};

// The default cost; chosen so that a 3,000-student import hashes in well under 10 s
// on two cores (see the import benchmark).
Cost defaultCost();
// Sets the deployment's cost once at start (0 keeps the default for that field).
void configure(std::uint64_t memoryKiB, std::uint64_t iterations);
Cost currentCost();

Result<std::string> hash(std::string_view plain);
bool isHashForm(std::string_view stored);
// Constant-time verification for hashes; byte comparison for legacy plain values.
bool check(std::string_view supplied, std::string_view stored);

}  // namespace kavaro::password

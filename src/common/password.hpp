#pragma once
// Password storage: Argon2id in its standard text form
//   $argon2id$v=19$m=<KiB>,t=<passes>,p=<lanes>$<salt>$<digest>   (base64, no padding)
// which names its own cost, so a hash stays verifiable after the deployment's cost changed
// (and libsodium's crypto_pwhash_str_verify reads it too). A stored value that does not
// parse completely as that text is a legacy plain value: only ever compared byte for byte
// and replaced.
//
// Two costs: staff (admin, teacher) and regional officers are few and guard the whole
// school, so they get the strong one; students are thousands, imported in bulk within the
// server's write timeout, so theirs is what that bound allows.
//
// Thread safety: every function may be called from any thread; configure() belongs to
// start-up, before requests are served. At most one Argon2 computation runs per core at a
// time (more only share the cores and evict each other's memory from the caches); each
// runs in a work area that stays mapped between calls, so a hash does not pay for fresh
// pages every time (the areas hold at most one core count times the larger of the two
// memory costs: 38 MiB on two cores with the defaults).
#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace kavaro::password {

struct Cost {
    std::uint32_t memoryKiB;
    std::uint32_t iterations;
    friend bool operator==(const Cost&, const Cost&) = default;
};

enum class Account { Staff, Student };
// Students are role "student"; every other role is staff or an officer.
Account accountOf(std::string_view role);

// The usual floor for Argon2id: 19 MiB, two passes. The staff default.
inline constexpr Cost kStaffMinimum{19 * 1024, 2};
Cost defaultCost(Account who);
// Sets a deployment's cost once at start (0 keeps the default for that field).
void configure(Account who, std::uint64_t memoryKiB, std::uint64_t iterations);
Cost currentCost(Account who);

// A fresh salt every call; the text carries the current cost of `who`.
Result<std::string> hash(std::string_view plain, Account who);
bool isHashForm(std::string_view stored);
// Constant-time verification for hashes (at the cost the stored text names); byte
// comparison for legacy plain values.
bool check(std::string_view supplied, std::string_view stored);
// Verifies the supplied password against a hash at the student cost that nothing matches:
// a login with an unknown username then takes as long as one with a wrong password, so
// timing does not tell which student numbers exist.
void checkUnknown(std::string_view supplied);
// After a successful check: whether the stored value should be written again, because it
// is a legacy plain value or a hash at another cost than the current one of `who`.
bool needsRehash(std::string_view stored, Account who);

}  // namespace kavaro::password

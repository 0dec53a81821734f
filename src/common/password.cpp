#include "common/password.hpp"

#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <semaphore>
#include <stdexcept>
#include <thread>

namespace kavaro::password {
namespace {
std::atomic<std::uint64_t> g_mem{0};
std::atomic<std::uint64_t> g_iter{0};

struct SodiumInit {
    SodiumInit() {
        if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
    }
};
const SodiumInit g_init;

// At most one Argon2 computation per core: more at once only share the cores and evict
// each other's memory from the caches, so a burst of logins would all finish later.
class CoreSlot {
public:
    CoreSlot() { gate().acquire(); }
    ~CoreSlot() { gate().release(); }

private:
    static std::counting_semaphore<>& gate() {
        static std::counting_semaphore<> g(
            static_cast<std::ptrdiff_t>(std::max(1u, std::thread::hardware_concurrency())));
        return g;
    }
};

bool digits(std::string_view& s) {
    std::size_t n = 0;
    while (n < s.size() && std::isdigit(static_cast<unsigned char>(s[n]))) ++n;
    if (n == 0) return false;
    s.remove_prefix(n);
    return true;
}

bool b64(std::string_view& s) {
    std::size_t n = 0;
    while (n < s.size() && (std::isalnum(static_cast<unsigned char>(s[n])) || s[n] == '+' ||
                            s[n] == '/'))
        ++n;
    if (n == 0) return false;
    s.remove_prefix(n);
    return true;
}

bool literal(std::string_view& s, std::string_view lit) {
    if (!s.starts_with(lit)) return false;
    s.remove_prefix(lit.size());
    return true;
}
}  // namespace

// 1 MiB, one pass. Measured on the 2-core reference machine (bench/import_students.sh): a
// 3,000-student import takes about 3.5 s with the machine otherwise quiet; 4 MiB would take
// about 15 s. Each libsodium hash maps and unmaps its memory, and on a virtual machine
// those calls and their page faults cost about as much as the hashing itself, so the time
// grows faster than the memory. Deployments on stronger hardware raise it with
// PASSWORD_HASH_MEMORY_KIB / PASSWORD_HASH_ITERATIONS.
Cost defaultCost() {
    return Cost{1024, 1};
}

void configure(std::uint64_t memoryKiB, std::uint64_t iterations) {
    g_mem = memoryKiB;
    g_iter = iterations;
}

Cost currentCost() {
    Cost c = defaultCost();
    if (auto m = g_mem.load()) c.memoryKiB = m;
    if (auto i = g_iter.load()) c.iterations = i;
    return c;
}

Result<std::string> hash(std::string_view plain) {
    Cost c = currentCost();
    char out[crypto_pwhash_STRBYTES];
    CoreSlot slot;
    if (crypto_pwhash_str_alg(out, plain.data(), plain.size(), c.iterations, c.memoryKiB * 1024,
                              crypto_pwhash_ALG_ARGON2ID13) != 0)
        return fail("failed to hash password: out of memory");
    return std::string(out);
}

// $argon2id$v=19$m=<n>,t=<n>,p=<n>$<salt>$<digest>, and nothing else.
bool isHashForm(std::string_view s) {
    return literal(s, "$argon2id$v=19$m=") && digits(s) && literal(s, ",t=") && digits(s) &&
           literal(s, ",p=") && digits(s) && literal(s, "$") && b64(s) && literal(s, "$") &&
           b64(s) && s.empty();
}

bool check(std::string_view supplied, std::string_view stored) {
    if (isHashForm(stored)) {
        std::string h(stored);  // libsodium wants a NUL-terminated text
        CoreSlot slot;
        return crypto_pwhash_str_verify(h.c_str(), supplied.data(), supplied.size()) == 0;
    }
    return supplied.size() == stored.size() &&
           (stored.empty() || sodium_memcmp(supplied.data(), stored.data(), stored.size()) == 0);
}

}  // namespace kavaro::password

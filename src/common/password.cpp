#include "common/password.hpp"

#include <argon2.h>
#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <semaphore>
#include <stdexcept>
#include <thread>
#include <vector>

#include "common/cores.hpp"

namespace kavaro::password {
namespace {

constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kDigestBytes = 32;
constexpr std::string_view kPrefix = "$argon2id$v=19$m=";

struct SodiumInit {
    SodiumInit() {
        if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
    }
};
const SodiumInit g_init;

std::atomic<std::uint64_t> g_mem[2];
std::atomic<std::uint64_t> g_iter[2];

std::size_t index(Account who) {
    return who == Account::Staff ? 0 : 1;
}

// ---- work areas ---------------------------------------------------------------------

// Memory for one Argon2 computation. `kept` stays mapped between calls; a stored hash
// that asks for more than any configured cost gets `oversize`, released after its call.
struct Area {
    std::unique_ptr<std::uint8_t[]> kept;
    std::size_t keptBytes = 0;
    std::unique_ptr<std::uint8_t[]> oversize;
};

// One area per core, handed out with the core's turn.
class Areas {
  public:
    Areas() : gate_(static_cast<std::ptrdiff_t>(cores())), all_(cores()) {
        for (auto& a : all_) free_.push_back(&a);
    }
    static Areas& instance() {
        static Areas areas;
        return areas;
    }
    Area* acquire() {
        gate_.acquire();
        std::lock_guard lock(mu_);
        Area* a = free_.back();
        free_.pop_back();
        return a;
    }
    void release(Area* a) {
        a->oversize.reset();
        {
            std::lock_guard lock(mu_);
            free_.push_back(a);
        }
        gate_.release();
    }

  private:
    static std::size_t cores() { return coreCount(); }

    std::counting_semaphore<> gate_;
    std::vector<Area> all_;
    std::mutex mu_;  // guards free_
    std::vector<Area*> free_;
};

// Argon2's allocation callbacks take no context: the lease names this thread's area.
thread_local Area* t_area = nullptr;

class Lease {
  public:
    Lease() : area_(Areas::instance().acquire()) { t_area = area_; }
    ~Lease() {
        t_area = nullptr;
        Areas::instance().release(area_);
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

  private:
    Area* area_;
};

std::size_t keepLimitBytes() {
    return std::size_t{std::max(currentCost(Account::Staff).memoryKiB,
                                currentCost(Account::Student).memoryKiB)} *
           1024;
}

int allocateBlocks(std::uint8_t** memory, std::size_t bytes) {
    Area* a = t_area;
    *memory = nullptr;
    if (!a) return ARGON2_MEMORY_ALLOCATION_ERROR;
    if (bytes > keepLimitBytes()) {
        a->oversize.reset(new (std::nothrow) std::uint8_t[bytes]);
        *memory = a->oversize.get();
    } else {
        if (a->keptBytes < bytes) {
            a->kept.reset();
            a->kept.reset(new (std::nothrow) std::uint8_t[bytes]);
            a->keptBytes = a->kept ? bytes : 0;
        }
        *memory = a->kept.get();
    }
    return *memory ? ARGON2_OK : ARGON2_MEMORY_ALLOCATION_ERROR;
}

// The library has wiped the blocks already; the area keeps them for the next call.
void keepBlocks(std::uint8_t*, std::size_t) {}

// ---- the stored text ------------------------------------------------------------------

struct Stored {
    Cost cost;
    std::uint32_t lanes;
    std::vector<std::uint8_t> salt, digest;
};

bool number(std::string_view& s, std::uint32_t& out) {
    std::size_t n = 0;
    while (n < s.size() && s[n] >= '0' && s[n] <= '9') ++n;
    auto [end, ec] = std::from_chars(s.data(), s.data() + n, out);
    if (n == 0 || ec != std::errc() || end != s.data() + n) return false;
    s.remove_prefix(n);
    return true;
}

bool literal(std::string_view& s, std::string_view lit) {
    if (!s.starts_with(lit)) return false;
    s.remove_prefix(lit.size());
    return true;
}

// Unpadded standard base64 up to the next '$' (or the end), decoded strictly.
bool base64(std::string_view& s, std::vector<std::uint8_t>& out) {
    const std::string_view text = s.substr(0, s.find('$'));
    if (text.empty()) return false;
    out.resize(text.size() * 3 / 4 + 1);
    std::size_t len = 0;
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, nullptr,
                          sodium_base64_VARIANT_ORIGINAL_NO_PADDING) != 0)
        return false;
    out.resize(len);
    s.remove_prefix(text.size());
    return true;
}

// The whole text, with the bounds Argon2 itself sets: a value that parses is verifiable.
std::optional<Stored> parse(std::string_view s) {
    Stored h{};
    if (!literal(s, kPrefix) || !number(s, h.cost.memoryKiB) || !literal(s, ",t=") ||
        !number(s, h.cost.iterations) || !literal(s, ",p=") || !number(s, h.lanes) ||
        !literal(s, "$") || !base64(s, h.salt) || !literal(s, "$") || !base64(s, h.digest) ||
        !s.empty())
        return std::nullopt;
    if (h.cost.iterations < ARGON2_MIN_TIME || h.lanes < ARGON2_MIN_LANES ||
        h.lanes > ARGON2_MAX_LANES || h.cost.memoryKiB < 8ull * h.lanes ||
        h.salt.size() < ARGON2_MIN_SALT_LENGTH || h.digest.size() < ARGON2_MIN_OUTLEN)
        return std::nullopt;
    return h;
}

std::string base64Text(const std::uint8_t* bin, std::size_t len) {
    constexpr int variant = sodium_base64_VARIANT_ORIGINAL_NO_PADDING;
    std::string out(sodium_base64_ENCODED_LEN(len, variant), '\0');
    sodium_bin2base64(out.data(), out.size(), bin, len, variant);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
}

argon2_context context(std::string_view plain, const Cost& cost, std::uint32_t lanes,
                       const std::uint8_t* salt, std::size_t saltLen, std::uint8_t* out,
                       std::size_t outLen) {
    argon2_context ctx{};
    ctx.out = out;
    ctx.outlen = static_cast<std::uint32_t>(outLen);
    // Read only: the flag that would wipe the password is not set.
    ctx.pwd = reinterpret_cast<std::uint8_t*>(const_cast<char*>(plain.data()));
    ctx.pwdlen = static_cast<std::uint32_t>(plain.size());
    ctx.salt = const_cast<std::uint8_t*>(salt);
    ctx.saltlen = static_cast<std::uint32_t>(saltLen);
    ctx.t_cost = cost.iterations;
    ctx.m_cost = cost.memoryKiB;
    ctx.lanes = lanes;
    ctx.threads = 1;  // the lanes run one after the other: one core per computation
    ctx.version = ARGON2_VERSION_13;
    ctx.allocate_cbk = allocateBlocks;
    ctx.free_cbk = keepBlocks;
    ctx.flags = ARGON2_DEFAULT_FLAGS;
    return ctx;
}

}  // namespace

Account accountOf(std::string_view role) {
    return role == "student" ? Account::Student : Account::Staff;
}

// Students: 6 MiB, one pass. On the 2-core reference machine (bench/RESULTS.md, "Password
// hashing") a 3,000-student import then takes about 5 s of hashing on a quiet machine; 8 MiB
// would take about 7 s there and over 10 s whenever other work shares the cores. One pass
// with more memory resists guessing hardware better than more passes over less.
Cost defaultCost(Account who) {
    return who == Account::Staff ? kStaffMinimum : Cost{6144, 1};
}

void configure(Account who, std::uint64_t memoryKiB, std::uint64_t iterations) {
    constexpr std::uint64_t most = std::numeric_limits<std::uint32_t>::max();
    g_mem[index(who)] = memoryKiB ? std::clamp<std::uint64_t>(memoryKiB, 8, most) : 0;
    g_iter[index(who)] = std::min(iterations, most);
}

Cost currentCost(Account who) {
    Cost c = defaultCost(who);
    if (auto m = g_mem[index(who)].load()) c.memoryKiB = static_cast<std::uint32_t>(m);
    if (auto i = g_iter[index(who)].load()) c.iterations = static_cast<std::uint32_t>(i);
    return c;
}

Result<std::string> hash(std::string_view plain, Account who) {
    if (plain.size() > ARGON2_MAX_PWD_LENGTH) return fail("failed to hash password: too long");
    const Cost c = currentCost(who);
    std::uint8_t salt[kSaltBytes];
    std::uint8_t digest[kDigestBytes];
    randombytes_buf(salt, sizeof salt);
    argon2_context ctx = context(plain, c, 1, salt, sizeof salt, digest, sizeof digest);
    int rc;
    {
        Lease lease;
        rc = argon2_ctx(&ctx, Argon2_id);
    }
    // The input was checked above: what is left (memory, threads) is the server's fault.
    if (rc != ARGON2_OK)
        return fail(ErrorKind::Fault,
                    std::string("failed to hash password: ") + argon2_error_message(rc));
    std::string out(kPrefix);
    out += std::to_string(c.memoryKiB) + ",t=" + std::to_string(c.iterations) + ",p=1$";
    out += base64Text(salt, sizeof salt) + "$" + base64Text(digest, sizeof digest);
    sodium_memzero(digest, sizeof digest);
    return out;
}

bool isHashForm(std::string_view stored) {
    return parse(stored).has_value();
}

bool check(std::string_view supplied, std::string_view stored) {
    if (auto h = parse(stored)) {
        if (supplied.size() > ARGON2_MAX_PWD_LENGTH) return false;
        std::vector<std::uint8_t> out(h->digest.size());
        argon2_context ctx = context(supplied, h->cost, h->lanes, h->salt.data(), h->salt.size(),
                                     out.data(), out.size());
        Lease lease;
        // Computes into `out`, then compares with the stored digest in constant time.
        return argon2_verify_ctx(&ctx, reinterpret_cast<const char*>(h->digest.data()),
                                 Argon2_id) == ARGON2_OK;
    }
    return supplied.size() == stored.size() &&
           (stored.empty() || sodium_memcmp(supplied.data(), stored.data(), stored.size()) == 0);
}

bool needsRehash(std::string_view stored, Account who) {
    auto h = parse(stored);
    return !h || h->cost != currentCost(who) || h->lanes != 1;
}

void checkUnknown(std::string_view supplied) {
    // A hash of random bytes nobody knows, made at the first unknown username.
    static const std::optional<std::string> dummy = [] {
        unsigned char secret[16];
        randombytes_buf(secret, sizeof secret);
        auto h = hash(std::string_view(reinterpret_cast<const char*>(secret), sizeof secret),
                      Account::Student);
        return h ? std::optional<std::string>(std::move(*h)) : std::nullopt;
    }();
    if (dummy) (void)check(supplied, *dummy);
}

}  // namespace kavaro::password

#pragma once
#include <algorithm>
#include <thread>

namespace kavaro {

// The machine's cores as the standard library reports them; 1 when it cannot tell.
inline unsigned coreCount() { return std::max(1u, std::thread::hardware_concurrency()); }

}  // namespace kavaro

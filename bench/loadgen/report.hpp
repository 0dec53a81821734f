#pragma once
#include <string>
#include <vector>

#include "loadgen/scenario.hpp"

namespace kavaro::bench {

// Prints the figures and the targets, checks the database; the exit status of the run.
int report(Context& ctx);

// Median of the key figures of earlier JSON reports.
int printMedians(const std::vector<std::string>& files);

}  // namespace kavaro::bench

// The shortest of several timings of one piece of work, in the unit asked
// for (milliseconds by default): the benchmarks' way of keeping the time the
// machine gave the work undisturbed.
#pragma once

#include <algorithm>
#include <chrono>
#include <limits>
#include <ratio>

namespace zenk::bench {

template <class Unit = std::milli, class Work>
double best_of(int rounds, Work&& work) {
    double best = std::numeric_limits<double>::infinity();
    for (int round = 0; round < rounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        work();
        const std::chrono::duration<double, Unit> elapsed = std::chrono::steady_clock::now() - start;
        best = std::min(best, elapsed.count());
    }
    return best;
}

}  // namespace zenk::bench

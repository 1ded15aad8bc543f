// Timings of one piece of work in the unit asked for (milliseconds by
// default). best_of: the shortest of several, the benchmarks' way of keeping
// the time the machine gave the work undisturbed.
#pragma once

#include <time.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <ratio>
#include <vector>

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

// The median of several timings of one piece of work in the CPU time of
// the calling thread, in the unit asked for: for work measured on a busy
// machine, where waiting for a processor would count in wall time and the
// best of a few rounds may still be one the machine disturbed.
template <class Unit = std::milli, class Work>
double median_cpu_of(int rounds, Work&& work) {
    const auto now = [] {
        timespec t{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
    };
    std::vector<double> times;
    for (int round = 0; round < rounds; ++round) {
        const auto start = now();
        work();
        const std::chrono::duration<double, Unit> elapsed = now() - start;
        times.push_back(elapsed.count());
    }
    std::sort(times.begin(), times.end());
    const std::size_t n = times.size();
    return n == 0 ? 0 : n % 2 == 1 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
}

}  // namespace zenk::bench

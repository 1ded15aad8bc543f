#include "zenk/core/grid/line_clock.hpp"

#include <ctime>

namespace zenk::core {

std::int64_t local_time_now() {
    // A cache of a pure function of the time, not per-task state: each thread
    // keeps the UTC offset of the last second it looked at.
    struct Cache {
        std::int64_t utc = -1;
        std::int64_t offset = 0;
    };
    thread_local Cache cache;
    timespec ts{};
    clock_gettime(CLOCK_REALTIME_COARSE, &ts);
    const std::int64_t utc = ts.tv_sec;
    if (utc != cache.utc) {
        const time_t t = static_cast<time_t>(utc);
        struct tm local{};
        localtime_r(&t, &local);
        cache.utc = utc;
        cache.offset = local.tm_gmtoff;
    }
    return utc + cache.offset;
}

}  // namespace zenk::core

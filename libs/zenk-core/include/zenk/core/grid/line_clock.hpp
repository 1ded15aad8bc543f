// The time stamp of grid lines: the local date and time now, counted in
// seconds since 1970-01-01 00:00 as if local time were UTC. The local offset
// is looked up at most once per second per thread. Safe for concurrent use.
#pragma once

#include <cstdint>

namespace zenk::core {

std::int64_t local_time_now();

}  // namespace zenk::core

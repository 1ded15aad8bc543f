#pragma once

// Reports a broken internal invariant of the stores: a condition the callers'
// checks make unreachable. It throws, so that the task running the call can log
// it and the server keeps serving.

#include "zenk/types/broken_invariant.hpp"

namespace zenk::core::events {

[[noreturn]] inline void invariant_broken(const char* what) { throw BrokenInvariant(what); }

}  // namespace zenk::core::events

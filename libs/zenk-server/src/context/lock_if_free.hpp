// lock_if_free: a guarded value's lock taken at once when nobody holds it,
// for steps that run once per queued command and would otherwise spend a
// coroutine frame on every uncontended lock.
//
// With the lock checks on it gives nothing and the caller awaits lock(),
// which the checks see together with the task that takes it (a try_lock
// from a task cannot name the task). The mutex is free only when nobody
// waits for it either, so a lock taken here jumps no queue.
//
// Thread-safety: as AsyncGuarded.
#pragma once

#include <optional>

#include "zenk/async/lock_order.hpp"
#include "context/async_guarded.hpp"

namespace zenk::server {

template <typename T>
std::optional<typename AsyncGuarded<T>::Locked> lock_if_free(AsyncGuarded<T>& guarded) {
    if (async::lock_checks_enabled) return std::nullopt;
    return guarded.try_lock();
}

}  // namespace zenk::server

// Lock ranks and the debug-build checks of the lock order.
//
// The server's asynchronous locks are always taken in one order: server
// state, then the attach registry, then the control registry, then prompt
// history. Each such mutex carries its `LockRank`; a debug build reports a
// task that takes a lock of a rank not above every rank it already holds.
// Blocking locks (`std::mutex` behind `with_lock` / `Guarded`) are never held
// across a suspension point; a debug build counts them per thread and reports
// a task that starts an asynchronous wait of this library while one is held.
//
// Violations go to the handler installed with `set_lock_violation_handler`;
// the default prints the message to stderr and aborts. In release builds
// (NDEBUG) no check runs and the hooks cost nothing.
//
// Thread-safety: the handler may be installed from any thread; the blocking
// lock counters are per thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zenk::async {

enum class LockRank : std::uint8_t {
    Unranked = 0,  // not part of the order; never checked against others
    ServerState = 10,
    AttachRegistry = 20,
    ControlRegistry = 30,
    PromptHistory = 40,
};

std::string_view lock_rank_name(LockRank rank);

using LockViolationHandler = void (*)(std::string_view message);

// Installs the handler called on a violation and returns the previous one;
// nullptr restores the default (print and abort).
LockViolationHandler set_lock_violation_handler(LockViolationHandler handler);

#ifdef NDEBUG
inline constexpr bool lock_checks_enabled = false;
#else
inline constexpr bool lock_checks_enabled = true;
#endif

namespace detail {

void report_lock_violation(std::string_view message);

#ifndef NDEBUG
// Blocking locks held by this thread, innermost last (unranked locks count
// too). Pushing a ranked lock not above the innermost ranked one is reported.
void push_blocking_lock(LockRank rank);
void pop_blocking_lock(LockRank rank);
std::size_t blocking_locks_held();
void report_await_under_blocking_lock(std::string_view what);
#endif

// Called where a task is about to suspend in one of our waits.
inline void check_no_blocking_lock_held([[maybe_unused]] std::string_view what) {
#ifndef NDEBUG
    if (blocking_locks_held() != 0) {
        report_await_under_blocking_lock(what);
    }
#endif
}

}  // namespace detail

// Public form of the check, for code that awaits other operations (timers,
// sockets) and wants the same guarantee in debug builds.
inline void assert_no_blocking_lock_held(std::string_view what) {
    detail::check_no_blocking_lock_held(what);
}

}  // namespace zenk::async

// Lock ranks and the debug checks of the lock order.
//
// The server's locks are always taken in one order: server state, then the
// attach registry, then the control registry, then prompt history; a pane's
// transcript and its output ring come last, in that order. Each such
// lock carries its `LockRank`; when checks are on, taking a lock whose rank is
// not above every rank its taker already holds is reported, whether the
// taker is a task (`AsyncMutex::lock`, `async_lock`, `try_lock_in_task`, and
// a ranked `with_lock` in a task this library started) or a plain thread
// (`lock_blocking`, `try_lock`, ranked `with_lock`).
//
// Blocking locks (`std::mutex` behind `with_lock` / `Guarded`) are innermost:
// they are never held across a suspension point, and nothing waits for an
// async mutex while holding one. Checks count them per thread and report a
// task that starts an asynchronous wait of this library, or a thread that
// calls `lock_blocking`, while one is held.
//
// Checks also report waits that can never end: a task or thread waiting for
// a mutex it holds itself, or held by a task that (through joins, pool jobs
// or other locks) waits for it; a task that awaits a blocking job while
// holding a lock that jobs of that pool take. See detail/lock_graph.hpp.
//
// Violations go to the handler installed with `set_lock_violation_handler`;
// the default prints the message to stderr and aborts. Checks are on when the
// library itself is built without NDEBUG; nothing in these headers depends on
// NDEBUG, so files built with other settings share one behaviour and layout.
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
    // Blocking locks of one pane, taken under the server state: a pane's
    // transcript, then its output channel's ring (always innermost).
    PaneTranscript = 50,
    PaneOutputRing = 60,
};

std::string_view lock_rank_name(LockRank rank);

using LockViolationHandler = void (*)(std::string_view message);

// Installs the handler called on a violation and returns the previous one;
// nullptr restores the default (print and abort). A handler may throw: the
// exception leaves the lock or wait call that was reported, before it took
// or queued anything. A completion-token lock (`async_lock`) is checked
// inside Asio's initiation, which no exception may leave: it completes with
// `resource_deadlock_would_occur` instead, without the lock.
LockViolationHandler set_lock_violation_handler(LockViolationHandler handler);

// Whether this library was built with the checks.
extern const bool lock_checks_enabled;

namespace detail {

void report_lock_violation(std::string_view message);

// Blocking locks held by this thread, innermost last (unranked locks count
// too). Pushing a ranked lock not above the innermost ranked one, or below a
// ranked async mutex the thread holds, is reported.
void push_blocking_lock(LockRank rank);
void pop_blocking_lock(LockRank rank);
std::size_t blocking_locks_held();

// Called where a task is about to suspend in one of our waits.
void check_no_blocking_lock_held(std::string_view what);

}  // namespace detail

// Public form of the check, for code that awaits other operations (timers,
// sockets) and wants the same guarantee.
inline void assert_no_blocking_lock_held(std::string_view what) { detail::check_no_blocking_lock_held(what); }

}  // namespace zenk::async

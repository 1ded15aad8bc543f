/*
 * Keeps, per thread, a list of the blocking locks held and checks each newly taken rank against
 * it, so that locks are nested in rising rank only. A push first compares ranks, then runs the
 * check against locks recorded for the thread and its running task, and finally records the lock;
 * a pop removes the record. Violations go to a replaceable handler, or to a default that prints
 * and aborts. With NDEBUG the record functions do nothing and the held count is zero.
 */
#include "zenk/async/lock_order.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "zenk/async/detail/lock_graph.hpp"

namespace zenk::async {

#ifdef NDEBUG
const bool lock_checks_enabled = false;
#else
const bool lock_checks_enabled = true;
#endif

namespace {

// Null stands for the default handler, which report_lock_violation substitutes at the time of the
// call.
std::atomic<LockViolationHandler> violation_handler{nullptr};

void default_violation_handler(std::string_view message) {
    std::fprintf(stderr, "lock order violation: %.*s\n", static_cast<int>(message.size()), message.data());
    std::abort();
}

}  // namespace

std::string_view lock_rank_name(LockRank rank) {
    switch (rank) {
        case LockRank::Unranked:
            return "unranked lock";
        case LockRank::ServerState:
            return "server state";
        case LockRank::AttachRegistry:
            return "attach registry";
        case LockRank::ControlRegistry:
            return "control registry";
        case LockRank::PromptHistory:
            return "prompt history";
        case LockRank::PaneTranscript:
            return "pane transcript";
        case LockRank::PaneOutputRing:
            return "pane output ring";
    }
    return "unknown lock";
}

LockViolationHandler set_lock_violation_handler(LockViolationHandler handler) {
    // Returns the handler replaced, null if the default was in force; passing null restores the
    // default.
    return violation_handler.exchange(handler);
}

namespace detail {

void report_lock_violation(std::string_view message) {
    LockViolationHandler handler = violation_handler.load();
    (handler != nullptr ? handler : default_violation_handler)(message);
}

#ifndef NDEBUG

namespace {

thread_local std::vector<LockRank> blocking_held;

}  // namespace

void push_blocking_lock(LockRank rank) {
    if (rank != LockRank::Unranked) {
        // Unranked entries are skipped, so the comparison is with the innermost ranked lock only.
        for (auto it = blocking_held.rbegin(); it != blocking_held.rend(); ++it) {
            if (*it != LockRank::Unranked) {
                // An equal rank is a violation too: two locks of the same rank may not be nested.
                if (*it >= rank) {
                    report_lock_violation(std::string("taking blocking lock ") + std::string(lock_rank_name(rank)) +
                                          " while holding " + std::string(lock_rank_name(*it)));
                }
                break;
            }
        }
        // A plain thread may hold async mutexes (lock_blocking) around it,
        // and a task the ones it took.
        check_lock_order(LockOwner::current_thread(), rank);
        if (const TaskIdentity* task = running_task(); task != nullptr) {
            check_lock_order(LockOwner::task(*task), rank);
        }
    }
    // Unranked locks are recorded as well, since check_no_blocking_lock_held counts them.
    blocking_held.push_back(rank);
}

void pop_blocking_lock(LockRank rank) {
    // Guards are scoped, so the innermost record is normally the one released.
    for (auto it = blocking_held.rbegin(); it != blocking_held.rend(); ++it) {
        if (*it == rank) {
            // next(it).base() is the forward iterator to the element that `it` denotes.
            blocking_held.erase(std::next(it).base());
            return;
        }
    }
}

std::size_t blocking_locks_held() { return blocking_held.size(); }

void check_no_blocking_lock_held(std::string_view what) {
    if (!blocking_held.empty()) {
        report_lock_violation(std::string("waiting (") + std::string(what) + ") while holding a blocking lock");
    }
}

#else

void push_blocking_lock(LockRank) {}
void pop_blocking_lock(LockRank) {}
std::size_t blocking_locks_held() { return 0; }
void check_no_blocking_lock_held(std::string_view) {}

#endif

}  // namespace detail

}  // namespace zenk::async

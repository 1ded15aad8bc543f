#include "zenk/async/lock_order.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "held_ranks.hpp"

namespace zenk::async {

namespace {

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
    }
    return "unknown lock";
}

LockViolationHandler set_lock_violation_handler(LockViolationHandler handler) {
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
        for (auto it = blocking_held.rbegin(); it != blocking_held.rend(); ++it) {
            if (*it != LockRank::Unranked) {
                if (*it >= rank) {
                    report_lock_violation(std::string("taking blocking lock ") + std::string(lock_rank_name(rank)) +
                                          " while holding " + std::string(lock_rank_name(*it)));
                }
                break;
            }
        }
    }
    blocking_held.push_back(rank);
}

void pop_blocking_lock(LockRank rank) {
    // Guards are scoped, so the innermost record is normally the one released.
    for (auto it = blocking_held.rbegin(); it != blocking_held.rend(); ++it) {
        if (*it == rank) {
            blocking_held.erase(std::next(it).base());
            return;
        }
    }
}

std::size_t blocking_locks_held() { return blocking_held.size(); }

void report_await_under_blocking_lock(std::string_view what) {
    report_lock_violation(std::string("waiting (") + std::string(what) + ") while holding a blocking lock");
}

#endif

namespace {

struct HeldRank {
    boost::asio::cancellation_slot task;
    LockRank rank;
    std::uint64_t id;
};

std::mutex held_mutex;
std::vector<HeldRank> held_ranks;  // GUARDED_BY(held_mutex)
std::uint64_t next_held_id = 1;    // GUARDED_BY(held_mutex)

}  // namespace

void check_rank_order(const boost::asio::cancellation_slot& task, LockRank rank) {
    if (!task.is_connected() || rank == LockRank::Unranked) {
        return;
    }
    std::string message;
    {
        std::lock_guard lock(held_mutex);
        for (const HeldRank& held : held_ranks) {
            if (held.task == task && held.rank >= rank) {
                message = std::string("taking ") + std::string(lock_rank_name(rank)) + " while holding " +
                          std::string(lock_rank_name(held.rank));
                break;
            }
        }
    }
    if (!message.empty()) {
        report_lock_violation(message);
    }
}

std::uint64_t record_held_rank(const boost::asio::cancellation_slot& task, LockRank rank) {
    if (!task.is_connected() || rank == LockRank::Unranked) {
        return 0;
    }
    std::lock_guard lock(held_mutex);
    std::uint64_t id = next_held_id++;
    held_ranks.push_back(HeldRank{task, rank, id});
    return id;
}

void release_held_rank(std::uint64_t id) {
    if (id == 0) {
        return;
    }
    std::lock_guard lock(held_mutex);
    std::erase_if(held_ranks, [id](const HeldRank& held) { return held.id == id; });
}

}  // namespace detail

}  // namespace zenk::async

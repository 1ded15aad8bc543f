// Debug-build record of the ranked async mutexes each task holds.
//
// A task is identified by the slot of its coroutine's cancellation state,
// which every nested awaitable of one `co_spawn`ed task shares. Tasks spawned
// without a cancellation slot cannot be told apart and are not checked.
#pragma once

#include <cstdint>

#include <boost/asio/cancellation_signal.hpp>

#include "zenk/async/lock_order.hpp"

namespace zenk::async::detail {

// Reports when `task` already holds a mutex of `rank` or a later rank.
void check_rank_order(const boost::asio::cancellation_slot& task, LockRank rank);

// Records that `task` holds `rank`; returns the record's id (0: nothing recorded).
std::uint64_t record_held_rank(const boost::asio::cancellation_slot& task, LockRank rank);

// Forgets a record; 0 is ignored.
void release_held_rank(std::uint64_t id);

}  // namespace zenk::async::detail

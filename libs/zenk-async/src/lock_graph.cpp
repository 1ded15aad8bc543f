/*
 * Finds lock-order violations and deadlocks among tasks and threads in debug builds. Owners,
 * mutexes and wait targets form a graph kept as a flat list of records: callers add a record when
 * an owner holds, waits or works for something, and release it by id afterwards. Before a wait,
 * the check functions search the graph for a path that leads back to the waiter. All shared data
 * is under graph_mutex, and violations are reported after it is released. With NDEBUG defined the
 * recording and checking functions do nothing.
 */
#include "zenk/async/detail/lock_graph.hpp"

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/detail/thread_context.hpp>
#include <boost/asio/execution_context.hpp>

namespace zenk::async::detail {

namespace asio = boost::asio;

// A thread inside an Asio run loop may be executing any task, so what it takes must not be charged
// to the thread; the owner is then unknown and goes unchecked.
LockOwner LockOwner::current_plain_thread() {
    if (asio::detail::thread_context::top_of_thread_call_stack() != nullptr) {
        return {};
    }
    return current_thread();
}

namespace {

// Which task this thread is running (a fact about the thread, not state kept
// for a task): set and restored around each function of a task's executor.
thread_local const TaskIdentity* running = nullptr;

}  // namespace

const TaskIdentity* running_task() { return running; }

LockOwner LockOwner::running_task_for(const asio::cancellation_slot& slot) {
    // Both are needed: without a connected slot or a running task there is no identity to return,
    // and the owner stays unknown.
    if (!slot.is_connected() || running == nullptr) {
        return {};
    }
    return task(*running);
}

// Scopes nest on one thread: each saves the task it displaces and restores it, so they must end in
// reverse order on the thread that began them.
RunningTaskScope::RunningTaskScope(const TaskIdentity* task) : previous_(std::exchange(running, task)) {}

RunningTaskScope::~RunningTaskScope() { running = previous_; }

#ifndef NDEBUG

namespace {

struct Record {
    enum class Kind {
        Held,        // owner holds the mutex `object`
        LockWait,    // owner waits for the mutex `object`
        Member,      // owner works for the target `object`
        PoolJob,     // a Member record of a pool thread running a job
        TargetWait,  // owner waits for the target `object`
    };
    std::uint64_t id;
    Kind kind;
    LockOwner owner;
    // Compared as an address and never dereferenced here.
    const void* object;
    LockRank rank;
};

// A mutex some job of `pool` has taken with lock_blocking.
struct PoolLock {
    const void* pool;
    const void* lock;
    LockRank rank;
};

std::mutex graph_mutex;
std::vector<Record> records;        // GUARDED_BY(graph_mutex)
std::vector<PoolLock> pool_locks;   // GUARDED_BY(graph_mutex)
// Starts at 1 because id 0 means that nothing was recorded.
std::uint64_t next_id = 1;          // GUARDED_BY(graph_mutex)
// The pool whose job this thread is running, set by enter_pool_job and cleared when that job's
// record is released.
thread_local const void* current_pool = nullptr;

std::uint64_t add(Record::Kind kind, const LockOwner& owner, const void* object, LockRank rank) {
    std::lock_guard lock(graph_mutex);
    std::uint64_t id = next_id++;
    records.push_back(Record{id, kind, owner, object, rank});
    return id;
}

// REQUIRES: graph_mutex held.
bool holds(const LockOwner& owner, const void* lock) {
    return std::any_of(records.begin(), records.end(), [&](const Record& r) {
        return r.kind == Record::Kind::Held && r.object == lock && r.owner == owner;
    });
}

struct Path {
    bool found = false;
    // Points into `records`, so it is valid only while graph_mutex stays held. Null when the goal
    // was a starting owner or was reached through a target.
    const Record* last_lock_wait = nullptr;  // the wait for a mutex through which the goal was reached
};

// Follows "waits for" edges from `start`: an owner waiting for a target leads
// to the target's members, an owner waiting for a mutex to its holders.
// REQUIRES: graph_mutex held.
Path reach(std::vector<LockOwner> start, const LockOwner& goal) {
    std::vector<LockOwner> seen = start;
    for (const LockOwner& owner : start) {
        if (owner == goal) {
            return {true, nullptr};
        }
    }
    std::vector<LockOwner> frontier = std::move(start);
    while (!frontier.empty()) {
        LockOwner from = frontier.back();
        frontier.pop_back();
        for (const Record& edge : records) {
            if (!(edge.owner == from)) {
                continue;
            }
            bool by_target = edge.kind == Record::Kind::TargetWait;
            bool by_lock = edge.kind == Record::Kind::LockWait;
            if (!by_target && !by_lock) {
                continue;
            }
            for (const Record& next : records) {
                // A pool job counts as a member of its pool, so waiting for the pool means waiting
                // for each job now running in it.
                bool leads = by_target ? (next.kind == Record::Kind::Member || next.kind == Record::Kind::PoolJob) &&
                                             next.object == edge.object
                                       : next.kind == Record::Kind::Held && next.object == edge.object;
                if (!leads) {
                    continue;
                }
                if (next.owner == goal) {
                    return {true, by_lock ? &edge : nullptr};
                }
                // Visiting an owner once keeps the search finite even when the graph holds a cycle
                // that does not include the goal.
                if (std::none_of(seen.begin(), seen.end(), [&](const LockOwner& s) { return s == next.owner; })) {
                    seen.push_back(next.owner);
                    frontier.push_back(next.owner);
                }
            }
        }
    }
    return {};
}

std::string name(LockRank rank) { return std::string(lock_rank_name(rank)); }

// Forgets what the jobs of a pool learned once the pool is gone (its address
// may come back as another pool).
class PoolJobsService : public asio::execution_context::service {
public:
    // Asio looks services up by this id, which gives each pool a single instance.
    static inline asio::execution_context::id id;
    explicit PoolJobsService(asio::execution_context& pool) : service(pool), pool_(&pool) {}
    void shutdown() override {
        std::lock_guard lock(graph_mutex);
        std::erase_if(pool_locks, [this](const PoolLock& l) { return l.pool == pool_; });
    }

private:
    const void* pool_;
};

}  // namespace

void check_lock_order(const LockOwner& owner, LockRank rank) {
    if (!owner.known() || rank == LockRank::Unranked) {
        return;
    }
    std::string message;
    {
        std::lock_guard lock(graph_mutex);
        for (const Record& held : records) {
            // Equal ranks count as a violation too, so two mutexes of one rank may not be nested.
            // Unranked mutexes take no part in the order.
            if (held.kind == Record::Kind::Held && held.owner == owner && held.rank != LockRank::Unranked &&
                held.rank >= rank) {
                message = "taking " + name(rank) + " while holding " + name(held.rank);
                break;
            }
        }
    }
    if (!message.empty()) {
        report_lock_violation(message);
    }
}

void check_lock_wait(const LockOwner& owner, const void* lock_object, LockRank rank) {
    if (!owner.known()) {
        return;
    }
    bool own = false;
    bool cycle = false;
    {
        std::lock_guard lock(graph_mutex);
        // Limited to unranked mutexes, because for a ranked one check_lock_order already reports
        // the equal rank.
        own = rank == LockRank::Unranked && holds(owner, lock_object);
        std::vector<LockOwner> holders;
        for (const Record& r : records) {
            // The waiter itself is left out: reach would find it at once among the starting owners
            // and call that a cycle.
            if (r.kind == Record::Kind::Held && r.object == lock_object && !(r.owner == owner)) {
                holders.push_back(r.owner);
            }
        }
        cycle = !own && !holders.empty() && reach(std::move(holders), owner).found;
    }
    if (own) {
        report_lock_violation("waiting for " + name(rank) + ", which its waiter holds");
    } else if (cycle) {
        report_lock_violation("waiting for " + name(rank) + " held by a task that waits for this one");
    }
}

std::uint64_t record_held_lock(const LockOwner& owner, const void* lock, LockRank rank) {
    return owner.known() ? add(Record::Kind::Held, owner, lock, rank) : 0;
}

std::uint64_t record_lock_wait(const LockOwner& owner, const void* lock, LockRank rank) {
    return owner.known() ? add(Record::Kind::LockWait, owner, lock, rank) : 0;
}

// Remembers the mutex for as long as both it and the pool exist, not just while a job holds it,
// and does so once per pair. Outside a pool job there is nothing to note.
void note_blocking_take(const void* lock, LockRank rank) {
    if (current_pool == nullptr) {
        return;
    }
    std::lock_guard guard(graph_mutex);
    bool known = std::any_of(pool_locks.begin(), pool_locks.end(),
                             [&](const PoolLock& l) { return l.pool == current_pool && l.lock == lock; });
    if (!known) {
        pool_locks.push_back(PoolLock{current_pool, lock, rank});
    }
}

std::uint64_t record_member(const void* target, const LockOwner& member) {
    return member.known() ? add(Record::Kind::Member, member, target, LockRank::Unranked) : 0;
}

// Checks the wait first and records it afterwards, even when a violation was reported, so the
// returned id must be released in either case unless it is 0.
std::uint64_t record_target_wait(const LockOwner& waiter, const void* target) {
    if (!waiter.known()) {
        return 0;
    }
    std::string message;
    {
        std::lock_guard lock(graph_mutex);
        std::vector<LockOwner> members;
        for (const Record& r : records) {
            if ((r.kind == Record::Kind::Member || r.kind == Record::Kind::PoolJob) && r.object == target) {
                members.push_back(r.owner);
            }
        }
        // Asks whether anyone working for the target already waits, directly or through others,
        // for this waiter.
        Path path = reach(std::move(members), waiter);
        if (path.found) {
            message = path.last_lock_wait != nullptr
                          ? "waiting for a task that waits for " + name(path.last_lock_wait->rank) +
                                ", which this task holds"
                          : std::string("waiting for a task that waits for this one");
        } else {
            // No path exists yet, but a job may still be queued or not have reached its lock. If
            // the waiter holds a mutex that jobs of this pool have taken before, such a job could
            // block on it while the waiter waits for the job.
            for (const PoolLock& taken : pool_locks) {
                if (taken.pool == target && holds(waiter, taken.lock)) {
                    message = "waiting for a blocking job while holding " + name(taken.rank) +
                              ", which jobs of that pool take";
                    break;
                }
            }
        }
    }
    if (!message.empty()) {
        report_lock_violation(message);
    }
    return add(Record::Kind::TargetWait, waiter, target, LockRank::Unranked);
}

void release_record(std::uint64_t id) {
    if (id == 0) {
        return;
    }
    std::lock_guard lock(graph_mutex);
    auto it = std::find_if(records.begin(), records.end(), [id](const Record& r) { return r.id == id; });
    if (it == records.end()) {
        return;
    }
    // current_pool belongs to the thread, so a pool job's record must be released on the thread
    // that entered the job.
    if (it->kind == Record::Kind::PoolJob) {
        current_pool = nullptr;
    }
    records.erase(it);
}

// The address may come back as another mutex, which must not inherit what pool jobs did with this
// one.
void forget_lock(const void* lock) {
    std::lock_guard guard(graph_mutex);
    std::erase_if(pool_locks, [lock](const PoolLock& l) { return l.lock == lock; });
}

const void* pool_target(asio::execution_context& pool) {
    // Creates the service on first use, so that destroying the pool clears its entries in
    // pool_locks.
    asio::use_service<PoolJobsService>(pool);
    return &pool;
}

std::uint64_t enter_pool_job(const void* pool) {
    // Set before the job's work so that note_blocking_take can tell which pool a blocking lock is
    // taken in.
    current_pool = pool;
    return add(Record::Kind::PoolJob, LockOwner::current_thread(), pool, LockRank::Unranked);
}

#else

// The same signatures without any bookkeeping: every id is 0, so callers can pass it back to
// release_record without their own conditionals.
void check_lock_order(const LockOwner&, LockRank) {}
void check_lock_wait(const LockOwner&, const void*, LockRank) {}
std::uint64_t record_held_lock(const LockOwner&, const void*, LockRank) { return 0; }
std::uint64_t record_lock_wait(const LockOwner&, const void*, LockRank) { return 0; }
void note_blocking_take(const void*, LockRank) {}
std::uint64_t record_member(const void*, const LockOwner&) { return 0; }
std::uint64_t record_target_wait(const LockOwner&, const void*) { return 0; }
void release_record(std::uint64_t) {}
void forget_lock(const void*) {}
const void* pool_target(asio::execution_context& pool) { return &pool; }
std::uint64_t enter_pool_job(const void*) { return 0; }

#endif

}  // namespace zenk::async::detail

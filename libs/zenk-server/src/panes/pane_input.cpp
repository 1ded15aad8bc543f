// Pane input: preparing writes under the state lock and the per-pane queues
// that carry them out in order.
#include "panes/pane_input.hpp"

#include <exception>
#include <functional>
#include <optional>
#include <unordered_map>
#include <utility>

#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>

#include "zenk/async/blocking_lock.hpp"
#include "zenk/async/run_blocking.hpp"
#include "state/server_state.hpp"

namespace zenk::server {

namespace asio = boost::asio;

namespace {

// Two workers: one pane whose program stopped reading holds one of them for
// at most the write bound, and other panes' queues go on with the other.
constexpr std::size_t kPaneInputWorkers = 2;

using PaneInputStrand = asio::strand<asio::thread_pool::executor_type>;

struct PaneInputLane {
    PaneInputStrand strand;
    std::size_t queued = 0;
};

std::string pane_input_task_failure(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "unknown failure";
    }
}

struct InputQueueKeyHash {
    std::size_t operator()(const InputQueueKey& key) const noexcept {
        return std::hash<std::uint64_t>()(key.id) ^ (static_cast<std::size_t>(key.owner) << 1);
    }
};

}  // namespace

struct PaneInputQueues::Impl {
    struct Lanes {
        std::unique_ptr<asio::thread_pool> pool;
        std::unordered_map<InputQueueKey, PaneInputLane, InputQueueKeyHash> lanes;
    };
    async::Guarded<Lanes> lanes;

    // The queue's strand, created with the pool on first use; counts the write.
    PaneInputStrand join(InputQueueKey queue) {
        return lanes.with([&](Lanes& all) {
            if (!all.pool) all.pool = std::make_unique<asio::thread_pool>(kPaneInputWorkers);
            auto it = all.lanes.find(queue);
            if (it == all.lanes.end()) {
                it = all.lanes.emplace(queue, PaneInputLane{asio::make_strand(all.pool->get_executor()), 0}).first;
            }
            ++it->second.queued;
            return it->second.strand;
        });
    }

    void leave(InputQueueKey queue) {
        lanes.with([&](Lanes& all) {
            auto it = all.lanes.find(queue);
            if (it != all.lanes.end() && --it->second.queued == 0) all.lanes.erase(it);
            return 0;
        });
    }

    ~Impl() {
        // Joins the workers; a write still waiting for its terminal ends
        // within its bound.
        std::unique_ptr<asio::thread_pool> pool = lanes.with([](Lanes& all) { return std::move(all.pool); });
        if (pool) pool->join();
    }
};

PaneInputQueues::PaneInputQueues() : impl_(std::make_unique<Impl>()) {}
PaneInputQueues::~PaneInputQueues() = default;

std::size_t PaneInputQueues::busy_panes() const {
    return impl_->lanes.with([](const Impl::Lanes& all) { return all.lanes.size(); });
}

asio::awaitable<std::expected<void, pty::IoError>> PaneInputQueues::write(proto::PaneId pane, pty::PtyMaster master,
                                                                          std::string bytes) {
    return write(InputQueueKey::pane(pane), std::move(master), std::move(bytes));
}

asio::awaitable<std::expected<void, pty::IoError>> PaneInputQueues::write(InputQueueKey queue, pty::PtyMaster master,
                                                                          std::string bytes) {
    // The strand is taken and the job posted without a suspension in
    // between, so jobs queue in the order the writes were asked for.
    PaneInputStrand strand = impl_->join(queue);
    std::expected<void, pty::IoError> outcome;
    std::exception_ptr failure;
    auto job = [master = std::move(master), bytes = std::move(bytes)]() mutable {
        auto written = master.write_all(bytes);
        master = pty::PtyMaster();
        return written;
    };
    try {
        outcome = co_await async::run_blocking(strand, std::move(job));
    } catch (...) {
        failure = std::current_exception();
    }
    impl_->leave(queue);
    if (failure) {
        co_return std::unexpected(
            pty::IoError::custom(0, "pane write task failed: " + pane_input_task_failure(failure)));
    }
    co_return outcome;
}

proto::Result<PaneInputWrite> prepare_pane_input_write(const ServerState& state, const proto::PaneTarget& target) {
    auto pane = pane_id_for_target(state.sessions, target.session_name, target.window_index, target.pane_index);
    if (!pane) return std::unexpected(pane.error());
    proto::SessionName runtime = state.runtime_session_name_for_window(target.session_name, target.window_index);
    auto master = state.pane_terminals.clone_pane_master(runtime, *pane, target.window_index, target.pane_index);
    if (!master) return std::unexpected(master.error());
    return PaneInputWrite{target.session_name, std::move(*master), target.window_index, target.pane_index, *pane};
}

asio::awaitable<proto::Result<void>> write_bytes_to_target_io(PaneInputQueues& queues, PaneInputWrite write,
                                                              std::string bytes) {
    if (bytes.empty()) co_return proto::Result<void>{};
    const std::string where =
        write.session_name.str() + ":" + std::to_string(write.window_index) + "." + std::to_string(write.pane_index);
    pty::PtyMaster master = std::move(write.master);
    auto written = co_await queues.write(write.pane_id, std::move(master), std::move(bytes));
    if (!written) {
        co_return std::unexpected(
            proto::ZenkError::server("failed to write to pane " + where + ": " + written.error().message()));
    }
    co_return proto::Result<void>{};
}

}  // namespace zenk::server

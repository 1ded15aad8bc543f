// Pane input: preparing writes under the state lock and the per-pane queues
// that carry them out in order.
#include "panes/pane_input.hpp"

#include <exception>
#include <functional>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>

#include "diagnostics/diagnostics.hpp"
#include "zenk/async/blocking_lock.hpp"
#include "zenk/async/run_blocking.hpp"
#include "zenk/pty/unix_io.hpp"

namespace zenk::server {

namespace asio = boost::asio;

namespace {

// Two workers: one pane whose program stopped reading holds one of them for
// at most the write bound, and other panes' queues go on with the other.
constexpr std::size_t kPaneInputWorkers = 2;

using PaneInputStrand = asio::strand<asio::thread_pool::executor_type>;
using WriteOutcome = std::expected<void, pty::IoError>;

// Typed input queued for a pane and not started yet: what comes while it
// waits joins it, so a program that does not read costs one queued write
// however many keys are typed at it.
struct TypedChunk {
    std::string bytes;
    // Those who wait for its outcome (typed past the bound).
    std::vector<async::OneShotSender<WriteOutcome>> waiters;
};

struct PaneInputLane {
    explicit PaneInputLane(PaneInputStrand on) : strand(std::move(on)) {}

    PaneInputStrand strand;
    std::size_t queued = 0;
    std::size_t reply_bytes = 0;  // of posted replies not written yet
    std::size_t typed_bytes = 0;  // of typed input not written yet
    // The typed chunk that more typed input joins, until a worker takes it.
    std::shared_ptr<TypedChunk> open_typed;
    // A write of typed input waited in vain: the program does not read.
    bool stalled = false;
};

// What a write found: all of it written at once, a failure, or the rest
// queued on the pane's strand.
struct StartedWrite {
    std::size_t written = 0;
    std::optional<pty::IoError> failure;
    std::optional<PaneInputStrand> strand;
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

    // With nothing queued for the queue, writes what its terminal takes now;
    // what is left joins the queue's strand (created with the pool on first
    // use), which counts the write. The lock is held over the immediate
    // write, so nothing queued later can overtake it.
    StartedWrite start(InputQueueKey queue, int fd, std::string_view bytes, std::size_t reply_bytes = 0) {
        return lanes.with([&](Lanes& all) {
            StartedWrite started;
            auto it = all.lanes.find(queue);
            if (it == all.lanes.end()) {
                // Pane and popup terminals are non-blocking from their start.
                auto now = pty::write_nonblocking(fd, bytes);
                if (!now) {
                    started.failure = std::move(now).error();
                    return started;
                }
                started.written = *now;
                if (started.written == bytes.size()) return started;
                if (!all.pool) all.pool = std::make_unique<asio::thread_pool>(kPaneInputWorkers);
                it = all.lanes.emplace(queue, PaneInputLane(asio::make_strand(all.pool->get_executor()))).first;
            }
            ++it->second.queued;
            it->second.reply_bytes += reply_bytes;
            started.strand = it->second.strand;
            return started;
        });
    }

    // Whether the queue holds so many replies that more are dropped.
    bool replies_full(InputQueueKey queue, std::size_t more) {
        return lanes.with([&](Lanes& all) {
            auto it = all.lanes.find(queue);
            return it != all.lanes.end() && it->second.reply_bytes + more > kMaxQueuedReplyBytes;
        });
    }

    void leave(InputQueueKey queue, std::size_t reply_bytes = 0) {
        lanes.with([&](Lanes& all) {
            auto it = all.lanes.find(queue);
            if (it == all.lanes.end()) return 0;
            it->second.reply_bytes -= std::min(it->second.reply_bytes, reply_bytes);
            if (--it->second.queued == 0) all.lanes.erase(it);
            return 0;
        });
    }

    // Typed input for the queue: with nothing queued, what its terminal
    // takes now; the rest joins the open typed chunk, or a new one posted to
    // the queue's strand, through a duplicate of `fd`. The lock is held over
    // both, so nothing queued later overtakes them. Gives the outcome to
    // wait for when the queue then holds more typed input than its bound.
    std::expected<std::optional<PaneInputQueues::Outcome>, pty::IoError> type(InputQueueKey queue, int fd,
                                                                               std::string bytes) {
        return lanes.with([&](Lanes& all) -> std::expected<std::optional<PaneInputQueues::Outcome>, pty::IoError> {
            auto it = all.lanes.find(queue);
            if (it == all.lanes.end()) {
                auto now = pty::write_nonblocking(fd, bytes);
                if (!now) return std::unexpected(std::move(now).error());
                if (*now == bytes.size()) return std::nullopt;
                bytes.erase(0, *now);
                if (!all.pool) all.pool = std::make_unique<asio::thread_pool>(kPaneInputWorkers);
                it = all.lanes.emplace(queue, PaneInputLane(asio::make_strand(all.pool->get_executor()))).first;
            }
            PaneInputLane& lane = it->second;
            std::shared_ptr<TypedChunk> chunk = lane.open_typed;
            if (!chunk) {
                pty::PtyMaster borrowed{pty::UniqueFd(fd)};
                auto copy = borrowed.try_clone();
                (void)borrowed.release();
                if (!copy) {
                    if (lane.queued == 0) all.lanes.erase(it);
                    return std::unexpected(
                        pty::IoError::custom(0, "failed to clone pane terminal: " + copy.error().message()));
                }
                chunk = lane.open_typed = std::make_shared<TypedChunk>();
                ++lane.queued;
                asio::post(lane.strand, [this, queue, chunk, master = std::move(*copy)]() mutable {
                    write_typed_chunk(queue, std::move(chunk), std::move(master));
                });
            }
            lane.typed_bytes += bytes.size();
            chunk->bytes += bytes;
            if (lane.typed_bytes <= PaneInputQueues::kMaxQueuedTypedBytes) return std::nullopt;
            auto [sender, receiver] = async::oneshot<WriteOutcome>();
            chunk->waiters.push_back(std::move(sender));
            return std::optional<PaneInputQueues::Outcome>(std::move(receiver));
        });
    }

    // On the queue's strand: the chunk's bytes (joined by typed input no
    // more once taken) written as the program reads them; a program that
    // stopped reading gets what its terminal takes at once, the rest
    // dropped.
    void write_typed_chunk(InputQueueKey queue, std::shared_ptr<TypedChunk> chunk, pty::PtyMaster master) {
        std::string bytes;
        std::vector<async::OneShotSender<WriteOutcome>> waiters;
        bool stalled = false;
        lanes.with([&](Lanes& all) {
            auto& lane = all.lanes.at(queue);
            if (lane.open_typed == chunk) lane.open_typed.reset();
            bytes = std::move(chunk->bytes);
            waiters = std::move(chunk->waiters);
            stalled = lane.stalled;
            return 0;
        });
        WriteOutcome written;
        std::size_t at = 0;
        if (stalled) {
            auto now = pty::write_nonblocking(master.fd(), bytes);
            if (!now) written = std::unexpected(std::move(now).error());
            at = now.value_or(0);
        }
        if (written && (!stalled || (at > 0 && at < bytes.size()))) {
            written = master.write_all(std::string_view(bytes).substr(at));
        } else if (written && at < bytes.size()) {
            written = std::unexpected(pty::IoError::custom(0, "pane is not reading its input"));
        }
        master = pty::PtyMaster();
        if (!written) diag_warn("typed input for a pane dropped: " + written.error().message());
        lanes.with([&](Lanes& all) {
            auto it = all.lanes.find(queue);
            PaneInputLane& lane = it->second;
            lane.typed_bytes -= std::min(lane.typed_bytes, bytes.size());
            // Given up on, or reading (again).
            lane.stalled = !written.has_value();
            if (--lane.queued == 0) all.lanes.erase(it);
            return 0;
        });
        for (auto& waiter : waiters) (void)std::move(waiter).send(written);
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
    StartedWrite started = impl_->start(queue, master.fd(), bytes);
    if (started.failure) co_return std::unexpected(std::move(*started.failure));
    if (!started.strand) co_return std::expected<void, pty::IoError>{};
    bytes.erase(0, started.written);
    std::expected<void, pty::IoError> outcome;
    std::exception_ptr failure;
    auto job = [master = std::move(master), bytes = std::move(bytes)]() mutable {
        auto written = master.write_all(bytes);
        master = pty::PtyMaster();
        return written;
    };
    try {
        outcome = co_await async::run_blocking(*started.strand, std::move(job));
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

std::expected<std::optional<PaneInputQueues::Outcome>, pty::IoError> PaneInputQueues::write_now(proto::PaneId pane,
                                                                                               int fd,
                                                                                               std::string bytes) {
    const InputQueueKey queue = InputQueueKey::pane(pane);
    StartedWrite started = impl_->start(queue, fd, bytes);
    if (started.failure) return std::unexpected(std::move(*started.failure));
    if (!started.strand) return std::nullopt;
    // The rest is posted before anything else can queue for the pane, through
    // a descriptor of its own.
    pty::PtyMaster borrowed{pty::UniqueFd(fd)};
    auto copy = borrowed.try_clone();
    (void)borrowed.release();
    if (!copy) {
        impl_->leave(queue);
        return std::unexpected(pty::IoError::custom(0, "failed to clone pane terminal: " + copy.error().message()));
    }
    bytes.erase(0, started.written);
    auto [sender, receiver] = async::oneshot<std::expected<void, pty::IoError>>();
    asio::post(*started.strand, [impl = impl_.get(), queue, master = std::move(*copy), bytes = std::move(bytes),
                                 sender = std::move(sender)]() mutable {
        auto written = master.write_all(bytes);
        master = pty::PtyMaster();
        impl->leave(queue);
        (void)std::move(sender).send(std::move(written));
    });
    return std::optional<Outcome>(std::move(receiver));
}

std::expected<std::optional<PaneInputQueues::Outcome>, pty::IoError> PaneInputQueues::write_typed(proto::PaneId pane,
                                                                                                 int fd,
                                                                                                 std::string bytes) {
    return impl_->type(InputQueueKey::pane(pane), fd, std::move(bytes));
}

void PaneInputQueues::post(proto::PaneId pane, int fd, std::string bytes) {
    const InputQueueKey queue = InputQueueKey::pane(pane);
    if (bytes.empty() || impl_->replies_full(queue, bytes.size())) return;
    const std::size_t queued = bytes.size();
    StartedWrite started = impl_->start(queue, fd, bytes, queued);
    if (!started.strand) return;
    // What is left is written by a worker, through a descriptor of its own.
    pty::PtyMaster borrowed{pty::UniqueFd(fd)};
    auto copy = borrowed.try_clone();
    (void)borrowed.release();
    if (!copy) {
        impl_->leave(queue, queued);
        return;
    }
    bytes.erase(0, started.written);
    asio::post(*started.strand, [impl = impl_.get(), queue, queued, master = std::move(*copy),
                                 bytes = std::move(bytes)]() mutable {
        (void)master.write_all(bytes);
        master = pty::PtyMaster();
        impl->leave(queue, queued);
    });
}

namespace {

proto::ZenkError pane_write_failure(const proto::SessionName& session, std::uint32_t window_index,
                                    std::uint32_t pane_index, const pty::IoError& error) {
    return proto::ZenkError::server("failed to write to pane " + session.str() + ":" + std::to_string(window_index) +
                                    "." + std::to_string(pane_index) + ": " + error.message());
}

}  // namespace

asio::awaitable<proto::Result<void>> write_bytes_to_target_io(PaneInputQueues& queues, PaneInputWrite write,
                                                              std::string bytes) {
    if (bytes.empty()) co_return proto::Result<void>{};
    pty::PtyMaster master = std::move(write.master);
    auto written = co_await queues.write(write.pane_id, std::move(master), std::move(bytes));
    if (!written) {
        co_return std::unexpected(
            pane_write_failure(write.session_name, write.window_index, write.pane_index, written.error()));
    }
    co_return proto::Result<void>{};
}

PaneInputStarted start_pane_input_write(PaneInputQueues& queues, const PaneInputMaster& master, std::string bytes) {
    const proto::PaneTarget& target = master.target;
    PaneInputStarted started;
    if (bytes.empty()) return started;
    // The terminal stays open while the state lock is held, so its own
    // master serves the write.
    auto written = queues.write_typed(master.pane_id, master.fd, std::move(bytes));
    if (!written) {
        started.failure = pane_write_failure(target.session_name, target.window_index, target.pane_index,
                                             written.error());
    } else if (*written) {
        started.rest.emplace(PaneInputRest{target.session_name, target.window_index, target.pane_index,
                                           std::move(**written)});
    }
    return started;
}

asio::awaitable<proto::Result<void>> finish_pane_input_write(PaneInputStarted started) {
    if (started.failure) co_return std::unexpected(std::move(*started.failure));
    if (!started.rest) co_return proto::Result<void>{};
    PaneInputRest& rest = *started.rest;
    auto [error, outcome] = co_await rest.outcome.async_recv(asio::as_tuple(asio::use_awaitable));
    std::expected<void, pty::IoError> written =
        outcome ? std::move(*outcome)
                : std::unexpected(pty::IoError::custom(0, "pane write task failed: the write was dropped"));
    if (error) written = std::unexpected(pty::IoError::custom(0, "pane write task failed: " + error.message()));
    if (!written) {
        co_return std::unexpected(
            pane_write_failure(rest.session_name, rest.window_index, rest.pane_index, written.error()));
    }
    co_return proto::Result<void>{};
}

}  // namespace zenk::server

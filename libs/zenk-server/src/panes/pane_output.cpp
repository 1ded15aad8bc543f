/*
 * Joins a pane's senders to its receivers through one shared inner object: a locked ring, a
 * generation number and a wakeup. Publishing pushes a chunk under the ring lock and wakes waiters
 * after the lock is released. Receivers poll the ring with a cursor of their own, and the waiting
 * half repeats that poll after each wake. Both ends hold the inner object by shared pointer, so
 * retained chunks stay readable after the last sender is gone.
 */
#include "panes/pane_output.hpp"
#include "panes/pane_output_wait.hpp"

#include <atomic>

#include "zenk/async/blocking_lock.hpp"
#include "zenk/async/notify.hpp"

namespace zenk::server {

using core::events::OutputCursor;
using core::events::OutputRing;

struct PaneOutputInner {
    PaneOutputInner() { ring.with_rank(async::LockRank::PaneOutputRing); }

    async::Guarded<OutputRing> ring{OutputRing::kPaneCapacity, OutputRing::kPaneRecentCapacity};
    // Stored under the ring lock; atomic so that generation() can read it without that lock.
    std::atomic<std::uint64_t> generation{0};
    async::Notify wakeup;
};

PaneOutputSender pane_output_channel() { return PaneOutputSender(std::make_shared<PaneOutputInner>()); }

std::optional<std::uint64_t> PaneOutputSender::send_for_generation(std::optional<std::uint64_t> generation,
                                                                   std::vector<std::uint8_t> bytes) const {
    // The ring stands for an empty chunk (the end mark) by a null one.
    return send_shared_for_generation(
        generation, bytes.empty() ? nullptr : std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)));
}

std::optional<std::uint64_t> PaneOutputSender::send_shared_for_generation(std::optional<std::uint64_t> generation,
                                                                          core::events::OutputBytes bytes,
                                                                          PaneOutputWake wake) const {
    auto& inner = *inner_;
    auto sequence = inner.ring.with([&](OutputRing& ring) -> std::optional<std::uint64_t> {
        // Checked under the lock set_generation() stores under, so check and push are one step:
        // once set_generation(2) has returned, a send for 1 answers nullopt and takes no sequence.
        if (generation && *generation != inner.generation.load(std::memory_order_acquire)) {
            return std::nullopt;
        }
        return ring.push(std::move(bytes)).sequence;
    });
    // The ring lock is free by now, which Here needs: a receiver run inside that call polls the
    // ring and takes the lock itself.
    if (sequence) {
        if (wake == PaneOutputWake::Here) {
            inner.wakeup.notify_all_here();
        } else {
            inner.wakeup.notify_all();
        }
    }
    return sequence;
}

void PaneOutputSender::set_generation(std::uint64_t generation) const {
    auto& inner = *inner_;
    // The ring is not touched; its lock makes the store wait for a push already past its
    // generation check.
    inner.ring.with([&](OutputRing&) {
        inner.generation.store(generation, std::memory_order_release);
        return 0;
    });
}

std::uint64_t PaneOutputSender::generation() const { return inner_->generation.load(std::memory_order_acquire); }

void PaneOutputSender::clear_retained() const {
    inner_->ring.with([](OutputRing& ring) {
        ring.clear_retained();
        return 0;
    });
    // Waiters look again at the emptied ring; recv_pane_output() goes back to waiting if nothing
    // is ready.
    inner_->wakeup.notify_all();
}

std::size_t PaneOutputSender::pack_retained() const {
    return inner_->ring.with([](OutputRing& ring) { return ring.pack(); });
}

PaneOutputReceiver PaneOutputSender::subscribe() const {
    // A chunk pushed after this read is not missed: with next at 7, the receiver starts at chunk 7
    // even if that was pushed before it was built.
    auto next = inner_->ring.with([](const OutputRing& ring) { return ring.next_sequence(); });
    return PaneOutputReceiver(inner_, OutputCursor{next, 0});
}

PaneOutputReceiver PaneOutputSender::subscribe_from_oldest() const {
    auto cursor = inner_->ring.with([](const OutputRing& ring) { return ring.cursor_from_oldest(); });
    return PaneOutputReceiver(inner_, cursor);
}

std::uint64_t PaneOutputSender::next_sequence() const {
    return inner_->ring.with([](const OutputRing& ring) { return ring.next_sequence(); });
}

std::optional<PaneOutputItem> PaneOutputReceiver::try_recv() {
    return inner_->ring.with([this](const OutputRing& ring) { return ring.poll_cursor(cursor_); });
}

std::vector<PaneOutputItem> PaneOutputReceiver::try_recv_batch(std::size_t max) {
    if (max == 0) {
        return {};
    }
    return inner_->ring.with([&](const OutputRing& ring) { return ring.poll_cursor_batch(cursor_, max); });
}

// The receiver's channel, for the waiting half.
struct PaneOutputWaiting {
    static std::shared_ptr<PaneOutputInner> inner(const PaneOutputReceiver& receiver) { return receiver.inner_; }
};

boost::asio::awaitable<PaneOutputItem> recv_pane_output(PaneOutputReceiver& receiver) {
    // Register before looking: a chunk published between the look and the
    // wait completes the wait at once.
    auto inner = PaneOutputWaiting::inner(receiver);
    for (;;) {
        auto ticket = inner->wakeup.prepare();
        if (auto item = receiver.try_recv()) {
            co_return std::move(*item);
        }
        // A wake only means look again, since clear_retained() wakes without publishing.
        co_await inner->wakeup.wait(ticket);
    }
}

// Shares ownership of the channel, so the registration does not depend on the receiver staying
// alive.
PaneOutputWakeup::PaneOutputWakeup(const PaneOutputReceiver& receiver, async::WakeEvent event)
    : inner_(PaneOutputWaiting::inner(receiver)), event_(std::move(event)) {
    inner_->wakeup.add_wake_event(event_);
}

PaneOutputWakeup::~PaneOutputWakeup() { inner_->wakeup.remove_wake_event(event_); }

bool PaneOutputWakeup::watches(const PaneOutputReceiver& receiver) const {
    // Compares channels, not cursors: any receiver of the same pane's channel matches.
    return PaneOutputWaiting::inner(receiver) == inner_;
}

}  // namespace zenk::server

// The output channel of one pane: one producer (the pane's reader) publishes
// chunks, any number of receivers read them at their own pace.
//
// The chunks live in an OutputRing (1024 chunks, 1 MiB of recent bytes)
// behind a blocking mutex that is always the innermost lock. A receiver that
// falls behind gets one gap (a snapshot of the recent output and the count
// it missed) and continues with the oldest retained chunk; the producer never
// waits. The channel accepts chunks of its current generation only (or
// chunks published without one), so a replaced program cannot publish into
// its successor's output. The end of a pane's output is an empty chunk.
//
// This header waits for nothing (the state holds senders and receivers);
// waiting for a receiver's next item is pane_output_wait.hpp.
//
// Thread-safety: senders and receivers may be used from any thread; one
// receiver is used by one task at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "zenk/core/events/output_ring.hpp"

namespace zenk::server {

struct PaneOutputInner;
class PaneOutputReceiver;

using PaneOutputItem = core::events::OutputCursorItem;

// How a publication wakes the receivers that wait for it.
enum class PaneOutputWake : std::uint8_t {
    // On their runtime's next turn.
    Later,
    // Inside the call for a receiver's task on the caller's own runtime: for
    // a caller that holds nothing (no lock, no state it is in the middle of
    // changing) and wants what it published drawn before it goes on.
    Here,
};

class PaneOutputSender {
public:
    // Publishes one chunk (empty: the end mark); answers its sequence, or
    // nothing when `generation` is given and is not the channel's.
    std::optional<std::uint64_t> send_for_generation(std::optional<std::uint64_t> generation,
                                                     std::vector<std::uint8_t> bytes) const;
    // The same for a chunk already shared (never null; empty: the end mark).
    std::optional<std::uint64_t> send_shared_for_generation(std::optional<std::uint64_t> generation,
                                                            core::events::OutputBytes bytes,
                                                            PaneOutputWake wake = PaneOutputWake::Later) const;
    // Accepts chunks of this generation only from now on; wakes nobody.
    void set_generation(std::uint64_t generation) const;
    // The generation, read without the ring lock.
    std::uint64_t generation() const;
    // Forgets every retained chunk and the recent bytes (sequences go on).
    void clear_retained() const;
    // Packs the chunks the channel keeps (readers get the same bytes); the
    // bytes that were packed. For when the pane's output has gone quiet.
    std::size_t pack_retained() const;

    // A receiver of what is published from now on.
    PaneOutputReceiver subscribe() const;
    // A receiver at the oldest retained chunk.
    PaneOutputReceiver subscribe_from_oldest() const;

    // The sequence the next chunk takes.
    std::uint64_t next_sequence() const;

    friend bool operator==(const PaneOutputSender& a, const PaneOutputSender& b) { return a.inner_ == b.inner_; }

private:
    friend PaneOutputSender pane_output_channel();
    explicit PaneOutputSender(std::shared_ptr<PaneOutputInner> inner) : inner_(std::move(inner)) {}
    std::shared_ptr<PaneOutputInner> inner_;
};

class PaneOutputReceiver {
public:
    // The next item when one is ready.
    std::optional<PaneOutputItem> try_recv();
    // At most `max` ready items; a gap ends a batch.
    std::vector<PaneOutputItem> try_recv_batch(std::size_t max);

    const core::events::OutputCursor& cursor() const { return cursor_; }

private:
    friend class PaneOutputSender;
    friend struct PaneOutputWaiting;
    PaneOutputReceiver(std::shared_ptr<PaneOutputInner> inner, core::events::OutputCursor cursor)
        : inner_(std::move(inner)), cursor_(cursor) {}
    std::shared_ptr<PaneOutputInner> inner_;
    core::events::OutputCursor cursor_;
};

// A new channel: empty ring, generation 0.
PaneOutputSender pane_output_channel();

}  // namespace zenk::server

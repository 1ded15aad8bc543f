/*
 * Feeds a pane's output into a needle: ready items are drained in batches, and only an empty batch
 * makes the loop suspend in a race between the next item and the cancel signal. The signal is
 * polled before each batch, so constant output delays a cancel by at most 64 items.
 */
#include "sdk/output_wait.hpp"

#include <optional>

#include "race/race.hpp"
#include "panes/pane_output_wait.hpp"

namespace zenk::server {

namespace asio = boost::asio;

namespace {

// At most this many ready items are taken between two looks at the cancel
// signal.
constexpr std::size_t kOutputWatchBatch = 64;

asio::awaitable<void> next_watched_item(PaneOutputReceiver& receiver, std::optional<PaneOutputItem>& out) {
    out = co_await recv_pane_output(receiver);
}

asio::awaitable<void> watch_cancelled(SdkWaitState::CancelSignal& cancel) { (void)co_await cancel.recv(); }

// A sent signal and a dropped sender both cancel.
bool cancel_arrived(SdkWaitState::CancelSignal& cancel) {
    auto got = cancel.try_recv();
    return got || got.error() == async::TryRecvError::Closed;
}

}  // namespace

asio::awaitable<OutputWatchEnd> watch_output_for_needle(PaneOutputReceiver& receiver, OutputNeedle& needle,
                                                        SdkWaitState::CancelSignal& cancel) {
    for (;;) {
        if (cancel_arrived(cancel)) co_return OutputWatchEnd::Cancelled;
        auto ready = receiver.try_recv_batch(kOutputWatchBatch);
        if (!ready.empty()) {
            for (const auto& item : ready) {
                if (needle.observe_item(item)) co_return OutputWatchEnd::Matched;
            }
            // Back to the signal check; the needle keeps what it has seen between batches.
            continue;
        }
        std::optional<PaneOutputItem> item;
        // A lost race and an item left empty both end as Cancelled, so the dereference below has a
        // value.
        if (!co_await detail::first_of(next_watched_item(receiver, item), watch_cancelled(cancel)) || !item) {
            co_return OutputWatchEnd::Cancelled;
        }
        if (needle.observe_item(*item)) co_return OutputWatchEnd::Matched;
    }
}

}  // namespace zenk::server

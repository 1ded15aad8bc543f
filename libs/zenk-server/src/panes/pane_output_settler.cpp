#include "panes/pane_output_settler.hpp"

#include <malloc.h>

#include <chrono>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>

namespace zenk::server {

namespace {

// Published bytes (each chunk counting a little more, for what holding it
// costs besides its bytes) after which there is something worth settling:
// below it a pane keeps its output as it came, which an echoed key or a
// prompt does not make worth a wake-up.
constexpr std::size_t kSettleAt = 65536;
constexpr std::size_t kChunkCost = 64;
// How long output must have been quiet or slow before the pane settles.
constexpr auto kQuiet = std::chrono::milliseconds(500);
// More than this published during one quiet period is a flood, whose chunks
// are pushed out of the channel by the next ones anyway: packing them
// would be work per byte.
constexpr std::size_t kFloodBytes = 262144;

}  // namespace

struct PaneOutputSettler::State {
    State(const boost::asio::any_io_executor& executor, PaneOutputSender sender, std::function<void()> let_go)
        : timer(executor), sender(std::move(sender)), let_go(std::move(let_go)) {}

    boost::asio::steady_timer timer;
    PaneOutputSender sender;
    std::function<void()> let_go;
    std::size_t pending = 0;       // published since the last settling, with chunk costs
    std::size_t since_armed = 0;   // bytes published since the timer was armed
    bool armed = false;
    bool stopped = false;

    static void arm(const std::shared_ptr<State>& state) {
        state->armed = true;
        state->since_armed = 0;
        state->timer.expires_after(kQuiet);
        state->timer.async_wait([state](const boost::system::error_code& error) {
            if (error || state->stopped) return;
            state->armed = false;
            if (state->since_armed > kFloodBytes) {
                arm(state);
                return;
            }
            state->settle();
        });
    }

    void settle() {
        pending = 0;
        sender.pack_retained();
        if (let_go) let_go();
        // What the packed chunks and the dropped buffers held is free now but
        // scattered between the pages still in use: give those pages back.
        ::malloc_trim(0);
    }
};

PaneOutputSettler::PaneOutputSettler(const boost::asio::any_io_executor& executor, PaneOutputSender sender,
                                     std::function<void()> let_go)
    : state_(std::make_shared<State>(executor, std::move(sender), std::move(let_go))) {}

PaneOutputSettler::~PaneOutputSettler() {
    state_->stopped = true;
    state_->let_go = nullptr;
    state_->timer.cancel();
}

void PaneOutputSettler::published(std::size_t bytes) {
    state_->pending += bytes + kChunkCost;
    state_->since_armed += bytes;
}

void PaneOutputSettler::waiting() {
    if (!state_->armed && state_->pending >= kSettleAt) State::arm(state_);
}

void PaneOutputSettler::ended() {
    if (state_->pending < kSettleAt) return;
    state_->timer.cancel();
    state_->armed = false;
    state_->settle();
}

}  // namespace zenk::server

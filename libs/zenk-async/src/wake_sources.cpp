#include "zenk/async/wake_sources.hpp"

#include <boost/asio/steady_timer.hpp>

namespace zenk::async {

namespace asio = boost::asio;

struct TimerWake::Impl {
    // Shared with the pending wait, which may complete after the adapter is gone.
    struct State {
        explicit State(WakeEvent e) : event(std::move(e)) {}
        WakeEvent event;
        std::uint64_t generation = 0;  // one more per arming or cancel
        bool armed = false;
        bool fired = false;
    };

    Impl(const asio::any_io_executor& executor, WakeEvent event)
        : timer(executor), state(std::make_shared<State>(std::move(event))) {}

    void arm() {
        state->fired = false;
        state->armed = true;
        // An expiry already queued for an earlier arming is told apart by its
        // generation: it must not count for this one.
        timer.async_wait([state = state, generation = ++state->generation](boost::system::error_code ec) {
            if (ec || generation != state->generation) {
                return;
            }
            state->armed = false;
            state->fired = true;
            state->event.signal_here();
        });
    }

    asio::steady_timer timer;
    std::shared_ptr<State> state;
};

TimerWake::TimerWake(const asio::any_io_executor& executor, WakeEvent event)
    : impl_(std::make_unique<Impl>(executor, std::move(event))) {}

TimerWake::~TimerWake() { cancel(); }

void TimerWake::expires_after(std::chrono::steady_clock::duration delay) {
    impl_->timer.expires_after(delay);
    impl_->arm();
}

void TimerWake::expires_at(std::chrono::steady_clock::time_point deadline) {
    impl_->timer.expires_at(deadline);
    impl_->arm();
}

void TimerWake::cancel() {
    ++impl_->state->generation;
    impl_->state->armed = false;
    impl_->state->fired = false;
    impl_->timer.cancel();
}

bool TimerWake::try_take() { return std::exchange(impl_->state->fired, false); }

bool TimerWake::armed() const { return impl_->state->armed; }

}  // namespace zenk::async

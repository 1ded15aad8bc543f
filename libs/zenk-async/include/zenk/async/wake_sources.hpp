// Timers and readiness of sockets as sources of a WakeEvent (biased select).
//
// A task that serves several sources in a fixed order looks at each without
// waiting and waits only on its WakeEvent (wake_event.hpp). These adapters
// let a timer and a socket take part:
//
//   WakeEvent wake;
//   ReadyWake readable(socket, wake);   // or any object with async_wait
//   TimerWake redraw(executor, wake);
//   readable.arm();
//   redraw.expires_after(interval);
//   for (;;) {
//       if (readable.try_take()) { read until it would block; readable.arm(); continue; }
//       if (auto item = control.try_recv()) { ...; continue; }
//       if (redraw.try_take()) { redraw; redraw.expires_after(interval); continue; }
//       co_await wake.wait();
//   }
//
// `TimerWake` owns a steady timer: `expires_after` / `expires_at` arm it,
// replacing an earlier deadline; when it expires the event is signalled and
// `try_take` returns true, once. `ReadyWake` watches an Asio object with
// `async_wait` (a socket, a stream_descriptor) for one readiness at a time:
// after `arm`, once the object is ready (readable by default; end of stream
// and errors count, the next read reports them) the event is signalled and
// `try_take` returns true, once; arm again after handling it. `cancel` and
// destruction forget what is pending: the event is not signalled for it.
//
// Thread-safety: use an adapter only from the executor its object runs on
// (its completions run there). A ReadyWake must not outlive its object.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/error.hpp>
#include <boost/system/error_code.hpp>

#include "zenk/async/wake_event.hpp"

namespace zenk::async {

class TimerWake {
public:
    TimerWake(const boost::asio::any_io_executor& executor, WakeEvent event);
    ~TimerWake();
    TimerWake(const TimerWake&) = delete;
    TimerWake& operator=(const TimerWake&) = delete;

    void expires_after(std::chrono::steady_clock::duration delay);
    void expires_at(std::chrono::steady_clock::time_point deadline);

    // Disarms; an expiry not taken yet is forgotten.
    void cancel();

    // True once per expiry.
    bool try_take();

    // Armed and not expired yet.
    bool armed() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

template <typename Waitable>
class ReadyWake {
public:
    using WaitType = typename Waitable::wait_type;

    ReadyWake(Waitable& object, WakeEvent event, WaitType what = Waitable::wait_read)
        : object_(object), what_(what), state_(std::make_shared<State>(std::move(event))) {}
    ~ReadyWake() { cancel(); }
    ReadyWake(const ReadyWake&) = delete;
    ReadyWake& operator=(const ReadyWake&) = delete;

    // Starts watching for one readiness; does nothing while a watch is
    // pending or a readiness is not taken yet.
    void arm() {
        if (state_->pending || state_->ready) {
            return;
        }
        state_->pending = true;
        // A signal per watch: one operation at a time may use a slot.
        state_->signal = std::make_shared<boost::asio::cancellation_signal>();
        object_.async_wait(what_, boost::asio::bind_cancellation_slot(
                                      state_->signal->slot(),
                                      [state = state_, signal = state_->signal, generation = state_->generation](
                                          boost::system::error_code ec) {
                                          if (generation != state->generation) {
                                              return;  // cancelled meanwhile
                                          }
                                          state->pending = false;
                                          if (ec == boost::asio::error::operation_aborted) {
                                              return;
                                          }
                                          state->ready = true;
                                          state->event.signal_here();
                                      }));
    }

    // True once per readiness.
    bool try_take() { return std::exchange(state_->ready, false); }

    // Stops watching; a readiness not taken yet is forgotten.
    void cancel() {
        ++state_->generation;
        state_->ready = false;
        if (std::exchange(state_->pending, false) && state_->signal) {
            state_->signal->emit(boost::asio::cancellation_type::terminal);
        }
    }

private:
    struct State {
        explicit State(WakeEvent e) : event(std::move(e)) {}
        WakeEvent event;
        std::shared_ptr<boost::asio::cancellation_signal> signal;
        std::uint64_t generation = 0;
        bool pending = false;
        bool ready = false;
    };

    Waitable& object_;
    WaitType what_;
    std::shared_ptr<State> state_;  // shared with the pending watch
};

}  // namespace zenk::async

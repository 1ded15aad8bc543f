/*
 * Ties the clock into the client modes: it redraws clocks after a frame, claims input while the
 * client's target pane shows the clock, and spends the first key on leaving. The mode object holds
 * no data of its own; whether a pane shows a clock is read from the server's state each time, so
 * one shared constant instance is enough.
 */
#include "clock_mode/clock_client_mode.hpp"

#include <string>
#include <utility>

#include "clock_mode/clock_mode.hpp"
#include "clock_mode/clock_mode_exit.hpp"
#include "zenk/core/input/key_decode.hpp"
#include "clients/attached_client_queries.hpp"

namespace zenk::server::clock_mode {

namespace asio = boost::asio;

namespace {

class ClockClientMode final : public client_modes::ClientMode {
public:
    // A new frame drops the clocks drawn over the old one.
    asio::awaitable<void> draw_over(const ServerContext& server, const client_modes::FrameSent& sent) const override {
        // For the other kinds the redraw goes to the whole session, not only to the client that
        // got the frame.
        if (sent.kind == client_modes::FrameSent::Kind::ClientBase) co_return;
        co_await refresh_clock_overlays_for_session(server, sent.session);
    }

    asio::awaitable<proto::Result<bool>> owns_input(const ServerContext& server,
                                                    client_modes::InputQuery& query) const override {
        auto target = co_await query.input_target();
        if (!target) co_return std::unexpected(std::move(target).error());
        co_return co_await target_is_in_clock_mode(server, *target);
    }

    // Any key leaves clock mode and is itself discarded; keys that came with
    // it are routed as if typed after it.
    asio::awaitable<std::optional<ipc::IoResult<bool>>> take_input(const ServerContext& server,
                                                                   client_modes::ModeInput& input) const override {
        using core::input_keys::KeyDecodeResult;
        auto target = co_await attached_input_target(server, input.client);
        if (!target) co_return clock_io_fail(target.error());
        auto left = co_await exit_clock_mode(server, *target);
        if (!left) co_return clock_io_fail(left.error());
        // Bytes left from an earlier read go in front, so a key split over two reads is decoded as
        // one.
        input.pending += input.bytes;
        const auto backspace = co_await attached_backspace_byte(server);
        const KeyDecodeResult first = core::input_keys::decode_attached_key(input.pending, backspace);
        // A key that uses up the buffer leaves nothing to route. With "qls" the first key takes 1
        // of 3 bytes, so "ls" is routed on.
        if (first.kind != KeyDecodeResult::Kind::Key || first.consumed >= input.pending.size()) {
            input.pending.clear();
            co_return false;
        }
        // The pane has already left the mode here, so the rest is not taken as another key that
        // ends this clock.
        std::string rest = input.pending.substr(first.consumed);
        input.pending.clear();
        co_return co_await input.continue_routing(std::move(rest), input.escape_final);
    }

private:
    static ipc::IoResult<bool> clock_io_fail(const proto::ZenkError& error) {
        return ipc::io_fail(ipc::IoError::custom(ipc::IoErrorKind::Other, error.message()));
    }
};

}  // namespace

const client_modes::ClientMode& clock_client_mode() {
    static const ClockClientMode mode;
    return mode;
}

}  // namespace zenk::server::clock_mode

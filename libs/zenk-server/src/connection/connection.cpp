#include "connection/connection.hpp"

#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <limits>
#include <span>
#include <string>
#include <tuple>
#include <vector>
#include <optional>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "zenk/async/blocking_lock.hpp"
#include "zenk/ipc/stream.hpp"
#include "zenk/proto/answer_pieces.hpp"
#include "zenk/proto/frame.hpp"
#include "zenk/proto/printed_answer.hpp"
#include "zenk/proto/request.hpp"
#include "zenk/proto/request_payload.hpp"
#include "zenk/proto/response_payload.hpp"
#include "zenk/core/lifecycle/lifecycle_event.hpp"
#include "zenk/proto/control.hpp"
#include "access/access_policy.hpp"
#include "format_runtime/answer_budget.hpp"
#include "context/async_guarded.hpp"
#include "views/attach_target_composition.hpp"
#include "attach/attach_task.hpp"
#include "clock_mode/clock_mode.hpp"
#include "client_modes/client_departure.hpp"
#include "clients/client_registration.hpp"
#include "clients/client_targets.hpp"
#include "connection/control_connection.hpp"
#include "diagnostics/diagnostics.hpp"
#include "handling/client_departure.hpp"
#include "handling/dispatch.hpp"
#include "state/server_state.hpp"
#include "hooks/hook_execution.hpp"
#include "sdk/output_subscriptions.hpp"
#include "sdk/sdk_waits.hpp"
#include "handling/error_response.hpp"
#include "race/race.hpp"
#include "requests/request_traits.hpp"
#include "clients/client_access.hpp"
#include "hooks/lifecycle_emit.hpp"
#include "control/control_registry.hpp"

namespace zenk::server {

namespace asio = boost::asio;
using Socket = asio::local::stream_protocol::socket;

namespace {

constexpr std::size_t kRequestReadBufferSize = 8192;
// How long a frame may take to arrive once its first byte has: a client that
// starts a frame and stops holds its buffer (up to a megabyte) and its
// descriptor only this long.
constexpr std::chrono::seconds kIncompleteFrameDeadline{10};
// How long the answer to a request that ended the server waits for the
// accept loop to take the socket file away (it does so at once, unless it is
// stuck; then the answer goes anyway).
constexpr std::chrono::seconds kListenerCloseWait{2};

ipc::IoError to_io_error(const boost::system::error_code& ec) {
    if (ec.category() == boost::system::system_category()) {
        return ipc::IoError::from_errno(ec.value());
    }
    return ipc::IoError::custom(ipc::IoErrorKind::Other, ec.message());
}

// Why an answer cannot be sent: for printed output too large, the error the
// listing commands give; otherwise the encoder's.
proto::ZenkError unsent_answer_error(const proto::Response& response, proto::ZenkError error) {
    if (error.kind() == proto::ZenkError::Kind::FrameTooLarge && response.command_output() != nullptr) {
        return AnswerBudget::error(static_cast<std::size_t>(error.maximum()));
    }
    return error;
}

// A large answer (a long capture) fits the socket's send buffer, up to
// what the system allows, so that it goes out in one write and the client
// reads it at once, instead of the two sides taking turns for every part
// the default buffer holds. The limit costs nothing while nothing waits in
// it; a refusal only leaves the default.
void make_room_to_send(Socket& socket, std::size_t bytes) {
    constexpr std::size_t kMostRoom = 4 * 1048576;
    asio::socket_base::send_buffer_size size;
    boost::system::error_code ec;
    socket.get_option(size, ec);
    if (ec || static_cast<std::size_t>(size.value()) >= bytes) return;
    socket.set_option(asio::socket_base::send_buffer_size(static_cast<int>(std::min(bytes, kMostRoom))), ec);
}

// Asio writes at most 64 KiB a call unless told otherwise; a long answer
// goes to the socket in as few calls as its buffer takes, each one waking
// the client once for all it holds.
std::size_t as_much_as_fits(const boost::system::error_code& ec, std::size_t) {
    return ec ? 0 : std::numeric_limits<std::size_t>::max();
}

// `split`: the client takes an answer larger than a frame in pieces.
asio::awaitable<ipc::IoResult<void>> write_response(Socket& socket, const proto::Response& response,
                                                    bool split = false) {
    // A printed capture goes out from the response that holds it, its frame
    // headers written around it, instead of being copied into a frame.
    if (auto printed = proto::codec::printed_capture_frames(response, split)) {
        std::vector<asio::const_buffer> buffers;
        buffers.reserve(2 * printed->parts.size());
        std::size_t at = 0;
        for (const auto& part : printed->parts) {
            buffers.emplace_back(printed->heads.data() + at, part.head_length);
            buffers.emplace_back(part.printed.data(), part.printed.size());
            at += part.head_length;
        }
        make_room_to_send(socket, printed->size());
        auto [ec, written] =
            co_await asio::async_write(socket, buffers, as_much_as_fits, asio::as_tuple(asio::use_awaitable));
        (void)written;
        if (ec) co_return ipc::io_fail(to_io_error(ec));
        co_return ipc::IoResult<void>{};
    }
    auto frame = proto::codec::encode_answer(response, split);
    if (!frame) {
        // An answer that cannot be sent (a capture beyond the limit, say)
        // fails only its request: the client gets the error and the
        // connection keeps serving.
        frame = proto::codec::encode_frame(error_response(unsent_answer_error(response, std::move(frame).error())));
    }
    if (!frame) {
        co_return ipc::io_fail(ipc::IoError::custom(ipc::IoErrorKind::Other, frame.error().message()));
    }
    make_room_to_send(socket, frame->size());
    auto [ec, written] =
        co_await asio::async_write(socket, asio::buffer(*frame), as_much_as_fits, asio::as_tuple(asio::use_awaitable));
    (void)written;
    if (ec) {
        co_return ipc::io_fail(to_io_error(ec));
    }
    co_return ipc::IoResult<void>{};
}

// An answer made as it is sent: one frame at a time, each made once the
// socket has taken the one before, so that a client that does not read
// holds one frame of it. One that cannot be sent fails only its request.
asio::awaitable<ipc::IoResult<void>> write_produced(Socket& socket, const HandleOutcome& outcome, bool split) {
    proto::codec::AnswerSource& source = *outcome.produced;
    auto frames = proto::codec::AnswerFrames::make(source, split);
    if (!frames) {
        co_return co_await write_response(socket,
                                          error_response(unsent_answer_error(outcome.response, frames.error())));
    }
    make_room_to_send(socket, source.payload_length());
    while (!frames->done()) {
        const proto::ByteView frame = frames->next();
        auto [ec, written] = co_await asio::async_write(socket, asio::buffer(frame.data(), frame.size()),
                                                        as_much_as_fits, asio::as_tuple(asio::use_awaitable));
        (void)written;
        if (ec) co_return ipc::io_fail(to_io_error(ec));
    }
    co_return ipc::IoResult<void>{};
}

asio::awaitable<ipc::IoResult<void>> write_outcome(Socket& socket, const HandleOutcome& outcome, bool split) {
    if (outcome.produced) co_return co_await write_produced(socket, outcome, split);
    co_return co_await write_response(socket, outcome.response, split);
}

asio::awaitable<void> read_some(Socket& socket, std::span<std::uint8_t> buffer, boost::system::error_code& ec,
                                std::size_t& read) {
    std::tie(ec, read) = co_await socket.async_read_some(asio::buffer(buffer.data(), buffer.size()),
                                                         asio::as_tuple(asio::use_awaitable));
}

// A refused peer gets one answer; then what it sent (its first request) is
// read and dropped before the connection closes. Closed with the request
// still unread, the connection would be reset: the client's write could
// fail, or the answer be lost, before the client ever read it.
asio::awaitable<ipc::IoResult<void>> refuse_peer(Socket& socket, ShutdownNotice& notice) {
    constexpr auto kDrainLimit = std::chrono::seconds(2);
    auto written = co_await write_response(socket, error_response(proto::ZenkError::server("access not allowed")));
    if (!written) co_return written;
    proto::codec::FrameDecoder<proto::Request> decoder;
    std::array<std::uint8_t, kRequestReadBufferSize> buffer{};
    const auto deadline = std::chrono::steady_clock::now() + kDrainLimit;
    for (;;) {
        auto next = decoder.next_frame();
        // One request (or what cannot be one) read: a handshake a client
        // sends ahead of its request is not the request yet.
        if (!next || (*next && (*next)->kind() != proto::RequestKind::Handshake)) break;
        if (*next) continue;
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero() || notice.is_closed()) break;
        boost::system::error_code ec;
        std::size_t read = 0;
        auto give_up = [&]() -> asio::awaitable<void> {
            (void)co_await detail::first_of(detail::sleep_for(left), detail::notice_given(notice));
        };
        if (!co_await detail::first_of(read_some(socket, buffer, ec, read), give_up())) break;
        if (ec) break;
        decoder.push_bytes(proto::ByteView(buffer.data(), read));
    }
    co_return ipc::IoResult<void>{};
}

// The request, then its inline hooks and its request hook: the answer is
// written only after all of them.
asio::awaitable<void> dispatch_for_connection(std::optional<HandleOutcome>& outcome, ServerContext handler,
                                              proto::Request request, std::uint32_t client_id,
                                              std::uint64_t connection_id,
                                              std::optional<std::uint32_t> read_only_user,
                                              const ClientDeparture* departure) {
    proto::Request for_hooks = request;
    auto captured = co_await dispatch_captured(handler, client_id, connection_id, std::move(request), HookRuntime{},
                                               read_only_user, departure);
    std::vector<proto::HookName> fired =
        co_await run_inline_hooks(handler, std::move(captured.inline_hooks), client_id, nullptr, HookRuntime{});
    co_await run_request_hooks(handler, nullptr, for_hooks, captured.outcome.response, client_id, HookRuntime{}, fired);
    outcome.emplace(std::move(captured.outcome));
}

// Completes when the client has closed its end, leaving `error` empty, or
// when watching fails, with `error` set. Bytes the client sends meanwhile
// stay unread for the next request; while they wait, readiness stays set, so
// the socket is polled for a hang-up every 25 ms instead.
asio::awaitable<void> peer_closed(Socket& socket, std::optional<ipc::IoError>& error) {
    for (;;) {
        auto [ec] = co_await socket.async_wait(Socket::wait_read, asio::as_tuple(asio::use_awaitable));
        if (ec) {
            auto failure = to_io_error(ec);
            if (!ipc::is_peer_disconnect(failure)) error = std::move(failure);
            co_return;
        }
        std::uint8_t byte = 0;
        const ssize_t peeked = ::recv(socket.native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        if (peeked == 0) co_return;
        if (peeked < 0) {
            const int code = errno;
            if (code == EINTR || code == EAGAIN || code == EWOULDBLOCK) continue;
            auto failure = ipc::IoError::from_errno(code);
            if (!ipc::is_peer_disconnect(failure)) error = std::move(failure);
            co_return;
        }
        auto hung_up = ipc::peer_close_is_pollable(socket.native_handle());
        if (!hung_up) {
            error = std::move(hung_up).error();
            co_return;
        }
        if (*hung_up) co_return;
        co_await detail::sleep_for(std::chrono::milliseconds(25));
    }
}

// What may interrupt a running request: the shutdown notice, and for the
// watched requests the client going away. A command list (`departure`) is
// told of its client's going instead, and runs on until it stops between
// its commands or the notice comes.
asio::awaitable<void> interruption(ShutdownNotice& notice, Socket& socket, bool watch_peer,
                                   ClientDeparture* departure, std::optional<ipc::IoError>& peer_error,
                                   bool& peer_gone) {
    if (!watch_peer && departure == nullptr) {
        co_await detail::notice_given_or_cancelled(notice);
        co_return;
    }
    peer_gone =
        !co_await detail::first_of(detail::notice_given_or_cancelled(notice), peer_closed(socket, peer_error));
    // Cancelled because the request was answered: both sides of the race
    // end, either may come first, and neither says anything of the client.
    if ((co_await asio::this_coro::cancellation_state).cancelled() != asio::cancellation_type::none) co_return;
    if (!peer_gone || departure == nullptr) co_return;
    departure->mark_gone();
    co_await detail::notice_given_or_cancelled(notice);
}

// The client's first view, when its upgrade did not bring one: composed for
// its terminal once it is registered, so that it counts itself.
asio::awaitable<proto::Result<AttachTarget>> first_attach_target(const ServerContext& handler,
                                                                 const AttachSessionUpgrade& upgrade) {
    const std::uint64_t attached = co_await control::session_client_count(handler, upgrade.session);
    auto state = co_await handler.state().lock();
    co_return attach_target_for_session_with_prompt(*state, upgrade.session, attached, std::nullopt, upgrade.terminal);
}

// Whichever way the attachment ended, the client leaves the registry and
// takes what it had open with it.
asio::awaitable<void> see_attach_off(const ServerContext& handler, std::uint32_t pid, std::uint64_t registration) {
    std::optional<ActiveAttach> left = co_await unregister_attach(handler, pid, registration);
    co_await client_modes::client_departed(handler, std::move(left));
}

asio::awaitable<ipc::IoResult<void>> finish_attach(ServerContext handler, Socket& socket,
                                                   proto::codec::FrameDecoder<proto::Request>& decoder,
                                                   AttachSessionUpgrade upgrade, const proto::Response& response,
                                                   const ipc::PeerIdentity& peer, AccessMode mode,
                                                   ShutdownNotice& notice) {
    if (response.kind() != proto::ResponseKind::AttachSession) {
        co_return ipc::io_fail(
            ipc::IoError::custom(ipc::IoErrorKind::Other, "attach upgrade requires an attach-session response"));
    }
    const proto::SessionName session = upgrade.session;
    AttachRegistration registered = co_await register_attach_with_access(handler, upgrade, session, peer, mode);
    const std::uint64_t registration = registered.number;
    co_await client_modes::client_departed(handler, std::move(registered.replaced));
    {
        auto state = co_await handler.state().lock();
        if (core::Session* found = state->sessions.session_mut(session)) found->touch_attached();
    }
    core::LifecycleEvent attached = core::lifecycle::ClientAttached{session, std::to_string(peer.pid)};
    co_await emit(handler, std::move(attached), HookRuntime{});
    // What the client sent after its attach request is its first input.
    proto::Bytes buffered = decoder.take_buffered();
    std::optional<AttachTarget> target;
    if (upgrade.target) {
        target = std::move(*upgrade.target);
    } else {
        auto composed = co_await first_attach_target(handler, upgrade);
        if (!composed) {
            co_await see_attach_off(handler, peer.pid, registration);
            co_return ipc::io_fail(ipc::IoError::custom(ipc::IoErrorKind::Other, composed.error().message()));
        }
        target = std::move(*composed);
    }
    // The session's clocks, queued behind the first frame.
    co_await clock_mode::refresh_clock_overlays_for_session(handler, session);
    auto result =
        co_await forward_attach(socket, std::move(*target), std::move(buffered), std::move(upgrade.control_receiver),
                                upgrade.cells, notice, handler, peer.pid);
    co_await see_attach_off(handler, peer.pid, registration);
    co_return result;
}

}  // namespace

asio::awaitable<ipc::IoResult<void>> serve_connection(pty::UniqueFd stream, ServerContext handler,
                                                      ShutdownNotice notice, ShutdownHandle shutdown,
                                                      ipc::PeerIdentity peer, std::uint64_t connection_id,
                                                      std::shared_ptr<UserShares::Slot> share) {
    Socket socket(co_await asio::this_coro::executor, asio::local::stream_protocol(), stream.release());

    if (access_mode_for_peer(handler, peer) == AccessMode::Denied) {
        co_return co_await refuse_peer(socket, notice);
    }

    proto::codec::FrameDecoder<proto::Request> decoder;
    std::array<std::uint8_t, kRequestReadBufferSize> buffer{};
    bool split_answers = false;
    for (;;) {
        std::optional<proto::Request> request;
        // When the frame being read began (its first byte arrived).
        std::optional<std::chrono::steady_clock::time_point> frame_started;
        while (!request) {
            auto next = decoder.next_frame();
            if (!next) {
                // Answered once; what follows a bad frame is not read.
                co_return co_await write_response(socket, error_response(std::move(next).error()));
            }
            if (*next) {
                request = std::move(**next);
                break;
            }
            if (notice.is_closed()) {
                co_return ipc::IoResult<void>{};
            }
            boost::system::error_code ec;
            std::size_t read = 0;
            if (decoder.buffered() > 0 && !frame_started) frame_started = std::chrono::steady_clock::now();
            bool timed_out = false;
            auto stop_reading = [&]() -> asio::awaitable<void> {
                if (!frame_started) co_return co_await detail::notice_given_or_cancelled(notice);
                const auto left = *frame_started + kIncompleteFrameDeadline - std::chrono::steady_clock::now();
                timed_out =
                    !co_await detail::first_of(detail::notice_given_or_cancelled(notice), detail::sleep_for(left));
            };
            if (!co_await detail::first_of(read_some(socket, buffer, ec, read), stop_reading())) {
                if (timed_out) {
                    diag_debug("closing client connection: incomplete frame");
                    co_return co_await write_response(
                        socket, error_response(proto::ZenkError::server("incomplete frame timed out")));
                }
                co_return ipc::IoResult<void>{};  // shutdown: close without a word
            }
            if (ec == asio::error::eof) {
                co_return ipc::IoResult<void>{};
            }
            if (ec) {
                co_return ipc::io_fail(to_io_error(ec));
            }
            decoder.push_bytes(proto::ByteView(buffer.data(), read));
            if (share && !share->hold(decoder.buffered())) {
                diag_debug("closing client connection: its user holds too much input");
                co_return co_await write_response(socket,
                                                  error_response(proto::ZenkError::server("too much input held")));
            }
        }
        // The request is out of the buffer: less is held now.
        decoder.release_spare_storage();
        if (share) (void)share->hold(decoder.buffered());

        // A shutdown already asked for counts as the notice even before the
        // serve task has given it: a request served now (a new session, say)
        // would be answered and then torn down with the server.
        if (notice.is_closed() || shutdown.requested()) {
            co_return ipc::IoResult<void>{};
        }
        // Looked up for every request: a user removed or made read-only by
        // server-access loses its rights on connections already open.
        const AccessMode mode = access_mode_for_peer(handler, peer);
        if (mode == AccessMode::Denied) {
            co_return co_await write_response(socket, error_response(proto::ZenkError::server("access not allowed")));
        }
        auto allowed = apply_access_policy(std::move(*request), mode);
        if (!allowed) {
            if (auto written = co_await write_response(socket, error_response(std::move(allowed).error())); !written) {
                co_return written;
            }
            continue;
        }
        request = std::move(*allowed);
        if (mode == AccessMode::ReadOnly) {
            if (auto own = co_await check_read_only_client_targets(handler, *request, peer); !own) {
                if (auto written = co_await write_response(socket, error_response(std::move(own).error())); !written) {
                    co_return written;
                }
                continue;
            }
        }
        // While the start-up configuration loads, a request waits for it (the
        // first then takes its errors); kill-server does not, so that no
        // configuration can keep the server from being stopped.
        if (handler.holds_requests() && request->kind() != proto::RequestKind::Handshake &&
            request->kind() != proto::RequestKind::KillServer) {
            if (!co_await detail::first_of(handler.requests_released(), detail::notice_given_or_cancelled(notice))) {
                co_return ipc::IoResult<void>{};  // shutdown: close without a word
            }
        }
        diag_debug("dispatching " + std::string(request->command_name()));
        // Only requests that may wait for ever are abandoned when their client
        // goes away while they run; a command list is told instead.
        const bool watch_peer = may_wait_for_ever(*request);
        std::optional<ClientDeparture> departure;
        if (waits_in_its_commands(request->kind())) departure.emplace();
        ClientDeparture* told = departure ? &*departure : nullptr;
        const bool asks_split = proto::codec::asks_for_answer_pieces(*request);
        std::optional<HandleOutcome> outcome;
        std::optional<ipc::IoError> peer_error;
        bool peer_gone = false;
        if (!co_await detail::first_of(
                dispatch_for_connection(outcome, handler, std::move(*request), peer.pid, connection_id,
                                        mode == AccessMode::ReadOnly ? std::optional(peer.uid) : std::nullopt, told),
                interruption(notice, socket, watch_peer, told, peer_error, peer_gone))) {
            // The request is abandoned unanswered.
            if (peer_error) {
                co_return ipc::io_fail(std::move(*peer_error));
            }
            if (peer_gone) {
                diag_debug("closing client connection after peer disconnect");
            }
            co_return ipc::IoResult<void>{};
        }
        if (departure && departure->gone()) {
            // The list stopped for a client that is no longer there to read its answer.
            if (peer_error) co_return ipc::io_fail(std::move(*peer_error));
            diag_debug("closing client connection after peer disconnect");
            co_return ipc::IoResult<void>{};
        }
        if (asks_split && outcome->response.kind() == proto::ResponseKind::Handshake) split_answers = true;
        if (handler.request_shutdown_if_pending()) {
            // The request ended the server (kill-server, the last session
            // killed): it is answered once the socket file and the listener
            // are gone, so that the next command (`zenk kill-server; zenk
            // new`) finds no server and starts one, instead of reaching this
            // one as it closes and being dropped unanswered.
            (void)co_await detail::first_of(detail::notice_given(notice), detail::sleep_for(kListenerCloseWait));
            co_return co_await write_outcome(socket, *outcome, split_answers);
        }
        if (auto written = co_await write_outcome(socket, *outcome, split_answers); !written) {
            co_return written;
        }
        if (handler.request_shutdown_if_pending()) {
            co_return ipc::IoResult<void>{};
        }
        // What follows goes to the attach or control stream, which bounds
        // its own input.
        if ((outcome->attach || outcome->control) && share) (void)share->hold(0);
        if (outcome->attach) {
            co_return co_await finish_attach(handler, socket, decoder, std::move(*outcome->attach), outcome->response,
                                             peer, mode, notice);
        }
        if (outcome->control) {
            co_return co_await control::serve_control_connection(handler, socket, decoder.take_buffered(),
                                                                 *outcome->control, peer, mode, notice,
                                                                 std::move(shutdown));
        }
    }
}

asio::awaitable<void> connection_task(pty::UniqueFd stream, ipc::PeerIdentity peer, ServerContext handler,
                                      ShutdownNotice notice, ShutdownHandle shutdown,
                                      std::shared_ptr<UserShares::Slot> share) {
    const std::uint64_t connection_id = handler.take_connection_id();
    std::optional<ipc::IoResult<void>> result;
    try {
        result = co_await serve_connection(std::move(stream), handler, std::move(notice), std::move(shutdown), peer,
                                           connection_id, share);
    } catch (const boost::system::system_error& e) {
        // Cancelled by the accept loop once the drain deadline has passed.
        if (e.code() != asio::error::operation_aborted) {
            throw;
        }
        result =
            ipc::io_fail(ipc::IoError::custom(ipc::IoErrorKind::Other, "closed after the shutdown drain deadline"));
    }
    handler.output_subscriptions().with(
        [connection_id](OutputSubscriptionState& subscriptions) { subscriptions.remove_connection(connection_id); });
    handler.request_shutdown_if_pending();
    handler.sdk_waits().with([connection_id](SdkWaitState& waits) { waits.remove_connection(connection_id); });
    if (!*result) {
        diag_warn("connection error: " + result->error().message());
    }
}

}  // namespace zenk::server

// RealtimeSocket: one open WebSocket to the service's realtime endpoint,
// over TLS for wss:// and plain TCP for ws://.
//
// A reader of its own takes every frame off the connection as it arrives
// (pings are answered with pongs by the WebSocket layer), so a caller can
// poll for the next message with a bound as short as a millisecond without
// disturbing the connection. Texts and binary messages that are valid UTF-8
// are kept in arrival order; other binary messages are dropped.
//
// All operations run on a strand of their own; one task at a time may use
// a socket. Destroying it drops the connection without a close frame.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "corvane/error.hpp"
#include "corvane/inbox/approval_pin.hpp"
#include "corvane/inbox/realtime_request.hpp"
#include "corvane/task.hpp"

namespace corvane::inbox {

// The largest message the service may send. Its messages are wake-ups and
// controls of a few hundred bytes; a larger one is a broken or hostile peer,
// and the same order as the cap on the service's HTTP replies keeps what it
// can make us hold small.
inline constexpr std::size_t kRealtimeMessageLimit = 8 * 1024 * 1024;
// The error of a connection that ended because the service sent more than
// that in one message. It says nothing of the WebSocket, so a job whose
// stream ends this way fails alone and the daemon goes on serving.
inline constexpr std::string_view kRealtimeOversizedMessage = "realtime message exceeds the 8 MiB limit";

class RealtimeSocket final : public TextFrameSender {
public:
    // Connects and completes the handshake within `limit`. Errors:
    // "realtime WebSocket connection timed out", "realtime WebSocket
    // unavailable: {}" (the refusal's status explained, or the failure's text).
    static Task<Result<std::unique_ptr<RealtimeSocket>>> connect(RealtimeRequest request,
                                                                 std::chrono::milliseconds limit);

    ~RealtimeSocket() override;
    RealtimeSocket(const RealtimeSocket&) = delete;
    RealtimeSocket& operator=(const RealtimeSocket&) = delete;

    // Sends one text frame. Error: the WebSocket layer's text.
    Task<Result<void>> send_text(std::string text) override;

    // The next message, waiting at most `limit`; nothing when none came.
    // Errors: "realtime WebSocket closed" (a close frame or the end of the
    // stream), "realtime WebSocket dropped: {}", kRealtimeOversizedMessage
    // (the connection is dropped then).
    Task<Result<std::optional<std::string>>> next_message(std::chrono::milliseconds limit);

    // How the connection ended, when the service closed or dropped it:
    // "realtime WebSocket closed" or "realtime WebSocket dropped: {}";
    // nothing while it is open. Waits at most `limit` for the reader to
    // finish seeing the end (a send aborted by an arriving close frame fails
    // before the reader reports the close).
    Task<std::optional<Error>> end_reason(std::chrono::milliseconds limit);

    // Sends a close frame without a code; failures are ignored.
    Task<void> close();

    struct State;

private:
    explicit RealtimeSocket(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

}  // namespace corvane::inbox

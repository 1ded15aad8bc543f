// capture-pane and clear-history: a pane's text copied out into the command
// output or a paste buffer, and a pane's history dropped. Each holds the state
// lock only around its one transcript call; the buffer is stored after it,
// and a long printed capture is counted and made after it.
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "handling/road.hpp"
#include "zenk/proto/command_output.hpp"
#include "zenk/proto/printed_answer.hpp"
#include "zenk/proto/request_payload.hpp"
#include "panes/pane_transcript.hpp"
#include "commands/buffers.hpp"

namespace zenk::server {

namespace asio = boost::asio;
using proto::Response;
using road::error_response;

namespace {

// The longest printed capture answered whole: one that fits the send room
// a connection gives an answer (up to 4 MiB) goes out in one write, and
// costs nothing once the socket has it. A longer one is made as its client
// reads it: what was rendered of it at once goes first, then the rest a
// frame at a time, rendered twice for that (once to count it). So an
// answer its client does not read holds no more than this and a frame,
// and once its socket has taken this much, a frame.
constexpr std::size_t kWholeCapture = 4 * 1048576;

// A long capture's answer, made as it is sent: the capture's bytes, then
// the newline printed text always ends with.
class CaptureAnswer final : public proto::codec::PrintedCaptureSource {
public:
    // Counts the capture (a render of it): outside the locks.
    explicit CaptureAnswer(core::CaptureStream stream)
        : PrintedCaptureSource(printed_length(stream)), ends_line_(stream.ends_line()), stream_(std::move(stream)) {}

private:
    static std::uint64_t printed_length(core::CaptureStream& stream) {
        return stream.size() + (stream.ends_line() ? 0 : 1);
    }

    void produce_printed(proto::Bytes& out, std::size_t want) override {
        stream_.produce(out, want);
        if (stream_.done() && !ends_line_) {
            out.push_back('\n');
            ends_line_ = true;
        }
    }

    bool ends_line_;
    core::CaptureStream stream_;
};

}  // namespace

asio::awaitable<HandleOutcome> commands::capture_pane(const ServerContext& server, proto::CapturePaneRequest request,
                                                      const RequestOrigin& origin) {
    const CaptureOptions options = CaptureOptions::for_request(request);
    if (request.print) {
        // Made straight into the answer's bytes, which go out as they are;
        // or, when long, taken now and made as they are sent. Only the
        // answer to a connection is sent so (its connection makes it); a
        // capture in a command list gives the list its output whole.
        const std::size_t most = origin.connection_id != 0 ? kWholeCapture : std::numeric_limits<std::size_t>::max();
        auto captured = co_await road::under_state_lock(
            server, [&](ServerState& state) { return state.capture_printed(request.target, options, most); });
        if (!captured) co_return error_response(std::move(captured).error());
        if (captured->stream) {
            proto::CapturePaneResponse head;
            head.output = proto::CommandOutput{};
            HandleOutcome outcome(Response::from(std::move(head)));
            outcome.produced = std::make_unique<CaptureAnswer>(std::move(*captured->stream));
            co_return outcome;
        }
        std::vector<std::uint8_t> bytes = std::move(captured->whole);
        // Printed text always ends a line, and an empty capture is one
        // empty line.
        if (bytes.empty() || bytes.back() != '\n') bytes.push_back('\n');
        proto::CapturePaneResponse printed;
        printed.output = proto::CommandOutput{std::move(bytes)};
        co_return Response::from(std::move(printed));
    }
    auto captured = co_await road::under_state_lock(
        server, [&](ServerState& state) { return state.capture_transcript(request.target, options); });
    if (!captured) co_return error_response(std::move(captured).error());
    auto stored = co_await store_buffer(server, request.buffer_name, std::move(*captured), origin.hooks);
    if (!stored) co_return error_response(std::move(stored).error());
    proto::CapturePaneResponse kept;
    kept.buffer_name = std::move(*stored);
    co_return Response::from(std::move(kept));
}

asio::awaitable<HandleOutcome> commands::clear_history(const ServerContext& server, proto::ClearHistoryRequest request,
                                                       const RequestOrigin&) {
    auto cleared = co_await road::under_state_lock(
        server, [&](ServerState& state) { return state.clear_history(request.target, request.reset_hyperlinks); });
    if (!cleared) co_return error_response(std::move(cleared).error());
    co_return Response::from(proto::ClearHistoryResponse{});
}

}  // namespace zenk::server

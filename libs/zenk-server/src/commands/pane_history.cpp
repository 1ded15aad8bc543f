// capture-pane and clear-history: a pane's text copied out into the command
// output or a paste buffer, and a pane's history dropped. Each holds the state
// lock only around its one transcript call; the buffer is stored after it.
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "handling/road.hpp"
#include "zenk/proto/command_output.hpp"
#include "zenk/proto/request_payload.hpp"
#include "panes/pane_transcript.hpp"
#include "commands/buffers.hpp"

namespace zenk::server {

namespace asio = boost::asio;
using proto::Response;
using road::error_response;

asio::awaitable<HandleOutcome> commands::capture_pane(const ServerContext& server, proto::CapturePaneRequest request,
                                                      const RequestOrigin& origin) {
    const CaptureOptions options = CaptureOptions::for_request(request);
    if (request.print) {
        // Made straight into the answer's bytes, which go out as they are.
        auto captured = co_await road::under_state_lock(server, [&](ServerState& state) {
            return state.capture_printed(request.target, options, std::numeric_limits<std::size_t>::max());
        });
        if (!captured) co_return error_response(std::move(captured).error());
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

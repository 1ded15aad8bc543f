// capture-pane and clear-history: a pane's text copied out into the command
// output or a paste buffer, and a pane's history dropped. Each holds the state
// lock only around its one transcript call; the buffer is stored after it.
#include <utility>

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
    auto captured = co_await road::under_state_lock(
        server, [&](ServerState& state) { return state.capture_transcript(request.target, options); });
    if (!captured) co_return error_response(std::move(captured).error());
    std::string text = std::move(*captured);
    if (request.print) {
        // Printed text always ends a line, and an empty capture is one
        // empty line.
        if (text.empty() || text.back() != '\n') text.push_back('\n');
        proto::CapturePaneResponse printed;
        printed.output = proto::CommandOutput{std::vector<std::uint8_t>(text.begin(), text.end())};
        co_return Response::from(std::move(printed));
    }
    auto stored = co_await store_buffer(server, request.buffer_name, std::move(text), origin.hooks);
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

// show-messages: the message log newest first, each line expanded in the
// requester's session; with -T the attached terminals, with -J the popup
// jobs (no popup runs a job yet, so that group is empty), both narrowed to
// one client with -t.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "handling/road.hpp"
#include "clients/client_registries.hpp"
#include "control/control_registry.hpp"
#include "format_runtime/runtime_format_context.hpp"
#include "options/option_values.hpp"
#include "state/target_support.hpp"

namespace zenk::server {

namespace asio = boost::asio;
using proto::Response;
using proto::ZenkError;

namespace {

// Answers show-messages with plain text, on one of two paths. Without flags, the requester's
// session is looked up, then the log is rendered under the state lock with this template. With a
// terminals or jobs flag, the log is skipped: the optional client filter is resolved first, then
// terminal summaries are copied from the client registry, sorted and numbered. Both paths end in
// the same joining of lines into output bytes.
constexpr std::string_view kMessageLine = "#{t/p:message_time}: #{message_text}";

// Values copied out of the client registry, so that sorting and formatting need no access to it.
struct TerminalSummary {
    proto::SessionName session;
    std::uint32_t pid = 0;
    std::uint16_t columns = 0;
    std::uint16_t rows = 0;
};

// The last line gets its newline too: "a" and "b" give the four bytes of "a\nb\n", and no lines
// give empty output.
proto::CommandOutput text_output(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += '\n';
    }
    return proto::CommandOutput{std::vector<std::uint8_t>(text.begin(), text.end())};
}

// The session was looked up before the state lock was taken, so it is checked again here; without
// a session, or with one that is gone, the lines are rendered from server-wide state.
std::vector<std::string> message_lines(const ServerState& state, const std::optional<proto::SessionName>& session) {
    RuntimeFormatContext base = session && state.sessions.contains_session(*session)
                                    ? RuntimeFormatContext::for_target(state, proto::Target{*session})
                                    : RuntimeFormatContext::for_state(state);
    std::vector<std::string> lines;
    for (auto it = state.message_log.rbegin(); it != state.message_log.rend(); ++it) {
        // Each entry starts from a fresh copy of the base, which stays intact for the next one
        // although the copy's inner context is moved from.
        RuntimeFormatContext context = base;
        context.base = std::move(context.base)
                           .with_named_value("message_number", std::to_string(it->number))
                           .with_named_value("message_text", it->text)
                           .with_named_value("message_time", std::to_string(it->time));
        lines.push_back(format_runtime::render_runtime_template(kMessageLine, context, false));
    }
    return lines;
}

}  // namespace

asio::awaitable<HandleOutcome> commands::show_messages(const ServerContext& server, proto::ShowMessagesRequest request,
                                                       const RequestOrigin& origin) {
    if (!request.jobs && !request.terminals) {
        // The target client is not used for the log.
        const auto session = co_await control::current_session_candidate(server, origin.client_id);
        auto lines = co_await road::under_state_lock(server,
                                                     [&](ServerState& state) { return message_lines(state, session); });
        co_return Response::from(proto::ShowMessagesResponse{text_output(lines)});
    }
    // Empty means that no client filter applies.
    std::optional<std::uint32_t> only;
    if (request.target_client) {
        // "=" stands for the requester's own client, found through its client id.
        if (*request.target_client == "=") {
            auto client = co_await control::resolve_managed_client(server, "show-messages", origin.client_id);
            if (!client) co_return error_response(std::move(client).error());
            only = client->id;
        } else if (auto pid = options::parse_unsigned_u32(*request.target_client)) {
            // The number is not looked up here; a pid that matches no attached client gives an
            // empty list, not an error.
            only = *pid;
        } else {
            co_return error_response(ZenkError::invalid_target(*request.target_client, "invalid client identifier"));
        }
    }
    std::vector<TerminalSummary> terminals;
    if (request.terminals) {
        auto registry = co_await server.attached_clients().lock();
        for (const auto& [pid, client] : registry->clients()) {
            if (only && pid != *only) continue;
            terminals.push_back(TerminalSummary{client.session_name, pid, client.size.columns, client.size.rows});
        }
    }
    // Sorting comes before numbering, and the filter before both: pids 900 and 300 become Terminal
    // 1 and Terminal 0, but with a filter for 900 that client is Terminal 0.
    std::ranges::stable_sort(terminals, {}, &TerminalSummary::pid);
    std::vector<std::string> lines;
    for (std::size_t index = 0; index < terminals.size(); ++index) {
        const TerminalSummary& terminal = terminals[index];
        lines.push_back("Terminal " + std::to_string(index) + ": attached client " + std::to_string(terminal.pid) +
                        " for " + terminal.session.str() + ", size=" + std::to_string(terminal.columns) + "x" +
                        std::to_string(terminal.rows));
    }
    // Job lines: no popup runs a job yet, so there are none to list.
    co_return Response::from(proto::ShowMessagesResponse{text_output(lines)});
}

}  // namespace zenk::server

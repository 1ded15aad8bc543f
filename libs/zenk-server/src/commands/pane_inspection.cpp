// list-panes and display-message: formats expanded against live panes.

#include "handling/road.hpp"
#include "pane_inspection.hpp"
#include "zenk/core/options/option_store.hpp"
#include "zenk/core/session/session.hpp"
#include "zenk/proto/command_output.hpp"
#include "zenk/proto/request_payload.hpp"
#include "clients/client_registries.hpp"
#include "clients/client_runtime.hpp"
#include "access/server_access.hpp"
#include "format_runtime/answer_budget.hpp"
#include "format_runtime/attached_counts.hpp"
#include "hooks/notifications.hpp"
#include "views/status_messages.hpp"
#include "zenk/text/utf8.hpp"
#include "control/control_registry.hpp"

namespace zenk::server {

namespace asio = boost::asio;
using proto::Response;
using proto::SessionName;
using proto::ZenkError;
using road::error_response;

namespace {

// Used when the request brings no format. Adjacent literals join into one string, so the space
// ending the second-to-last piece is the one printed before "(dead)". The text after each
// condition carries its own leading space, so a pane that is neither active nor dead ends right
// after its id.
constexpr std::string_view kListPanesTemplate =
    "#{session_name}:#{window_index}.#{pane_index}: [#{pane_width}x#{pane_height}] [history "
    "#{history_size}/#{history_limit}, #{history_bytes} bytes] #{pane_id}#{?pane_active, (active),}#{?pane_dead, "
    "(dead),}";
constexpr std::string_view kDisplayMessageTemplate =
    "[#{session_name}] #{window_index}:#{window_name}, current pane #{pane_index} - (%H:%M %d-%b-%y)";

// Copies byte for byte and adds no newline; callers end the text themselves.
proto::CommandOutput inspection_output(const std::string& text) {
    return proto::CommandOutput{std::vector<std::uint8_t>(text.begin(), text.end())};
}

// The values of the attached client a format may name, as list-clients
// gives them.
std::vector<FormatValuePair> inspection_client_values(const ListClientSnapshot& row) {
    return {
        {"client_name", row.name},
        {"client_pid", std::to_string(row.pid)},
        {"client_tty", row.tty},
        {"client_width", std::to_string(row.width)},
        {"client_height", std::to_string(row.height)},
        {"client_termfeatures", row.termfeatures},
        {"client_termname", row.termname},
        {"client_termtype", row.termtype},
        {"client_uid", std::to_string(row.uid)},
        {"client_user", user_name_for_uid(row.uid)},
        {"client_utf8", row.utf8 ? "1" : "0"},
        {"client_control_mode", row.control_mode ? "1" : "0"},
        {"client_flags", row.flags},
    };
}

// Holds copies, because the snapshot row they come from lives only as long as the loop that
// searches it. The two parts go to separate fields of the format requester.
struct InspectionClientRow {
    std::vector<FormatValuePair> values;
    TerminalSize size;
};

}  // namespace

namespace pane_inspection {

// The last line gets its newline too: no lines give empty text, while "a" and an empty line give
// "a\n\n".
std::string command_output_from_lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += '\n';
    }
    return text;
}

// Checks that the target exists before building a context for it, from the outside in: session,
// then window, then pane, so the error names the first part that is missing. A target naming just
// a session needs no more than the first check. It reads the state directly, so call it with the
// state lock held, as display_message does.
proto::Result<RuntimeFormatContext> display_message_context(const ServerState& state, const proto::Target& target,
                                                            const FormatRequester& requester) {
    const SessionName& name = target.session_name();
    const core::Session* session = state.sessions.session(name);
    if (!session) return std::unexpected(ZenkError::session_not_found(name.str()));
    if (const auto* window_target = std::get_if<proto::WindowTarget>(&target.value)) {
        if (!session->window_at(window_target->window_index)) {
            return std::unexpected(
                core::invalid_window_target_with_reason(name, window_target->window_index, core::kWindowIndexMissing));
        }
    } else if (const auto* pane_target = std::get_if<proto::PaneTarget>(&target.value)) {
        const core::Window* window = session->window_at(pane_target->window_index);
        if (!window) {
            return std::unexpected(
                core::invalid_window_target_with_reason(name, pane_target->window_index, core::kWindowIndexMissing));
        }
        if (!window->pane(pane_target->pane_index)) {
            return std::unexpected(core::invalid_pane_target(name, pane_target->window_index, pane_target->pane_index,
                                                             core::kPaneIndexMissing));
        }
    }
    return RuntimeFormatContext::for_target(state, target, requester);
}

}  // namespace pane_inspection

// Counts the session's clients first, then renders one line per pane in a single hold of the state
// lock, so all lines show the same state. The answer is all or nothing: any error drops the lines
// already made.
asio::awaitable<HandleOutcome> commands::list_panes(const ServerContext& server, proto::ListPanesRequest request,
                                                    const RequestOrigin& origin) {
    // The inner block ends the hold on the client registry before the state lock is awaited, so
    // the two are not held together. The count can therefore be slightly older than the panes it
    // is shown with.
    std::size_t attached = 0;
    {
        auto clients = co_await server.attached_clients().lock();
        attached = road::session_client_count(*clients, request.target);
    }
    // Lives in the coroutine frame because the requester below keeps a pointer to it while formats
    // are rendered.
    SessionAttachedCounts counts{{request.target, attached}};
    auto lines =
        co_await road::under_state_lock(server, [&](ServerState& state) -> proto::Result<std::vector<std::string>> {
            const core::Session* session = state.sessions.session(request.target);
            if (!session) return std::unexpected(ZenkError::session_not_found(request.target.str()));
            // Checked up front because the loop merely skips windows that don't match: without
            // this, a missing window would give an empty list instead of an error.
            if (request.target_window_index && !session->window_at(*request.target_window_index)) {
                return std::unexpected(core::invalid_window_target_with_reason(
                    request.target, *request.target_window_index, core::kWindowIndexMissing));
            }
            const std::string_view format = request.format ? std::string_view(*request.format) : kListPanesTemplate;
            FormatRequester requester{.attached = &counts, .read_only = origin.read_only_user.has_value()};
            std::vector<std::string> out;
            // One budget covers the whole answer, not each pane. A line is charged after it is
            // rendered, so the one that goes over has already been made when the request fails.
            AnswerBudget budget;
            for (const auto& [index, window] : session->windows) {
                if (request.target_window_index && *request.target_window_index != index) continue;
                for (const core::Pane& pane : window.panes) {
                    // Built from the window's key and the pane's own index, not from loop
                    // positions, so gaps in the numbering do no harm.
                    proto::Target target{proto::PaneTarget{request.target, index, pane.index}};
                    RuntimeFormatContext context = RuntimeFormatContext::for_target(state, target, requester);
                    out.push_back(format_runtime::render_runtime_template(format, context, false));
                    if (!budget.add(out.back())) return std::unexpected(AnswerBudget::error());
                }
            }
            return out;
        });
    if (!lines) co_return error_response(lines.error());
    co_return Response::from(
        proto::ListPanesResponse{inspection_output(pane_inspection::command_output_from_lines(*lines))});
}

// Settles on a session, expands the message against it, then delivers the text one way: printed in
// the answer, sent as a notification to a control client, or shown as a status message. The
// session comes from the target, else the attached client, else the control client's record, else,
// for print alone, the most recently used session. Each lock is released before the next is taken,
// so what was chosen early is checked again at expansion.
asio::awaitable<HandleOutcome> commands::display_message(const ServerContext& server,
                                                         proto::DisplayMessageRequest request,
                                                         const RequestOrigin& origin) {
    bool control_requester = false;
    {
        auto control = co_await server.control_clients().lock();
        control_requester = control->find(origin.client_id) != nullptr;
    }
    // The attached client that stands for the requester (its values), and
    // the session it names when the request has no target.
    std::optional<InspectionClientRow> client_row;
    std::optional<std::uint32_t> client_pid;
    std::optional<SessionName> session;
    std::optional<ZenkError> ambiguous;
    {
        // The client pointer leads into the locked registry, so just copies of its pid and session
        // name leave this block.
        auto attached = co_await server.attached_clients().lock();
        const ActiveAttach* client = attached->find(origin.client_id);
        // The only attached client stands for a requester that is no client,
        // not for a control client, whose session is its own.
        if (!client && attached->clients().size() == 1 && !control_requester) {
            client = &attached->clients().begin()->second;
        }
        if (client) {
            // Kept even when the request has a target: the client's values can still be named in
            // the format.
            client_pid = client->pid;
            if (!request.target) session = client->session_name;
        } else if (!request.target && attached->clients().size() > 1) {
            // Held back rather than returned, since print and control requesters can go on without
            // an attached client. With two clients attached and no target, a plain request from
            // neither fails, while a print request falls through to the most recently used
            // session.
            ambiguous = ZenkError::server("display-message requires an unambiguous attached client");
        }
    }
    if (client_pid) {
        // The registry lock is already released here, so the client may be gone by now. Then no
        // row matches, and the message is expanded without client values.
        for (const ListClientSnapshot& row : co_await list_clients_snapshot(server)) {
            if (row.pid != *client_pid || row.control_mode) continue;
            client_row = InspectionClientRow{inspection_client_values(row), TerminalSize{row.width, row.height}};
            break;
        }
    }
    if (request.target) session = request.target->session_name();
    if (ambiguous && !request.print && !control_requester) co_return error_response(*ambiguous);
    if (!session && control_requester) {
        auto control = co_await server.control_clients().lock();
        if (const ActiveControl* record = control->find(origin.client_id); record && record->session_name) {
            session = record->session_name;
        }
    }
    // Set just by the print fallback below. A lone session reached through a target or a client
    // leaves it false, and its size stays visible to the format.
    bool only_session = false;
    if (!session && request.print) {
        session = co_await road::under_state_lock(server, [&](ServerState& state) -> std::optional<SessionName> {
            if (state.sessions.iter().size() == 1) {
                only_session = true;
                return state.sessions.iter().begin()->first;
            }
            // The session used most recently, the first by name on a tie.
            const core::Session* best = nullptr;
            // With activities 50 for "b", 50 for "a" and 40 for "c", the choice is "a", whatever
            // the iteration order. With no sessions the result is empty and the message is
            // expanded against the server state alone.
            for (const auto& [name, candidate] : state.sessions.iter()) {
                if (!best || candidate.activity > best->activity ||
                    (candidate.activity == best->activity && name.str() < best->name.str())) {
                    best = &candidate;
                }
            }
            if (!best) return std::nullopt;
            return best->name;
        });
    }
    // Nobody to show it to counts as success with no output. Past this point a missing session
    // implies print or a control requester, and both return before the status message at the end
    // dereferences the session.
    if (!session && !request.print && !control_requester) {
        co_return Response::from(proto::DisplayMessageResponse{std::nullopt});
    }
    const std::string templ = request.message.value_or(std::string(kDisplayMessageTemplate));
    FormatRequester requester;
    requester.read_only = origin.read_only_user.has_value();
    requester.hook_values = origin.hooks.format_values();
    if (client_row) {
        requester.client_values = client_row->values;
        requester.client_size = client_row->size;
    }

    // Stays empty when there is no session. It must outlive the expansion, as the requester points
    // to it, and it is filled beforehand because counting awaits outside the state lock.
    SessionAttachedCounts counts;
    if (session) {
        const std::size_t attached = co_await control::session_client_count(server, *session);
        counts.emplace(*session, attached);
    }
    requester.attached = &counts;
    const std::string socket = text::decode_utf8_lossy(server.socket_path());
    auto expanded = co_await road::under_state_lock(server, [&](ServerState& state) -> proto::Result<std::string> {
        if (!session) {
            RuntimeFormatContext context = RuntimeFormatContext::for_state(state, requester);
            return format_runtime::render_runtime_template(templ, context, true);
        }
        proto::Target target = request.target ? *request.target : proto::Target{*session};
        // The session was picked under an earlier lock and may have been removed since; this check
        // turns that into an error answer.
        auto context = pane_inspection::display_message_context(state, target, requester);
        if (!context) return std::unexpected(context.error());
        if (only_session) context->hide_session_size = true;
        context->base.add_named_value("socket_path", socket);
        return format_runtime::render_runtime_template(templ, *context, true);
    });
    if (!expanded) co_return error_response(expanded.error());
    if (request.print) {
        co_return Response::from(proto::DisplayMessageResponse{inspection_output(*expanded + "\n")});
    }
    if (control_requester) {
        auto control = co_await server.control_clients().lock();
        // Looked up anew, since the record found at the start was not kept. If the client has
        // left, the message is dropped and the request still succeeds.
        if (ActiveControl* record = control->find_mut(origin.client_id)) {
            (void)record->events.send(ControlServerEvent{ControlServerEvent::Kind::Notification, std::nullopt,
                                                         control::format_control_message_line(*expanded)});
        }
        co_return Response::from(proto::DisplayMessageResponse{std::nullopt});
    }
    // Logged only when some client was shown it.
    (void)co_await show_status_message(server, *session, std::move(*expanded), MessageLogging::WhenShown);
    co_return Response::from(proto::DisplayMessageResponse{std::nullopt});
}

}  // namespace zenk::server

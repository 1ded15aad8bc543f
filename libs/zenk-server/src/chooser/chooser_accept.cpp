/*
 * Turns the selection of an open chooser into an effect on the server. The entry coroutine takes a
 * snapshot of the chooser and its selected items, lets a pure function pick a route from the
 * chooser's kind, its template and the first item, then awaits the one coroutine for that route.
 * Switching and template runs work from that snapshot, while detaching, pasting and customizing
 * are handed only the client. The two routes written out here close the chooser before they switch
 * sessions or run commands, and redraw the affected sessions last.
 */
#include "chooser/chooser_accept.hpp"

#include <utility>
#include <vector>

#include "zenk/core/command_parser/command_parser.hpp"
#include "zenk/core/session/session.hpp"
#include "zenk/proto/response_payload.hpp"
#include "chooser/chooser_actions.hpp"
#include "chooser/chooser_customize.hpp"
#include "chooser/chooser_runtime.hpp"
#include "context/async_guarded.hpp"
#include "context/server_context.hpp"
#include "control/control_registry.hpp"
#include "hooks/hook_runtime.hpp"
#include "prompt/prompt_state.hpp"
#include "queue/command_queue_executor.hpp"
#include "state/server_state.hpp"
#include "handling/client_switching.hpp"
#include "clients/attached_client_queries.hpp"
#include "views/attach_refresh.hpp"

namespace zenk::server::mode_tree_accept {

namespace asio = boost::asio;
using proto::Result;
using proto::SessionName;
using proto::ZenkError;

namespace {

// The default templates are compared as whole strings and are not run when they match. A template
// that differs by a single space goes through the command parser instead.
constexpr std::string_view kSwitchTemplate = "switch-client -Zt '%%'";
constexpr std::string_view kPasteTemplate = "paste-buffer -p -b '%%'";
constexpr std::string_view kDetachTemplate = "detach-client -t '%%'";

// A chooser without a template matches no default.
bool is_template(const std::optional<std::string>& text, std::string_view wanted) { return text && *text == wanted; }

asio::awaitable<void> refresh_sessions(const ServerContext& server, const std::vector<SessionName>& sessions) {
    for (const SessionName& session : sessions) co_await refresh_attached_session(server, session);
}

asio::awaitable<Result<void>> default_switch(const ServerContext& server, std::uint32_t client,
                                             const ModeTreeAction& item) {
    // The row holds the session as plain text, so it must first pass as a session name; one that
    // does not is reported as a session not found.
    auto session = SessionName::make(item.session);
    if (!session) co_return std::unexpected(ZenkError::session_not_found(item.session));
    {
        // The inner block drops the state lock before the coroutine suspends again below.
        // Selecting here, before the chooser is dismissed, means that a missing session, window or
        // pane returns its error with the chooser still open.
        auto state = co_await server.state().lock();
        core::Session* found = state->sessions.session_mut(*session);
        if (found == nullptr) co_return std::unexpected(ZenkError::session_not_found(session->str()));
        if (item.window) {
            if (auto selected = found->select_window(*item.window); !selected) co_return selected;
            // A pane counts only together with a window; an item without a window leaves the
            // session's own selection as it is.
            if (item.pane) {
                if (auto selected = found->select_pane_in_window(*item.window, *item.pane); !selected) {
                    co_return selected;
                }
            }
        }
    }
    auto current = co_await attached_session_name(server, client);
    if (!current) co_return std::unexpected(std::move(current).error());
    // The result lists the sessions to redraw after the chooser is gone. It is kept until the end
    // so that the redraw comes after any switch.
    auto dismissed = co_await mode_tree_runtime::dismiss_mode_tree(server, client);
    if (!dismissed) co_return std::unexpected(std::move(dismissed).error());
    // A client already on the chosen session needs no switch: the window and pane were selected
    // above, so a redraw is enough.
    if (*current == *session) {
        co_await refresh_sessions(server, *dismissed);
        co_return Result<void>{};
    }
    const control::ManagedClient managed{control::ManagedClient::Kind::Attached, client};
    const HookRuntime hooks;
    proto::Response moved = co_await switch_managed_client_to_session(server, managed, *session, client, true, hooks);
    // The switch reports failure inside its response, so an error answer has to be unwrapped into
    // this coroutine's own error.
    if (const auto* failed = moved.get_if<proto::ResponseKind::Error>()) co_return std::unexpected(failed->error);
    co_await refresh_sessions(server, *dismissed);
    co_await refresh_attached_session(server, *session);
    co_return Result<void>{};
}

asio::awaitable<Result<void>> run_mode_tree_template(const ServerContext& server, std::uint32_t client,
                                                     const mode_tree_actions::ChooserSelection& selection) {
    // With no template there is nothing to run; this counts as success and leaves the chooser
    // open.
    if (!selection.chooser.template_text) co_return Result<void>{};
    const std::string& text = *selection.chooser.template_text;
    std::vector<std::string> targets;
    for (const ModeTreeItem& item : selection.items) {
        // Items with no target string are passed over, so three selected rows of which one has no
        // target run two commands.
        if (auto target = item.action.target_string()) targets.push_back(std::move(*target));
    }
    // front() needs a non-empty selection, which the caller has checked. The first item's target
    // serves as the current target for the commands of all items.
    const std::optional<proto::Target> current = selection.items.front().action.current_target();
    auto dismissed = co_await mode_tree_runtime::dismiss_mode_tree(server, client);
    if (!dismissed) co_return std::unexpected(std::move(dismissed).error());
    // Each command is parsed just before it runs, so an error stops the loop but does not undo
    // earlier ones: with targets a and b, a failure on b comes after a's command has run.
    for (const std::string& target : targets) {
        const std::string command = fill_item_template(text, target);
        auto parsed = core::command_parser::CommandParser().parse_one_group(command);
        if (!parsed) {
            co_return std::unexpected(ZenkError::server(
                "mode-tree command parse failed: " +
                queue::zenk_error_message(queue::command_parse_error_to_zenk(parsed.error()))));
        }
        // A new context is built for each target because the executor call moves from it.
        queue::QueueExecutionContext context;
        context.current_target = current;
        // Run from the client's keys: a prompt opened here is not waited for.
        context.in_attach_task = true;
        // With the rights of the requester that opened the chooser.
        context.read_only_user = selection.chooser.read_only_user;
        // The commands' output goes nowhere.
        auto ran = co_await queue::execute_parsed_commands(server, client, std::move(*parsed), std::move(context));
        if (!ran) co_return std::unexpected(std::move(ran).error());
    }
    co_await refresh_sessions(server, *dismissed);
    co_return Result<void>{};
}

}  // namespace

// Only the first item is looked at, so it decides the route for the whole selection. The detach
// test stands before the Customize branch, which returns on both of its paths and so never reaches
// the tests below it.
AcceptRoute accept_route(ModeTreeKind kind, const std::optional<std::string>& template_text,
                         const ModeTreeAction& first) {
    using Action = ModeTreeAction::Kind;
    if (first.kind == Action::Client && is_template(template_text, kDetachTemplate)) return AcceptRoute::ClientDetach;
    if (kind == ModeTreeKind::Customize) {
        const bool editable = first.kind == Action::Option || first.kind == Action::Key;
        return editable ? AcceptRoute::CustomizeSet : AcceptRoute::Nothing;
    }
    if (first.kind == Action::Tree && is_template(template_text, kSwitchTemplate)) return AcceptRoute::DefaultSwitch;
    if (first.kind == Action::Buffer && is_template(template_text, kPasteTemplate)) return AcceptRoute::DefaultPaste;
    // The fallback also takes a default template paired with another kind of item, such as the
    // paste template on a tree row.
    return AcceptRoute::TemplateRun;
}

// With the template "kill-window -t '%%'" and the target "dev:2" the result is "kill-window -t
// 'dev:2'". The target is passed as the only answer.
std::string fill_item_template(std::string_view text, std::string_view target) {
    // One answer: "%1" and the first "%%" become the target, a third "%" escapes it.
    return prompt::substitute_prompt_template(text, {std::string(target)});
}

asio::awaitable<Result<void>> accept_mode_tree_selection(const ServerContext& server, std::uint32_t client) {
    auto selection = co_await mode_tree_actions::chooser_selection(server, client);
    if (!selection) co_return std::unexpected(std::move(selection).error());
    // An empty selection ends here as success, which is what lets the code below call front().
    if (selection->items.empty()) co_return Result<void>{};
    // The helpers take this item and the selection by reference. Both live in this coroutine's
    // frame, which lasts until the awaited helper has finished.
    const ModeTreeAction first = selection->items.front().action;
    switch (accept_route(selection->chooser.kind, selection->chooser.template_text, first)) {
        case AcceptRoute::Nothing: co_return Result<void>{};
        case AcceptRoute::ClientDetach: co_return co_await mode_tree_actions::perform_client_detach(server, client);
        case AcceptRoute::CustomizeSet:
            co_return co_await mode_tree_customize::start_customize_set_prompt(server, client);
        case AcceptRoute::DefaultSwitch: co_return co_await default_switch(server, client, first);
        case AcceptRoute::DefaultPaste:
            // False keeps the buffers after they are pasted.
            co_return co_await mode_tree_actions::perform_buffer_paste(server, client, false);
        case AcceptRoute::TemplateRun: co_return co_await run_mode_tree_template(server, client, *selection);
    }
    co_return Result<void>{};
}

}  // namespace zenk::server::mode_tree_accept

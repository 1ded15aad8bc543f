/*
 * Asks an attached client the questions of its open chooser and carries out the answers. A
 * question is opened as a prompt or a confirmation, and a spawned task then waits for the reply,
 * so the asking coroutine returns at once. That task passes the reply to the matching apply or
 * perform coroutine and reports any error to the client itself, since no caller is left to return
 * it to. The shared state is the chooser kept with the attached client: it is copied under the
 * registry lock, changed as a copy, and for a filter or search stored back and redrawn.
 */
#include "chooser/chooser_questions.hpp"

#include <string_view>
#include <utility>

#include <boost/asio/this_coro.hpp>

#include "zenk/async/task_set.hpp"
#include "zenk/core/command_parser/command_parser.hpp"
#include "zenk/proto/request_payload.hpp"
#include "zenk/text/whitespace.hpp"
#include "chooser/chooser_actions.hpp"
#include "chooser/chooser_runtime.hpp"
#include "chooser/mode_tree_selection.hpp"
#include "clients/client_registries.hpp"
#include "context/async_guarded.hpp"
#include "context/server_context.hpp"
#include "diagnostics/diagnostics.hpp"
#include "views/status_messages.hpp"
#include "prompt/prompt_lifecycle.hpp"
#include "prompt/prompt_state.hpp"
#include "queue/command_queue_executor.hpp"
#include "chooser/chooser_client_state.hpp"
#include "clients/attached_client_queries.hpp"
#include "views/attach_refresh.hpp"

namespace zenk::server::mode_tree_questions {

namespace asio = boost::asio;
using proto::Result;
using proto::ZenkError;
using AnswerReceiver = async::OneShotReceiver<prompt::PromptAnswers>;
using ConfirmReceiver = async::OneShotReceiver<prompt::PromptQueueResult>;

namespace {

// The prompt's template travels with it but never runs: the chooser reads
// the raw answers.
constexpr std::string_view kAnswerTemplate = "display-message -p -- '%%'";
// These two begin the warning that report_failure logs, as in "chooser prompt answer failed: ...",
// and so tell the two waiting tasks apart.
constexpr std::string_view kPromptFailure = "chooser prompt answer";
constexpr std::string_view kConfirmFailure = "chooser confirmed action";

ZenkError client_disappeared() { return ZenkError::server("attached client disappeared"); }
ZenkError not_active() { return ZenkError::server("mode-tree is not active"); }

// The client's chooser state; an error without the client or its chooser.
asio::awaitable<Result<ModeTreeClientState>> chooser_copy(const ServerContext& server, std::uint32_t client) {
    // The guard lives until the coroutine returns, which keeps the found pointer valid while the
    // chooser is copied out. Callers then work on their own copy without holding the registry.
    auto registry = co_await server.attached_clients().lock();
    const ActiveAttach* found = registry->find(client);
    if (found == nullptr) co_return std::unexpected(client_disappeared());
    if (!chooser_slot(*found).mode_tree) co_return std::unexpected(not_active());
    co_return *chooser_slot(*found).mode_tree;
}

// Stores first and redraws second, so the redraw sees the new state. A failed store returns its
// error and skips the redraw.
asio::awaitable<Result<void>> store_and_refresh(const ServerContext& server, std::uint32_t client,
                                                ModeTreeClientState chooser) {
    auto stored = co_await mode_tree_runtime::store_mode_tree_state(server, client, std::move(chooser));
    if (!stored) co_return stored;
    co_return co_await mode_tree_runtime::refresh_mode_tree_overlay_if_active(server, client);
}

// One command group, as the parser reads it; its message as the error.
Result<core::command_parser::ParsedCommands> parse_group(std::string_view text) {
    auto parsed = core::command_parser::CommandParser().parse_one_group(text);
    if (!parsed) return std::unexpected(ZenkError::server(parsed.error().message));
    return std::move(*parsed);
}

// Parses the whole text before executing, so a syntax error runs nothing. The text is taken by
// reference across suspensions, so the caller has to keep the string alive until this is awaited
// to its end.
asio::awaitable<Result<void>> run_group(const ServerContext& server, std::uint32_t client, const std::string& text) {
    auto parsed = parse_group(text);
    if (!parsed) co_return std::unexpected(std::move(parsed).error());
    queue::QueueExecutionContext context;
    // The commands' output goes nowhere.
    auto ran = co_await queue::execute_parsed_commands(server, client, std::move(*parsed), std::move(context));
    if (!ran) co_return std::unexpected(std::move(ran).error());
    co_return Result<void>{};
}

// A failed answer is shown to the client as a failing key binding is; a
// client gone meanwhile leaves only the warning.
asio::awaitable<void> report_failure(const ServerContext& server, std::uint32_t client, std::string_view what,
                                     ZenkError error) {
    diag_warn(std::string(what) + " failed: " + error.message() + " (client " + std::to_string(client) + ")");
    auto session = co_await attached_session_name(server, client);
    if (!session) co_return;
    co_await report_attached_command_error(server, std::move(*session), client, std::move(error));
}

// Hands the answer to the handler for the question that was asked, passing on just the callback
// fields that kind uses. The name field has two meanings: for CustomizeOptionValue it is the
// option to set, for CustomizeKeyValue it is the key table that holds the binding.
asio::awaitable<Result<void>> apply_answer(const ServerContext& server, std::uint32_t client,
                                           ModeTreePromptCallback callback, std::string answer) {
    using Kind = ModeTreePromptCallback::Kind;
    switch (callback.kind) {
        case Kind::Filter: co_return co_await apply_mode_tree_filter(server, client, std::move(answer));
        case Kind::Search:
            co_return co_await apply_mode_tree_search(server, client, std::move(answer), callback.direction);
        case Kind::Command: co_return co_await apply_mode_tree_command(server, client, std::move(answer));
        case Kind::CustomizeOptionValue:
            co_return co_await apply_customize_option_value(server, client, std::move(callback.scope),
                                                            std::move(callback.name), std::move(answer));
        case Kind::CustomizeKeyValue:
            co_return co_await apply_customize_key_value(server, client, std::move(callback.name), callback.key,
                                                         std::move(answer));
    }
    // A kind without a case above does nothing and counts as success.
    co_return Result<void>{};
}

// The parameters are taken by value because this runs as a spawned task and goes on after
// start_mode_tree_prompt has returned; references to that coroutine's locals would dangle while
// the task waits.
asio::awaitable<void> await_mode_tree_prompt(ServerContext server, std::uint32_t client,
                                             ModeTreePromptCallback callback, AnswerReceiver receiver) {
    std::optional<prompt::PromptAnswers> reply = co_await receiver.recv();
    // Cancelled, or gone with its client.
    if (!reply) co_return;
    // No answer at all ends the task, while an empty answer goes on: for a filter or a search it
    // means clearing the current one.
    std::optional<std::string> answer = prompt_answer(reply->answers);
    if (!answer) co_return;
    auto applied = co_await apply_answer(server, client, std::move(callback), std::move(*answer));
    if (!applied) co_await report_failure(server, client, kPromptFailure, std::move(applied).error());
}

// Takes its parameters by value for the same reason as await_mode_tree_prompt. The context in the
// reply serves purely as the sign of consent; the commands in it are not run here, and the action
// is carried out by perform_confirmed_action.
asio::awaitable<void> await_mode_tree_confirmation(ServerContext server, std::uint32_t client,
                                                   ModeTreeConfirmAction action, ConfirmReceiver receiver) {
    std::optional<prompt::PromptQueueResult> reply = co_await receiver.recv();
    // Only "y" comes back with the template's commands.
    if (!reply || !reply->context) co_return;
    auto done = co_await perform_confirmed_action(server, client, action);
    if (!done) co_await report_failure(server, client, kConfirmFailure, std::move(done).error());
}

// Looks the row up when the action runs, not when the question is asked, so it acts on what the
// chooser's state selects at that moment. With no selected row it succeeds without killing
// anything.
asio::awaitable<Result<void>> kill_current(const ServerContext& server, std::uint32_t client) {
    auto copied = co_await chooser_copy(server, client);
    if (!copied) co_return std::unexpected(std::move(copied).error());
    ModeTreeClientState chooser = std::move(*copied);
    const ModeTreeBuild build =
        co_await mode_tree_runtime::build_mode_tree(server, chooser, client, mode_tree_build::RowTexts::Later);
    const ModeTreeItem* item = mode_tree_selection::current_selected_item(chooser, build);
    if (item == nullptr) co_return Result<void>{};
    // The item points into build, so its action is copied into a list of its own before being
    // handed over.
    std::vector<ModeTreeAction> actions{item->action};
    co_return co_await mode_tree_actions::perform_tree_kill_actions(server, std::move(actions), client);
}

// The tagged rows the chooser still has, in key order; rows gone meanwhile
// are skipped and the selection never stands in for them.
asio::awaitable<Result<void>> kill_tagged(const ServerContext& server, std::uint32_t client) {
    auto copied = co_await chooser_copy(server, client);
    if (!copied) co_return std::unexpected(std::move(copied).error());
    ModeTreeClientState chooser = std::move(*copied);
    const ModeTreeBuild build =
        co_await mode_tree_runtime::build_mode_tree(server, chooser, client, mode_tree_build::RowTexts::Later);
    std::vector<ModeTreeAction> actions;
    // If three rows were tagged and one has since gone, build.item returns null for that key and
    // two actions are collected. With none left the empty list is still passed on.
    for (const std::string& key : chooser.tagged) {
        if (const ModeTreeItem* item = build.item(key)) actions.push_back(item->action);
    }
    co_return co_await mode_tree_actions::perform_tree_kill_actions(server, std::move(actions), client);
}

}  // namespace

// Gives the label, the initial input and whether the prompt is of the search kind. Filter and
// search start from the text now in effect, so a filter "foo" is offered again for editing; the
// others start empty. The filter also sets the flag, so start_mode_tree_prompt opens it as
// PromptKind::Search just like a search.
ModeTreePromptText prompt_text(const ModeTreePromptCallback& callback, const ModeTreeClientState& chooser) {
    using Kind = ModeTreePromptCallback::Kind;
    const std::string search = chooser.search ? chooser.search->text : std::string();
    switch (callback.kind) {
        case Kind::Filter: return {"(filter) ", chooser.filter_text.value_or(std::string()), true};
        case Kind::Search:
            return {callback.direction == ModeTreeSearchDirection::Up ? "(search up) " : "(search down) ", search,
                    true};
        case Kind::Command: return {":", "", false};
        case Kind::CustomizeOptionValue: return {"value ", "", false};
        case Kind::CustomizeKeyValue: return {"command ", "", false};
    }
    return {};
}

// Reads the first response alone and trims it, so "  foo " becomes "foo". A response of blanks
// becomes an empty string, which is still an answer and differs from nullopt, the result for
// missing or empty responses.
std::optional<std::string> prompt_answer(const std::optional<std::vector<std::string>>& responses) {
    if (!responses || responses->empty()) return std::nullopt;
    return std::string(text::trim(responses->front()));
}

// Returns true once the prompt is open and a task is waiting on it, not when the answer has been
// applied. The result is false when the prompt gave no receiver to wait on, and an error when the
// client or its chooser is gone.
asio::awaitable<Result<bool>> start_mode_tree_prompt(const ServerContext& server, std::uint32_t client,
                                                     ModeTreePromptCallback callback) {
    // The copy is needed for the initial input, and taking it also refuses the question when there
    // is no chooser to ask about.
    auto chooser = co_await chooser_copy(server, client);
    if (!chooser) co_return std::unexpected(std::move(chooser).error());
    ModeTreePromptText text = prompt_text(callback, *chooser);
    prompt::CommandPromptPlan plan;
    plan.fields.push_back(prompt::PromptField{std::move(text.prompt), std::move(text.input)});
    plan.template_text = std::string(kAnswerTemplate);
    plan.kind = text.search_history ? PromptKind::Search : PromptKind::Command;
    plan.current_client = client;
    auto opened = co_await prompt::start_answer_prompt(server, std::move(plan));
    if (!opened) co_return std::unexpected(std::move(opened).error());
    if (!*opened) co_return false;
    auto executor = co_await asio::this_coro::executor;
    // The first dereference unwraps the result and the second the optional receiver, which moves
    // into the task. The callback moves too, so neither may be used after this.
    async::spawn_logged(executor, await_mode_tree_prompt(server, client, std::move(callback), std::move(**opened)),
                        "chooser prompt");
    co_return true;
}

asio::awaitable<Result<void>> apply_mode_tree_filter(const ServerContext& server, std::uint32_t client,
                                                     std::string answer) {
    std::optional<ModeTreeClientState> chooser;
    {
        // Looks the client up directly instead of through chooser_copy, because a closed chooser
        // is a quiet success here while chooser_copy makes it an error. The block releases the
        // registry before the store below, keeping to one lock at a time.
        auto registry = co_await server.attached_clients().lock();
        const ActiveAttach* found = registry->find(client);
        if (found == nullptr) co_return std::unexpected(client_disappeared());
        chooser = chooser_slot(*found).mode_tree;
    }
    // Closed while the prompt was open: nothing to filter.
    if (!chooser) co_return Result<void>{};
    // An empty answer removes the filter altogether instead of storing one with empty text.
    if (answer.empty()) {
        chooser->filter_text.reset();
    } else {
        chooser->filter_text = std::move(answer);
    }
    // Both offsets belong to the list as it was before the filter changed. With a scroll offset of
    // 40 and a new filter that leaves 3 rows, the old offset would lie past the end, so both start
    // again from 0.
    chooser->scroll_offset = 0;
    chooser->preview_offset = 0;
    co_return co_await store_and_refresh(server, client, std::move(*chooser));
}

// Unlike the filter, a search whose chooser was closed while the prompt was open returns an error,
// which the waiting task then reports.
asio::awaitable<Result<void>> apply_mode_tree_search(const ServerContext& server, std::uint32_t client,
                                                     std::string answer, ModeTreeSearchDirection direction) {
    auto copied = co_await chooser_copy(server, client);
    if (!copied) co_return std::unexpected(std::move(copied).error());
    ModeTreeClientState chooser = std::move(*copied);
    if (answer.empty()) {
        chooser.search.reset();
    } else {
        chooser.search = ModeTreeSearch{std::move(answer), direction};
    }
    // Built after the new search is set, and with all row texts, where the kill paths ask for
    // RowTexts::Later since they read just an item's action. What repeat_search changes is in the
    // local copy and reaches the clients through the store that follows.
    const ModeTreeBuild build =
        co_await mode_tree_runtime::build_mode_tree(server, chooser, client, mode_tree_build::RowTexts::All);
    mode_tree_selection::repeat_search(chooser, build, false);
    co_return co_await store_and_refresh(server, client, std::move(chooser));
}

asio::awaitable<Result<void>> apply_mode_tree_command(const ServerContext& server, std::uint32_t client,
                                                      std::string answer) {
    // A blank command returns before the dismissal, so the chooser stays open.
    if (text::trim(answer).empty()) co_return Result<void>{};
    // The targets have to be gathered before the chooser is dismissed, because the selection is
    // read from the chooser. Items whose action has no target string are left out of the list.
    auto selection = co_await mode_tree_actions::chooser_selection(server, client);
    if (!selection) co_return std::unexpected(std::move(selection).error());
    std::vector<std::string> targets;
    for (const ModeTreeItem& item : selection->items) {
        if (auto target = item.action.target_string()) targets.push_back(std::move(*target));
    }
    auto dismissed = co_await mode_tree_runtime::dismiss_mode_tree(server, client);
    if (!dismissed) co_return std::unexpected(std::move(dismissed).error());
    // Without targets the answer runs once exactly as typed, with no substitution. The loop below
    // then has nothing to go through.
    if (targets.empty()) {
        auto ran = co_await run_group(server, client, answer);
        if (!ran) co_return ran;
    }
    // The command runs once for each target, so two targets give two runs, each with its own
    // target substituted. The first failure ends the loop, and what ran for earlier targets is not
    // undone.
    for (const std::string& target : targets) {
        const std::vector<std::string> values{target};
        const std::string command = prompt::substitute_prompt_template(answer, values);
        auto ran = co_await run_group(server, client, command);
        if (!ran) co_return ran;
    }
    // Dismissing returned the sessions to redraw. They are redrawn after the commands, so that the
    // screens show the results.
    for (const proto::SessionName& session : *dismissed) co_await refresh_attached_session(server, session);
    co_return Result<void>{};
}

// Sets the option through a request, leaving the chooser's own state alone, so a redraw follows
// and no store. An empty answer is sent as an empty value; it does not unset the option.
asio::awaitable<Result<void>> apply_customize_option_value(const ServerContext& server, std::uint32_t client,
                                                           proto::OptionScopeSelector scope, std::string option,
                                                           std::string answer) {
    proto::SetOptionByNameRequest set;
    set.scope = std::move(scope);
    set.name = std::move(option);
    set.value = std::move(answer);
    auto request = proto::Request::from(std::move(set));
    auto done = co_await mode_tree_actions::run_action_request(server, client, std::move(request));
    if (!done) co_return done;
    co_return co_await mode_tree_runtime::refresh_mode_tree_overlay_if_active(server, client);
}

asio::awaitable<Result<void>> apply_customize_key_value(const ServerContext& server, std::uint32_t client,
                                                        std::string table, core::keys::KeyCode key,
                                                        std::string answer) {
    // Parsing comes before the request is built, so an answer that does not parse leaves the
    // existing binding as it was.
    auto parsed = parse_group(answer);
    if (!parsed) co_return std::unexpected(std::move(parsed).error());
    proto::BindKeyRequest bind;
    bind.table_name = std::move(table);
    bind.key = core::keys::key_string_lookup_key(key, false);
    // The binding receives the command as the parser writes it back, not the text as typed, and as
    // a list with a single entry.
    bind.command = proto::TextList{parsed->to_command_string()};
    auto request = proto::Request::from(std::move(bind));
    auto done = co_await mode_tree_actions::run_action_request(server, client, std::move(request));
    if (!done) co_return done;
    co_return co_await mode_tree_runtime::refresh_mode_tree_overlay_if_active(server, client);
}

// Returns true when the action was done at once or a confirmation is now pending, so true alone
// does not mean that the action has happened. False means that no receiver came back to wait on.
asio::awaitable<Result<bool>> confirm_mode_tree_action(const ServerContext& server, std::uint32_t client,
                                                       ModeTreeConfirmAction action, std::string question) {
    bool at_once = false;
    {
        auto registry = co_await server.attached_clients().lock();
        const ActiveAttach* found = registry->find(client);
        // A missing client or a closed chooser leaves this false, so the code takes the asking
        // path. The flag is copied out so that the lock is released before the action runs.
        at_once = found != nullptr && chooser_slot(*found).mode_tree && chooser_slot(*found).mode_tree->auto_accept;
    }
    if (at_once) {
        // This path is still inside the caller's await, so an error is returned to the caller.
        // After a question, the same error would go through report_failure instead.
        auto done = co_await perform_confirmed_action(server, client, action);
        if (!done) co_return std::unexpected(std::move(done).error());
        co_return true;
    }
    prompt::ConfirmBeforePlan plan;
    plan.prompt = std::move(question);
    plan.command = std::string(kAnswerTemplate);
    plan.confirm_key = U'y';
    plan.current_client = client;
    auto opened = co_await prompt::start_confirm_before(server, std::move(plan));
    if (!opened) co_return std::unexpected(std::move(opened).error());
    if (!opened->wait) co_return false;
    auto executor = co_await asio::this_coro::executor;
    // The action is passed on as a plain value and the rows it applies to are not recorded here.
    // For the two tree kills they are read from the chooser after the reply, so tags changed
    // meanwhile count.
    async::spawn_logged(executor, await_mode_tree_confirmation(server, client, action, std::move(*opened->wait)),
                        "chooser confirmation");
    co_return true;
}

// Shared by the immediate path and the confirmation task, so both do the same work. It does not
// ask anything itself: a caller that needs consent must obtain it first.
asio::awaitable<Result<void>> perform_confirmed_action(const ServerContext& server, std::uint32_t client,
                                                       ModeTreeConfirmAction action) {
    switch (action) {
        case ModeTreeConfirmAction::BufferDelete:
            co_return co_await mode_tree_actions::perform_buffer_delete(server, client);
        case ModeTreeConfirmAction::ClientDetach:
            co_return co_await mode_tree_actions::perform_client_detach(server, client);
        case ModeTreeConfirmAction::TreeKillCurrent: co_return co_await kill_current(server, client);
        case ModeTreeConfirmAction::TreeKillTagged: co_return co_await kill_tagged(server, client);
    }
    co_return Result<void>{};
}

}  // namespace zenk::server::mode_tree_questions

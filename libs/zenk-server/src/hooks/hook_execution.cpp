/*
 * Turns a request's outcome into hook runs: it picks the hook, works out target and scope, builds
 * the format values, looks up the bound commands and runs them in order. `run_inline_hooks`,
 * `run_request_hooks` and `run_command_error_hook_for_parsed_command` all lead into
 * `run_built_in_hook_dispatch`, which hands what it finds to `execute_hook_dispatches`. The inline
 * hooks have to run first, because the list they return tells `run_request_hooks` which after-hook
 * to leave out. The state lock is taken in short blocks and released before a command runs.
 */
#include "hooks/hook_execution.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "zenk/async/blocking_lock.hpp"
#include "zenk/core/command_parser/command_parser.hpp"
#include "zenk/core/command_parser/environment_store_source.hpp"
#include "context/async_guarded.hpp"
#include "clients/client_registries.hpp"
#include "diagnostics/diagnostics.hpp"
#include "state/server_state.hpp"
#include "state/target_support.hpp"
#include "hooks/request_hook.hpp"
#include "requests/request_traits.hpp"

namespace zenk::server {

namespace asio = boost::asio;
using core::command_parser::ParsedCommand;
using core::command_parser::ParsedCommands;

namespace {

// Fixed ASCII ranges, so the answer does not depend on the locale and a negative `char` is simply
// no letter.
bool ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// "-" and letters only; "--", a lone "-" and anything else are no flag group.
bool flag_group(const std::string& word) {
    if (word.size() < 2 || word[0] != '-' || word[1] == '-') return false;
    for (std::size_t i = 1; i < word.size(); ++i) {
        if (!ascii_letter(word[i])) return false;
    }
    return true;
}

// Until the command queue is installed, hook commands cannot run.
asio::awaitable<proto::Result<void>> run_unsupported(ServerContext, ParsedCommands commands, HookCommandRun) {
    if (commands.commands.empty()) co_return proto::Result<void>{};
    co_return std::unexpected(
        proto::ZenkError::server("'" + commands.commands.front().name + "' is not supported by this server yet"));
}

// Copies the shared pointer out from inside `with`, so a run that has started keeps its runner
// alive even if `install_hook_command_runner` replaces it meanwhile. Null means that none is
// installed.
std::shared_ptr<const HookCommandRunner> current_runner(const ServerContext& handler) {
    return handler.hook_command_runner().with(
        [](const std::shared_ptr<const HookCommandRunner>& runner) { return runner; });
}

}  // namespace

// The order of the checks matters. Disabled hooks end it first, which keeps commands run by a hook
// from firing hooks of their own. An error answer then gives command-error whatever `fired_inline`
// holds, and only a success looks at the after-hook.
std::optional<RequestHook> request_hook_to_fire(proto::RequestKind request, const proto::Response& response,
                                                const HookRuntime& hooks,
                                                std::span<const proto::HookName> fired_inline) {
    if (hooks.hooks_disabled()) return std::nullopt;
    if (response.kind() == proto::ResponseKind::Error) return RequestHook{proto::HookName::CommandError, "command-error"};
    const std::optional<proto::HookName> hook = route_traits(request).after_hook;
    if (!hook) return std::nullopt;
    if (std::find(fired_inline.begin(), fired_inline.end(), *hook) != fired_inline.end()) return std::nullopt;
    return RequestHook{*hook, "after"};
}

HookFormatValues hook_only_format_values(proto::HookName hook) { return {{"hook", std::string(proto::as_str(hook))}}; }

// The arguments `-dP -t work -t play` give `hook_argument_0` = `-dP` up to `hook_argument_4` =
// `play`, then `hook_flag_P` = `1`, `hook_flag_d` = `1`, `hook_flag_t` = `play`, `hook_flag_t_0` =
// `work` and `hook_flag_t_1` = `play`. A null `command` leaves just the `hook` entry.
HookFormatValues after_hook_format_values(proto::HookName hook, const ParsedCommand* command) {
    HookFormatValues values = hook_only_format_values(hook);
    if (command == nullptr) return values;

    std::vector<std::string> args;
    args.reserve(command->args.size());
    for (const auto& arg : command->args) args.push_back(arg.to_command_string());
    std::string joined;
    for (const auto& arg : args) {
        if (!joined.empty()) joined += ' ';
        joined += arg;
    }
    values.emplace_back("hook_arguments", std::move(joined));
    for (std::size_t i = 0; i < args.size(); ++i) {
        values.emplace_back("hook_argument_" + std::to_string(i), args[i]);
    }

    std::map<char, std::vector<std::string>> flags;  // ASCII order: upper case first
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& word = args[i];
        // Words after `--` are not read as flags, but they still appear among the numbered
        // arguments filled in above.
        if (word == "--") break;
        if (!flag_group(word)) continue;
        // No table of flags is consulted: a single letter takes the next word as its value unless
        // that word begins with `-`, and an empty word counts as a value. So `-d foo` records
        // `foo` for `d`, while `-d -t` leaves `d` bare.
        if (word.size() == 2 && i + 1 < args.size() && (args[i + 1].empty() || args[i + 1][0] != '-')) {
            flags[word[1]].push_back(args[i + 1]);
            ++i;
            continue;
        }
        // Indexing the map creates an entry without values, which marks the letter as seen; values
        // collected earlier for the same letter stay.
        for (std::size_t j = 1; j < word.size(); ++j) flags[word[j]];
    }
    for (const auto& [letter, flag_values] : flags) {
        std::string name = std::string("hook_flag_") + letter;
        if (flag_values.empty()) {
            values.emplace_back(name, "1");
            continue;
        }
        // The plain name carries the last value given, while the numbered names keep them all,
        // counted from 0.
        values.emplace_back(name, flag_values.back());
        for (std::size_t i = 0; i < flag_values.size(); ++i) {
            values.emplace_back(name + "_" + std::to_string(i), flag_values[i]);
        }
    }
    return values;
}

// Runs already under way hold their own copy of the old pointer and finish with it; the next
// `execute_hook_dispatches` picks up the new one.
void install_hook_command_runner(const ServerContext& handler, HookCommandRunner runner) {
    auto shared = std::make_shared<const HookCommandRunner>(std::move(runner));
    handler.hook_command_runner().with(
        [&](std::shared_ptr<const HookCommandRunner>& stored) { stored = std::move(shared); });
}

// Each text is parsed only when its turn comes, so it reads the environment as the earlier
// commands of the batch left it. `label` is a view held across suspensions, so the text behind it
// must outlive the whole coroutine.
asio::awaitable<void> execute_hook_dispatches(ServerContext handler, std::uint32_t requester_pid,
                                              std::vector<core::HookDispatch> dispatches,
                                              std::optional<proto::Target> target, HookFormatValues values,
                                              proto::HookName /*hook*/, std::string_view label, HookRuntime hooks) {
    const HookRuntime running = hooks.executing(values);
    // Fetched once, so a batch uses the same runner from start to end.
    auto runner = current_runner(handler);
    for (const core::HookDispatch& dispatch : dispatches) {
        // Declared outside the lock's block so that the parse result outlives it and the command
        // runs with the state unlocked.
        std::optional<core::command_parser::ParseResult> parsed;
        {
            auto state = co_await handler.state().lock();
            core::command_parser::EnvironmentStoreSource environment(state->environment);
            // One group, so a failing command ends the rest of its text, and the
            // hook's values (#{hook}, #{hook_argument_0}, ...) read at parse time.
            parsed.emplace(core::command_parser::CommandParser()
                               .with_environment_store(environment)
                               .with_format_values(values)
                               .parse_one_group(dispatch.command));
        }
        // A text that is no command (a mistyped name, a bare shell line) is a
        // failed hook command like any other: it is never handed to a shell.
        if (!*parsed) {
            diag_warn("failed to execute hook command: " + parsed->error().message + " (" + std::string(label) + ")");
            continue;
        }
        HookCommandRun run{requester_pid, target, running, label};
        proto::Result<void> ran;
        if (runner) {
            ran = co_await runner->run(handler, std::move(**parsed), run);
        } else {
            ran = co_await run_unsupported(handler, std::move(**parsed), run);
        }
        if (!ran) {
            diag_warn("failed to execute hook command: " + ran.error().message() + " (" + std::string(label) + ")");
        }
    }
}

asio::awaitable<void> run_built_in_hook_dispatch(ServerContext handler, proto::ScopeSelector scope,
                                                 std::optional<proto::Target> target, HookFormatValues values,
                                                 proto::HookName hook, std::string_view label,
                                                 std::uint32_t requester_pid, HookRuntime hooks) {
    if (hooks.hooks_disabled()) co_return;
    std::vector<core::HookDispatch> dispatches;
    {
        // This block ends the lock before `execute_hook_dispatches`, which takes the same lock
        // again for every parse.
        auto state = co_await handler.state().lock();
        dispatches = state->hooks.dispatch(scope, hook);
    }
    if (dispatches.empty()) co_return;
    co_await execute_hook_dispatches(handler, requester_pid, std::move(dispatches), std::move(target),
                                     std::move(values), hook, label, hooks);
}

asio::awaitable<std::vector<proto::HookName>> run_inline_hooks(ServerContext handler,
                                                               std::vector<PendingInlineHook> pending,
                                                               std::uint32_t requester_pid,
                                                               const ParsedCommand* command, HookRuntime hooks) {
    std::vector<proto::HookName> fired;
    for (PendingInlineHook& inline_hook : pending) {
        // Recorded before the dispatch, so a hook counts as fired even when no command is bound to
        // it at this scope.
        fired.push_back(inline_hook.hook);
        HookFormatValues values = inline_hook.with_arguments ? after_hook_format_values(inline_hook.hook, command)
                                                             : hook_only_format_values(inline_hook.hook);
        co_await run_built_in_hook_dispatch(handler, std::move(inline_hook.scope), std::move(inline_hook.target),
                                            std::move(values), inline_hook.hook, "inline", requester_pid, hooks);
    }
    co_return fired;
}

// `command`, `request`, `response` and the names behind `fired_inline` are borrowed across
// suspensions, so the caller must keep them alive until the coroutine ends. The locks of the
// client registries and of the state are taken one after another here, never nested.
asio::awaitable<void> run_request_hooks(ServerContext handler, const ParsedCommand* command,
                                        const proto::Request& request, const proto::Response& response,
                                        std::uint32_t requester_pid, HookRuntime hooks,
                                        std::span<const proto::HookName> fired_inline) {
    const std::optional<RequestHook> fired = request_hook_to_fire(request.kind(), response, hooks, fired_inline);
    if (!fired) co_return;
    const proto::HookName hook = fired->hook;

    std::optional<proto::SessionName> candidate;
    {
        auto attached = co_await handler.attached_clients().lock();
        candidate = attached->current_session_candidate(requester_pid);
    }
    // The control clients are asked only when the attached ones give no session, so an attached
    // client's session wins.
    if (!candidate) {
        auto control = co_await handler.control_clients().lock();
        candidate = control->current_session_candidate(requester_pid);
    }
    std::optional<proto::Target> target;
    {
        auto state = co_await handler.state().lock();
        target = target_support::target_for_request_response(*state, request, response, candidate);
    }
    // The scope is derived before `target` is moved away below; without a target the lookup uses
    // the global scope.
    proto::ScopeSelector scope =
        target ? target_support::target_to_scope(*target) : proto::ScopeSelector{proto::ScopeSelector::Global{}};
    HookFormatValues values = after_hook_format_values(hook, command);
    co_await run_built_in_hook_dispatch(handler, std::move(scope), std::move(target), std::move(values), hook,
                                        fired->label, requester_pid, hooks);
}

asio::awaitable<void> run_command_error_hook_for_parsed_command(ServerContext handler,
                                                                std::optional<proto::Target> target,
                                                                const ParsedCommand& command,
                                                                std::optional<proto::SessionName> candidate,
                                                                std::uint32_t requester_pid, HookRuntime hooks) {
    if (hooks.hooks_disabled()) co_return;
    // A given target is used as it is. The state is locked only when one has to be computed, and
    // if that yields none, the hook is looked up at the global scope.
    if (!target) {
        auto state = co_await handler.state().lock();
        target = target_support::fallback_current_target(*state, candidate);
    }
    proto::ScopeSelector scope =
        target ? target_support::target_to_scope(*target) : proto::ScopeSelector{proto::ScopeSelector::Global{}};
    HookFormatValues values = after_hook_format_values(proto::HookName::CommandError, &command);
    co_await run_built_in_hook_dispatch(handler, std::move(scope), std::move(target), std::move(values),
                                        proto::HookName::CommandError, "command-error", requester_pid, hooks);
}

}  // namespace zenk::server

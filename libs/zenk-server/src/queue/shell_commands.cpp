/*
 * Carries out the shell-running command and the shell- or format-conditioned one, both as requests
 * and as an entry in a command list. Text is first expanded as a format. It then goes to a shell
 * child, decides a condition, or, for a chosen branch, is parsed into commands and executed or
 * inserted. The foreground and background forms share the same task coroutines; the background
 * wrappers own copies of all they use and drop the result. The state lock is taken once for the
 * profile and again for the expansion, so the state can change between the two. Failures travel as
 * the error side of a result until a handler turns them into a response.
 */
#include "queue/shell_commands.hpp"

#include <chrono>
#include <cmath>
#include <charconv>
#include <limits>
#include <utility>

#include "zenk/types/broken_invariant.hpp"
#include "zenk/proto/request_payload.hpp"
#include "zenk/types/broken_invariant.hpp"
#include "zenk/proto/response_payload.hpp"
#include "clients/client_runtime.hpp"
#include "handling/error_response.hpp"
#include "context/async_guarded.hpp"
#include "race/race.hpp"
#include "format_runtime/runtime_format_context.hpp"
#include "format_runtime/target_format_context.hpp"
#include "queue/shell_runtime.hpp"
#include "state/server_state.hpp"
#include "control/control_registry.hpp"

namespace zenk::server::queue {

namespace asio = boost::asio;
using Failure = std::unexpected<proto::ZenkError>;

namespace {

// Work on a background thread must not point into the frame that started
// it: it keeps a copy of the running hook's values and makes hooks of its
// own from it, disabled when the caller's are.
struct DetachedHooks {
    HookFormatValues values;
    bool disabled = false;

    explicit DetachedHooks(const HookRuntime& hooks)
        : values(hooks.format_values().begin(), hooks.format_values().end()), disabled(hooks.hooks_disabled()) {}
    // Valid while this stays where it is (in the background work's frame).
    HookRuntime runtime() const { return disabled ? HookRuntime{}.executing(values) : HookRuntime{}; }
};

// An absent path stays absent instead of becoming an empty string, so the profile builder can tell
// that no directory was given.
std::optional<std::string> path_text(const std::optional<std::filesystem::path>& path) {
    if (!path) return std::nullopt;
    return path->string();
}

// The delay as a duration; a value that cannot be waited (negative, not a
// number, infinite, beyond what a nanosecond count holds) is refused.
proto::Result<std::chrono::nanoseconds> run_shell_delay(double seconds) {
    // About 9223372036.85 seconds. The int64 maximum rounds up to 2^63 as a double, one more than
    // the type holds, which is why the bound itself is refused with >= below.
    constexpr double kMaxSeconds = static_cast<double>(std::numeric_limits<std::int64_t>::max()) / 1e9;
    // The finite check is needed for NaN, for which both comparisons are false and which would
    // otherwise pass.
    if (!std::isfinite(seconds) || seconds < 0 || seconds >= kMaxSeconds) {
        char text[64];
        // to_chars writes no terminating zero, so the text is cut at written.ptr; a delay of -1
        // ends the message with "-1".
        const auto written = std::to_chars(text, text + sizeof text, seconds);
        return Failure(proto::ZenkError::server("invalid run-shell delay: " + std::string(text, written.ptr)));
    }
    // Rounded to the nearest nanosecond, not truncated: 0.25 seconds becomes 250000000. The range
    // check above must come first, because llround has no defined result for a value that does not
    // fit.
    return std::chrono::nanoseconds(static_cast<std::int64_t>(std::llround(seconds * 1e9)));
}

// The parameters are taken by value because the frame outlives the caller. `hooks` stays in this
// frame until the awaited task has ended, which keeps the runtime made from it valid.
asio::awaitable<void> run_shell_in_background(ServerContext handler, proto::RunShellRequest request,
                                              std::uint32_t requester_pid, DetachedHooks hooks) {
    (void)co_await run_shell_task(std::move(handler), std::move(request), requester_pid, hooks.runtime());
}

// The result is discarded because the requester's reply does not wait for it; a failed condition
// or a parse error in the branch ends here.
asio::awaitable<void> if_shell_in_background(ServerContext handler, proto::IfShellRequest request,
                                             std::uint32_t requester_pid, DetachedHooks hooks) {
    (void)co_await if_shell_task(std::move(handler), std::move(request), requester_pid, hooks.runtime());
}

// Only the empty text and exactly "0" are false; "00", " 0" and "no" all hold.
bool format_condition_holds(const std::string& expanded) { return !expanded.empty() && expanded != "0"; }

// The truth of an expanded condition: as a format with -F, else the shell's
// exit status in `profile`.
asio::awaitable<proto::Result<bool>> condition_holds(std::string expanded, bool format,
                                                     const std::optional<TerminalProfile>& profile) {
    // Format mode starts no child and never looks at the profile, so callers may leave it empty.
    if (format) co_return format_condition_holds(expanded);
    // Callers build a profile exactly when the format flag is off. A missing one is therefore a
    // programming error and is thrown, not returned as a command failure.
    if (!profile) throw BrokenInvariant("profile exists for shell-mode if-shell");
    co_return co_await shell::shell_condition_is_true(std::move(expanded), *profile);
}

// A block was parsed along with the surrounding list and is handed over as it is. Plain text is
// parsed only now, after its branch was chosen, so a syntax error in the other branch goes
// unnoticed.
asio::awaitable<proto::Result<core::command_parser::ParsedCommands>> resolve_command_list_argument(
    ServerContext handler, CommandListArgument argument, std::optional<std::uint32_t> read_only_user) {
    if (argument.is_block()) co_return std::move(argument.block());
    std::string text = argument.text();
    co_return co_await parse_command_string_one_group(std::move(handler), std::move(text), read_only_user);
}

// The queued if-shell up to the chosen list; none when the condition is
// false and there is no else list.
asio::awaitable<proto::Result<std::optional<core::command_parser::ParsedCommands>>> choose_queued_if_shell(
    ServerContext handler, ParsedIfShellCommand command, const QueueExecutionContext& context,
    const HookRuntime& hooks) {
    // Filled only when a shell will run. Only the command's own target picks the profile's
    // session; the fallback targets below serve the expansion alone.
    std::optional<TerminalProfile> profile;
    if (!command.format) {
        auto built = co_await if_shell_profile(handler, command.target, command.cwd);
        if (!built) co_return Failure(std::move(built).error());
        profile = std::move(*built);
    }
    // The command's own target wins, then the current target of the list, then the default found
    // at parsing. With none of them the text is expanded without a target.
    std::optional<proto::Target> expand_in = command.target ? command.target : context.current_target;
    if (!expand_in) expand_in = command.default_target;
    auto expanded =
        co_await expand_shell_text(handler, expand_in, command.condition, context.read_only_user.has_value(),
                                   hooks.format_values());
    if (!expanded) co_return Failure(std::move(expanded).error());
    auto holds = co_await condition_holds(std::move(*expanded), command.format, profile);
    if (!holds) co_return Failure(std::move(holds).error());
    // Just one of the two arguments is moved out and resolved; the other is dropped unparsed.
    std::optional<CommandListArgument> taken;
    if (*holds) {
        taken = std::move(command.then_command);
    } else {
        taken = std::move(command.else_command);
    }
    // Success with an empty inner optional: nothing to run. Callers have to test the result for an
    // error first and the optional second.
    if (!taken) co_return std::optional<core::command_parser::ParsedCommands>{};
    CommandListArgument argument = std::move(*taken);
    auto parsed = co_await resolve_command_list_argument(handler, std::move(argument), context.read_only_user);
    if (!parsed) co_return Failure(std::move(parsed).error());
    co_return std::optional<core::command_parser::ParsedCommands>(std::move(*parsed));
}

asio::awaitable<void> queued_if_shell_in_background(ServerContext handler, ParsedIfShellCommand command,
                                                    QueueExecutionContext context, std::uint32_t requester_pid,
                                                    DetachedHooks detached) {
    // Points into `detached`, which lives in this frame, so it stays usable across each co_await
    // below.
    const HookRuntime hooks = detached.runtime();
    auto chosen = co_await choose_queued_if_shell(handler, std::move(command), context, hooks);
    // An error and a condition that selects no list end alike, since nobody is waiting for an
    // answer. The context was only lent to the choice and can still be moved into the execution.
    if (!chosen || !*chosen) co_return;
    core::command_parser::ParsedCommands commands = std::move(**chosen);
    (void)co_await execute_parsed_commands(std::move(handler), requester_pid, std::move(commands), std::move(context),
                                           hooks);
}

// Empty output is sent as no output at all, not as a zero-length one. `if_shell` only selects
// which response type carries it.
proto::Response output_response_of(proto::Result<std::string> result, bool if_shell) {
    if (!result) return error_response(std::move(result).error());
    std::optional<proto::CommandOutput> output;
    if (!result->empty()) output = proto::CommandOutput{std::vector<std::uint8_t>(result->begin(), result->end())};
    if (if_shell) return proto::Response::from(proto::IfShellResponse{std::move(output)});
    return proto::Response::from(proto::RunShellResponse{std::move(output)});
}

}  // namespace

asio::awaitable<proto::Result<TerminalProfile>> if_shell_profile(const ServerContext& handler,
                                                                 const std::optional<proto::Target>& target,
                                                                 const std::optional<std::string>& cwd) {
    // False while a start-up configuration load is counted as running, so children started by the
    // configuration get a profile without the terminal setting.
    const bool terminal = handler.startup_config_loads().load() == 0;
    const std::string socket = handler.socket_path();
    auto state = co_await handler.state().lock();
    // Name and id are set together or not at all. A target whose session is gone is no error here;
    // the profile is then built without a session.
    std::optional<proto::SessionName> session_name;
    std::optional<proto::SessionId> session_id;
    if (target) {
        if (const core::Session* found = state->sessions.session(target->session_name())) {
            session_name = target->session_name();
            session_id = found->id;
        }
    }
    // Built while the lock is still held, because the environment and options are read from the
    // locked state.
    co_return TerminalProfile::for_run_shell(state->environment, state->options, session_name, session_id, socket,
                                             terminal, cwd);
}

asio::awaitable<proto::Result<std::string>> expand_shell_text(const ServerContext& handler,
                                                              const std::optional<proto::Target>& target,
                                                              std::string text, bool read_only,
                                                              std::span<const FormatValuePair> hook_values) {
    // Counted before the state lock is taken, so that the lock is not held across this wait; the
    // number may be slightly old by the time the text is rendered.
    std::uint64_t attached = 0;
    if (target)
        attached = static_cast<std::uint64_t>(co_await control::session_client_count(handler, target->session_name()));
    auto state = co_await handler.state().lock();
    if (!target) {
        const RuntimeFormatContext context =
            RuntimeFormatContext::for_state(*state, {.read_only = read_only, .hook_values = hook_values});
        co_return format_runtime::render_runtime_template(text, context, false);
    }
    // Unlike the context without a target, this one can fail, and the failure is passed on before
    // anything is rendered.
    auto context = format_context::format_context_for_target(*state, *target, attached, read_only, hook_values);
    if (!context) co_return Failure(std::move(context).error());
    co_return format_runtime::render_runtime_template(text, *context, false);
}

asio::awaitable<proto::Result<std::string>> run_shell_task(ServerContext handler, proto::RunShellRequest request,
                                                           std::uint32_t requester_pid, HookRuntime hooks) {
    // The wait comes before everything else, so the profile and the expansion reflect the state
    // after the delay, not the state when the request arrived.
    if (request.delay_seconds) {
        auto delay = run_shell_delay(*request.delay_seconds);
        if (!delay) co_return Failure(std::move(delay).error());
        co_await detail::sleep_for(*delay);
    }
    // Checked after the delay: a request with a delay and no command acts as a plain sleep with
    // empty output.
    if (request.command.empty()) co_return std::string{};
    std::optional<proto::Target> target;
    if (request.target) target = proto::Target{*request.target};
    const std::optional<std::string> directory = path_text(request.start_directory);
    // In this mode the text goes straight to the command parser, without format expansion and
    // without a shell profile. The start directory becomes the working directory of the command
    // context.
    if (request.as_commands) {
        auto parsed = co_await parse_command_string_one_group(handler, std::move(request.command));
        if (!parsed) co_return Failure(std::move(parsed).error());
        QueueExecutionContext context;
        context.current_target = target;
        context.cwd = directory;
        co_return co_await execute_parsed_commands(std::move(handler), requester_pid, std::move(*parsed),
                                                   std::move(context), hooks);
    }
    auto profile = co_await if_shell_profile(handler, target, directory);
    if (!profile) co_return Failure(std::move(profile).error());
    // The command can be moved away here because the branch that also consumes it has already
    // returned.
    auto expanded =
        co_await expand_shell_text(handler, target, std::move(request.command), false, hooks.format_values());
    if (!expanded) co_return Failure(std::move(expanded).error());
    co_return co_await shell::run_shell_foreground(std::move(*expanded), *profile, request.show_stderr);
}

asio::awaitable<proto::Response> handle_run_shell(ServerContext handler, proto::RunShellRequest request,
                                                  std::uint32_t requester_pid, HookRuntime hooks) {
    if (request.background) {
        // A delay that cannot be waited is refused before anything starts.
        if (request.delay_seconds) {
            if (auto delay = run_shell_delay(*request.delay_seconds); !delay) {
                co_return error_response(std::move(delay).error());
            }
        }
        // Calling the coroutine only stores the arguments in its frame; its body does not run
        // until it is spawned. Copying the hooks at this point frees the work from the caller's
        // hook values.
        auto work = run_shell_in_background(handler, std::move(request), requester_pid, DetachedHooks(hooks));
        // The name selects the pool and also becomes the thread name, which Linux limits to 15
        // characters; this one has 14.
        auto started = shell::spawn_background_shared("zenk-run-shell", std::move(work));
        if (!started) co_return error_response(std::move(started).error());
        // Says only that the work was started. Its output and exit status are not reported.
        co_return proto::Response::from(proto::RunShellResponse{});
    }
    auto result = co_await run_shell_task(std::move(handler), std::move(request), requester_pid, hooks);
    co_return output_response_of(std::move(result), false);
}

// The condition is expanded before a profile is built, so an expansion error is returned without
// starting a child. Only the request's own target is used; there is no fallback.
asio::awaitable<proto::Result<std::string>> if_shell_task(ServerContext handler, proto::IfShellRequest request,
                                                          std::uint32_t requester_pid, HookRuntime hooks) {
    auto expanded =
        co_await expand_shell_text(handler, request.target, request.condition, false, hooks.format_values());
    if (!expanded) co_return Failure(std::move(expanded).error());
    const std::optional<std::string> cwd = path_text(request.caller_cwd);
    std::optional<TerminalProfile> profile;
    if (!request.format_mode) {
        auto built = co_await if_shell_profile(handler, request.target, cwd);
        if (!built) co_return Failure(std::move(built).error());
        profile = std::move(*built);
    }
    auto holds = co_await condition_holds(std::move(*expanded), request.format_mode, profile);
    if (!holds) co_return Failure(std::move(holds).error());
    std::optional<std::string> taken;
    if (*holds) {
        taken = std::move(request.then_command);
    } else {
        taken = std::move(request.else_command);
    }
    // A false condition without an else command counts as success with empty output.
    if (!taken) co_return std::string{};
    auto parsed = co_await parse_command_string_one_group(handler, std::move(*taken));
    if (!parsed) co_return Failure(std::move(parsed).error());
    QueueExecutionContext context;
    // The branch inherits the target and the caller's directory, so its commands resolve against
    // the same place as the condition did.
    context.current_target = request.target;
    context.cwd = cwd;
    co_return co_await execute_parsed_commands(std::move(handler), requester_pid, std::move(*parsed),
                                               std::move(context), hooks);
}

asio::awaitable<proto::Response> handle_if_shell(ServerContext handler, proto::IfShellRequest request,
                                                 std::uint32_t requester_pid, HookRuntime hooks) {
    if (request.background) {
        // The request is moved into the work's frame, so nothing below may read it again.
        auto work = if_shell_in_background(handler, std::move(request), requester_pid, DetachedHooks(hooks));
        auto started = shell::spawn_background_shared("zenk-if-shell", std::move(work));
        if (!started) co_return error_response(std::move(started).error());
        co_return proto::Response::from(proto::IfShellResponse{});
    }
    auto result = co_await if_shell_task(std::move(handler), std::move(request), requester_pid, hooks);
    co_return output_response_of(std::move(result), true);
}

asio::awaitable<QueueCommandAction> execute_queued_if_shell(ServerContext handler, ParsedIfShellCommand command,
                                                            QueueExecutionContext context,
                                                            std::uint32_t requester_pid, HookRuntime hooks) {
    // A shell condition runs a child as the server's user: refused, as the
    // if-shell request is, for a requester that may not write.
    if (!command.format && context.read_only_user) {
        co_return QueueCommandAction{QueueCommandAction::Failed{proto::ZenkError::server("client is read-only")}};
    }
    if (command.background) {
        // Uses a pool of its own, apart from the one for if-shell requests. The list goes on at
        // once, with nothing inserted.
        auto work = queued_if_shell_in_background(handler, std::move(command), std::move(context), requester_pid,
                                                  DetachedHooks(hooks));
        (void)shell::spawn_background_shared("zenk-ifsh-queue", std::move(work));
        co_return QueueCommandAction{QueueCommandAction::Output{}};
    }
    auto chosen = co_await choose_queued_if_shell(handler, std::move(command), context, hooks);
    if (!chosen) co_return QueueCommandAction{QueueCommandAction::Failed{std::move(chosen).error()}};
    if (!*chosen) co_return QueueCommandAction{QueueCommandAction::Output{}};
    QueueCommandAction::Insert insert;
    // The context travels with the chosen commands, so they run with the same target, directory
    // and read-only user as the if-shell itself. It is moved only now because the choice above
    // borrowed it by reference.
    insert.lists.emplace_back(std::move(**chosen), std::move(context));
    co_return QueueCommandAction{std::move(insert)};
}

}  // namespace zenk::server::queue

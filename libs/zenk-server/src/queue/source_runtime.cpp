/*
 * Expands the paths of a source-file command, parses the inputs they lead to and gets the
 * resulting command lists run. Data goes from render_source_file_path through
 * source_inputs_for_path to parse_source_input, which fills one LoadedSourceFile with lists,
 * listing text and errors. The three entry points share load_source_file_command and differ in
 * what follows: a queued source-file returns its lists as an action for the queue, while the
 * client request and the configuration load run them here through execute_parsed_commands. Those
 * two pass one QueueRunShare to the load and to each run, so its file budget covers both.
 */
#include "queue/source_runtime.hpp"

#include <unistd.h>

#include <limits>
#include <utility>

#include "zenk/core/command_parser/command_parser.hpp"
#include "zenk/core/command_parser/environment_store_source.hpp"
#include "zenk/proto/command_output.hpp"
#include "zenk/proto/response_payload.hpp"
#include "context/async_guarded.hpp"
#include "control/control_registry.hpp"
#include "format_runtime/target_format_context.hpp"
#include "queue/source_files.hpp"
#include "state/requester_pane.hpp"
#include "state/server_state.hpp"
#include "handling/client_attach.hpp"

namespace zenk::server::queue {

namespace asio = boost::asio;
using core::command_parser::ParsedCommands;

namespace {

using Failure = std::unexpected<proto::ZenkError>;

// The attached count of the target's session, read before the state lock.
asio::awaitable<std::uint64_t> source_target_attached(const ServerContext& handler,
                                                      const std::optional<proto::PaneTarget>& target) {
    // Without a target the 0 is only a filler, since source_format_context then builds its context
    // from the state and ignores the count.
    if (!target) co_return 0;
    co_return static_cast<std::uint64_t>(co_await control::session_client_count(handler, target->session_name));
}

// The context formats see while a path is expanded or an input parsed: the
// target's, or the server's stores alone without one.
proto::Result<RuntimeFormatContext> source_format_context(const ServerState& state,
                                                          const std::optional<proto::PaneTarget>& target,
                                                          std::uint64_t attached) {
    if (!target) return RuntimeFormatContext::for_state(state);
    return format_context::format_context_for_target(state, proto::Target{*target}, attached);
}

// Yields the path as written when expansion is off, without taking the state lock; otherwise the
// path is rendered as a format template in the context of the command's target.
asio::awaitable<proto::Result<std::string>> render_source_file_path(const ServerContext& handler,
                                                                    const ParsedSourceFileCommand& command,
                                                                    const std::string& path) {
    if (!command.expand_paths) co_return path;
    const std::uint64_t attached = co_await source_target_attached(handler, command.target);
    auto state = co_await handler.state().lock();
    auto context = source_format_context(*state, command.target, attached);
    if (!context) co_return Failure(std::move(context).error());
    // This is the file that holds the source-file command, not the one about to be read.
    // execute_queued_source_file fills it in from its queue context; the client request and the
    // configuration load leave it alone.
    if (command.current_file) context->base.add_named_value("current_file", *command.current_file);
    co_return format_runtime::render_runtime_template(path, *context, false);
}

// Parses one input and records the outcome in `loaded`. It returns nothing on purpose: a failure
// becomes an entry in the load's errors, so the loop in load_source_file_command simply goes on
// with the next input.
asio::awaitable<void> parse_source_input(const ServerContext& handler, const ParsedSourceFileCommand& command,
                                         source_files::SourceInput input, LoadedSourceFile& loaded) {
    const std::uint64_t attached = co_await source_target_attached(handler, command.target);
    // Declared outside the locked block so that the result outlives the lock; errors and the
    // listing are dealt with after the lock is released.
    std::optional<core::command_parser::ParseResult> parsed;
    {
        // The parser is wired to the environment of the locked state, so the whole parse has to
        // finish inside this block.
        auto state = co_await handler.state().lock();
        auto context = source_format_context(*state, command.target, attached);
        if (!context) {
            loaded.push_error(std::move(context).error());
            co_return;
        }
        // Here the current file is the input being parsed, whereas render_source_file_path uses
        // the file that contains the command.
        context->base.add_named_value("current_file", input.path);
        core::command_parser::EnvironmentStoreSource environment(state->environment);
        auto parser = core::command_parser::CommandParser().with_environment_store(environment);
        // Only a condition (%if, %elif) reads the values; every command a
        // client sends is parsed here, and asking the pane for all of them
        // is not free.
        if (input.content.find('%') != std::string::npos) {
            parser = format_context::parser_with_parse_time_context(std::move(parser), *context);
        }
        parsed.emplace(parser.parse(input.content));
    }
    // An input that does not parse adds one error and nothing else: neither its listing nor a part
    // of its commands is kept.
    if (!*parsed) {
        loaded.push_error(source_files::source_parse_error(input.path, parsed->error().to_string()));
        co_return;
    }
    // The listing must be made before the next statement, which moves the parsed commands away.
    if (command.verbose) append_verbose_commands(loaded.output, **parsed);
    if (!command.parse_only) loaded.files.push_back(SourcedParsedCommands{std::move(input.path), std::move(**parsed)});
}

// Adds one level without wrapping. Depth 3 gives 4, but the largest value stays as it is; wrapping
// to 0 would slip under the kMaxSourceDepth check.
std::uint64_t deeper(std::uint64_t depth) {
    return depth == std::numeric_limits<std::uint64_t>::max() ? depth : depth + 1;
}

// The pane the requester runs in; else the active pane of its session, or
// of the session it would attach to; none when there is no such pane.
asio::awaitable<std::optional<proto::PaneTarget>> implicit_source_file_target(const ServerContext& handler,
                                                                              std::uint32_t requester_pid) {
    {
        // A command typed in a pane acts on that pane.
        auto state = co_await handler.state().lock();
        if (auto own = requester_pane_target(state->sessions, requester_pid)) {
            // A target of another kind than a pane is not used; the search then goes on with the
            // session below.
            if (auto* pane = std::get_if<proto::PaneTarget>(&own->value)) co_return std::move(*pane);
        }
    }
    // The lock taken above has ended with its block, so it is not held across these awaited
    // lookups.
    std::optional<proto::SessionName> session = co_await control::current_session_candidate(handler, requester_pid);
    if (!session) {
        auto preferred = co_await preferred_session_name(handler);
        if (!preferred) co_return std::nullopt;
        session = std::move(*preferred);
    }
    auto state = co_await handler.state().lock();
    // The session was named while the lock was not held, so it may be gone by now. A missing
    // session, window or pane gives no target rather than an error.
    const core::Session* found = state->sessions.session(*session);
    if (found == nullptr) co_return std::nullopt;
    const core::Window* window = found->window_at(found->active_window);
    if (window == nullptr) co_return std::nullopt;
    const core::Pane* pane = window->active();
    if (pane == nullptr) co_return std::nullopt;
    co_return proto::PaneTarget{found->name, found->active_window, pane->index};
}

}  // namespace

// The exchange leaves `errors` empty, so the errors are handed over once; a second call has
// nothing left to report.
proto::Result<void> LoadedSourceFile::take_error() { return aggregate_zenk_errors(std::exchange(errors, {})); }

void append_verbose_commands(std::string& output, const ParsedCommands& commands) {
    // Without this check an empty list would still add a line feed to the listing.
    if (commands.commands.empty()) return;
    output += commands.to_command_string();
    output += '\n';
}

asio::awaitable<proto::Result<LoadedSourceFile>> load_source_file_command(ServerContext handler,
                                                                         ParsedSourceFileCommand command,
                                                                         std::uint64_t depth,
                                                                         SourceFileBudget& files) {
    // Checked before a path is expanded or an input read. The first load has depth 1; depth 50
    // still passes and 51 fails.
    if (depth > kMaxSourceDepth) co_return Failure(proto::ZenkError::server("too many nested files"));
    LoadedSourceFile loaded;
    for (const std::string& argument : command.paths) {
        auto path = co_await render_source_file_path(handler, command, argument);
        // Returning here drops what earlier paths have already loaded, unlike the errors pushed
        // into `loaded` below, which leave the other paths' lists intact.
        if (!path) co_return Failure(std::move(path).error());
        auto inputs = source_files::source_inputs_for_path(*path, command.cwd, command.quiet, command.stdin_text);
        if (!inputs) {
            loaded.push_error(std::move(inputs).error());
            continue;
        }
        for (source_files::SourceInput& input : *inputs) {
            // The input is counted before it is parsed, so one over the limit is not parsed at
            // all. The call must also come before the next line, which moves `input` away. Once
            // the budget refuses, cut_off() holds the error to report, and the lists gathered so
            // far are dropped.
            if (!files.take(input.path)) co_return Failure(*files.cut_off());
            co_await parse_source_input(handler, command, std::move(input), loaded);
        }
    }
    co_return loaded;
}

// Runs nothing itself but tells the queue what to do: Failed when the load as a whole failed,
// Output when there is nothing to run, and Insert with the lists otherwise.
asio::awaitable<QueueCommandAction> execute_queued_source_file(ServerContext handler, ParsedSourceFileCommand command,
                                                               const QueueExecutionContext& context,
                                                               SourceFileBudget& files) {
    command.current_file = context.current_file;
    const std::uint64_t depth = deeper(context.depth);
    // Copied out because `command` is moved into the load on the next line.
    const bool parse_only = command.parse_only;
    auto loaded = co_await load_source_file_command(std::move(handler), std::move(command), depth, files);
    if (!loaded) co_return QueueCommandAction{QueueCommandAction::Failed{std::move(loaded).error()}};
    // Errors of single paths or inputs do not stop the rest: they travel in the action beside the
    // text, and the files that did parse are still inserted.
    auto aggregated = loaded->take_error();
    std::optional<proto::ZenkError> error;
    if (!aggregated) error = std::move(aggregated).error();
    std::optional<std::string> text;
    if (!loaded->output.empty()) text = std::move(loaded->output);
    // With no lists to run, the action still carries the listing and the load error, either of
    // which may be absent.
    if (parse_only || loaded->files.empty()) {
        co_return QueueCommandAction{QueueCommandAction::Output{std::move(text), std::move(error)}};
    }
    QueueCommandAction::Insert insert;
    for (SourcedParsedCommands& file : loaded->files) {
        // Each file gets a context of its own, derived from that of the sourcing command. If that
        // command ran at depth 1, these lists get depth 2, and a source-file inside them loads at
        // depth 3.
        insert.lists.emplace_back(std::move(file.commands),
                                  QueueExecutionContext::for_sourced_commands(context, depth, std::move(file.path)));
    }
    insert.text = std::move(text);
    insert.error = std::move(error);
    co_return QueueCommandAction{std::move(insert)};
}

// Loads the request's files, runs them one after another as the requester and folds the result
// into one response, which is either an error or the collected output.
asio::awaitable<proto::Response> handle_source_file(ServerContext handler, proto::SourceFileRequest request,
                                                    std::uint32_t requester_pid, HookRuntime hooks,
                                                    const ClientDeparture* departure) {
    ParsedSourceFileCommand command;
    command.paths = std::move(request.paths);
    command.target = std::move(request.target);
    if (request.caller_cwd) command.cwd = request.caller_cwd->string();
    command.quiet = request.quiet;
    command.parse_only = request.parse_only;
    command.verbose = request.verbose;
    command.expand_paths = request.expand_paths;
    command.stdin_text = std::move(request.stdin);
    // Looked up only when the request names no target, and it may still find none. Formats then
    // see the server's stores alone, and the files run without a current target.
    if (!command.target) command.target = co_await implicit_source_file_target(handler, requester_pid);

    QueueExecutionContext base;
    if (command.target) base.current_target = proto::Target{*command.target};
    // The context has to be filled before `command` is moved into the load below, as must the copy
    // of parse_only.
    base.cwd = command.cwd;
    base.depth = 1;
    const bool parse_only = command.parse_only;
    const std::uint64_t depth = 1;
    // One share serves the load and each run, so files that the commands source in turn count
    // against the same budget as the files named in the request. The runs get a pointer to it, so
    // it has to live until the last one has finished.
    QueueRunShare share;
    share.departure = departure;
    auto loaded = co_await load_source_file_command(handler, std::move(command), depth, share.files);
    if (!loaded) co_return proto::Response::from(proto::ErrorResponse{std::move(loaded).error()});

    std::vector<proto::ZenkError> errors;
    // A load error is noted but does not stop the files that parsed from running. It is put in
    // first so that it comes before the errors of the runs.
    if (auto load_error = loaded->take_error(); !load_error) errors.push_back(std::move(load_error).error());
    std::string output = std::move(loaded->output);
    if (!parse_only) {
        std::vector<proto::ZenkError> run_errors;
        for (SourcedParsedCommands& file : loaded->files) {
            auto context = QueueExecutionContext::for_sourced_commands(base, 1, std::move(file.path));
            auto ran = co_await execute_parsed_commands(handler, requester_pid, std::move(file.commands),
                                                        std::move(context), hooks, &share);
            if (ran) {
                output += *ran;
            } else {
                // A failing file does not keep the later ones from running; only a used-up file
                // budget ends the loop.
                run_errors.push_back(std::move(ran).error());
            }
            if (share.files.cut_off()) break;
        }
        if (auto run_error = aggregate_zenk_errors(std::move(run_errors)); !run_error) {
            errors.push_back(std::move(run_error).error());
        }
    }
    // Tested again after the loop because a nested source-file may have used up the budget during
    // a run. This error then stands alone, in place of the errors and output gathered so far.
    if (share.files.cut_off()) co_return proto::Response::from(proto::ErrorResponse{*share.files.cut_off()});
    if (auto error = aggregate_zenk_errors(std::move(errors)); !error) {
        co_return proto::Response::from(proto::ErrorResponse{std::move(error).error()});
    }
    proto::SourceFileResponse response;
    // The text is sent as raw bytes; without any, the output field stays unset instead of holding
    // an empty value.
    if (!output.empty()) response.output = proto::CommandOutput{std::vector<std::uint8_t>(output.begin(), output.end())};
    co_return proto::Response::from(std::move(response));
}

// Works like handle_source_file but without a client: no target is looked up, so path and parse
// contexts come from the server's stores alone, and text printed by the commands is not collected.
// At most two errors come back, one folded from the load and one from the runs.
asio::awaitable<std::vector<proto::ZenkError>> source_config_files(ServerContext handler,
                                                                   std::vector<std::string> paths, bool quiet,
                                                                   std::optional<std::string> cwd) {
    ParsedSourceFileCommand command;
    command.paths = std::move(paths);
    command.quiet = quiet;
    // Copied, not moved, because the run context below needs `cwd` as well.
    command.cwd = cwd;
    std::vector<proto::ZenkError> errors;
    const std::uint64_t depth = 1;
    QueueRunShare share;
    auto loaded = co_await load_source_file_command(handler, std::move(command), depth, share.files);
    if (!loaded) {
        errors.push_back(std::move(loaded).error());
        co_return errors;
    }
    if (auto load_error = loaded->take_error(); !load_error) errors.push_back(std::move(load_error).error());
    QueueExecutionContext base;
    base.cwd = std::move(cwd);
    base.depth = 1;
    std::vector<proto::ZenkError> run_errors;
    // There is no requesting client, so the server's own process id stands in for the requester's.
    const auto server_pid = static_cast<std::uint32_t>(::getpid());
    const HookRuntime hooks;
    for (SourcedParsedCommands& file : loaded->files) {
        auto context = QueueExecutionContext::for_sourced_commands(base, 1, std::move(file.path));
        auto ran = co_await execute_parsed_commands(handler, server_pid, std::move(file.commands), std::move(context),
                                                    hooks, &share);
        if (!ran) run_errors.push_back(std::move(ran).error());
        // The cut-off error replaces those collected so far, and the remaining files are not run.
        if (share.files.cut_off()) co_return std::vector<proto::ZenkError>{*share.files.cut_off()};
    }
    if (auto run_error = aggregate_zenk_errors(std::move(run_errors)); !run_error) {
        errors.push_back(std::move(run_error).error());
    }
    co_return errors;
}

}  // namespace zenk::server::queue

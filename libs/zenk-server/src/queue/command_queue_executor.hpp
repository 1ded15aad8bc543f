// The command queue: runs a parsed command list on behalf of one client, one
// command after another, collecting the commands' output into one text and
// their errors into one result.
//
// Each command is parsed into the request the command line would send (or a
// queue-only action) and carried out through the same access policy, central
// dispatch and hooks as a request from a connection. A command that fails
// skips the rest of its group (by default the commands of one source line;
// a list parsed as one group is one group). Lists a command produces run
// right after it, each in fresh groups.
//
// Every command list the server runs outside a client's request goes through
// here: control-mode lines, hook commands, configuration files.
//
// Thread-safety: runs on the caller's task; the state lock is taken only
// around synchronous work, never while a command runs.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "context/server_context.hpp"
#include "hooks/hook_runtime.hpp"
#include "zenk/core/command_parser/command_queue.hpp"
#include "zenk/core/command_parser/parsed_commands.hpp"
#include "zenk/proto/error.hpp"
#include "zenk/proto/identity.hpp"
#include "zenk/proto/response.hpp"
#include "queue/source_file_budget.hpp"

namespace zenk::core::command_parser {
struct CommandParseError;
}  // namespace zenk::core::command_parser

namespace zenk::server {
class ClientDeparture;
}  // namespace zenk::server

namespace zenk::server::queue {

// What travels with every queued command.
struct QueueExecutionContext {
    // Omitted and relative targets resolve against it; when empty, against
    // the requester's pane or current session.
    std::optional<proto::Target> current_target;
    std::optional<proto::Target> mouse_target;
    // The caller's working directory.
    std::optional<std::string> cwd;
    // The file these commands came from, and how deep sourced files nest.
    std::optional<std::string> current_file;
    std::uint64_t depth = 0;
    // Set while the list runs in a client's attach task, which takes the
    // client's next key only once the list has ended: a prompt opened from
    // it is not waited for (its commands run when it is answered).
    bool in_attach_task = false;
    // The user whose read-only rights the commands run with, whoever the
    // requester is: the commands of a menu, chooser or prompt that a
    // read-only client opened (which keep those rights after it has gone),
    // and the rest of a run whose requester could only read. Such commands
    // pass the access policy as that user's requests on the socket would.
    std::optional<std::uint32_t> read_only_user;

    // The base's targets and directory with a new file and depth.
    static QueueExecutionContext for_sourced_commands(const QueueExecutionContext& base, std::uint64_t depth,
                                                      std::optional<std::string> current_file);

    friend bool operator==(const QueueExecutionContext&, const QueueExecutionContext&) = default;
};

// What one executed command reports back to the queue.
struct QueueCommandAction {
    // Text for the output and an error for the list; the group goes on.
    struct Output {
        std::optional<std::string> text;
        std::optional<proto::ZenkError> error;
    };
    // The error; the rest of the command's group is skipped.
    struct Failed {
        proto::ZenkError error;
    };
    // As Output, then the lists run right after the command, in order.
    struct Insert {
        std::vector<std::pair<core::command_parser::ParsedCommands, QueueExecutionContext>> lists;
        std::optional<std::string> text;
        std::optional<proto::ZenkError> error;
    };
    std::variant<Output, Failed, Insert> value;
};

// What the lists of one run share; a caller that runs several lists as one
// (the files of one source-file) gives each the same.
struct QueueRunShare {
    // The files the run's source-files have opened, counted for the whole
    // load. Once it is cut off at the limit nothing more of the run is
    // carried out, and the run fails with that error alone: what its files
    // reported before (for a file that sources itself, a failure at the
    // nesting limit for every level that reached it) would bury it.
    SourceFileBudget files;
    // The client the run is for, when its going ends the run: the run stops
    // before its next command, and a command that is abandoned when sent
    // alone (a wait or a lock of wait-for, a shell command in the
    // foreground) is abandoned, which withdraws it from what it waited for.
    const ClientDeparture* departure = nullptr;
};

// The collected output and the aggregated result of one run.
struct QueueRunResult {
    std::string output;
    // The name (as written) of the first command that printed something.
    std::string output_command;
    proto::Result<void> result;
};

// Runs the list to its end. `control` is set for a control client's line
// (an attach request then moves that client). `hooks` is the caller's hook
// runtime (disabled while hook commands run). Once the requester is found
// read-only, the rest of the run keeps its rights, also when it goes away.
// `share`: the caller's, when it runs several lists as one; else the run's
// own.
boost::asio::awaitable<QueueRunResult> execute_command_queue(ServerContext handler, std::uint32_t requester_pid,
                                                             core::command_parser::ParsedCommands commands,
                                                             QueueExecutionContext context, bool control,
                                                             HookRuntime hooks = {}, QueueRunShare* share = nullptr);

// The same for every other runner: the output on success; on failure the
// error alone.
boost::asio::awaitable<proto::Result<std::string>> execute_parsed_commands(
    ServerContext handler, std::uint32_t requester_pid, core::command_parser::ParsedCommands commands,
    QueueExecutionContext context, HookRuntime hooks = {}, QueueRunShare* share = nullptr);

// Parses a command text as one group, with "$NAME" read from the server's
// global environment (none for a read-only requester, `read_only_user`
// given: as show-environment shows it none); not expanded as a format.
boost::asio::awaitable<proto::Result<core::command_parser::ParsedCommands>> parse_command_string_one_group(
    ServerContext handler, std::string text, std::optional<std::uint32_t> read_only_user = std::nullopt);

// Sets the list's NAME=value assignments in the global environment.
boost::asio::awaitable<void> apply_parse_time_assignments(ServerContext handler,
                                                          const core::command_parser::ParsedCommands& commands);

// The commands waiting in a running queue, each list with the context its
// commands share.
using PendingCommands = core::command_parser::BasicCommandQueue<QueueExecutionContext>;

// An error answer fails the command; any other answer is its output.
QueueCommandAction queue_action_from_response(proto::Response response);

// A server error's text without its "server error: " prefix; any other
// error's display text.
std::string zenk_error_message(proto::ZenkError error);
// None: success; one: itself; several: one server error of their messages,
// one per line.
proto::Result<void> aggregate_zenk_errors(std::vector<proto::ZenkError> errors);
proto::ZenkError command_parse_error_to_zenk(core::command_parser::CommandParseError error);

// Makes hook commands run through the queue.
void install_queue_hook_command_runner(const ServerContext& handler);

}  // namespace zenk::server::queue

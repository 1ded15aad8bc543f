// source-file: reading the files a command names into command lists, and
// running them: as a client's request, as a command inside a list (whose
// files run right after it in the same queue), and as the server's start-up
// configuration.
//
// Every file of one command is read and parsed before any of them runs, so
// a file's commands cannot change how another file of the same command is
// parsed. Files nest at most 50 deep, and one load opens at most
// kMaxSourceFilesPerLoad of them (queue/source_file_budget.hpp).
//
// Thread-safety: runs on the caller's task; the state lock is held only
// while a path is expanded or one input parsed, never while commands run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "zenk/core/command_parser/parsed_commands.hpp"
#include "zenk/proto/error.hpp"
#include "zenk/proto/request_payload.hpp"
#include "zenk/proto/response.hpp"
#include "context/server_context.hpp"
#include "hooks/hook_runtime.hpp"
#include "queue/command_queue_executor.hpp"
#include "queue/script_parsers.hpp"
#include "queue/source_file_budget.hpp"

namespace zenk::server::queue {

// The deepest a load may be; one deeper fails with "too many nested files".
inline constexpr std::uint64_t kMaxSourceDepth = 50;

// The commands of one input and where they came from.
struct SourcedParsedCommands {
    std::string path;
    core::command_parser::ParsedCommands commands;
};

struct LoadedSourceFile {
    std::vector<SourcedParsedCommands> files;  // in load order; none when parse-only
    std::string output;                        // the -v listing
    std::vector<proto::ZenkError> errors;

    void push_error(proto::ZenkError error) { errors.push_back(std::move(error)); }
    // The errors as one result (emptied).
    proto::Result<void> take_error();
};

// Reads and parses every path of the command at `depth`, each input counted
// in `files`. A bad path or an input that does not parse is an error of the
// load and the others go on; the nesting limit, the file limit (which cuts
// the whole load off) and a target that cannot be resolved while a -F path
// is expanded fail the whole load.
boost::asio::awaitable<proto::Result<LoadedSourceFile>> load_source_file_command(ServerContext handler,
                                                                                ParsedSourceFileCommand command,
                                                                                std::uint64_t depth,
                                                                                SourceFileBudget& files);

// The list as canonical command text and a line feed; nothing for an empty
// list.
void append_verbose_commands(std::string& output, const core::command_parser::ParsedCommands& commands);

// A source-file inside a command list: its files run right after it, each
// with the file as the current file, one level deeper; they count in the
// run's `files`.
boost::asio::awaitable<QueueCommandAction> execute_queued_source_file(ServerContext handler,
                                                                      ParsedSourceFileCommand command,
                                                                      const QueueExecutionContext& context,
                                                                      SourceFileBudget& files);

// A client's source-file request. Without -t the files run against the
// active pane of the requester's session (or of the session it would
// attach to). `departure`: the client's, marked by its connection once it
// has gone (QueueRunShare).
boost::asio::awaitable<proto::Response> handle_source_file(ServerContext handler, proto::SourceFileRequest request,
                                                           std::uint32_t requester_pid, HookRuntime hooks,
                                                           const ClientDeparture* departure = nullptr);

// The start-up load: the files read from `cwd` and run by the server
// itself; the errors of loading and running, in order.
boost::asio::awaitable<std::vector<proto::ZenkError>> source_config_files(ServerContext handler,
                                                                          std::vector<std::string> paths, bool quiet,
                                                                          std::optional<std::string> cwd);

}  // namespace zenk::server::queue

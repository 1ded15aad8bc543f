// The queue forms of if-shell and source-file: read from one parsed command
// (whose then and else parts may be braced blocks) into the records the
// queue carries out itself, their -t targets resolved against the session
// store.
//
// Thread-safety: pure functions; the caller holds the server-state lock,
// since targets are resolved against the session store.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "zenk/core/command_parser/parsed_commands.hpp"
#include "zenk/core/target_find/target_resolution.hpp"
#include "zenk/proto/error.hpp"
#include "zenk/proto/identity.hpp"

namespace zenk::server::queue {

// A command list given to a queue-only command: a word (command text) or a
// braced block.
using CommandListArgument = core::command_parser::CommandArgument;

struct ParsedIfShellCommand {
    std::optional<proto::Target> target;
    // Without -t: the pane a command without -t acts on in this queue (a
    // control client's, the requester's), which the condition is expanded
    // for when the queue has no current target either.
    std::optional<proto::Target> default_target;
    std::string condition;  // a shell command, or with `format` a format
    CommandListArgument then_command = CommandListArgument::text({});
    std::optional<CommandListArgument> else_command;
    std::optional<std::string> cwd;  // the caller's working directory
    bool background = false;         // -b
    bool format = false;             // -F

    friend bool operator==(const ParsedIfShellCommand&, const ParsedIfShellCommand&) = default;
};

struct ParsedSourceFileCommand {
    std::vector<std::string> paths;  // at least one; "-" is standard input
    std::optional<proto::PaneTarget> target;
    std::optional<std::string> cwd;  // the caller's working directory
    bool quiet = false;              // q
    bool parse_only = false;         // n
    bool verbose = false;            // v
    bool expand_paths = false;       // F: the paths are formats
    // The client's standard input, for the path "-" (only a client's request
    // carries it).
    std::optional<std::string> stdin_text;
    // The file holding this command, when it comes from one (a format value
    // of -F paths).
    std::optional<std::string> current_file;

    friend bool operator==(const ParsedSourceFileCommand&, const ParsedSourceFileCommand&) = default;
};

// Flags -b, -F, -t target (as in `-Ft=`); then the condition,
// the then command and an optional else command.
proto::Result<ParsedIfShellCommand> parse_queued_if_shell(core::command_parser::ParsedCommand command,
                                                          const std::optional<std::string>& cwd,
                                                          const core::SessionStore& sessions,
                                                          const core::target_find::TargetFindContext& context);

// Flag letters F, n, q, v and t target, grouped or not;
// then one or more paths.
proto::Result<ParsedSourceFileCommand> parse_queued_source_file(core::command_parser::ParsedCommand command,
                                                                const std::optional<std::string>& cwd,
                                                                const core::SessionStore& sessions,
                                                                const core::target_find::TargetFindContext& context);

}  // namespace zenk::server::queue

// What one queued text command becomes: the protocol request the command
// line would send for it (which the queue passes through the access policy
// and the central dispatch), or an action the queue performs itself
// (new-window, split-window, if-shell, source-file, the prompts, the prompt
// history, the tree choosers, menus and popups).
//
// The command parser has already replaced aliases and prefixes by full
// command names; here only the short names "rename", "confirm", "menu" and
// "popup" are accepted besides them (the routes of queue_command_table.hpp
// say which).
//
// Thread-safety: pure functions; the caller holds the server-state lock for
// the whole parse, since target flags are resolved against the session store.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "zenk/core/command_parser/parsed_commands.hpp"
#include "zenk/core/target_find/target_resolution.hpp"
#include "zenk/proto/error.hpp"
#include "zenk/proto/request.hpp"
#include "mode_tree/mode_tree_state.hpp"
#include "queue/overlay_parsers.hpp"
#include "queue/prompt_parsers.hpp"
#include "queue/queued_new_window.hpp"
#include "queue/queued_split_window.hpp"
#include "queue/script_parsers.hpp"

namespace zenk::server::queue {

struct QueueInvocation {
    // start-server: nothing to do.
    struct Noop {
        friend bool operator==(const Noop&, const Noop&) = default;
    };
    using Value = std::variant<proto::Request, Noop, QueuedNewWindow, ParsedIfShellCommand, ParsedSourceFileCommand,
                               ParsedCommandPromptCommand, ParsedConfirmBeforeCommand, PromptHistoryAction,
                               ModeTreeLaunch, OverlayQueueCommand, QueuedSplitWindow>;

    Value value;
};

// The one entry point of the queue. `cwd` is the caller's working directory
// (handed to the parsers that need it).
proto::Result<QueueInvocation> parse_queue_invocation(const core::command_parser::ParsedCommand& command,
                                                      const std::optional<std::string>& cwd,
                                                      const core::SessionStore& sessions,
                                                      const core::target_find::TargetFindContext& context);

// The grammar of the command (queue_command_table.hpp) over plain words
// whose target flags are resolved; "unsupported command in queue: {command}"
// for a name without one.
proto::Result<proto::Request> parse_request_from_parts(std::string_view command, std::vector<std::string> words,
                                                       const std::optional<std::string>& cwd,
                                                       const core::SessionStore& sessions,
                                                       const core::target_find::TargetFindContext& context);

}  // namespace zenk::server::queue

// The queue's command table: how the command queue takes each command of the
// command table (zenk/proto/command_names.hpp). One route per command, keyed
// by its `CommandId` and checked at compile time to cover every command: the
// grammar that turns its words into a request, or the queue's own handling
// (new-window, start-server), or a refusal; whether its -s and -t values are
// resolved before the grammar reads them; and whether the queue also accepts
// the command's short alias.
//
// Constant data and pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "zenk/proto/command_names.hpp"
#include "zenk/proto/request.hpp"
#include "queue/queue_grammar.hpp"

namespace zenk::server::queue {

struct QueueRoute {
    enum class Kind : std::uint8_t {
        request,       // the words become a protocol request through `command`
        new_window,    // the queue's own new-window, which reads braced blocks itself
        split_window,  // split-window with what follows it (queued_split_window.hpp)
        // The queue's own actions, read into their records (script_parsers.hpp,
        // prompt_parsers.hpp); the first four read braced blocks themselves.
        if_shell,
        source_file,
        command_prompt,
        confirm_before,
        prompt_history,  // plain words, as show- or clear-prompt-history
        mode_tree,       // the chooser commands, read by the chooser's own parser first
        overlay,         // display-menu and display-popup (overlay_parsers.hpp)
        start_server,    // nothing to do
        // Refused with "unsupported command in queue: {name}":
        not_yet_run,  // before its arguments are looked at (a queue-only action not carried out yet)
        unparsed,     // after the plain-word check and the target resolution (no grammar yet, or list-commands)
    };

    Kind kind = Kind::unparsed;
    const QueueCommand<proto::Request>* command = nullptr;
    bool resolves_targets = false;  // -s/-t values resolved against the store first
    bool short_name = false;        // the command's alias is a queue name too ("rename")
};

struct QueueCommandEntry {
    proto::CommandId id;
    QueueRoute route;
};

const QueueRoute& queue_route(proto::CommandId command);

// The command a queued name names: a full name, or the alias of a command
// whose route accepts it; none for any other name.
std::optional<QueueCommandEntry> find_queue_command(std::string_view name);

// Whether the queue resolves the -s/-t values of the command named `name`
// before its words are read.
bool queue_resolves_targets(std::string_view name);

}  // namespace zenk::server::queue

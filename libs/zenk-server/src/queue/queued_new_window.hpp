// new-window inside a command list: parsed by the queue itself (its target
// resolved against the session store, its command words checked to be plain
// words) and carried out by the queue rather than the central dispatch, so a
// pending start-up configuration error never holds it back.
//
// The parse is here (the parsers include it, and wait for nothing); the
// execution is queued_new_window_execution.hpp.
//
// Thread-safety: the parse runs under the caller's state lock.
#pragma once

#include "zenk/core/command_parser/parsed_commands.hpp"
#include "zenk/core/target_find/target_resolution.hpp"
#include "zenk/proto/error.hpp"
#include "zenk/proto/request_records_session.hpp"

namespace zenk::server::queue {

// The queue form of new-window: the request it sends, target resolved.
struct QueuedNewWindow {
    proto::NewWindowRequest request;
};

proto::Result<QueuedNewWindow> parse_queued_new_window(core::command_parser::ParsedCommand command,
                                                       const core::SessionStore& sessions,
                                                       const core::target_find::TargetFindContext& context);

}  // namespace zenk::server::queue

// Targets of queued commands: the current target a queued command resolves
// against, the rewriting of its target flags into canonical target texts
// before its parser sees them, and the conversions of target texts that the
// per-command parsers share.
//
// The queue runs inside the server, so targets are resolved directly against
// the session store, never with a resolve-target request.
//
// Thread-safety: pure functions over the session store; callers hold the
// server-state lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zenk/core/target_find/target_resolution.hpp"
#include "zenk/proto/command_names.hpp"
#include "zenk/proto/error.hpp"
#include "zenk/proto/identity.hpp"
#include "queue/queue_grammar.hpp"

namespace zenk::proto {
struct MoveWindowTarget;
struct SplitWindowTarget;
struct SelectLayoutTarget;
}  // namespace zenk::proto

namespace zenk::server::queue {

using core::target_find::TargetFindContext;

// The current target of one queued command: the queue's own when it has
// one; else the pane the requester's ZENK_PANE names (never read for the
// server's own process); else the active pane of the requester's current
// session; else that of the most recently active session.
TargetFindContext queue_target_find_context(const core::SessionStore& sessions, std::uint32_t requester_pid,
                                            const std::optional<proto::SessionName>& current_session,
                                            const std::optional<proto::Target>& current_target,
                                            const std::optional<proto::Target>& mouse_target);

// The pane of the session's current window and its active pane.
std::optional<proto::Target> active_session_target(const core::SessionStore& sessions,
                                                   const proto::SessionName& session);

// The context's current target as the type; "{command} requires -t target"
// when there is none.
proto::Result<proto::Target> implicit_target_for_type(const core::SessionStore& sessions,
                                                      const TargetFindContext& context,
                                                      core::target_find::TargetType type, std::string_view command);
proto::Result<proto::SessionName> implicit_session_name(const core::SessionStore& sessions,
                                                        const TargetFindContext& context, std::string_view command);
// The error of implicit_session_name, without making the name.
proto::Result<void> check_implicit_session(const core::SessionStore& sessions, const TargetFindContext& context,
                                           std::string_view command);

// Text conversions; none consults the store.
// "invalid {label} target '{text}': {reason}".
proto::Result<proto::Target> parse_target_arg(std::string_view label, std::string_view text);
// "work" is work:0.0, "work:1" is work:1.0.
proto::Result<proto::PaneTarget> parse_pane_target(std::string_view label, std::string_view text);
// Sanitized; an empty text is EmptySessionName.
proto::Result<proto::SessionName> parse_session_name(std::string_view text);
// "{label} target must match 'session:window'" for other forms.
proto::Result<proto::WindowTarget> parse_window_target(std::string_view label, std::string_view text);

// The target of new-window: a session and, when given, a window index.
struct NewWindowTarget {
    proto::SessionName session;
    std::optional<std::uint32_t> window_index;

    friend bool operator==(const NewWindowTarget&, const NewWindowTarget&) = default;
};

proto::Result<NewWindowTarget> parse_new_window_target(std::string_view text);
proto::Result<proto::MoveWindowTarget> parse_move_window_target(std::string_view text);
proto::Result<proto::SplitWindowTarget> parse_split_window_target(std::string_view text);
proto::Result<proto::SelectLayoutTarget> parse_select_layout_target(std::string_view text);

// The target `text` names with the given lookup rules, as the general
// resolution gives it; a plain session name of the store is found directly.
proto::Result<proto::Target> queue_resolve_target_word(std::string_view text,
                                                       const core::target_find::TargetLookupSpec& spec,
                                                       const core::SessionStore& sessions,
                                                       const TargetFindContext& context);

// The canonical text ("work", "work:2", "work:2.1") that the target `text`
// resolves to with the given lookup rules.
proto::Result<std::string> resolve_target_argument_with_spec(std::string_view text,
                                                             const core::target_find::TargetLookupSpec& spec,
                                                             const core::SessionStore& sessions,
                                                             const TargetFindContext& context);

// The -t of a queued new-window: "name:" is that session literally; a text
// that names a session is resolved as one; anything else as a window.
proto::Result<NewWindowTarget> parse_new_window_target_argument(std::string_view text,
                                                                const core::SessionStore& sessions,
                                                                const TargetFindContext& context);
bool new_window_target_is_session(std::string_view text);

// The words with every -s/-t value of the commands that take targets
// replaced by its canonical text; words after "--" stay as written. The
// first resolution error fails the whole command.
proto::Result<std::vector<std::string>> resolve_queue_target_arguments(std::string_view command,
                                                                       std::vector<std::string> words,
                                                                       const core::SessionStore& sessions,
                                                                       const TargetFindContext& context);
// The same for a command already looked up, whose targets the queue resolves.
proto::Result<std::vector<std::string>> resolve_command_target_arguments(proto::CommandId command,
                                                                         std::vector<std::string> words,
                                                                         const core::SessionStore& sessions,
                                                                         const TargetFindContext& context);
// The same over the arguments in place (REQUIRES: every argument a word),
// listing in `resolved` each value replaced, with the target it names.
proto::Result<void> resolve_command_target_words(proto::CommandId command, QueueArguments& arguments,
                                                 ResolvedTargetWords& resolved, const core::SessionStore& sessions,
                                                 const TargetFindContext& context);

}  // namespace zenk::server::queue

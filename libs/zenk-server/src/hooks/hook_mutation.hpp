// The rules of the hook commands, apart from the store they change:
// what a set-hook request stores (the self-unsetting client-attached form
// becomes a one-shot hook), which set-hook and show-hooks requests are
// refused, what a show-hooks request lists and how the listing reads.
//
// The store itself is zenk-core's `HookStore`; the handlers that take the
// state lock around these are commands/hook_commands.cpp.
//
// Thread-safety: pure functions; `render_show_hooks` reads the store, which
// the caller holds under the state lock.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "zenk/core/hooks/hook_store.hpp"
#include "zenk/proto/error.hpp"
#include "zenk/proto/identity.hpp"
#include "zenk/proto/names.hpp"
#include "zenk/proto/request_records_keys.hpp"

namespace zenk::server::hook_mutation {

// The shell command of a client-attached hook on session S written as
// `run-shell '<command>'; set-hook -u -t S client-attached`.
struct SelfUnsettingCommand {
    std::string shell_command;  // the word unquoted
    std::string quoted_word;    // the word as written, quotes included
};

// Recognises the self-unsetting form: hook client-attached, lifecycle
// persistent, a session scope, and a command that is a run-shell of one
// single-quoted word followed by exactly `; set-hook -u -t <that session>
// client-attached`. None for anything else.
std::optional<SelfUnsettingCommand> extract_self_unsetting_shell_command(const proto::ScopeSelector& scope,
                                                                         proto::HookName hook,
                                                                         const std::optional<std::string>& command,
                                                                         proto::HookLifecycle lifecycle);

// A plain set-hook as the mutation it is.
proto::SetHookMutationRequest mutation_from_set_hook(proto::SetHookRequest request);

// A plain set (no -a, -u, -R or index) of the self-unsetting form is stored
// one-shot, as `run-shell` and the quoted word, so it runs once and leaves;
// every other request is returned unchanged.
proto::SetHookMutationRequest normalize_set_hook_mutation_request(proto::SetHookMutationRequest request);

// "set-hook -R only accepts a hook name", "set-hook -u does not accept a
// command", "set-hook requires a command".
proto::Result<void> validate_hook_mutation_request(const proto::SetHookMutationRequest& request);

// What show-hooks lists.
struct ShowHooksSelection {
    struct Global {
        bool window_level = false;
        friend bool operator==(const Global&, const Global&) = default;
    };
    std::variant<Global, proto::SessionName, proto::WindowTarget, proto::PaneTarget> value;

    friend bool operator==(const ShowHooksSelection&, const ShowHooksSelection&) = default;
};

// -w on a session is that session's window 0; -w on a pane and -p on a
// session or window are refused, as is -w with -p.
proto::Result<ShowHooksSelection> resolve_show_hooks_selection(const proto::ShowHooksRequest& request);

// The listing: one line per stored command, "{hook}[{index}] {command}",
// each ending in "\n". A global listing shows the hook names shipped for its
// level in display order, bare when a name has no command; a hook outside
// that list shows only its commands.
std::string render_show_hooks(const core::HookStore& store, const ShowHooksSelection& selection,
                              std::optional<proto::HookName> only);

}  // namespace zenk::server::hook_mutation

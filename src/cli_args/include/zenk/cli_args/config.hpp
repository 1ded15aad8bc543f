// Argument records of the option, hook and environment commands: set-option
// / set-window-option and show-options / show-window-options with the checks
// that tell the two forms apart, set-hook and show-hooks with the readers of
// their hook names, set-environment and show-environment.
//
// Plain values and pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "zenk/cli_args/arg_error.hpp"
#include "zenk/cli_args/readers.hpp"
#include "zenk/cli_args/record_fwd.hpp"
#include "zenk/proto/identity.hpp"
#include "zenk/proto/names.hpp"

namespace zenk::cli_args {

struct SetOptionArgs {
    bool global = false;                  // -g
    bool server = false;                  // -s
    bool window = false;                  // -w
    bool pane = false;                    // -p
    bool append = false;                  // -a
    bool only_if_unset = false;           // -o
    bool unset = false;                   // -u
    bool unset_pane_overrides = false;    // -U
    std::optional<proto::Target> target;  // -t; "name:" names the session
    std::string option;
    std::optional<std::string> value;

    static const ArgRecord<SetOptionArgs>& record();
    // `window_form`: the record was parsed for set-window-option, which knows
    // none of -s, -w, -p and -U; set-option needs a target or a scope flag and
    // takes at most one of -s, -w and -p.
    static std::expected<SetOptionArgs, ArgError> validate(SetOptionArgs args, bool window_form);
    friend bool operator==(const SetOptionArgs&, const SetOptionArgs&) = default;
};

struct ShowOptionsArgs {
    bool global = false;                  // -g
    bool server = false;                  // -s, group scope
    bool window = false;                  // -w, group scope
    bool pane = false;                    // -p, group scope
    bool quiet = false;                   // -q
    bool value_only = false;              // -v
    std::optional<proto::Target> target;  // -t
    std::optional<std::string> name;

    static const ArgRecord<ShowOptionsArgs>& record();
    // -g with -p is refused; show-window-options knows none of -q, -s, -w, -p.
    static std::expected<ShowOptionsArgs, ArgError> validate(ShowOptionsArgs args, bool window_form);
    friend bool operator==(const ShowOptionsArgs&, const ShowOptionsArgs&) = default;
};

// set-hook's hook: a hook name, optionally followed by an array index in
// square brackets ("after-new-window[2]").
struct IndexedHookName {
    proto::HookName hook_name{};
    std::optional<std::uint32_t> index;

    friend bool operator==(const IndexedHookName&, const IndexedHookName&) = default;
};

// Exactly one of the hook names; anything else fails with "unknown hook: {word}".
std::expected<proto::HookName, std::string> parse_hook_name(std::string_view text);
// A hook name with an optional "[index]" (an optional "+" and decimal digits
// within 0..=4294967295). A "[" without text after it or without a final "]"
// fails with "unknown hook: {word}", a bad index with "invalid hook index:
// {word}", an unknown name with "unknown hook: {name}".
std::expected<IndexedHookName, std::string> parse_hook_with_index(std::string_view text);

constexpr Reader<proto::HookName> hook_name_reader() {
    return readers::from_function<proto::HookName, &parse_hook_name>();
}
constexpr Reader<IndexedHookName> indexed_hook_name_reader() {
    return readers::from_function<IndexedHookName, &parse_hook_with_index>();
}

// set-hook: -g, -t or both (group scope, required).
struct SetHookArgs {
    bool append = false;                  // -a
    bool global = false;                  // -g
    bool pane = false;                    // -p
    bool run_immediately = false;         // -R
    std::optional<proto::Target> target;  // -t; "name:" names the session
    bool unset = false;                   // -u
    bool window = false;                  // -w
    IndexedHookName hook;
    std::optional<std::string> command;  // one word

    static const ArgRecord<SetHookArgs>& record();
    friend bool operator==(const SetHookArgs&, const SetHookArgs&) = default;
};

// show-hooks: every combination of the flags passes here.
struct ShowHooksArgs {
    bool global = false;                  // -g
    bool pane = false;                    // -p
    std::optional<proto::Target> target;  // -t
    bool window = false;                  // -w
    std::optional<proto::HookName> hook;

    static const ArgRecord<ShowHooksArgs>& record();
    friend bool operator==(const ShowHooksArgs&, const ShowHooksArgs&) = default;
};

// set-environment: exactly one of -g and -t; -r and -u exclude each other.
struct SetEnvironmentArgs {
    bool global = false;                       // -g
    std::optional<proto::SessionName> target;  // -t
    bool format = false;                       // -F
    bool hidden = false;                       // -h
    bool clear = false;                        // -r
    bool unset = false;                        // -u
    std::string name;
    std::optional<std::string> value;

    static const ArgRecord<SetEnvironmentArgs>& record();
    friend bool operator==(const SetEnvironmentArgs&, const SetEnvironmentArgs&) = default;
};

// show-environment: at most one of -g and -t.
struct ShowEnvironmentArgs {
    bool global = false;                       // -g
    std::optional<proto::SessionName> target;  // -t
    bool hidden = false;                       // -h
    bool shell_format = false;                 // -s
    std::optional<std::string> name;

    static const ArgRecord<ShowEnvironmentArgs>& record();
    friend bool operator==(const ShowEnvironmentArgs&, const ShowEnvironmentArgs&) = default;
};

// "command {command}: unknown flag {flag}", of the unknown-argument kind.
ArgError unknown_flag_error(std::string_view command, std::string_view flag);

}  // namespace zenk::cli_args

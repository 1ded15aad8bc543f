// Argument records of set-option / set-window-option and show-options /
// show-window-options, and the checks that tell the two forms apart.
//
// Plain values and pure functions; safe from any thread.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "zenk/cli_args/arg_error.hpp"
#include "zenk/cli_args/record_fwd.hpp"
#include "zenk/proto/identity.hpp"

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

// "command {command}: unknown flag {flag}", of the unknown-argument kind.
ArgError unknown_flag_error(std::string_view command, std::string_view flag);

}  // namespace zenk::cli_args

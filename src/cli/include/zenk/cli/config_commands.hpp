// The option, hook and environment commands on the client: set-option and
// show-options (and their window forms), set-hook, show-hooks and
// set-environment. The scope flags, option names and hook registrations are
// checked here with the server's own rules before any connection, so a
// mistake costs no round trip and leaves the server untouched.
//
// Blocking; the client's one thread.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "zenk/cli/exit_failure.hpp"
#include "zenk/cli_args/config.hpp"
#include "zenk/proto/request_records_keys.hpp"

namespace zenk::cli {

// The scope show-options addresses; the two current forms are resolved on
// the connection just before sending.
struct ShowOptionsScope {
    struct CurrentSession {
        friend bool operator==(const CurrentSession&, const CurrentSession&) = default;
    };
    struct CurrentWindow {
        friend bool operator==(const CurrentWindow&, const CurrentWindow&) = default;
    };
    std::variant<proto::OptionScopeSelector, CurrentSession, CurrentWindow> value;
    friend bool operator==(const ShowOptionsScope&, const ShowOptionsScope&) = default;
};

std::expected<proto::SetOptionByNameRequest, ExitFailure> resolve_set_option_args(bool window_form,
                                                                                 const cli_args::SetOptionArgs& args);
std::expected<ShowOptionsScope, ExitFailure> resolve_show_options_scope(bool window_form,
                                                                       const cli_args::ShowOptionsArgs& args);
std::expected<proto::ScopeSelector, ExitFailure> resolve_hook_scope(std::string_view command, bool global,
                                                                   bool window, bool pane,
                                                                   const std::optional<proto::Target>& target);

Outcome run_set_option(bool window_form, const cli_args::SetOptionArgs& args, const std::string& socket_path);
Outcome run_show_options(bool window_form, const cli_args::ShowOptionsArgs& args, const std::string& socket_path);
Outcome run_set_hook(const cli_args::SetHookArgs& args, const std::string& socket_path);
Outcome run_show_hooks(const cli_args::ShowHooksArgs& args, const std::string& socket_path);
Outcome run_set_environment(const cli_args::SetEnvironmentArgs& args, const std::string& socket_path);

}  // namespace zenk::cli

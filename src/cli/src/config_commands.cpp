#include "zenk/cli/config_commands.hpp"

#include "zenk/cli/command_runner.hpp"
#include "zenk/cli/target_resolution.hpp"
#include "zenk/client/commands.hpp"
#include "zenk/core/hooks/rules.hpp"
#include "zenk/core/options/option_query.hpp"
#include "zenk/core/options/option_value.hpp"

namespace zenk::cli {
namespace {

namespace commands = client::commands;
namespace tr = target_resolution;
using client::Connection;
using Scope = proto::OptionScopeSelector;

proto::WindowTarget window_of(const proto::Target& target) {
    if (const auto* session = std::get_if<proto::SessionName>(&target.value)) return {*session, 0};
    if (const auto* window = std::get_if<proto::WindowTarget>(&target.value)) return *window;
    const auto& pane = std::get<proto::PaneTarget>(target.value);
    return {pane.session_name, pane.window_index};
}

const proto::PaneTarget* pane_of(const std::optional<proto::Target>& target) {
    return target ? std::get_if<proto::PaneTarget>(&target->value) : nullptr;
}

Scope exact_scope(const proto::Target& target) {
    return std::visit([](const auto& value) { return Scope{value}; }, target.value);
}

bool is_user_option(std::string_view name) {
    return name.substr(0, name.find('[')).starts_with("@");
}

std::expected<Scope, ExitFailure> set_option_scope(bool window_form, const cli_args::SetOptionArgs& args,
                                                   std::string_view command) {
    const bool user = is_user_option(args.option);
    // Only the scope is in question here: checked as an unset, so that an
    // option that needs a value is not refused for want of one. The value
    // is checked once the scope is known.
    auto accepted = [&](const Scope& scope) {
        return user || core::options::validate_option_name_mutation(args.option, scope, proto::SetOptionMode::Replace,
                                                                    std::nullopt, true)
                           .has_value();
    };
    auto checked = [&](Scope scope, const char* refusal) -> std::expected<Scope, ExitFailure> {
        if (!accepted(scope)) return fail(refusal);
        return scope;
    };
    const std::string no_target = "set-option requires a target or one of -g, -s, -w, or -p";
    if (args.server) return checked(Scope{Scope::ServerGlobal{}}, "server scope is not supported for this option");
    if (args.pane) {
        if (const auto* pane = pane_of(args.target)) {
            return checked(Scope{*pane}, "pane scope is not supported for this option");
        }
        return fail(std::string(command) + " -p requires a pane target");
    }
    if (args.window || window_form) {
        constexpr const char* kRefused = "window scope is not supported for this option";
        if (args.global) return checked(Scope{Scope::WindowGlobal{}}, kRefused);
        if (args.target) return checked(Scope{window_of(*args.target)}, kRefused);
        if (window_form) return fail("set-window-option requires a window target or -g");
        return fail(no_target);
    }
    if (args.global) {
        // As configs write them (`set -g mode-keys vi`, `set -g
        // default-terminal ...`): -g alone is the option's own global level.
        return checked(core::options::own_global_scope(args.option).value_or(Scope{Scope::SessionGlobal{}}),
                       "session scope is not supported for this option");
    }
    if (!args.target) return fail(no_target);
    const proto::Target& target = *args.target;
    if (user) return Scope{target.session_name()};
    // The narrowest scope the option lives at.
    std::vector<Scope> candidates;
    if (const auto* pane = std::get_if<proto::PaneTarget>(&target.value)) candidates.push_back(Scope{*pane});
    candidates.push_back(Scope{window_of(target)});
    candidates.push_back(Scope{target.session_name()});
    for (auto& scope : candidates) {
        if (accepted(scope)) return std::move(scope);
    }
    return fail("target scope is not supported for this option");
}

}  // namespace

std::expected<proto::SetOptionByNameRequest, ExitFailure> resolve_set_option_args(bool window_form,
                                                                                 const cli_args::SetOptionArgs& args) {
    const std::string_view command = window_form ? "set-window-option" : "set-option";
    if (auto name = core::options::resolve_option_name(args.option); !name) {
        if (name.error().text().starts_with("unknown option: ")) return fail("invalid option: " + args.option);
        return fail(name.error().message());
    }
    auto scope = set_option_scope(window_form, args, command);
    if (!scope) return std::unexpected(std::move(scope).error());
    const auto mode = args.append ? proto::SetOptionMode::Append : proto::SetOptionMode::Replace;
    std::optional<std::string_view> value;
    if (args.value) value = *args.value;
    if (auto valid = core::options::validate_option_name_mutation(args.option, *scope, mode, value, args.unset); !valid) {
        return fail(valid.error().message());
    }
    return proto::SetOptionByNameRequest{std::move(*scope), args.option,      args.value,
                                         mode,              args.only_if_unset, args.unset,
                                         args.unset_pane_overrides};
}

Outcome run_set_option(bool window_form, const cli_args::SetOptionArgs& args, const std::string& socket_path) {
    if (tr::names_by_id(args.target)) {
        // The scope follows the kind of target, known once the id is.
        return run_command_resolved(socket_path, window_form ? "set-window-option" : "set-option",
                                    [&](Connection& c) -> ResolvedReply {
                                        auto target = tr::resolve_id_target(c, args.target);
                                        if (!target) return std::unexpected(std::move(target).error());
                                        cli_args::SetOptionArgs exact = args;
                                        exact.target = std::move(*target);
                                        auto request = resolve_set_option_args(window_form, exact);
                                        if (!request) return std::unexpected(std::move(request).error());
                                        return sent(commands::set_option_by_name(c, std::move(*request)));
                                    });
    }
    auto request = resolve_set_option_args(window_form, args);
    if (!request) return std::unexpected(std::move(request).error());
    return run_command(socket_path, window_form ? "set-window-option" : "set-option",
                       [&](Connection& c) { return commands::set_option_by_name(c, std::move(*request)); });
}

std::expected<ShowOptionsScope, ExitFailure> resolve_show_options_scope(bool window_form,
                                                                       const cli_args::ShowOptionsArgs& args) {
    const std::string command = window_form ? "show-window-options" : "show-options";
    if (args.server) return ShowOptionsScope{Scope{Scope::ServerGlobal{}}};
    if (args.window || window_form) {
        if (args.global) return ShowOptionsScope{Scope{Scope::WindowGlobal{}}};
        if (args.target) return ShowOptionsScope{Scope{window_of(*args.target)}};
        if (window_form) return ShowOptionsScope{ShowOptionsScope::CurrentWindow{}};
        return fail(command + " -w requires a target");
    }
    if (args.pane) {
        if (args.global) return fail(command + " does not support combining -g and -p");
        if (const auto* pane = pane_of(args.target)) return ShowOptionsScope{Scope{*pane}};
        if (args.target) return fail(command + " -p requires a pane target");
        return fail(command + " -p requires a target");
    }
    if (args.global) return ShowOptionsScope{Scope{Scope::SessionGlobal{}}};
    if (args.target) return ShowOptionsScope{exact_scope(*args.target)};
    return ShowOptionsScope{ShowOptionsScope::CurrentSession{}};
}

Outcome run_show_options(bool window_form, const cli_args::ShowOptionsArgs& args, const std::string& socket_path) {
    // With a window or pane id the scope is found once the id is resolved.
    const bool by_id = tr::names_by_id(args.target);
    std::expected<ShowOptionsScope, ExitFailure> scope = ShowOptionsScope{ShowOptionsScope::CurrentSession{}};
    if (!by_id) scope = resolve_show_options_scope(window_form, args);
    if (!scope) return std::unexpected(std::move(scope).error());
    const std::string_view command = window_form ? "show-window-options" : "show-options";
    return run_payload_command_resolved(socket_path, command, [&](Connection& c) -> ResolvedReply {
        if (by_id) {
            auto target = tr::resolve_id_target(c, args.target);
            if (!target) return std::unexpected(std::move(target).error());
            cli_args::ShowOptionsArgs exact = args;
            exact.target = std::move(*target);
            scope = resolve_show_options_scope(window_form, exact);
            if (!scope) return std::unexpected(std::move(scope).error());
        }
        Scope resolved;
        if (const auto* exact = std::get_if<Scope>(&scope->value)) {
            resolved = *exact;
        } else if (std::holds_alternative<ShowOptionsScope::CurrentSession>(scope->value)) {
            auto session = tr::resolve_current_session_target(c);
            if (!session) return std::unexpected(std::move(session).error());
            resolved = Scope{std::move(*session)};
        } else {
            auto pane = tr::resolve_current_pane_target(c);
            if (!pane) return std::unexpected(std::move(pane).error());
            resolved = Scope{proto::WindowTarget{pane->session_name, pane->window_index}};
        }
        return sent(commands::show_options(c, {std::move(resolved), args.name, args.value_only}));
    });
}

std::expected<proto::ScopeSelector, ExitFailure> resolve_hook_scope(std::string_view command, bool global,
                                                                   bool window, bool pane,
                                                                   const std::optional<proto::Target>& target) {
    const std::string name(command);
    if (window && pane) return fail(name + " does not support combining -w and -p");
    if (global) {
        if (target) return fail(name + " -g does not accept a target");
        return proto::ScopeSelector{proto::ScopeSelector::Global{}};
    }
    if (window) {
        if (!target) return fail(name + " -w requires a target");
        return proto::ScopeSelector{window_of(*target)};
    }
    if (pane) {
        if (!target) return fail(name + " -p requires a target");
        if (const auto* exact = pane_of(target)) return proto::ScopeSelector{*exact};
        return fail(name + " -p requires a pane target");
    }
    if (!target) return fail(name + " requires -g or a target");
    return std::visit([](const auto& value) { return proto::ScopeSelector{value}; }, target->value);
}

Outcome run_set_hook(const cli_args::SetHookArgs& args, const std::string& socket_path) {
    auto request_for = [&](const std::optional<proto::Target>& target)
        -> std::expected<proto::SetHookMutationRequest, ExitFailure> {
        auto scope = resolve_hook_scope("set-hook", args.global, args.window, args.pane, target);
        if (!scope) return std::unexpected(std::move(scope).error());
        if (auto valid = core::hooks::rules::validate_hook_registration(args.hook.hook_name, *scope); !valid) {
            return fail(valid.error().message());
        }
        proto::SetHookMutationRequest request;
        request.scope = std::move(*scope);
        request.hook = args.hook.hook_name;
        request.index = args.hook.index;
        request.command = args.command;
        request.append = args.append;
        request.unset = args.unset;
        request.run_immediately = args.run_immediately;
        return request;
    };
    if (tr::names_by_id(args.target)) {
        // The scope follows the kind of target, known once the id is.
        return run_command_resolved(socket_path, "set-hook", [&](Connection& c) -> ResolvedReply {
            auto target = tr::resolve_id_target(c, args.target);
            if (!target) return std::unexpected(std::move(target).error());
            auto request = request_for(*target);
            if (!request) return std::unexpected(std::move(request).error());
            return sent(commands::set_hook_mutation(c, std::move(*request)));
        });
    }
    auto request = request_for(args.target);
    if (!request) return std::unexpected(std::move(request).error());
    return run_command(socket_path, "set-hook",
                       [&](Connection& c) { return commands::set_hook_mutation(c, std::move(*request)); });
}

Outcome run_show_hooks(const cli_args::ShowHooksArgs& args, const std::string& socket_path) {
    std::optional<proto::ScopeSelector> scope;
    // With a window or pane id the scope is found once the id is resolved.
    const bool by_id = !args.global && tr::names_by_id(args.target);
    if (args.global) {
        if (args.target) return fail("show-hooks -g does not accept a target");
        scope = proto::ScopeSelector{proto::ScopeSelector::Global{}};
    } else if ((args.window || args.pane || args.target) && !by_id) {
        auto resolved = resolve_hook_scope("show-hooks", false, args.window, args.pane, args.target);
        if (!resolved) return std::unexpected(std::move(resolved).error());
        scope = std::move(*resolved);
    }
    return run_payload_command_resolved(socket_path, "show-hooks", [&](Connection& c) -> ResolvedReply {
        if (by_id) {
            auto target = tr::resolve_id_target(c, args.target);
            if (!target) return std::unexpected(std::move(target).error());
            auto resolved = resolve_hook_scope("show-hooks", false, args.window, args.pane, *target);
            if (!resolved) return std::unexpected(std::move(resolved).error());
            scope = std::move(*resolved);
        }
        if (!scope) {
            auto session = tr::resolve_current_session_target(c);
            if (!session) return std::unexpected(std::move(session).error());
            scope = proto::ScopeSelector{std::move(*session)};
        }
        if (args.hook) {
            if (auto valid = core::hooks::rules::validate_hook_scope(*args.hook, *scope); !valid) {
                return fail(valid.error().message());
            }
        }
        return sent(commands::show_hooks(c, {*scope, args.window, args.pane, args.hook}));
    });
}

Outcome run_set_environment(const cli_args::SetEnvironmentArgs& args, const std::string& socket_path) {
    if (args.clear && args.unset) return fail("set-environment accepts at most one of -r or -u");
    std::optional<proto::SetEnvironmentMode> mode;
    if (args.clear) mode = proto::SetEnvironmentMode::Remove;
    if (args.unset) mode = proto::SetEnvironmentMode::Unset;
    if (!mode && !args.value) return fail("set-environment requires a value");
    if (mode && args.value) return fail("set-environment -r and -u do not accept a value");
    return run_command_resolved(socket_path, "set-environment", [&](Connection& c) -> ResolvedReply {
        auto target = tr::resolve_id_session(c, args.target);
        if (!target) return std::unexpected(std::move(target).error());
        proto::SetEnvironmentRequest request;
        request.scope = args.global || !*target ? proto::ScopeSelector{proto::ScopeSelector::Global{}}
                                                : proto::ScopeSelector{std::move(**target)};
        request.name = args.name;
        request.value = args.value.value_or("");
        request.mode = mode;
        request.hidden = args.hidden;
        request.format = args.format;
        return sent(commands::set_environment(c, std::move(request)));
    });
}

}  // namespace zenk::cli

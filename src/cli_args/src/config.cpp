#include "zenk/cli_args/config.hpp"

#include <utility>

#include "zenk/cli_args/record.hpp"
#include "zenk/cli_args/targets.hpp"

namespace zenk::cli_args {

ArgError unknown_flag_error(std::string_view command, std::string_view flag) {
    return ArgError::message(ErrorKind::UnknownArgument,
                             "command " + std::string(command) + ": unknown flag " + std::string(flag));
}

const ArgRecord<SetOptionArgs>& SetOptionArgs::record() {
    using A = SetOptionArgs;
    static constexpr Field<A> fields[] = {
        arg::flag<&A::global>('g', "global"),
        arg::flag<&A::server>('s', "server"),
        arg::flag<&A::window>('w', "window"),
        arg::flag<&A::pane>('p', "pane"),
        arg::flag<&A::append>('a', "append"),
        arg::flag<&A::only_if_unset>('o', "only_if_unset"),
        arg::flag<&A::unset>('u', "unset"),
        arg::flag<&A::unset_pane_overrides>('U', "unset_pane_overrides"),
        arg::option<&A::target>('t', "target", option_target_reader()),
        arg::required_positional<&A::option>("option"),
        arg::positional<&A::value>("value").hyphen_values(),
    };
    static constexpr ArgRecord<A> record{fields};
    return record;
}

std::expected<SetOptionArgs, ArgError> SetOptionArgs::validate(SetOptionArgs args, bool window_form) {
    if (window_form) {
        const std::pair<bool, const char*> refused[] = {
            {args.server, "-s"}, {args.window, "-w"}, {args.pane, "-p"}, {args.unset_pane_overrides, "-U"}};
        for (const auto& [given, letter] : refused)
            if (given) return std::unexpected(unknown_flag_error("set-window-option", letter));
        return args;
    }
    const int scopes = int{args.server} + int{args.window} + int{args.pane};
    if (scopes >= 2)
        return std::unexpected(
            ArgError::message(ErrorKind::ArgumentConflict, "set-option accepts at most one of -s, -w, or -p"));
    if (!args.global && scopes == 0 && !args.target)
        return std::unexpected(ArgError::message(ErrorKind::MissingRequiredArgument,
                                                 "set-option requires a target or one of -g, -s, -w, or -p"));
    return args;
}

const ArgRecord<ShowOptionsArgs>& ShowOptionsArgs::record() {
    using A = ShowOptionsArgs;
    static constexpr Field<A> fields[] = {
        arg::flag<&A::global>('g', "global"),
        arg::flag<&A::server>('s', "server"),
        arg::flag<&A::window>('w', "window"),
        arg::flag<&A::pane>('p', "pane"),
        arg::flag<&A::quiet>('q', "quiet"),
        arg::flag<&A::value_only>('v', "value_only"),
        arg::option<&A::target>('t', "target", option_target_reader()),
        arg::positional<&A::name>("name").hyphen_values(),
    };
    static constexpr GroupDecl groups[] = {arg::exclusive_group("scope", {"server", "window", "pane"})};
    static constexpr ArgRecord<A> record{fields, groups};
    return record;
}

std::expected<ShowOptionsArgs, ArgError> ShowOptionsArgs::validate(ShowOptionsArgs args, bool window_form) {
    if (args.global && args.pane)
        return std::unexpected(
            ArgError::message(ErrorKind::ArgumentConflict, "show-options does not support combining -g and -p"));
    if (window_form) {
        const std::pair<bool, const char*> refused[] = {
            {args.quiet, "-q"}, {args.server, "-s"}, {args.window, "-w"}, {args.pane, "-p"}};
        for (const auto& [given, letter] : refused)
            if (given) return std::unexpected(unknown_flag_error("show-window-options", letter));
    }
    return args;
}

ZENK_ARG_RECORD(SetOptionArgs)
ZENK_ARG_RECORD(ShowOptionsArgs)

}  // namespace zenk::cli_args

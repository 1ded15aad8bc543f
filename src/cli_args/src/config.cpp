/*
 * Declares the arguments of the option, hook and environment commands and checks what the tables
 * alone do not express. Each record() gives the shared constant record that maps letters and
 * positionals to struct fields. The validate() functions take a filled struct by value and return
 * it unchanged or an error, with window_form telling which of two command names was used. The hook
 * parsers turn text into a hook name, with or without an index.
 */
#include "zenk/cli_args/config.hpp"

#include <utility>

#include "zenk/cli_args/record.hpp"
#include "zenk/cli_args/targets.hpp"
#include "zenk/text/number.hpp"

namespace zenk::cli_args {

// Builds messages such as "command set-window-option: unknown flag -s".
ArgError unknown_flag_error(std::string_view command, std::string_view flag) {
    return ArgError::message(ErrorKind::UnknownArgument,
                             "command " + std::string(command) + ": unknown flag " + std::string(flag));
}

const ArgRecord<SetOptionArgs>& SetOptionArgs::record() {
    using A = SetOptionArgs;
    // The value may begin with a hyphen, the option name has no such allowance. -u and -U are
    // separate flags. No scope group is declared here, as validate() does that check with its own
    // messages.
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

// The window form shares the struct but not all of its flags. It returns before the scope checks,
// so it needs neither -g nor a target.
std::expected<SetOptionArgs, ArgError> SetOptionArgs::validate(SetOptionArgs args, bool window_form) {
    if (window_form) {
        // The first match in this order is reported: with both -w and -p given, the error names
        // -w.
        const std::pair<bool, const char*> refused[] = {
            {args.server, "-s"}, {args.window, "-w"}, {args.pane, "-p"}, {args.unset_pane_overrides, "-U"}};
        for (const auto& [given, letter] : refused)
            if (given) return std::unexpected(unknown_flag_error("set-window-option", letter));
        return args;
    }
    // Counts the scope flags: -s with -p makes 2 and is refused. -g is not counted, so -g -w
    // passes.
    const int scopes = int{args.server} + int{args.window} + int{args.pane};
    if (scopes >= 2)
        return std::unexpected(
            ArgError::message(ErrorKind::ArgumentConflict, "set-option accepts at most one of -s, -w, or -p"));
    // Something must say where the option goes: -g, one scope flag or a target. -U alone does not
    // count.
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
    // Refuses two scope flags while parsing, so validate() does not check for them again. Giving
    // none is allowed.
    static constexpr GroupDecl groups[] = {arg::exclusive_group("scope", {"server", "window", "pane"})};
    static constexpr ArgRecord<A> record{fields, groups};
    return record;
}

std::expected<ShowOptionsArgs, ArgError> ShowOptionsArgs::validate(ShowOptionsArgs args, bool window_form) {
    // Comes before the window form check, so -g with -p gives the conflict error under both
    // command names.
    if (args.global && args.pane)
        return std::unexpected(
            ArgError::message(ErrorKind::ArgumentConflict, "show-options does not support combining -g and -p"));
    if (window_form) {
        // Refuses -q as well as the scope flags; -v, -g and a target remain usable in the window
        // form.
        const std::pair<bool, const char*> refused[] = {
            {args.quiet, "-q"}, {args.server, "-s"}, {args.window, "-w"}, {args.pane, "-p"}};
        for (const auto& [given, letter] : refused)
            if (given) return std::unexpected(unknown_flag_error("show-window-options", letter));
    }
    return args;
}

std::expected<proto::HookName, std::string> parse_hook_name(std::string_view text) {
    if (auto name = proto::hook_name_from_str(text)) return *name;
    return std::unexpected("unknown hook: " + std::string(text));
}

// Splits "name[12]" into the name and the index 12; text without a bracket gives a hook with no
// index. The index is checked before the name, so when both are wrong the index error is reported.
std::expected<IndexedHookName, std::string> parse_hook_with_index(std::string_view text) {
    std::string_view name = text;
    std::optional<std::uint32_t> index;
    if (const auto open = text.find('['); open != std::string_view::npos) {
        // "name[" and "name[3" are refused as unknown hooks. Past this check the closing bracket
        // comes after the opening one, so the length computed below can't go under zero.
        if (open + 1 == text.size() || text.back() != ']') return std::unexpected("unknown hook: " + std::string(text));
        // For "name[12]" the bracket is at 4 and the size is 8, so two characters are taken from
        // position 5.
        const auto digits = text.substr(open + 1, text.size() - open - 2);
        const auto value = text::parse_int<std::uint32_t>(digits);
        if (!value) return std::unexpected("invalid hook index: " + std::string(text));
        name = text.substr(0, open);
        index = *value;
    }
    auto hook = parse_hook_name(name);
    // Names only the part before the bracket: "nosuch[1]" gives "unknown hook: nosuch".
    if (!hook) return std::unexpected(std::move(hook.error()));
    return IndexedHookName{*hook, index};
}

const ArgRecord<SetHookArgs>& SetHookArgs::record() {
    using A = SetHookArgs;
    static constexpr Field<A> fields[] = {
        arg::flag<&A::append>('a', "append"),
        arg::flag<&A::global>('g', "global"),
        arg::flag<&A::pane>('p', "pane"),
        arg::flag<&A::run_immediately>('R', "run_immediately"),
        arg::option<&A::target>('t', "target", option_target_reader()),
        arg::flag<&A::unset>('u', "unset"),
        arg::flag<&A::window>('w', "window"),
        arg::required_positional<&A::hook>("hook", indexed_hook_name_reader()),
        arg::positional<&A::command>("command"),
    };
    // At least one of -g and -t is needed, and both may be given. -p and -w are outside the group,
    // so neither meets the requirement alone.
    static constexpr GroupDecl groups[] = {arg::required_group("scope", {"global", "target"})};
    static constexpr ArgRecord<A> record{fields, groups};
    return record;
}

const ArgRecord<ShowHooksArgs>& ShowHooksArgs::record() {
    using A = ShowHooksArgs;
    // The hook is optional and uses the reader without an index, whereas setting a hook uses the
    // indexed one. No scope is required.
    static constexpr Field<A> fields[] = {
        arg::flag<&A::global>('g', "global"),
        arg::flag<&A::pane>('p', "pane"),
        arg::option<&A::target>('t', "target", option_target_reader()),
        arg::flag<&A::window>('w', "window"),
        arg::positional<&A::hook>("hook", hook_name_reader()),
    };
    static constexpr ArgRecord<A> record{fields};
    return record;
}

const ArgRecord<SetEnvironmentArgs>& SetEnvironmentArgs::record() {
    using A = SetEnvironmentArgs;
    // -r and -u each name the other as a conflict, so the rule reads the same from either entry.
    // The value is optional, and nothing here ties its absence to -r or -u.
    static constexpr Field<A> fields[] = {
        arg::flag<&A::global>('g', "global"),
        arg::option<&A::target>('t', "target", session_name_reader()),
        arg::flag<&A::format>('F', "format"),
        arg::flag<&A::hidden>('h', "hidden"),
        arg::flag<&A::clear>('r', "clear").conflicts_with({"unset"}),
        arg::flag<&A::unset>('u', "unset").conflicts_with({"clear"}),
        arg::required_positional<&A::name>("name"),
        arg::positional<&A::value>("value"),
    };
    // Exactly one of -g and -t must be given, which is stricter than the scope rule for setting
    // hooks.
    static constexpr GroupDecl groups[] = {arg::required_exclusive_group("scope", {"global", "target"})};
    static constexpr ArgRecord<A> record{fields, groups};
    return record;
}

const ArgRecord<ShowEnvironmentArgs>& ShowEnvironmentArgs::record() {
    using A = ShowEnvironmentArgs;
    static constexpr Field<A> fields[] = {
        arg::flag<&A::global>('g', "global"), arg::option<&A::target>('t', "target", session_name_reader()),
        arg::flag<&A::hidden>('h', "hidden"), arg::flag<&A::shell_format>('s', "shell_format"),
        arg::positional<&A::name>("name"),
    };
    // The same pair may not be combined here either, but leaving out both is accepted.
    static constexpr GroupDecl groups[] = {arg::exclusive_group("scope", {"global", "target"})};
    static constexpr ArgRecord<A> record{fields, groups};
    return record;
}

// Lists each record type above once; a type added to the file belongs here too.
ZENK_ARG_RECORD(SetOptionArgs)
ZENK_ARG_RECORD(ShowOptionsArgs)
ZENK_ARG_RECORD(SetHookArgs)
ZENK_ARG_RECORD(ShowHooksArgs)
ZENK_ARG_RECORD(SetEnvironmentArgs)
ZENK_ARG_RECORD(ShowEnvironmentArgs)

}  // namespace zenk::cli_args

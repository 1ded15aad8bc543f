/*
 * Turns a command that has already been split into a name and arguments into a typed Command. The
 * arguments are flattened into plain words and into one text, then the table in command_list.def
 * is expanded twice: first to find the kind for the name, then to pick the parse function for that
 * kind. All parse functions share one signature so that any row can name any of them. They may
 * move out of the Input they get, so only one of them can run on it.
 */
#include "zenk/cli_args/queue.hpp"

#include "zenk/cli_args/command_payload.hpp"
#include "zenk/proto/command_names.hpp"
#include "zenk/types/broken_invariant.hpp"

namespace zenk::cli_args::queue {

namespace {

using core::command_parser::ParsedCommand;
using Result = std::expected<Command, ArgError>;

// What every row's parse receives.
struct Input {
    std::string name;                // as it reached the translation
    std::vector<std::string> words;  // the arguments, blocks as command text
    std::string command_text;        // the whole command as command text
};

// The last step of most rows: an error passes through unchanged, and a payload is moved into a
// Command of kind K.
template <CommandKind K>
Result wrap(std::expected<CommandPayload<K>, ArgError> parsed) {
    if (!parsed) return std::unexpected(std::move(parsed.error()));
    return Command::make<K>(std::move(*parsed));
}

// The plain row: the words alone decide the payload, with no check across arguments afterwards.
template <CommandKind K>
Result record(std::string_view name, Input& input) {
    return wrap<K>(parse_command_args<CommandPayload<K>>(name, std::move(input.words)));
}

// Adds a second stage after parsing. P::validate sees the complete arguments and can still turn
// them into an error, while a parse error returns before it runs.
template <CommandKind K>
Result validated(std::string_view name, Input& input) {
    using P = CommandPayload<K>;
    auto parsed = parse_command_args<P>(name, std::move(input.words));
    if (!parsed) return std::unexpected(std::move(parsed.error()));
    return wrap<K>(P::validate(std::move(*parsed)));
}

// Stores the text of the whole command next to the parsed arguments. The text is moved in only
// once parsing has succeeded.
template <CommandKind K>
Result queued(std::string_view name, Input& input) {
    auto parsed = parse_queue_command_args<CommandPayload<K>>(name, std::move(input.words));
    if (!parsed) return std::unexpected(std::move(parsed.error()));
    parsed->command_text = std::move(input.command_text);
    return Command::make<K>(std::move(*parsed));
}

// The words are only checked here, not kept, so success always gives an empty NoArgs payload.
template <CommandKind K>
Result no_args(std::string_view name, Input& input) {
    if (auto parsed = parse_no_args(name, input.words); !parsed) return std::unexpected(std::move(parsed.error()));
    return Command::make<K>(NoArgs{});
}

template <CommandKind K>
Result set_option(std::string_view name, Input& input) {
    return wrap<K>(parse_set_option_args(name, std::move(input.words)));
}

template <CommandKind K>
Result show_options(std::string_view name, Input& input) {
    return wrap<K>(parse_show_options_args(name, std::move(input.words)));
}

// The name is ignored because the parser for this command takes only the words.
template <CommandKind K>
Result resize_pane(std::string_view, Input& input) {
    return wrap<K>(parse_resize_pane_args(std::move(input.words)));
}

template <CommandKind K>
Result select_pane(std::string_view, Input& input) {
    return wrap<K>(parse_select_pane_args(std::move(input.words)));
}

// The row accepting `name` exactly (canonical name or the row's own alias).
std::optional<CommandKind> find_row(std::string_view name) {
    // These two constants are what the last column of a table row refers to, so they must be in
    // scope where the table is included.
    constexpr bool name_or_alias = true;
    constexpr bool name_only = false;
// Each row becomes one test, and the first match returns. The alias counts only if the row allows
// it, and the check for an empty name keeps such a name from matching an alias that is empty too.
#define ZENK_CLI_COMMAND(Variant, Payload, parse, names)                                       \
    if (name == proto::command_name(proto::CommandId::Variant) ||                              \
        (names && name == proto::command_alias(proto::CommandId::Variant) && !name.empty())) { \
        return CommandKind::Variant;                                                           \
    }
#include "zenk/cli_args/command_list.def"
    return std::nullopt;
}

}  // namespace

std::expected<Command, ArgError> command_from_parsed(ParsedCommand parsed) {
    Input input;
    input.name = std::move(parsed.name);
    std::string arguments_text;
    input.words.reserve(parsed.args.size());
    for (const auto& arg : parsed.args) {
        // The words take text arguments as they are and blocks as command text, while the joined
        // text uses the command form for both. Each argument brings its own leading blank, so the
        // name can later be put directly in front.
        input.words.push_back(arg.is_text() ? arg.text() : arg.to_command_string());
        arguments_text += ' ';
        arguments_text += arg.to_command_string();
    }
    // From here on everything needed is in input, so the parsed arguments can be released before
    // the parse.
    parsed = {};

    const auto kind = find_row(input.name);
    if (!kind) {
        // An unknown name is not an error at this point. The name and words are kept in the
        // command so that a later stage can deal with them.
        return Command::make<CommandKind::Unsupported>(
            UnsupportedCommandArgs{std::move(input.name), std::move(input.words)});
    }
    // Under its canonical name, so an alias and the full name give equal
    // commands; the server reads either.
    input.command_text = std::string(command_name(*kind)) + arguments_text;
    switch (*kind) {
// The parse gets the canonical name even if an alias was typed. parse_set_option_args and
// parse_show_options_args depend on this, as they compare against full names and throw on others.
#define ZENK_CLI_COMMAND(Variant, Payload, parse, names) \
    case CommandKind::Variant:                           \
        return parse<CommandKind::Variant>(proto::command_name(proto::CommandId::Variant), input);
#include "zenk/cli_args/command_list.def"
        // The table cannot contain a row of this kind, since its case label would clash with this
        // one, so find_row does not return it.
        case CommandKind::Unsupported:
            break;
    }
    throw BrokenInvariant("command row without a parse");
}

// Serves two commands with one argument struct. The name tells them apart, and a name other than
// these two is a programming error, hence the exception instead of an ArgError.
std::expected<SetOptionArgs, ArgError> parse_set_option_args(std::string_view name, std::vector<std::string> words) {
    bool window_form = false;
    if (name == "set-window-option")
        window_form = true;
    else if (name != "set-option")
        throw BrokenInvariant("unexpected set-option command name");
    auto parsed = parse_command_args<SetOptionArgs>(name, std::move(words));
    if (!parsed) return parsed;
    // Parsing is the same for both forms; only the validation is told which one was used.
    return SetOptionArgs::validate(std::move(*parsed), window_form);
}

// Follows the same scheme as parse_set_option_args, with its own pair of names and its own struct.
std::expected<ShowOptionsArgs, ArgError> parse_show_options_args(std::string_view name,
                                                                 std::vector<std::string> words) {
    bool window_form = false;
    if (name == "show-window-options")
        window_form = true;
    else if (name != "show-options")
        throw BrokenInvariant("unexpected show-options command name");
    auto parsed = parse_command_args<ShowOptionsArgs>(name, std::move(words));
    if (!parsed) return parsed;
    return ShowOptionsArgs::validate(std::move(*parsed), window_form);
}

}  // namespace zenk::cli_args::queue

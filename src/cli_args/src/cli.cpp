/*
 * Turns the program's argument list into a Cli value holding the global options and the commands
 * to run. parse() reads the options into a RawCli, whose trailing words are checked as UTF-8,
 * rewritten for the built-in aliases and handed to the command parser. Cli::from_raw() then
 * translates the parsed commands and moves the options across. Each step returns its error at
 * once, so a caller gets either a complete Cli or one ArgError.
 */
#include "zenk/cli_args/cli.hpp"

#include <string_view>

#include "zenk/cli_args/arg_parser.hpp"
#include "zenk/cli_args/command_table.hpp"
#include "zenk/cli_args/queue.hpp"
#include "zenk/cli_args/record.hpp"
#include "zenk/core/command_parser/command_parser.hpp"
#include "zenk/text/utf8.hpp"

namespace zenk::cli_args {

namespace {

constexpr std::string_view kProgram = "zenk";
constexpr std::string_view kVersion = "0.2.0";

// The last component of the program's path, as usage lines name it; empty
// when there is none or it is not UTF-8.
std::string program_file_name(std::string_view path) {
    std::string_view last;
    std::size_t start = 0;
    // The bound includes path.size(), so an empty path or one ending in a slash gets a last pass
    // with an empty part, which is skipped. "/usr/bin/zenk" gives "zenk", and "a/b/" gives "b".
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        std::string_view part = path.substr(start, end - start);
        // A "." part is passed over, so "bin/." still yields "bin".
        if (!part.empty() && part != ".") last = part;
        start = end + 1;
    }
    if (last.empty() || last == ".." || !text::is_valid_utf8(last)) return {};
    return std::string(last);
}

// Chooses the error kind from the start of the parser's message, so these prefixes must match its
// wording exactly. "unknown command: foo" becomes "unrecognized subcommand 'foo'"; text with
// neither prefix is reported unchanged as a value error.
ArgError from_command_parser(const std::string& message) {
    constexpr std::string_view unknown = "unknown command: ";
    constexpr std::string_view ambiguous = "ambiguous command: ";
    if (message.starts_with(unknown))
        return ArgError::message(ErrorKind::InvalidSubcommand,
                                 "unrecognized subcommand '" + message.substr(unknown.size()) + "'");
    if (message.starts_with(ambiguous)) return ArgError::message(ErrorKind::InvalidSubcommand, message);
    return ArgError::message(ErrorKind::ValueValidation, message);
}

}  // namespace

const ArgRecord<RawCli>& RawCli::record() {
    using A = RawCli;
    // Flags declared as counters keep a number rather than a yes or no, and repeated options
    // collect a list. File names, socket values and command words are read as OS text, so they
    // need not be UTF-8 at this stage.
    static constexpr Field<A> fields[] = {
        arg::flag<&A::assume_256_colors>('2', "assume_256_colors"),
        arg::counter<&A::control_mode>('C', "control_mode"),
        arg::flag<&A::no_fork>('D', "no_fork"),
        arg::option<&A::shell_command>('c', "shell_command").value_name("shell-command"),
        arg::repeated<&A::config_files>('f', "config_files", readers::os_text()).value_name("file"),
        arg::flag<&A::login_shell>('l', "login_shell"),
        arg::option<&A::socket_name>('L', "socket_name", readers::os_text()).value_name("socket-name"),
        arg::flag<&A::no_start_server>('N', "no_start_server"),
        arg::option<&A::socket_path>('S', "socket_path", readers::os_text()).value_name("socket-path"),
        arg::repeated<&A::terminal_features>('T', "terminal_features").value_name("features"),
        arg::flag<&A::utf8>('u', "utf8"),
        arg::counter<&A::verbose>('v', "verbose"),
        arg::trailing<&A::command>("command", readers::os_text()),
    };
    static constexpr ArgRecord<A> record{fields};
    return record;
}

// Replaces an alias only where a command starts: at the first word or after a separator.
// {"choose-window;", "choose-session"} becomes {"choose-tree", "-w;", "choose-tree", "-s"}, while
// the same word as an argument is left alone.
std::vector<std::string> rewrite_builtin_aliases(std::vector<std::string> words) {
    std::vector<std::string> out;
    // One extra slot covers a single alias, which turns one word into two; more aliases just make
    // the vector grow.
    out.reserve(words.size() + 1);
    bool starts_command = true;
    for (auto& word : words) {
        bool ends_command = false;
        std::string_view name = word;
        if (word == ";") {
            ends_command = true;
            name = {};
        } else if (word.size() > 1 && word.back() == ';' && word[word.size() - 2] != '\\') {
            // A closing semicolon ends the command and is cut from the name before comparing. One
            // preceded by a backslash is part of the word.
            ends_command = true;
            name.remove_suffix(1);
        }
        const char* flag = nullptr;
        if (starts_command && name == "choose-window") flag = "-w";
        if (starts_command && name == "choose-session") flag = "-s";
        if (flag) {
            out.emplace_back("choose-tree");
            // The semicolon moves to the flag, now the command's last word; left on "choose-tree"
            // it would cut the flag off.
            out.push_back(std::string(flag) + (ends_command ? ";" : ""));
        } else {
            out.push_back(std::move(word));
        }
        starts_command = ends_command;
    }
    return out;
}

std::expected<Cli, ArgError> Cli::from_raw(RawCli raw, core::command_parser::ParsedCommands parsed) {
    Cli cli;
    // The text form must be taken before into_commands() consumes the parsed value.
    if (!parsed.commands.empty()) cli.initial_commands.push_back(parsed.to_command_string());
    for (auto& command : std::move(parsed).into_commands()) {
        auto translated = queue::command_from_parsed(std::move(command));
        // One command that can't be translated fails the whole line, and the commands already
        // collected are dropped.
        if (!translated) return std::unexpected(std::move(translated.error()));
        cli.commands.push_back(std::move(*translated));
    }
    // A copy, so the list still holds its first command.
    if (!cli.commands.empty()) cli.first_command = cli.commands.front();

    cli.assume_256_colors = raw.assume_256_colors;
    cli.control_mode = raw.control_mode;
    cli.no_fork = raw.no_fork;
    cli.shell_command = std::move(raw.shell_command);
    cli.config_files = std::move(raw.config_files);
    cli.login_shell = raw.login_shell;
    cli.socket_name = std::move(raw.socket_name);
    cli.no_start_server = raw.no_start_server;
    cli.socket_path = std::move(raw.socket_path);
    cli.terminal_features = std::move(raw.terminal_features);
    cli.utf8 = raw.utf8;
    cli.verbose = raw.verbose;
    return cli;
}

std::expected<Cli, ArgError> parse(std::span<const std::string> arguments) {
    CommandSpec spec;
    spec.name = std::string(kProgram);
    spec.version = std::string(kVersion);
    // Stores the function and not its text, so building the spec does not build the command list.
    spec.after_help = &implemented_command_help;
    if (!arguments.empty()) spec.usage_name = program_file_name(arguments.front());
    RawCli::record().define_arguments(spec);
    // Runs after the version is set, because the version flag is added only for a non-empty
    // version.
    spec.add_auto_help_and_version();

    // The first argument is the program path and is not parsed. An empty span is passed as it is,
    // since subspan(1) is not allowed on it.
    auto matches = parse_arguments(spec, arguments.empty() ? arguments : arguments.subspan(1));
    if (!matches) return std::unexpected(std::move(matches.error()));
    auto raw = RawCli::record().read_arguments(*matches);
    if (!raw) return std::unexpected(std::move(raw.error()));
    // No command words is a valid call and gives a Cli with an empty command list.
    if (raw->command.empty()) return Cli::from_raw(std::move(*raw), {});

    // The words were read as OS text, so their encoding is checked before the command parser sees
    // them.
    for (const auto& word : raw->command)
        if (!text::is_valid_utf8(word))
            return std::unexpected(ArgError::message(ErrorKind::InvalidUtf8, "invalid UTF-8 in command argument"));
    const auto words = rewrite_builtin_aliases(std::move(raw->command));
    raw->command.clear();

    auto parsed = core::command_parser::CommandParser().parse_arguments(words);
    if (!parsed) return std::unexpected(from_command_parser(parsed.error().message));
    return Cli::from_raw(std::move(*raw), std::move(*parsed));
}

}  // namespace zenk::cli_args

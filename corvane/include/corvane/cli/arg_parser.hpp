// A small table-declared command-line parser.
//
// A program declares its command tree as constant tables (`CommandSpec`
// with `ArgSpec` rows) and `parse` turns the process arguments into
// `Matches`, or into a `ParseExit`: the text, stream and status with which
// the process ends instead (help, version, grammar errors).
//
// Grammar: long options only ("--name value" or "--name=value"), plus
// -h/--help on every command and -V/--version on the root when it has a
// version. Switches take no value. A trailing option takes every word after
// it. "--" ends the options. A command with subcommands requires one and
// gets a `help` subcommand; given none, its help goes to standard error with
// status 2. Grammar errors go to standard error with status 2; help and
// version to standard output with status 0. An option may appear once.
//
// Texts may carry ANSI styles for the console writer to keep or strip.
//
// Tables are immutable; `parse` is a pure function of its arguments.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::cli {

enum class ArgStyle : std::uint8_t {
    Switch,      // --once
    Option,      // --runner <RUNNER>
    Trailing,    // --runner-command <COMMAND>... : every word after it
    Positional,  // <QUERY>
};

enum class ValueKind : std::uint8_t {
    String,  // valid UTF-8
    Path,    // bytes as given
    U64,
    I64,
    Usize,
    Choice,  // one of `choices`, exactly
};

struct ArgSpec {
    std::string_view id;              // key in Matches; also the value name's source
    ArgStyle style = ArgStyle::Switch;
    std::string_view long_name = {};  // without "--"; empty for positionals
    std::string_view value_name = {};
    ValueKind kind = ValueKind::String;
    std::span<const std::string_view> choices = {};
    std::optional<std::string_view> default_value = {};  // switches default to "false"
    std::string_view env = {};        // environment fallback, read like a command-line value
    std::string_view help = {};
    bool required = false;
    bool hidden = false;
};

struct CommandSpec {
    std::string_view name;
    std::string_view about;
    std::span<const ArgSpec> args = {};
    std::span<const CommandSpec> subcommands = {};
    bool hidden = false;
    std::string_view version = {};  // root only: enables -V/--version
};

// The values found for one command, and the subcommand chosen under it.
class Matches {
public:
    std::string_view name;  // the command's name

    // Switches: present or by default; every other kind: has a value.
    bool flag(std::string_view id) const;
    std::optional<std::string> value(std::string_view id) const;
    std::vector<std::string> values(std::string_view id) const;
    // Whether the value came from the command line (not the environment or a default).
    bool given(std::string_view id) const;

    const Matches* subcommand() const { return subcommand_.get(); }

private:
    friend class Parser;
    struct Found {
        std::vector<std::string> values;
        bool from_command_line = false;
    };
    std::map<std::string, Found, std::less<>> args_;
    std::shared_ptr<const Matches> subcommand_;
};

struct ParseExit {
    int status = 0;
    bool to_stderr = false;
    std::string text;
};

using EnvLookup = std::function<std::optional<std::string>(std::string_view)>;

// `args[0]` names the program in usage lines (its file name only).
std::expected<Matches, ParseExit> parse(const CommandSpec& root, std::span<const std::string> args,
                                        const EnvLookup& env);

// A usage error raised after parsing (while turning matches into records).
ParseExit usage_error(std::string_view message);

// The help screen of the command at `path` below `root` (empty: the root),
// as `--help` prints it; `program` names the program in its usage line.
std::string render_help(const CommandSpec& root, std::span<const std::string_view> path,
                        std::string_view program);

}  // namespace corvane::cli

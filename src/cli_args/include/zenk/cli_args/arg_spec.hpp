// The declarations the argument parser works from: one CommandSpec per
// parsed command, holding its arguments (switches, options, positionals)
// and its named groups in declaration order.
//
// A CommandSpec is plain data. Records build theirs through record.hpp; the
// top-level command line builds its own. The parser (arg_parser.hpp) reads
// a spec and never changes it.
//
// Plain values; safe to share read-only between threads.
#pragma once

#include <any>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace zenk::cli_args {

// Why a value reader refused a raw value. `value` is the text the message
// quotes (usually the raw value), `cause` the reader's own reason.
struct ValueRejection {
    enum class Kind { InvalidUtf8, Invalid };
    Kind kind = Kind::Invalid;
    std::string value;
    std::string cause;
};

// Turns one raw value (bytes as the user gave them) into the typed value the
// record field holds, wrapped in std::any.
using ReadValue = std::expected<std::any, ValueRejection> (*)(std::string_view raw);

enum class ArgAction : std::uint8_t {
    SetTrue,  // a switch: true when given
    Set,      // one value; given twice is an error
    Append,   // one value per occurrence, collected in order
    Count,    // counts its occurrences (saturating at 255)
    Help,     // stops parsing with the help text
    Version,  // stops parsing with the version text
};

inline constexpr std::size_t kUnbounded = static_cast<std::size_t>(-1);

struct ArgSpec {
    std::string id;
    char32_t short_flag = 0;  // 0: no letter
    std::string long_flag;    // empty: no long form (only --help and --version have one)
    std::string value_name;   // shown as <NAME> or [NAME]
    std::string help;         // help line; usually empty
    ArgAction action = ArgAction::SetTrue;
    bool required = false;
    bool hyphen_values = false;  // a value may begin with "-"
    bool trailing = false;       // a positional list that takes every word after its first
    // Values per occurrence: 1..1 for options and positionals, 0..1 for an
    // option with an optional value, 1..kUnbounded for positional lists.
    std::size_t min_values = 1;
    std::size_t max_values = 1;
    std::string bare_value;  // the value of an option given without one (min_values == 0)
    ReadValue read = nullptr;
    std::vector<std::string> conflicts;  // ids this argument excludes
    std::size_t display_order = 0;       // set by CommandSpec::add

    bool is_positional() const { return short_flag == 0 && long_flag.empty(); }
    bool takes_value() const { return action == ArgAction::Set || action == ArgAction::Append; }
    bool is_multiple_values() const { return max_values > 1; }
    bool is_multiple() const { return is_multiple_values() || action == ArgAction::Append; }
};

// A named set of arguments. Not required and not multiple: at most one member
// may be given. Required: at least one (exactly one unless multiple).
struct GroupSpec {
    std::string id;
    std::vector<std::string> members;
    bool required = false;
    bool multiple = false;
};

struct CommandSpec {
    std::string name;        // shown in usage lines and as the version's name
    std::string usage_name;  // replaces `name` in usage lines when set (the program's file name)
    std::string about;       // shown at the head of the help
    // The text shown after the argument list, made only when help is shown
    // (the command line's list of every command); none for no text.
    const std::string& (*after_help)() = nullptr;
    std::string version;     // shown by the version flag
    std::vector<ArgSpec> args;
    std::vector<GroupSpec> groups;

    // Appends an argument; non-positionals get the next display order.
    void add(ArgSpec arg);
    void add(GroupSpec group) { groups.push_back(std::move(group)); }
    // The automatic `-h, --help` and `-V, --version` flags of the top-level
    // line, listed after every other option.
    void add_auto_help_and_version();
    // The per-command `--help` switch: no letter, help line "Print help".
    void add_long_help();

    const ArgSpec* find(std::string_view id) const;
    const GroupSpec* find_group(std::string_view id) const;
    const ArgSpec* find_short(char32_t letter) const;
    const ArgSpec* find_long(std::string_view name) const;
    bool has_positionals() const;
    // The groups that hold the argument, in declaration order.
    std::vector<const GroupSpec*> groups_of(std::string_view id) const;
};

}  // namespace zenk::cli_args

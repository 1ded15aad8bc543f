/*
 * Builds the argument list of a command and answers lookups on it by id, short letter, long name
 * or group. Arguments stay in the order they were added, and a lookup walks from the front, so the
 * first of two equal entries wins. Lookups return pointers into the spec's own lists, so finish
 * adding before keeping one.
 */
#include "zenk/cli_args/arg_spec.hpp"

#include <algorithm>

namespace zenk::cli_args {

void CommandSpec::add(ArgSpec arg) {
    // An argument without a value takes zero values, whatever counts the caller had set.
    if (!arg.takes_value()) {
        arg.min_values = 0;
        arg.max_values = 0;
    }
    if (!arg.is_positional()) {
        // Only options already in the list are counted, so positionals take no rank: after option,
        // positional, option, the next option gets 2.
        arg.display_order = static_cast<std::size_t>(
            std::count_if(args.begin(), args.end(), [](const ArgSpec& a) { return !a.is_positional(); }));
    }
    args.push_back(std::move(arg));
}

// Set the version first, since an empty one leaves out -V. The flags bypass add(), which would
// replace their display order with a count.
void CommandSpec::add_auto_help_and_version() {
    // Listed after every declared option, whatever was declared before.
    constexpr std::size_t kLast = 999;
    const auto flag = [&](const char* id, char32_t letter, const char* help, ArgAction action) {
        ArgSpec arg;
        arg.id = id;
        arg.short_flag = letter;
        arg.long_flag = id;
        arg.help = help;
        arg.action = action;
        arg.min_values = arg.max_values = 0;
        arg.display_order = kLast;
        args.push_back(std::move(arg));
    };
    flag("help", U'h', "Print help", ArgAction::Help);
    if (!version.empty()) flag("version", U'V', "Print version", ArgAction::Version);
}

// Has no short letter, and goes through add(), so it is ranked where it is added.
void CommandSpec::add_long_help() {
    ArgSpec arg;
    arg.id = "help";
    arg.long_flag = "help";
    arg.help = "Print help";
    arg.action = ArgAction::Help;
    add(std::move(arg));
}

const ArgSpec* CommandSpec::find(std::string_view id) const {
    for (const auto& arg : args)
        if (arg.id == id) return &arg;
    return nullptr;
}

const GroupSpec* CommandSpec::find_group(std::string_view id) const {
    for (const auto& group : groups)
        if (group.id == id) return &group;
    return nullptr;
}

const ArgSpec* CommandSpec::find_short(char32_t letter) const {
    for (const auto& arg : args)
        if (arg.short_flag != 0 && arg.short_flag == letter) return &arg;
    return nullptr;
}

const ArgSpec* CommandSpec::find_long(std::string_view name) const {
    for (const auto& arg : args)
        if (!arg.long_flag.empty() && arg.long_flag == name) return &arg;
    return nullptr;
}

bool CommandSpec::has_positionals() const {
    return std::any_of(args.begin(), args.end(), [](const ArgSpec& a) { return a.is_positional(); });
}

std::vector<const GroupSpec*> CommandSpec::groups_of(std::string_view id) const {
    std::vector<const GroupSpec*> out;
    for (const auto& group : groups)
        if (std::find(group.members.begin(), group.members.end(), id) != group.members.end()) out.push_back(&group);
    return out;
}

}  // namespace zenk::cli_args

/*
 * Turns command text, or a list of ready words, into commands whose names are resolved against the
 * command table. Text goes through a GrammarParser, whose lexer asks this parser for variables and
 * home directories; a word list is split at semicolons instead. Both paths end in
 * expand_and_lookup, which replaces aliases by running their bodies through parse_inner again. The
 * with_ methods change a copy and return it, so a configured parser can be extended without
 * touching the one it came from.
 */
#include "zenk/core/command_parser/command_parser.hpp"

#include "command_parser/condition_format.hpp"
#include "command_parser/grammar.hpp"

namespace zenk::core::command_parser {

CommandParser::CommandParser() {
    const auto defaults = default_command_aliases();
    aliases_.assign(defaults.begin(), defaults.end());
}

CommandParser CommandParser::with_environment_store(const GlobalEnvironmentSource& store) const {
    CommandParser parser = *this;
    store.for_each_global([&](std::string_view name, const std::optional<std::string>& value) {
        if (value) parser.environment_.emplace_back(std::string(name), *value);
    });
    return parser;
}

CommandParser CommandParser::with_format_value(std::string name, std::string value) const {
    CommandParser parser = *this;
    parser.format_values_.emplace_back(std::move(name), std::move(value));
    return parser;
}

CommandParser CommandParser::with_format_values(std::vector<std::pair<std::string, std::string>> values) const {
    CommandParser parser = *this;
    for (auto& value : values) parser.format_values_.push_back(std::move(value));
    return parser;
}

CommandParser CommandParser::with_user_home(std::string user, std::string home) const {
    CommandParser parser = *this;
    parser.user_homes_.emplace_back(std::move(user), std::move(home));
    return parser;
}

CommandParser CommandParser::with_default_home(std::string home) const {
    CommandParser parser = *this;
    parser.default_home_ = std::move(home);
    return parser;
}

// Entries are appended and not replaced, so the search runs backwards and the latest one added for
// a name wins.
std::optional<std::string> CommandParser::lookup_environment(std::string_view name) const {
    for (auto it = environment_.rbegin(); it != environment_.rend(); ++it) {
        if (it->first == name) return it->second;
    }
    return std::nullopt;
}

// An empty user asks for a non-empty HOME in the environment, else default_home_, which may be
// unset. Named users are searched from the front, so the first entry for a name wins here, unlike
// in lookup_environment.
std::optional<std::string> CommandParser::expand_tilde(std::string_view user) const {
    if (user.empty()) {
        if (auto home = lookup_environment("HOME"); home && !home->empty()) return home;
        return default_home_;
    }
    for (const auto& [name, home] : user_homes_) {
        if (name == user) return home;
    }
    return std::nullopt;
}

ParseResult CommandParser::parse(std::string_view text) const {
    return parse_inner(text, false, false);
}

ParseResult CommandParser::parse_one_group(std::string_view text) const {
    return parse_inner(text, false, true);
}

ParseResult CommandParser::parse_inner(std::string_view text, bool in_alias, bool one_group) const {
    GrammarParser grammar(text, *this, one_group);
    auto parsed = grammar.parse_all();
    if (!parsed) return parsed;
    return expand_and_lookup(std::move(*parsed), in_alias);
}

// Words arrive already split, so no quotes or variables are handled here. A trailing semicolon
// ends a command: the words "a", "b;", "c" give command a with argument b, then command c. A word
// "b\;" becomes the argument "b;" instead; that test comes before the plain one because such a
// word ends in a semicolon too.
ParseResult CommandParser::parse_arguments(std::span<const std::string> words) const {
    ParsedCommands list;
    std::vector<CommandArgument> current;
    const auto finish = [&]() -> std::expected<void, CommandParseError> {
        if (current.empty()) return {};
        auto command = command_from_arguments(std::move(current), 1);
        current.clear();
        if (!command) return std::unexpected(std::move(command.error()));
        list.push_command(std::move(*command));
        return {};
    };
    for (const auto& word : words) {
        if (word == ";") {
            if (auto r = finish(); !r) return std::unexpected(r.error());
        } else if (word.ends_with("\\;")) {
            current.push_back(CommandArgument::text(word.substr(0, word.size() - 2) + ";"));
        } else if (word.ends_with(';')) {
            current.push_back(CommandArgument::text(word.substr(0, word.size() - 1)));
            if (auto r = finish(); !r) return std::unexpected(r.error());
        } else {
            current.push_back(CommandArgument::text(word));
        }
    }
    if (auto r = finish(); !r) return std::unexpected(r.error());
    return expand_and_lookup(std::move(list), false);
}

ParseResult CommandParser::expand_and_lookup(ParsedCommands commands, bool in_alias) const {
    ParsedCommands result;
    result.assignments = commands.assignments;
    result.one_group = commands.one_group;

    for (auto& command : commands.commands) {
        const CommandAlias* alias = nullptr;
        // Aliases are not looked up within an alias body, so one whose body starts with its own
        // name cannot recurse forever.
        if (!in_alias) {
            for (const auto& candidate : aliases_) {
                if (candidate.name == command.name) {
                    alias = &candidate;
                    break;
                }
            }
        }
        if (alias) {
            // The alias body sees the assignments of the list it stands in.
            CommandParser alias_parser = *this;
            for (const auto& assignment : commands.assignments) {
                alias_parser.environment_.emplace_back(assignment.name, assignment.value);
            }
            auto expansion = alias_parser.parse_inner(alias->value, true, true);
            if (!expansion) return expansion;
            // Expanded commands take the line of the command that named the alias, not their place
            // in the body, because CommandQueue groups adjacent commands by line.
            for (auto& expanded : expansion->commands) expanded.line = command.line;
            if (!expansion->commands.empty()) {
                // Arguments written after the alias go to the last command of its body:
                // "choose-window -x" becomes "choose-tree -w -x".
                auto& args = expansion->commands.back().args;
                for (auto& arg : command.args) args.push_back(std::move(arg));
            }
            result.append(std::move(*expansion));
            continue;
        }

        for (auto& arg : command.args) {
            if (!arg.is_block()) continue;
            // A block holds a command list of its own, so its names are resolved now and a bad one
            // fails the whole parse.
            auto block = expand_and_lookup(std::move(arg.block()), in_alias);
            if (!block) return block;
            arg = CommandArgument::block(std::move(*block));
        }
        auto entry = lookup_command_at(command.name, command.line);
        if (!entry) return std::unexpected(std::move(entry.error()));
        // A short alias or unique prefix gives way to the table's full name, so the result holds
        // full names.
        command.name = std::string((*entry)->name);
        result.push_command(std::move(command));
    }
    return result;
}

ParseResult parse_command_string(std::string_view text) { return CommandParser().parse(text); }

std::expected<ParsedCommand, CommandParseError> command_from_arguments(
    std::vector<CommandArgument> arguments, std::size_t line) {
    if (arguments.empty() || !arguments.front().is_text()) {
        return std::unexpected(CommandParseError{line, "no command"});
    }
    ParsedCommand command;
    command.name = arguments.front().text();
    command.line = line;
    command.args.assign(std::make_move_iterator(arguments.begin() + 1),
                        std::make_move_iterator(arguments.end()));
    return command;
}

// Empty text and exactly "0" are false and other text is true, so "00" and a single space count as
// true. Text without "#{" is judged as it stands.
bool condition_is_true(std::span<const std::pair<std::string, std::string>> format_values,
                       std::string_view condition) {
    const std::string value = condition.find("#{") != std::string_view::npos
                                  ? detail::expand_condition_format(format_values, condition)
                                  : std::string(condition);
    return !value.empty() && value != "0";
}

}  // namespace zenk::core::command_parser

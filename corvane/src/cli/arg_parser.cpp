/*
 * Parses a command line against CommandSpec tables into nested Matches, one for each command level
 * entered. parse hands the words after the program name to parse_command, which walks them left to
 * right, calls itself at a subcommand and passes collected values through store and check_value.
 * When the words run out, the innermost command fills its gaps from the environment and then from
 * defaults. Help, version text and errors all leave as a ParseExit in the unexpected branch, so
 * the first one met ends the parse.
 */
#include "corvane/cli/arg_parser.hpp"

#include <algorithm>

#include "help.hpp"
#include "zenk/text/number.hpp"
#include "zenk/text/utf8.hpp"

namespace corvane::cli {

// An id with no entry reads as false, so a mistyped id raises no error here.
bool Matches::flag(std::string_view id) const {
    auto it = args_.find(id);
    return it != args_.end() && !it->second.values.empty() && it->second.values.front() == "true";
}

// Gives the first value only; a trailing argument may hold more, which values() returns.
std::optional<std::string> Matches::value(std::string_view id) const {
    auto it = args_.find(id);
    if (it == args_.end() || it->second.values.empty()) return std::nullopt;
    return it->second.values.front();
}

std::vector<std::string> Matches::values(std::string_view id) const {
    auto it = args_.find(id);
    return it == args_.end() ? std::vector<std::string>{} : it->second.values;
}

// False for values taken from the environment or a default, which are stored with
// from_command_line unset.
bool Matches::given(std::string_view id) const {
    auto it = args_.find(id);
    return it != args_.end() && it->second.from_command_line;
}

using detail::CommandChain;

namespace {

// A lone "-" is not a flag and can be an option's value or a positional, while "--" does count as
// one.
bool looks_like_flag(std::string_view token) { return token.size() > 1 && token.front() == '-'; }

// Accepts "-5" but not "-", "-5x" or "-1.5".
bool is_negative_number(std::string_view token) {
    return token.size() > 1 && token[0] == '-' && std::all_of(token.begin() + 1, token.end(), [](char c) {
               return c >= '0' && c <= '9';
           });
}

// Empty for kinds other than Choice, so it can be appended without a test. The choices device and
// password give "[possible values: device, password]" on an indented line of its own.
std::string possible_values_note(const ArgSpec& arg) {
    if (arg.kind != ValueKind::Choice) return {};
    std::string values;
    for (auto c : arg.choices) values += (values.empty() ? "" : ", ") + std::string(c);
    return "\n  [possible values: " + values + "]";
}

}  // namespace

// Holds what stays fixed during one parse; the position and the results travel through
// parse_command's parameters and return value.
class Parser {
public:
    // The words and the lookup are referred to, not copied, so both must outlive the parser.
    Parser(std::span<const std::string> args, const EnvLookup& env)
        : args_(args), env_(env), program_(program_name(args)) {}

    std::expected<Matches, ParseExit> parse_command(std::vector<const CommandSpec*> chain, std::size_t pos);

private:
    // "/usr/bin/corvane" has its last slash at index 8, so the name starts at 9 and is "corvane";
    // a word without a slash is used whole.
    static std::string program_name(std::span<const std::string> args) {
        if (args.empty()) return "corvane";
        std::string_view first = args.front();
        auto slash = first.rfind('/');
        return std::string(slash == std::string_view::npos ? first : first.substr(slash + 1));
    }

    std::string usage(CommandChain chain) const { return detail::usage_line(chain, program_); }

    // Code 2 with true marks an error, whereas requested help and version text use 0 with false.
    // The usage line is left out where the argument was recognised and only its value is wrong or
    // absent.
    ParseExit grammar_error(CommandChain chain, std::string message, bool with_usage = true) const {
        return ParseExit{2, true,
                         detail::error_text(message, with_usage ? std::optional(usage(chain)) : std::nullopt)};
    }

    // Arguments are raw bytes, so they are decoded lossily before being quoted in a message.
    static std::string shown(std::string_view token) { return zenk::text::decode_utf8_lossy(token); }

    // Checks one value against its argument; the error text when it does not fit.
    std::optional<ParseExit> check_value(CommandChain chain, const ArgSpec& arg, std::string_view value) const;

    std::expected<void, ParseExit> store(CommandChain chain, Matches& m, const ArgSpec& arg,
                                         std::vector<std::string> values) const;

    std::span<const std::string> args_;
    const EnvLookup& env_;
    std::string program_;
};

std::optional<ParseExit> Parser::check_value(CommandChain chain, const ArgSpec& arg, std::string_view value) const {
    // `tail` follows the quoted argument: ": reason" or the list of values.
    auto invalid = [&](std::string_view tail) {
        return grammar_error(chain,
                             "invalid value '" + shown(value) + "' for '" + detail::arg_display(arg) + "'" +
                                 std::string(tail),
                             false);
    };
    // Generic because each integer kind parses to a different expected type; only the error part
    // is used, and the number itself is dropped since Matches keeps text.
    auto check_int = [&](auto parsed) -> std::optional<ParseExit> {
        if (parsed) return std::nullopt;
        return invalid(": " + std::string(zenk::text::message(parsed.error())));
    };
    // Paths are left out because POSIX file names may hold bytes that are not valid UTF-8.
    bool needs_utf8 = arg.kind == ValueKind::String || arg.kind == ValueKind::Choice;
    if (needs_utf8 && !zenk::text::is_valid_utf8(value)) {
        return grammar_error(chain, "invalid UTF-8 was detected in one or more arguments");
    }
    switch (arg.kind) {
        case ValueKind::Path:
        case ValueKind::String: return std::nullopt;
        case ValueKind::Choice:
            if (std::find(arg.choices.begin(), arg.choices.end(), value) != arg.choices.end()) return std::nullopt;
            return invalid(possible_values_note(arg));
        case ValueKind::U64: return check_int(zenk::text::parse_int<std::uint64_t>(value));
        case ValueKind::I64: return check_int(zenk::text::parse_int<std::int64_t>(value));
        case ValueKind::Usize: return check_int(zenk::text::parse_int<std::size_t>(value));
    }
    return std::nullopt;
}

// Values are checked before they are saved, and a repeat such as "--limit 5 --limit 6" is refused
// rather than letting the last one win.
std::expected<void, ParseExit> Parser::store(CommandChain chain, Matches& m, const ArgSpec& arg,
                                             std::vector<std::string> values) const {
    // This creates the entry even if a check below fails, which does not matter because the caller
    // then gives up the whole Matches.
    auto& found = m.args_[std::string(arg.id)];
    if (found.from_command_line) {
        return std::unexpected(
            grammar_error(chain, "the argument '" + detail::arg_display(arg) + "' cannot be used multiple times"));
    }
    for (const auto& v : values) {
        // A switch carries only the "true" written by parse_command, so there is no user text to
        // check.
        if (arg.style == ArgStyle::Switch) break;
        if (auto error = check_value(chain, arg, v)) return std::unexpected(std::move(*error));
    }
    found.values = std::move(values);
    found.from_command_line = true;
    return {};
}

// The chain runs from the root to the command being parsed and must not be empty. Its last element
// supplies the arguments and subcommands, and the whole chain goes into help and usage text. pos
// is the first word that belongs to this command.
std::expected<Matches, ParseExit> Parser::parse_command(std::vector<const CommandSpec*> chain, std::size_t pos) {
    const CommandSpec& cmd = *chain.back();
    Matches m;
    m.name = cmd.name;
    std::size_t next_positional = 0;
    bool options_ended = false;

    auto find_long = [&](std::string_view name) -> const ArgSpec* {
        for (const auto& a : cmd.args) {
            // Skipping positionals keeps them reachable by place alone, even for the empty name
            // that "--=x" produces.
            if (a.style != ArgStyle::Positional && a.long_name == name) return &a;
        }
        return nullptr;
    };
    auto help_exit = [&](std::span<const CommandSpec* const> target) {
        return ParseExit{0, false, detail::help_text(target, program_)};
    };

    while (pos < args_.size()) {
        std::string_view token = args_[pos];
        if (!options_ended && token == "--") {
            options_ended = true;
            ++pos;
            continue;
        }
        if (!options_ended && token.starts_with("--")) {
            std::string_view body = token.substr(2);
            // Only the first "=" splits, so "--name=a=b" gives the name "name" and the value
            // "a=b". Without one, eq is npos and substr takes the whole body.
            auto eq = body.find('=');
            std::string_view name = body.substr(0, eq);
            std::optional<std::string_view> inline_value;
            if (eq != std::string_view::npos) inline_value = body.substr(eq + 1);
            // Help wins as soon as it is met, before missing required arguments are looked for,
            // but an error in an earlier word has already ended the parse.
            if (name == "help" && !inline_value) return std::unexpected(help_exit(chain));
            if (name == "version" && !inline_value && !cmd.version.empty()) {
                return std::unexpected(ParseExit{0, false, std::string(cmd.name) + " " + std::string(cmd.version) + "\n"});
            }
            const ArgSpec* arg = find_long(name);
            if (arg == nullptr) {
                return std::unexpected(grammar_error(chain, "unexpected argument '" + shown(token) + "' found"));
            }
            std::vector<std::string> values;
            switch (arg->style) {
                case ArgStyle::Switch:
                    if (inline_value) {
                        return std::unexpected(grammar_error(chain, "unexpected value '" + shown(*inline_value) +
                                                                        "' for '" + detail::arg_display(*arg) +
                                                                        "' found; no more were expected"));
                    }
                    values.push_back("true");
                    ++pos;
                    break;
                case ArgStyle::Option:
                    // An inline value is taken as it is, so "--name=" stores an empty string and
                    // "--poll-seconds=-5" reaches the integer check. In the two-word form a word
                    // that looks like a flag is refused as a value, except a negative number for
                    // an I64 option: "--expires-minutes -5" consumes both words.
                    if (inline_value) {
                        values.emplace_back(*inline_value);
                        ++pos;
                    } else if (pos + 1 < args_.size() &&
                               (!looks_like_flag(args_[pos + 1]) ||
                                (arg->kind == ValueKind::I64 && is_negative_number(args_[pos + 1])))) {
                        values.push_back(args_[pos + 1]);
                        pos += 2;
                    } else {
                        return std::unexpected(grammar_error(
                            chain,
                            "a value is required for '" + detail::arg_display(*arg) + "' but none was supplied" +
                                possible_values_note(*arg),
                            false));
                    }
                    break;
                case ArgStyle::Trailing:
                    // Every word after it belongs to it, options included.
                    if (inline_value) values.emplace_back(*inline_value);
                    // Runs to the end of the words, "--" included, so the outer loop stops
                    // afterwards. "--runner-command tool --once" stores "tool" and "--once" and
                    // does not set the once switch.
                    for (++pos; pos < args_.size(); ++pos) values.push_back(args_[pos]);
                    if (values.empty()) {
                        return std::unexpected(grammar_error(
                            chain, "a value is required for '" + detail::arg_display(*arg) + "' but none was supplied",
                            false));
                    }
                    break;
                // find_long never returns a positional; the case keeps the switch complete.
                case ArgStyle::Positional: break;
            }
            if (auto stored = store(chain, m, *arg, std::move(values)); !stored) {
                return std::unexpected(std::move(stored.error()));
            }
            continue;
        }
        if (!options_ended && looks_like_flag(token)) {
            if (token == "-h") return std::unexpected(help_exit(chain));
            if (token == "-V" && !cmd.version.empty()) {
                return std::unexpected(ParseExit{0, false, std::string(cmd.name) + " " + std::string(cmd.version) + "\n"});
            }
            return std::unexpected(grammar_error(chain, "unexpected argument '" + shown(token) + "' found"));
        }
        if (!cmd.subcommands.empty()) {
            // After "--" a word can only be positional, and a command with subcommands takes none,
            // so "corvane -- chat" is an error.
            if (options_ended) {
                return std::unexpected(grammar_error(chain, "unexpected argument '" + shown(token) + "' found"));
            }
            // The words after "help" name a path below the current command: "chat help runner
            // rename" extends the chain by runner and then rename. This test comes before the
            // table lookup, so a subcommand called "help" could not be reached.
            if (token == "help") {
                std::vector<const CommandSpec*> target = chain;
                for (std::size_t i = pos + 1; i < args_.size(); ++i) {
                    const CommandSpec& at = *target.back();
                    auto sub = std::find_if(at.subcommands.begin(), at.subcommands.end(),
                                            [&](const CommandSpec& s) { return s.name == args_[i]; });
                    if (sub == at.subcommands.end()) {
                        return std::unexpected(
                            grammar_error(chain, "unrecognized subcommand '" + shown(args_[i]) + "'"));
                    }
                    target.push_back(&*sub);
                }
                return std::unexpected(help_exit(target));
            }
            auto sub = std::find_if(cmd.subcommands.begin(), cmd.subcommands.end(),
                                    [&](const CommandSpec& s) { return s.name == token; });
            if (sub == cmd.subcommands.end()) {
                return std::unexpected(grammar_error(chain, "unrecognized subcommand '" + shown(token) + "'"));
            }
            auto sub_chain = chain;
            sub_chain.push_back(&*sub);
            // The nested call consumes all remaining words, so this level returns straight after
            // it. Its own environment and default passes below are then skipped, and arguments not
            // typed at this level have no entry.
            auto sub_matches = parse_command(std::move(sub_chain), pos + 1);
            if (!sub_matches) return std::unexpected(std::move(sub_matches.error()));
            m.subcommand_ = std::make_shared<const Matches>(std::move(*sub_matches));
            return m;
        }
        // A positional value.
        const ArgSpec* positional = nullptr;
        std::size_t seen = 0;
        for (const auto& a : cmd.args) {
            if (a.style != ArgStyle::Positional) continue;
            // Positionals are matched by their order in the table, with options in between passed
            // over. For "rename a b" the second word finds next_positional at 1, skips HANDLE at 0
            // and lands on NAME; a third word finds nothing and is refused.
            if (seen++ == next_positional) {
                positional = &a;
                break;
            }
        }
        if (positional == nullptr) {
            return std::unexpected(grammar_error(chain, "unexpected argument '" + shown(token) + "' found"));
        }
        ++next_positional;
        if (auto stored = store(chain, m, *positional, {std::string(token)}); !stored) {
            return std::unexpected(std::move(stored.error()));
        }
        ++pos;
    }

    if (!cmd.subcommands.empty()) {
        // A command that needs a subcommand shows its help instead, as a usage error.
        return std::unexpected(ParseExit{2, true, detail::help_text(chain, program_)});
    }

    // The environment comes before the defaults and the required check, so it can override the one
    // and satisfy the other. An empty variable counts as unset, and a bad value fails just as a
    // typed one would.
    for (const auto& a : cmd.args) {
        if (m.given(a.id) || a.env.empty() || !env_) continue;
        auto value = env_(a.env);
        if (!value || value->empty()) continue;
        if (auto error = check_value(chain, a, *value)) return std::unexpected(std::move(*error));
        m.args_[std::string(a.id)] = Matches::Found{{std::move(*value)}, false};
    }

    std::string missing;
    for (const auto& a : cmd.args) {
        if (m.args_.contains(a.id)) continue;
        // Missing arguments are gathered so that one message lists them all. Required is tested
        // before the default, so a default on a required argument is never used.
        if (a.required) {
            missing += "\n  " + detail::arg_display(a);
        } else if (a.default_value) {
            // Defaults are stored without check_value, so the text in the table must already suit
            // its kind.
            m.args_[std::string(a.id)] = Matches::Found{{std::string(*a.default_value)}, false};
        } else if (a.style == ArgStyle::Switch) {
            // Gives an absent switch an entry too, unless the table set another default for it.
            m.args_[std::string(a.id)] = Matches::Found{{"false"}, false};
        }
    }
    if (!missing.empty()) {
        return std::unexpected(grammar_error(chain, "the following required arguments were not provided:" + missing));
    }
    return m;
}

std::expected<Matches, ParseExit> parse(const CommandSpec& root, std::span<const std::string> args,
                                        const EnvLookup& env) {
    Parser parser(args, env);
    // Word 0 is the program name, so parsing starts at 1, or at 0 when there are no words at all.
    return parser.parse_command({&root}, args.empty() ? 0 : 1);
}

ParseExit usage_error(std::string_view message) { return ParseExit{2, true, detail::error_text(message, std::nullopt)}; }

// Unlike the "help" word, an unknown name is no error: the walk stops and the help of the deepest
// command found is shown, so chat followed by an unknown name gives the help of chat.
std::string render_help(const CommandSpec& root, std::span<const std::string_view> path, std::string_view program) {
    std::vector<const CommandSpec*> chain{&root};
    for (auto name : path) {
        const CommandSpec& at = *chain.back();
        auto sub = std::find_if(at.subcommands.begin(), at.subcommands.end(),
                                [&](const CommandSpec& s) { return s.name == name; });
        if (sub == at.subcommands.end()) break;
        chain.push_back(&*sub);
    }
    return detail::help_text(chain, program);
}

}  // namespace corvane::cli

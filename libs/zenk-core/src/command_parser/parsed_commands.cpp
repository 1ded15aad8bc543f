/*
 * Builds, copies, compares and prints parsed commands. Printing is one recursive walk: a command
 * list prints its commands, a command prints its arguments, and a block argument prints the list
 * inside it. The command, template and source forms use the same walk and differ just in the
 * quoting function handed down. The quoting functions at the end decide when a word must stand in
 * single quotes so that the lexer reads it back as one plain word.
 */
#include "zenk/core/command_parser/parsed_commands.hpp"

#include "zenk/text/utf8.hpp"
#include "zenk/text/whitespace.hpp"

namespace zenk::core::command_parser {

CommandArgument CommandArgument::text(std::string word) {
    CommandArgument arg;
    arg.text_ = std::move(word);
    return arg;
}

CommandArgument CommandArgument::block(ParsedCommands commands) {
    CommandArgument arg;
    arg.block_ = std::make_unique<ParsedCommands>(std::move(commands));
    return arg;
}

// A block is owned through a unique_ptr, so a copy clones the whole nested command tree and shares
// nothing with the original.
CommandArgument::CommandArgument(const CommandArgument& other)
    : text_(other.text_),
      block_(other.block_ ? std::make_unique<ParsedCommands>(*other.block_) : nullptr) {}

CommandArgument& CommandArgument::operator=(const CommandArgument& other) {
    if (this != &other) {
        // The full copy is made before the old value goes. That keeps this object intact if
        // copying throws, and lets an argument be replaced by one from inside its own block.
        CommandArgument copy(other);
        *this = std::move(copy);
    }
    return *this;
}

// Defaulted here, where ParsedCommands is complete, because deleting the owned block needs the
// full type.
CommandArgument::~CommandArgument() = default;

bool operator==(const CommandArgument& a, const CommandArgument& b) {
    // The kinds must match before either side is read; blocks then compare by content, not by
    // pointer.
    if (a.is_block() != b.is_block()) return false;
    if (a.is_block()) return *a.block_ == *b.block_;
    return a.text_ == b.text_;
}

namespace {

std::string quote_template_word(std::string_view word) {
    // A word with "%" is quoted wherever the "%" stands, while quote_command_word quotes only the
    // bare directive words. So "%1" becomes '%1' here but stays bare in the command form.
    if (word.find('%') == std::string_view::npos) return quote_command_word(word);
    std::string out = "'";
    for (char c : word) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

// Commands, arguments and blocks print the same way for the command line
// and for templates; only how a word is quoted differs.
using QuoteCommandWord = std::string (*)(std::string_view);

// Declared ahead because blocks make the two functions call each other.
std::string print_parsed_commands(const ParsedCommands& commands, QuoteCommandWord quote);

std::string print_command_argument(const CommandArgument& arg, QuoteCommandWord quote) {
    if (arg.is_text()) return quote(arg.text());
    return "{ " + print_parsed_commands(arg.block(), quote) + " }";
}

std::string print_parsed_command(const ParsedCommand& command, QuoteCommandWord quote) {
    // The name goes out without quoting; only arguments pass through the quoting function.
    std::string out = command.name;
    for (const auto& arg : command.args) {
        out += ' ';
        out += print_command_argument(arg, quote);
    }
    return out;
}

// Prints the commands only; assignments held by the same object do not appear in the result.
std::string print_parsed_commands(const ParsedCommands& commands, QuoteCommandWord quote) {
    std::string out;
    for (std::size_t i = 0; i < commands.commands.size(); ++i) {
        if (i > 0) out += " ; ";
        out += print_parsed_command(commands.commands[i], quote);
    }
    return out;
}

}  // namespace

std::string CommandArgument::to_command_string() const { return print_command_argument(*this, quote_command_word); }
std::string CommandArgument::to_template_string() const { return print_command_argument(*this, quote_template_word); }
std::string CommandArgument::to_source_string() const { return print_command_argument(*this, quote_source_word); }
std::string ParsedCommand::to_command_string() const { return print_parsed_command(*this, quote_command_word); }
std::string ParsedCommand::to_template_string() const { return print_parsed_command(*this, quote_template_word); }

EnvironmentAssignment EnvironmentAssignment::from_equals(std::string_view word, bool hidden) {
    // Only the first "=" splits, so "A=b=c" gives the name "A" and the value "b=c". A word without
    // "=" becomes a name with an empty value.
    const auto eq = word.find('=');
    if (eq == std::string_view::npos) return {std::string(word), std::string(), hidden};
    return {std::string(word.substr(0, eq)), std::string(word.substr(eq + 1)), hidden};
}

void ParsedCommands::append(ParsedCommands other) {
    for (auto& a : other.assignments) assignments.push_back(std::move(a));
    for (auto& c : other.commands) commands.push_back(std::move(c));
}

std::string ParsedCommands::to_command_string() const { return print_parsed_commands(*this, quote_command_word); }
std::string ParsedCommands::to_template_string() const { return print_parsed_commands(*this, quote_template_word); }
std::string ParsedCommands::to_source_string() const { return print_parsed_commands(*this, quote_source_word); }

namespace {

// Single-quotes a word the lexer would not read back as it is; `source` also
// counts what it would expand or unescape: "$", "~" and backslashes.
std::string quote_word(std::string_view word, bool source) {
    // Without quotes an empty word would leave no trace in the text and the argument would be
    // lost.
    if (word.empty()) return "''";
    // A bare directive word would read back as the directive itself.
    bool needs_quotes = word == "%if" || word == "%elif" || word == "%else" ||
                        word == "%endif" || word == "%hidden";
    // A directive word already needs quotes, so the scan gets an empty string. Other words are
    // decoded first, so that white space of several bytes, such as U+00A0, is recognised.
    for (char32_t c : needs_quotes ? std::u32string() : text::to_scalars(word)) {
        if (text::is_white_space(c) || c == U'"' || c == U'#' || c == U'\'' || c == U';' ||
            c == U'{' || c == U'}' || (source && (c == U'$' || c == U'~' || c == U'\\'))) {
            needs_quotes = true;
            break;
        }
    }
    if (!needs_quotes) return std::string(word);
    std::string out = "'";
    for (char c : word) {
        // A single quote cannot stand inside single quotes, so it closes them, adds an escaped
        // quote and opens them again: it's becomes 'it'\''s'.
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    out += '\'';
    return out;
}

}  // namespace

std::string quote_command_word(std::string_view word) { return quote_word(word, false); }
std::string quote_source_word(std::string_view word) { return quote_word(word, true); }

}  // namespace zenk::core::command_parser

/*
 * Parses command text by recursive descent with one token of lookahead, giving a list of commands
 * whose names are not looked up yet. parse_all enters parse_until, which bounds the nesting, and
 * parse_statements dispatches on the next token; blocks and branches come back through
 * parse_until. The active flag is handed down: with it off, text is still checked for syntax, but
 * no command or assignment is recorded. Assignments go to the lexer during the parse, so the order
 * in which tokens are read decides what a later "$NAME" expands to.
 */
#include "command_parser/grammar.hpp"

#include "zenk/core/command_parser/command_parser.hpp"
#include "zenk/types/broken_invariant.hpp"

namespace zenk::core::command_parser {

namespace {

using Kind = LexToken::Kind;

// These tokens end a command or assignment and are left unread, so that the enclosing statement
// loop or branch can act on them.
bool is_boundary(Kind kind) {
    switch (kind) {
    case Kind::Else:
    case Kind::Elif:
    case Kind::Endif:
    case Kind::Semicolon:
    case Kind::CloseBrace:
    case Kind::Newline:
    case Kind::EndOfInput:
        return true;
    default:
        return false;
    }
}

std::unexpected<CommandParseError> fail(const LexToken& at, const char* message) {
    return std::unexpected(CommandParseError{at.line, message});
}

}  // namespace

GrammarParser::GrammarParser(std::string_view text, const CommandParser& parser, bool one_group)
    : lexer_(text, parser), parser_(parser), one_group_(one_group) {}

// The pointer leads into peeked_ and must not be used after consume resets it. Repeated calls
// return the same token without advancing the lexer.
std::expected<const LexToken*, CommandParseError> GrammarParser::peek() {
    if (!peeked_) {
        auto token = lexer_.next_token();
        if (!token) return std::unexpected(std::move(token.error()));
        peeked_ = std::move(*token);
    }
    return &*peeked_;
}

// Must follow a successful peek, since the optional is read without a check.
LexToken GrammarParser::consume() {
    LexToken token = std::move(*peeked_);
    peeked_.reset();
    return token;
}

std::expected<ParsedCommands, CommandParseError> GrammarParser::parse_all() {
    return parse_until(Stops{}, false, true);
}

std::expected<ParsedCommands, CommandParseError> GrammarParser::parse_until(Stops stops,
                                                                            bool in_braces,
                                                                            bool active) {
    // Blocks and branches recurse; bound the depth so that hostile text cannot
    // exhaust the stack.
    if (depth_ >= kMaxNesting) {
        // The outermost list counts as one level, so with kMaxNesting at 100, 99 nested levels
        // pass and the next one fails. The peek just supplies a line number for the error.
        auto next = peek();
        if (!next) return std::unexpected(std::move(next.error()));
        return fail(**next, "command nesting too deep");
    }
    ++depth_;
    auto result = parse_statements(stops, in_braces, active);
    --depth_;
    return result;
}

// The token that ends the list stays unread for the caller to check. The end of the text returns
// the list too, even inside braces or a branch, so it is the caller that notices a missing "}" or
// "%endif".
std::expected<ParsedCommands, CommandParseError> GrammarParser::parse_statements(Stops stops,
                                                                                 bool in_braces,
                                                                                 bool active) {
    ParsedCommands list;
    list.one_group = one_group_;
    while (true) {
        auto next = peek();
        if (!next) return std::unexpected(std::move(next.error()));
        const LexToken& token = **next;
        switch (token.kind) {
        case Kind::Word: {
            auto command = parse_command(active);
            if (!command) return std::unexpected(std::move(command.error()));
            if (active) list.push_command(std::move(*command));
            break;
        }
        case Kind::Assignment:
            if (auto r = parse_assignment(list, active); !r) return std::unexpected(r.error());
            break;
        case Kind::Hidden:
            if (auto r = parse_hidden(list, active); !r) return std::unexpected(r.error());
            break;
        case Kind::If:
            if (auto r = parse_conditional(list, active); !r) return std::unexpected(r.error());
            break;
        case Kind::Else:
        case Kind::Elif:
        case Kind::Endif: {
            // A directive ends this list when the branch being parsed allows it. At the top level
            // and directly in a block the stops are all false, so a stray "%endif" there is an
            // error.
            const bool stop = (token.kind == Kind::Else && stops.at_else) ||
                              (token.kind == Kind::Elif && stops.at_elif) ||
                              (token.kind == Kind::Endif && stops.at_endif);
            if (stop) return list;
            return fail(consume(), "unexpected condition directive");
        }
        case Kind::Semicolon:
        case Kind::Newline:
            consume();
            break;
        case Kind::OpenBrace:
            return fail(consume(), "unexpected {");
        case Kind::CloseBrace:
            if (in_braces) return list;
            return fail(consume(), "unmatched }");
        case Kind::EndOfInput:
            return list;
        case Kind::Format:
            // Only "%if", "%elif" and "%hidden" let a format through, and each
            // of them consumes or rejects the token that follows it.
            throw BrokenInvariant("format token must follow a directive");
        }
    }
}

std::expected<ParsedCommand, CommandParseError> GrammarParser::parse_command(bool active) {
    LexToken name = consume();
    ParsedCommand command{std::move(name.text), {}, name.line};
    while (true) {
        auto next = peek();
        if (!next) return std::unexpected(std::move(next.error()));
        const LexToken& token = **next;
        if (is_boundary(token.kind)) return command;
        switch (token.kind) {
        case Kind::Word:
        case Kind::Assignment:
            // After the command name, a word of the form NAME=value is a plain argument and sets
            // nothing.
            command.args.push_back(CommandArgument::text(consume().text));
            break;
        case Kind::OpenBrace: {
            consume();
            // The block gets no directive stops, so a "%if" opened outside cannot be closed inside
            // it. It inherits active, so assignments in a block of an untaken branch stay out of
            // the lexer.
            auto block = parse_until(Stops{}, true, active);
            if (!block) return std::unexpected(std::move(block.error()));
            auto close = peek();
            if (!close) return std::unexpected(std::move(close.error()));
            // With these arguments parse_until returns a list at "}" or at the end of the text, so
            // this failure means the latter.
            if ((*close)->kind != Kind::CloseBrace) return fail(**close, "missing }");
            consume();
            command.args.push_back(CommandArgument::block(std::move(*block)));
            break;
        }
        case Kind::Hidden:
        case Kind::If:
            return fail(consume(), "unexpected token in command");
        default:
            throw BrokenInvariant("format token must follow a directive");
        }
    }
}

std::expected<void, CommandParseError> GrammarParser::parse_assignment(ParsedCommands& list,
                                                                       bool active) {
    auto assignment = EnvironmentAssignment::from_equals(consume().text, false);
    // Recorded at once, so that the rest of the statement already expands it.
    if (active) lexer_.put_assignment(assignment.name, assignment.value);

    // This peek makes the lexer read and expand the next word, so it has to come after
    // put_assignment: in "A=x $A" the command name becomes "x".
    auto next = peek();
    if (!next) return std::unexpected(std::move(next.error()));
    std::optional<ParsedCommand> command;
    if ((*next)->kind == Kind::Word) {
        auto parsed = parse_command(active);
        if (!parsed) return std::unexpected(std::move(parsed.error()));
        command = std::move(*parsed);
    } else if (!is_boundary((*next)->kind)) {
        return fail(**next,
                    "name=value assignment must be followed by a command or statement boundary");
    }
    if (active) {
        list.assignments.push_back(std::move(assignment));
        if (command) list.push_command(std::move(*command));
    }
    return {};
}

std::expected<void, CommandParseError> GrammarParser::parse_hidden(ParsedCommands& list,
                                                                   bool active) {
    consume();
    auto next = peek();
    if (!next) return std::unexpected(std::move(next.error()));
    if ((*next)->kind != Kind::Assignment) return fail(**next, "%hidden must be followed by name=value");
    auto assignment = EnvironmentAssignment::from_equals(consume().text, true);
    auto after = peek();
    if (!after) return std::unexpected(std::move(after.error()));
    if (!is_boundary((*after)->kind)) {
        return fail(**after, "%hidden name=value must be a complete statement");
    }
    // Recording after the lookahead loses nothing here, as a boundary token contains nothing to
    // expand.
    if (active) {
        lexer_.put_assignment(assignment.name, assignment.value);
        list.assignments.push_back(std::move(assignment));
    }
    return {};
}

std::expected<void, CommandParseError> GrammarParser::parse_conditional(ParsedCommands& list,
                                                                        bool active) {
    const Stops branch_stops{true, true, true};
    consume();
    auto next = peek();
    if (!next) return std::unexpected(std::move(next.error()));
    if ((*next)->kind != Kind::Word && (*next)->kind != Kind::Format) {
        return fail(**next, "%if must be followed by a condition");
    }
    // Conditions are evaluated even inside a branch that is not taken.
    bool taken = condition_is_true(parser_.format_values(), consume().text);
    auto first = parse_until(branch_stops, false, active && taken);
    if (!first) return std::unexpected(std::move(first.error()));
    // Holds the list of the one branch taken. For conditions 0, 1, 1 the first body is dropped,
    // the second sets taken and is kept, and the third is parsed with active off because taken is
    // already set.
    std::optional<ParsedCommands> kept;
    if (taken) kept = std::move(*first);

    while (true) {
        auto elif = peek();
        if (!elif) return std::unexpected(std::move(elif.error()));
        if ((*elif)->kind != Kind::Elif) break;
        consume();
        auto condition = peek();
        if (!condition) return std::unexpected(std::move(condition.error()));
        if ((*condition)->kind != Kind::Word && (*condition)->kind != Kind::Format) {
            return fail(**condition, "%elif must be followed by a condition");
        }
        const std::string text = consume().text;
        // The condition text is consumed either way, but evaluated only while no branch has been
        // taken.
        const bool value = !taken && condition_is_true(parser_.format_values(), text);
        auto branch = parse_until(branch_stops, false, active && value);
        if (!branch) return std::unexpected(std::move(branch.error()));
        if (value) {
            taken = true;
            kept = std::move(*branch);
        }
    }

    auto else_token = peek();
    if (!else_token) return std::unexpected(std::move(else_token.error()));
    if ((*else_token)->kind == Kind::Else) {
        consume();
        // Stopping at "%endif" alone makes a second "%else", or an "%elif" after "%else", an
        // error.
        auto branch = parse_until(Stops{false, false, true}, false, active && !taken);
        if (!branch) return std::unexpected(std::move(branch.error()));
        if (!taken) kept = std::move(*branch);
    }

    auto endif = peek();
    if (!endif) return std::unexpected(std::move(endif.error()));
    // The branches reject a stray "}" themselves, so failing here means the text ended early.
    if ((*endif)->kind != Kind::Endif) return fail(**endif, "expected %endif");
    consume();

    // When active is off the kept list is empty, so appending it adds no commands.
    if (kept) list.append(std::move(*kept));
    return {};
}

}  // namespace zenk::core::command_parser

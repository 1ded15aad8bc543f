/*
 * Checks how raw text is cut into words, assignments, formats, directives and punctuation, with
 * escapes, quotes, variables and home directories already expanded. Each case pulls tokens one at
 * a time until the end or the first error and compares them as short strings. The parser handed to
 * the lexer supplies variables and home directories, so most cases share one with a fixed small
 * environment. Further tests cover name lengths, the line each token carries and assignments added
 * while lexing.
 */
#include "command_parser/lexer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zenk/core/command_parser/command_parser.hpp"
#include "zenk/core/command_parser/environment_store_source.hpp"

namespace zenk::core::command_parser {
namespace {

class FakeEnvironment : public GlobalEnvironmentSource {
public:
    // An entry without a value stands for a variable that was removed, which is different from one
    // set to an empty string.
    std::vector<std::pair<std::string, std::optional<std::string>>> vars;
    void for_each_global(const Visitor& visit) const override {
        for (const auto& [name, value] : vars) visit(name, value);
    }
};

std::string describe(const LexToken& t) {
    using K = LexToken::Kind;
    switch (t.kind) {
    // Only words, assignments and formats carry text worth showing; the other kinds are fully told
    // by their name.
    case K::Word: return "W(" + t.text + ")";
    case K::Assignment: return "A(" + t.text + ")";
    case K::Format: return "F(" + t.text + ")";
    case K::Hidden: return "%hidden";
    case K::If: return "%if";
    case K::Else: return "%else";
    case K::Elif: return "%elif";
    case K::Endif: return "%endif";
    case K::Semicolon: return ";";
    case K::OpenBrace: return "{";
    case K::CloseBrace: return "}";
    case K::Newline: return "NL";
    case K::EndOfInput: return "END";
    }
    return "?";
}

// Every token up to the first EndOfInput, or "error: MESSAGE @LINE".
std::vector<std::string> lex(std::string_view text, const CommandParser& parser = CommandParser()) {
    Lexer lexer(text, parser);
    std::vector<std::string> out;
    // The limit keeps a lexer that never reaches its end from hanging the tests; the list would
    // then lack "END" and the comparison would fail.
    for (int guard = 0; guard < 1000; ++guard) {
        auto token = lexer.next_token();
        if (!token) {
            // The error becomes the last entry, after the tokens read before it, so a case can
            // check both.
            out.push_back("error: " + token.error().message + " @" +
                          std::to_string(token.error().line));
            return out;
        }
        out.push_back(describe(*token));
        if (token->kind == LexToken::Kind::EndOfInput) return out;
    }
    return out;
}

using Tokens = std::vector<std::string>;

CommandParser home_parser() {
    FakeEnvironment env;
    env.vars = {{"HOME", "/h"}, {"GONE", std::nullopt}, {"V", "a b"}};
    // env is destroyed when this function returns, so the tests rely on the parser having taken
    // the values by then.
    return CommandParser().with_environment_store(env);
}

// The server's own store feeds the parser: global values expand, removal
// markers and session variables do not.
TEST(CommandParserLexer, ExpandsFromTheEnvironmentStore) {
    EnvironmentStore store;
    const proto::ScopeSelector global{proto::ScopeSelector::Global{}};
    store.set(global, "HOME", "/h");
    store.set(global, "V", "a b");
    store.set(global, "GONE", "x");
    // Clearing after setting leaves a marker for GONE in the store, the counterpart of the entry
    // without a value in home_parser().
    store.clear(global, "GONE");
    store.set(proto::ScopeSelector{*proto::SessionName::make("work")}, "S", "session-only");
    const CommandParser parser = CommandParser().with_environment_store(EnvironmentStoreSource(store));
    for (const char* text : {"x$V", "~/y", "$GONE.", "$S."}) {
        // Both parsers must give the same tokens: "x$V" is the one word "xa b", "~/y" is "/h/y",
        // and the last two leave only the dot. If the session's S leaked in, "$S." would differ.
        EXPECT_EQ(lex(text, parser), lex(text, home_parser())) << text;
    }
}

struct LexCase {
    const char* why;
    std::string text;
    Tokens tokens;
};

TEST(CommandParserLexer, TokenSequences) {
    // The end of the text adds a line feed token of its own, so even empty text gives "NL" before
    // "END". In "\351" the octal value is 3*64 + 5*8 + 1 = 233, the character U+00E9, which is
    // written as the bytes C3 A9. Quotes spread over lines lose the leading blanks of each further
    // line and the text of comment lines, but keep the line feeds. An opening brace may sit inside
    // a word, while a closing one ends it.
    const LexCase cases[] = {
        {"semicolon splits", "new-window;split-window",
         {"W(new-window)", ";", "W(split-window)", "NL", "END"}},
        {"empty text", "", {"NL", "END"}},
        {"comment without final line feed", "a # c", {"W(a)", "NL", "NL", "END"}},
        {"format ends its own token", "display #{session_name}:x",
         {"W(display)", "W(#{session_name})", "W(:x)", "NL", "END"}},
        {"format inside a word is plain text", "display x#{a b}",
         {"W(display)", "W(x#{a)", "W(b)", "}", "NL", "END"}},
        {"format after %if", "%if #{==:a,a}", {"%if", "F(#{==:a,a})", "NL", "END"}},
        {"word after %if", "%if 1", {"%if", "W(1)", "NL", "END"}},
        {"format alone is a word", "#{x}", {"W(#{x})", "NL", "END"}},
        {"hash brace inside format does not close", "%if #{a #} b}", {"%if", "F(#{a #} b})", "NL", "END"}},
        {"nested formats", "#{a#{b}c}d", {"W(#{a#{b}c})", "W(d)", "NL", "END"}},
        {"line continuation joins", "a\\\nb", {"W(ab)", "NL", "END"}},
        {"two backslashes end the line", "a\\\\\nb", {"W(a\\)", "NL", "W(b)", "NL", "END"}},
        {"three backslashes: one kept, then joined", "a\\\\\\\nb", {"W(a\\b)", "NL", "END"}},
        {"single quotes keep backslashes", "'a\\b'", {"W(a\\b)", "NL", "END"}},
        {"double quotes reduce backslashes", "\"a\\\\b\"", {"W(a\\b)", "NL", "END"}},
        {"unicode escape", "\\u00e9", {"W(\xC3\xA9)", "NL", "END"}},
        {"long unicode escape", "\\U0001F600", {"W(\xF0\x9F\x98\x80)", "NL", "END"}},
        {"octal escape", "\\101", {"W(A)", "NL", "END"}},
        {"high octal escape is UTF-8", "\\351", {"W(\xC3\xA9)", "NL", "END"}},
        {"unknown escape is the character", "\\8\\;\\ x", {"W(8; x)", "NL", "END"}},
        {"letter escapes", "\"\\a\\b\\e\\f\\n\\r\\s\\t\\v\"", {"W(\a\b\x1b\f\n\r \t\v)", "NL", "END"}},
        {"tilde at start", "~/x", {"W(/h/x)", "NL", "END"}},
        {"tilde after text stays", "a~", {"W(a~)", "NL", "END"}},
        {"double-quoted tilde", "\"~\"", {"W(/h)", "NL", "END"}},
        {"quote changes the state", "a\"~\"", {"W(a/h)", "NL", "END"}},
        {"single-quoted tilde stays", "'~'", {"W(~)", "NL", "END"}},
        {"environment variable", "$V.x", {"W(a b.x)", "NL", "END"}},
        {"removed variable expands to nothing", "x$GONE.y", {"W(x.y)", "NL", "END"}},
        {"braced empty name", "a${}b", {"W(ab)", "NL", "END"}},
        {"dollar digit stays", "$1 $=", {"W($1)", "W($=)", "NL", "END"}},
        {"single-quoted dollar stays", "'$V'", {"W($V)", "NL", "END"}},
        {"assignments", "A=b 'A=b c' _x= %A=b =x 1A=x A-B=x",
         {"A(A=b)", "A(A=b c)", "A(_x=)", "W(%A=b)", "W(=x)", "W(1A=x)", "W(A-B=x)", "NL", "END"}},
        {"directives", "%if %elif %else %endif %hidden %ifx %if; %1",
         {"%if", "%elif", "%else", "%endif", "%hidden", "W(%ifx)", "W(%if;)", "W(%1)", "NL", "END"}},
        {"carriage return before a directive's line feed", "%endif\r\n",
         {"W(%endif\r)", "NL", "NL", "END"}},
        {"carriage return line feed ends a word", "a\r\nb", {"W(a)", "NL", "W(b)", "NL", "END"}},
        {"lone carriage return is a word", "\rx", {"W(\rx)", "NL", "END"}},
        {"braces and closing brace after a word", "a{b}", {"W(a{b)", "}", "NL", "END"}},
        {"quoted string across lines", "\"a\n   b\n# note\nc\n#{x}\"",
         {"W(a\nb\n\nc\n#{x})", "NL", "END"}},
        {"unterminated quote at end", "'abc", {"W(abc)", "NL", "END"}},
    };
    const CommandParser parser = home_parser();
    for (const auto& c : cases) EXPECT_EQ(lex(c.text, parser), c.tokens) << c.why;
}

TEST(CommandParserLexer, ErrorsCarryExactMessagesAndLine) {
    const LexCase cases[] = {
        {"backslash at the end", "x\\", {"error: invalid escape @1"}},
        {"octal starting with 4", "\\400", {"error: invalid octal escape @1"}},
        {"octal with non-octal digit", "\\18", {"error: invalid octal escape @1"}},
        {"octal cut short", "\\1", {"error: invalid octal escape @1"}},
        {"short \\u", "\\u00e x", {"error: invalid \\u argument @1"}},
        {"surrogate \\U", "\\U0000D800", {"error: invalid \\U argument @1"}},
        {"\\U above range", "\\U00110000", {"error: invalid \\U argument @1"}},
        {"dollar at the end", "$", {"error: invalid environment variable @1"}},
        {"bad braced name", "${a-b}", {"error: invalid environment variable @1"}},
        {"unclosed braced name", "${ab", {"error: invalid environment variable @1"}},
        {"unknown user", "~bob", {"error: unknown user: ~bob @1"}},
        {"tilde name takes semicolon", "~;", {"error: unknown user: ~; @1"}},
        {"format with a line feed", "#{a\n}", {"error: invalid format @1"}},
        {"format at end of input", "#{a", {"error: invalid format @1"}},
        {"error on a later line", "a\nb\n\\", {"W(a)", "NL", "W(b)", "NL", "error: invalid escape @3"}},
    };
    const CommandParser parser = home_parser();
    for (const auto& c : cases) EXPECT_EQ(lex(c.text, parser), c.tokens) << c.why;
}

TEST(CommandParserLexer, NameLengthLimits) {
    // 1022 bytes is the longest name accepted, and one more is refused. No variable is set here,
    // so an accepted name expands to nothing but still gives a word. An accepted user name gets as
    // far as the search and fails there, with a different message.
    const std::string longest(1022, 'a');
    EXPECT_EQ(lex("$" + longest), (Tokens{"W()", "NL", "END"}));
    EXPECT_EQ(lex("${" + longest + "}"), (Tokens{"W()", "NL", "END"}));
    EXPECT_EQ(lex("$" + longest + "a"), (Tokens{"error: environment variable is too long @1"}));
    EXPECT_EQ(lex("~" + longest), (Tokens{"error: unknown user: ~" + longest + " @1"}));
    EXPECT_EQ(lex("~" + longest + "a"), (Tokens{"error: user name is too long @1"}));
}

TEST(CommandParserLexer, TildeWithoutHome) {
    // A default home answers only the bare tilde when HOME is not set; a named user needs an entry
    // of their own.
    EXPECT_EQ(lex("~"), (Tokens{"error: unknown user: ~ @1"}));
    EXPECT_EQ(lex("~", CommandParser().with_default_home("/d")), (Tokens{"W(/d)", "NL", "END"}));
    EXPECT_EQ(lex("~bob/x", CommandParser().with_user_home("bob", "/b")),
              (Tokens{"W(/b/x)", "NL", "END"}));
}

TEST(CommandParserLexer, LinesOfTokens) {
    Lexer lexer("a\nb \\\nc\n'x\ny' z", CommandParser());
    std::vector<std::pair<std::string, std::size_t>> got;
    while (true) {
        auto t = lexer.next_token();
        ASSERT_TRUE(t);
        got.emplace_back(describe(*t), t->line);
        if (t->kind == LexToken::Kind::EndOfInput) break;
    }
    const std::vector<std::pair<std::string, std::size_t>> want = {
        {"W(a)", 1}, {"NL", 1}, {"W(b)", 2}, {"W(c)", 3}, {"NL", 3},
        {"W(x\ny)", 5}, {"W(z)", 5}, {"NL", 5}, {"END", 5}};
    EXPECT_EQ(got, want);
}

TEST(CommandParserLexer, AssignmentsRecordedByTheGrammarExpand) {
    Lexer lexer("$A ${A}x $1 $=", CommandParser());
    // The value has to be recorded before the token that uses it is read, because variables are
    // expanded while lexing. "$1" and "$=" don't start a name, so they stay as written.
    lexer.put_assignment("A", "1");
    Tokens got;
    for (int i = 0; i < 4; ++i) got.push_back(describe(*lexer.next_token()));
    EXPECT_EQ(got, (Tokens{"W(1)", "W(1x)", "W($1)", "W($=)"}));
}

TEST(CommandParserLexer, EndOfInputRepeats) {
    Lexer lexer("", CommandParser());
    // The added line feed comes only once; after it the lexer may be asked again without harm and
    // keeps giving the end.
    EXPECT_EQ(lexer.next_token()->kind, LexToken::Kind::Newline);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(lexer.next_token()->kind, LexToken::Kind::EndOfInput);
}

}  // namespace
}  // namespace zenk::core::command_parser

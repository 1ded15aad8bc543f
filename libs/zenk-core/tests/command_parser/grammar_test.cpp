/*
 * Checks the parser from text to resolved commands: statements, blocks, conditions and
 * assignments, then the exact errors, and last the way back from commands to text. Most tests feed
 * one string and compare a one-line summary, so a case pins names, arguments, lines and
 * assignments at once. Words from a command line take a separate entry point with its own rules
 * for semicolons. The printing tests parse what was printed, because printed text has to read back
 * as the same commands.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zenk/core/command_parser/command_parser.hpp"

namespace zenk::core::command_parser {
namespace {

// The parsed list as canonical text, each command followed by "@line", or
// "error: MESSAGE @LINE".
std::string outcome(const ParseResult& result) {
    // A failed parse has no partial list to show: "lsw\nswap" gives only the error, even though
    // its first command is good.
    if (!result) return "error: " + result.error().message + " @" + std::to_string(result.error().line);
    std::string out;
    for (const auto& c : result->commands) {
        if (!out.empty()) out += " | ";
        out += c.to_command_string() + " @" + std::to_string(c.line);
    }
    for (const auto& a : result->assignments) {
        // Each assignment starts with a space, so text that holds only assignments would begin
        // with one.
        out += std::string(" [") + (a.hidden ? "hidden " : "") + a.name + "=" + a.value + "]";
    }
    return out;
}

struct Case {
    const char* why;
    const char* text;
    const char* want;
};

TEST(CommandParserGrammar, ParsesStatements) {
    // Only the empty word and "0" are false, so "00" and "false" both take their branch. A dropped
    // assignment leaves $A empty, but the argument itself stays and prints as ''. An assignment
    // inside a block is seen by later lines yet is missing from the outer list, which is why no
    // "[A=2]" is expected. After the command name, X=1 is an ordinary argument.
    const Case cases[] = {
        {"two commands on one line", "new-window ; split-window -h",
         "new-window @1 | split-window -h @1"},
        {"two lines", "new-window\nsplit-window -h", "new-window @1 | split-window -h @2"},
        {"block argument", "bind-key x { select-pane ; display-message hi }",
         "bind-key x { select-pane ; display-message hi } @1"},
        {"block across lines", "bind-key x {\n  select-pane\n  display-message hi\n}",
         "bind-key x { select-pane ; display-message hi } @1"},
        {"empty block", "bind-key x {}", "bind-key x {  } @1"},
        {"else branch kept", "%if 0\nnew-window\n%else\nkill-server\n%endif", "kill-server @4"},
        {"empty word is false", "%if ''\nnew-window\n%endif", ""},
        {"elif taken", "%if 0\nlsw\n%elif 1\nlsp\n%else\nls\n%endif", "list-panes @4"},
        {"first taken skips later", "%if 1\nlsw\n%elif 1\nlsp\n%else\nls\n%endif", "list-windows @2"},
        {"truth is text", "%if 00\nlsw\n%endif\n%if false\nlsp\n%endif", "list-windows @2 | list-panes @5"},
        {"nested if inside a false branch", "%if 0\n%if 1\nlsw\n%endif\n%endif\nlsp", "list-panes @6"},
        {"assignment then use", "A=1\ndisplay-message $A", "display-message 1 @2 [A=1]"},
        {"assignment before a command", "A=1 display-message $A", "display-message 1 @1 [A=1]"},
        {"assignment as argument", "set-environment X=1", "set-environment X=1 @1"},
        {"hidden assignment", "%hidden X=1 ; new-window", "new-window @1 [hidden X=1]"},
        {"assignment in a false branch is dropped", "%if 0\nA=1\n%endif\ndisplay $A",
         "display-message '' @4"},
        {"assignment inside a block is visible later", "bind x { A=2 }\ndisplay $A",
         "bind-key x {  } @1 | display-message 2 @2"},
        {"only comments and blank lines", "# a\n\n   # b\n", ""},
        {"empty text", "", ""},
        {"empty statements", ";;\n;", ""},
        {"format condition true", "%if #{==:a,a}\nlsw\n%endif", "list-windows @2"},
        {"format condition false", "%if #{==:a,b}\nlsw\n%endif", ""},
        {"unknown variable expands empty", "%if #{x}\nlsw\n%endif", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome(parse_command_string(c.text)), c.want) << c.why;
}

TEST(CommandParserGrammar, ErrorsCarryExactMessagesAndLine) {
    // Errors about something left open carry the line where the input ends: "%if 1\nlsw\n" reports
    // 3, as the last line feed starts a third line. A branch that is not taken is still parsed, so
    // a stray brace in it is an error. An open %if must be closed before the block around it, so a
    // brace inside it is unmatched.
    const Case cases[] = {
        {"stray else", "%else", "error: unexpected condition directive @1"},
        {"stray endif", "new-window\n%endif", "error: unexpected condition directive @2"},
        {"second else", "%if 1\n%else\n%else\n%endif", "error: unexpected condition directive @3"},
        {"elif after else", "%if 1\n%else\n%elif 1\n%endif", "error: unexpected condition directive @3"},
        {"brace at statement start", "{ new-window }", "error: unexpected { @1"},
        {"stray closing brace", "}", "error: unmatched } @1"},
        {"closing brace inside an if within a block", "bind x {\n%if 1\n}\n%endif\n}",
         "error: unmatched } @3"},
        {"unclosed block", "new-window {", "error: missing } @1"},
        {"unclosed block across lines", "new-window {\nlsw", "error: missing } @2"},
        {"if among arguments", "new-window %if", "error: unexpected token in command @1"},
        {"hidden among arguments", "new-window %hidden", "error: unexpected token in command @1"},
        {"if without condition", "%if\nlsw\n%endif", "error: %if must be followed by a condition @1"},
        {"elif without condition", "%if 0\n%elif ;\n%endif",
         "error: %elif must be followed by a condition @2"},
        {"if without endif", "%if 1", "error: expected %endif @1"},
        {"if without endif across lines", "%if 1\nlsw\n", "error: expected %endif @3"},
        {"hidden without assignment", "%hidden new-window",
         "error: %hidden must be followed by name=value @1"},
        {"hidden with a format", "%hidden #{x}", "error: %hidden must be followed by name=value @1"},
        {"hidden followed by a command", "%hidden X=1 new-window",
         "error: %hidden name=value must be a complete statement @1"},
        {"two assignments", "A=1 B=2",
         "error: name=value assignment must be followed by a command or statement boundary @1"},
        {"assignment then brace", "A=1 {",
         "error: name=value assignment must be followed by a command or statement boundary @1"},
        {"syntax error in a branch not taken", "%if 0\n}\n%endif", "error: unmatched } @2"},
        {"lexer error passes through", "new-window \\400", "error: invalid octal escape @1"},
        {"lookup error carries the line", "lsw\nswap", "error: ambiguous command: swap, could be: swap-pane, swap-window @2"},
        {"unknown command inside a block", "bind x { nope }", "error: unknown command: nope @1"},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome(parse_command_string(c.text)), c.want) << c.why;
}

// Both texts are also left unclosed, so the depth error has to be raised on the way in, before the
// end of the input could report a missing brace or %endif.
TEST(CommandParserGrammar, DeepNestingIsRefused) {
    std::string text = "bind x ";
    for (int i = 0; i < 5000; ++i) text += "{ bind x ";
    EXPECT_EQ(outcome(parse_command_string(text)), "error: command nesting too deep @1");
    std::string ifs;
    for (int i = 0; i < 5000; ++i) ifs += "%if 1\n";
    // Each %if sits on its own line, so the reported line shows the depth at which the parser
    // gives up: 100, far before the 5000 given.
    EXPECT_EQ(outcome(parse_command_string(ifs)), "error: command nesting too deep @100");
}

TEST(CommandParserGrammar, ConditionsSeeOnlyGivenValues) {
    const std::vector<std::pair<std::string, std::string>> values = {{"x", "0"}, {"x", "1"}};
    EXPECT_TRUE(condition_is_true(values, "#{x}"));  // the last value of a name wins
    EXPECT_FALSE(condition_is_true(values, "#{y}"));
    EXPECT_FALSE(condition_is_true(values, "#{session_name}"));  // no built-in variables
    // The inner format is replaced first, giving "on" against "on", so the first branch is taken.
    // Had it been false, "%elif 1" would have yielded one command as well, so only the name below
    // tells the two apart.
    auto parsed = CommandParser().with_format_value("mode", "on").parse(
        "%if #{==:#{mode},on}\nlsw\n%elif 1\nlsp\n%endif");
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->commands.size(), 1u);
    EXPECT_EQ(parsed->commands[0].name, "list-windows");
    // Without a "#{" the condition is the text itself.
    EXPECT_TRUE(condition_is_true({}, " "));
    EXPECT_TRUE(condition_is_true({}, "no"));
    EXPECT_FALSE(condition_is_true({}, "0"));
    EXPECT_FALSE(condition_is_true({}, ""));
}

TEST(CommandParserGrammar, OneGroupIsMarked) {
    auto parsed = CommandParser().parse_one_group("lsw\nlsp");
    ASSERT_TRUE(parsed);
    // The mark is what keeps commands from different lines together when the list is queued later.
    EXPECT_TRUE(parsed->one_group);
    EXPECT_FALSE(parse_command_string("lsw")->one_group);
}

TEST(CommandParserGrammar, CommandLineWords) {
    // A semicolon at the end of a word ends the command and is dropped, so "-d;" gives "-d".
    // Written as a\; it stays part of the word, which is then printed in quotes.
    const std::vector<std::string> words = {"new-session", "-d;", "split-window", "a\\;"};
    EXPECT_EQ(outcome(CommandParser().parse_arguments(words)), "new-session -d @1 | split-window 'a;' @1");
    // These words are taken as they are: $HOME is not expanded and "{" opens no block. The empty
    // word remains an argument, and the extra semicolons at either end add no commands.
    const std::vector<std::string> more = {";", "neww", "", "$HOME", "{", ";", ";"};
    EXPECT_EQ(outcome(CommandParser().parse_arguments(more)), "new-window '' $HOME '{' @1");
    const std::vector<std::string> unknown = {"nope"};
    EXPECT_EQ(outcome(CommandParser().parse_arguments(unknown)), "error: unknown command: nope @1");
    EXPECT_EQ(outcome(CommandParser().parse_arguments({})), "");
}

TEST(CommandParserGrammar, CommandFromArguments) {
    auto built = command_from_arguments({CommandArgument::text("neww"), CommandArgument::text("-d")}, 7);
    ASSERT_TRUE(built);
    // The name is kept as given; turning "neww" into new-window is left to the later lookup.
    EXPECT_EQ(built->name, "neww");
    EXPECT_EQ(built->line, 7u);
    ASSERT_EQ(built->args.size(), 1u);
    EXPECT_EQ(built->args[0].text(), "-d");
    EXPECT_EQ(command_from_arguments({}, 3).error(), (CommandParseError{3, "no command"}));
    // A command name must be text, so a leading block is refused with the same error as an empty
    // list.
    EXPECT_EQ(command_from_arguments({CommandArgument::block({})}, 2).error(),
              (CommandParseError{2, "no command"}));
}

TEST(CommandParserPrinting, WordsQuoteWhenNeeded) {
    // A single quote can't stand inside single quotes, so the quoted part is closed, an escaped
    // quote is written and a new part is opened. The empty word needs '' or it would vanish when
    // read back, and "a;" needs quotes or its semicolon would split the command. The no-break
    // space literal is split in two because the b would otherwise be read as another hex digit of
    // the escape.
    const std::pair<const char*, const char*> cases[] = {
        {"plain", "plain"},
        {"", "''"},
        {"it's", "'it'\\''s'"},
        {"a b", "'a b'"},
        {"a\tb", "'a\tb'"},
        {"a\xC2\xA0" "b", "'a\xC2\xA0" "b'"},  // no-break space is white space
        {"$HOME", "$HOME"},
        {"~", "~"},
        {"a\\b", "a\\b"},
        {"#{x}", "'#{x}'"},
        {"a;", "'a;'"},
        {"{", "'{'"},
        {"}", "'}'"},
        {"\"", "'\"'"},
        {"%if", "'%if'"},  // would read back as a directive
        {"%endif", "'%endif'"},
        {"%ifx", "%ifx"},
    };
    for (const auto& [word, printed] : cases) EXPECT_EQ(quote_command_word(word), printed) << word;
}

TEST(CommandParserPrinting, ListsRoundTrip) {
    const char* texts[] = {
        "bind-key x { select-pane ; display-message hi }",
        "new-window -n 'a b' ; split-window -h",
        "display-message 'it'\\''s' ''",
        "if-shell true { bind-key y { kill-pane ; list-keys } } { }",
        "bind-key z display-message '%if'",
        "send-keys ';' '#' '{' '}'",
    };
    for (const char* text : texts) {
        auto first = parse_command_string(text);
        ASSERT_TRUE(first) << text << ": " << first.error().message;
        const std::string printed = first->to_command_string();
        auto second = parse_command_string(printed);
        ASSERT_TRUE(second) << printed << ": " << second.error().message;
        EXPECT_EQ(*second, *first) << printed;
        // Printing a second time must change nothing, so the printed form is stable.
        EXPECT_EQ(second->to_command_string(), printed);
    }
    // The round trip alone would accept any spelling that reads back the same; this pins the exact
    // one.
    EXPECT_EQ(parse_command_string("bind-key x { select-pane ; display-message hi }")->to_command_string(),
              "bind-key x { select-pane ; display-message hi }");
}

// A prompt's template keeps every word that an answer goes into quoted, so
// that an answer with spaces stays one word once put in; the printed text
// still reads back as the same commands.
TEST(CommandParserPrinting, TemplatesQuoteTheWordsAnswersGoInto) {
    struct Case {
        const char* text;
        const char* printed;
    };
    // The whole word is quoted and not just the placeholder: with the answer "a b", '-t%1' becomes
    // '-ta b' and is still one argument. Words without a placeholder, as in the last case, keep
    // their plain form. Placeholders inside a block are treated the same way.
    const Case cases[] = {
        {"send-keys -X search-forward -- '%%'", "send-keys -X search-forward -- '%%'"},
        {"rename-window -t%1 %2", "rename-window '-t%1' '%2'"},
        {"if-shell -F 1 { display-message %% }", "if-shell -F 1 { display-message '%%' }"},
        {"display-message \"it's %%\"", "display-message 'it'\\''s %%'"},
        {"select-pane -t x", "select-pane -t x"},
    };
    for (const Case& c : cases) {
        auto parsed = parse_command_string(c.text);
        ASSERT_TRUE(parsed) << c.text;
        EXPECT_EQ(parsed->to_template_string(), c.printed) << c.text;
        // The quotes only protect the text, so parsing the printed form must give equal commands,
        // with the placeholders still in place.
        auto again = parse_command_string(c.printed);
        ASSERT_TRUE(again) << c.printed;
        EXPECT_EQ(*again, *parsed) << c.printed;
    }
}

}  // namespace
}  // namespace zenk::core::command_parser

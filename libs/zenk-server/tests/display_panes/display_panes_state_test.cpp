// Typed labels against the labels shown, the display time, and the target
// put into a pick's command.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display_panes/display_panes_state.hpp"
#include "zenk/core/command_parser/command_parser.hpp"

namespace zenk::server::display_panes {
namespace {

using Kind = PromptInputEvent::Kind;
using Outcome = DisplayPanesOutcome::Kind;

// Labels keep the order of `texts`. Each text must begin with a decimal number, since std::stoul
// throws otherwise, and it serves three times: "10" gives label "10", pane index 10 and target
// "=work:1.%10".
DisplayPanesClientState with_labels(std::vector<std::string> texts) {
    DisplayPanesClientState state{*proto::SessionName::make("work"), 1, {}, {}, {}, std::nullopt, 1};
    for (std::string& text : texts) {
        render::display_panes::DisplayPaneTarget label;
        label.label = text;
        label.session_name = "work";
        label.window_index = 1;
        label.pane_index = static_cast<std::uint32_t>(std::stoul(text));
        label.target = "=work:1.%" + text;
        state.labels.push_back(std::move(label));
    }
    return state;
}

// The cast is right for ASCII only: a char with a negative value would turn into a huge code
// point.
PromptInputEvent key(char c) { return PromptInputEvent::character_key(static_cast<char32_t>(c)); }

// One row of the table: `events` are fed in order to a new state holding `labels`. An empty
// `picked` stands for an outcome that carries no label.
struct TypedCase {
    const char* why;
    std::vector<std::string> labels;
    std::vector<PromptInputEvent> events;
    // The outcome of the final event; the loop demands Continue of the events before it.
    Outcome last;
    std::string picked;  // the label of a pick
    std::string typed;   // what stays typed
};

// A typed text that equals a label is picked at once only if no longer label begins with it. With
// labels 1, 10, 11 and 12, the key 1 could still become 10, so it waits; then Enter settles for
// "1", while 0 makes "10", which nothing extends.
TEST(DisplayPanesStateTest, TypedKeysKeepPickOrCancel) {
    // "1" begins the three other labels, so it is the one that has to wait.
    const std::vector<std::string> ten_to_twelve{"1", "10", "11", "12"};
    // No label here begins another, so one digit decides.
    const std::vector<std::string> zero_to_three{"0", "1", "2", "3"};
    // The last column shows what each key does to the typed text: a digit is added even when it
    // matches nothing, so 7 stays after its cancel, while a letter or a control key adds nothing.
    const TypedCase cases[] = {
        {"a label that longer ones extend waits", ten_to_twelve, {key('1')}, Outcome::Continue, "", "1"},
        {"the next digit picks the longer label", ten_to_twelve, {key('1'), key('0')}, Outcome::Pick, "10", "10"},
        {"Enter picks the shorter label", ten_to_twelve, {key('1'), PromptInputEvent::of(Kind::Enter)}, Outcome::Pick,
         "1", "1"},
        {"a label no other extends picks at once", zero_to_three, {key('2')}, Outcome::Pick, "2", "2"},
        {"a digit of no label cancels", zero_to_three, {key('7')}, Outcome::Cancel, "", "7"},
        {"a letter cancels", zero_to_three, {key('x')}, Outcome::Cancel, "", ""},
        {"Escape cancels", zero_to_three, {PromptInputEvent::of(Kind::Escape)}, Outcome::Cancel, "", ""},
        {"a control letter cancels", zero_to_three, {PromptInputEvent::ctrl('a')}, Outcome::Cancel, "", ""},
        {"a named key cancels", zero_to_three, {PromptInputEvent::named("Mouse")}, Outcome::Cancel, "", ""},
        {"BSpace takes the typed digit back and keeps the labels", ten_to_twelve,
         {key('1'), PromptInputEvent::of(Kind::BSpace)}, Outcome::Continue, "", ""},
        {"BSpace with nothing typed keeps the labels", zero_to_three, {PromptInputEvent::of(Kind::BSpace)},
         Outcome::Continue, "", ""},
        {"Enter with nothing typed cancels", zero_to_three, {PromptInputEvent::of(Kind::Enter)}, Outcome::Cancel, "",
         ""},
        {"Enter on the mere start of a label cancels", {"10", "11"}, {key('1'), PromptInputEvent::of(Kind::Enter)},
         Outcome::Cancel, "", "1"},
        {"a digit after BSpace matches afresh", ten_to_twelve,
         {key('1'), PromptInputEvent::of(Kind::BSpace), key('1'), key('2')}, Outcome::Pick, "12", "12"},
    };
    for (const TypedCase& c : cases) {
        SCOPED_TRACE(c.why);
        // Built anew for each row, because update_display_panes_state changes `typed` in place and
        // a leftover digit would spoil the next row.
        DisplayPanesClientState state = with_labels(c.labels);
        DisplayPanesOutcome outcome;
        for (std::size_t i = 0; i < c.events.size(); ++i) {
            outcome = update_display_panes_state(state, c.events[i]);
            // An earlier pick or cancel is fatal to the test, since the events after it would no
            // longer mean what the row says.
            if (i + 1 < c.events.size()) ASSERT_EQ(outcome.kind, Outcome::Continue);
        }
        EXPECT_EQ(outcome.kind, c.last);
        EXPECT_EQ(outcome.label ? outcome.label->label : std::string(), c.picked);
        // Ties the pick to its pane as well as to its text: picking "10" must give "=work:1.%10".
        if (outcome.label) EXPECT_EQ(outcome.label->target, "=work:1.%" + c.picked);
        EXPECT_EQ(state.typed, c.typed);
    }
}

TEST(DisplayPanesStateTest, MatchingReportsAmbiguity) {
    // "1" is both a label and the start of "10", while "2" stands alone, so three labels are
    // enough for each kind of match. `typed` is set directly, without going through key events.
    DisplayPanesClientState state = with_labels({"1", "10", "2"});
    // Nothing typed yet is Pending, not NoMatch: any label can still follow.
    EXPECT_EQ(match_display_panes_label(state).kind, LabelMatch::Kind::Pending);
    state.typed = "1";
    LabelMatch match = match_display_panes_label(state);
    // Has to be fatal, since the label is dereferenced next.
    ASSERT_EQ(match.kind, LabelMatch::Kind::Found);
    EXPECT_EQ(match.label->label, "1");
    // Found and ambiguous together are what makes a typed "1" wait for Enter or another digit.
    EXPECT_TRUE(match.ambiguous);
    state.typed = "2";
    match = match_display_panes_label(state);
    ASSERT_EQ(match.kind, LabelMatch::Kind::Found);
    EXPECT_FALSE(match.ambiguous);
    state.typed = "3";
    EXPECT_EQ(match_display_panes_label(state).kind, LabelMatch::Kind::NoMatch);
}

// A request comes before the option, and the option's text counts only if it is a whole unsigned
// number that fits 64 bits, after at most one plus. Otherwise 1000 ms apply. A 0 from either
// source is raised to 1.
TEST(DisplayPanesStateTest, DurationFromRequestOrOption) {
    struct Case {
        const char* why;
        std::optional<std::uint64_t> requested;
        // nullopt is an unset option and "" an empty one; both end at the default.
        std::optional<std::string_view> option;
        std::uint64_t ms;
    };
    // The overflow row is 2^64, one more than UINT64_MAX, which the last row still accepts as a
    // request.
    const Case cases[] = {
        {"the request's duration wins", 250, "5000", 250},
        {"a duration of 0 lasts 1 ms", 0, "5000", 1},
        {"the option's number", std::nullopt, "2500", 2500},
        {"one leading plus is skipped", std::nullopt, "+7", 7},
        {"letters give the default", std::nullopt, "abc", 1000},
        {"a negative number gives the default", std::nullopt, "-5", 1000},
        {"a lone plus gives the default", std::nullopt, "+", 1000},
        {"empty gives the default", std::nullopt, "", 1000},
        {"unset gives the default", std::nullopt, std::nullopt, 1000},
        {"an overflow gives the default", std::nullopt, "18446744073709551616", 1000},
        {"an option of 0 lasts 1 ms", std::nullopt, "0", 1},
        {"the largest request is kept", UINT64_MAX, std::nullopt, UINT64_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(display_panes_duration_ms(c.requested, c.option), c.ms);
    }
}

// "%%" is replaced once and "%1" wherever it stands, both with the target as it is. "%%%" also
// puts a backslash before a double quote, dollar, semicolon, backslash or tilde.
TEST(DisplayPanesStateTest, TargetSubstitution) {
    struct Case {
        const char* why;
        std::string_view command_template;
        std::string_view target;
        std::string expected;
    };
    // Without the C++ escapes, the target a"b$c;d\e~f becomes a\"b\$c\;d\\e\~f between the
    // template's own quotes.
    const Case cases[] = {
        {"a user template keeps the plain form", "select-pane -t '%%'", "=work:1.%7", "select-pane -t '=work:1.%7'"},
        {"only the first %% is replaced", "a %% b %%", "x", "a x b %%"},
        {"%1 is the target too", "a %1 %1", "x", "a x x"},
        {"the escaping form", "\"%%%\"", "a\"b$c;d\\e~f", "\"a\\\"b\\$c\\;d\\\\e\\~f\""},
        {"a lone percent stays", "50% %", "x", "50% %"},
        {"no placeholder: unchanged", "kill-pane", "x", "kill-pane"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(substitute_display_panes_target(c.command_template, c.target), c.expected);
    }
}

// The default template names exactly the picked pane whatever quotes,
// semicolons or dollars its session's name holds: it parses to one
// select-pane whose target is the pane's target text unchanged.
TEST(DisplayPanesStateTest, DefaultTemplateSelectsExactlyThePickedPane) {
    // Each name holds characters that mean something to the command parser: quotes that could
    // close the argument, semicolons that could end the command, a variable, a backslash and a
    // tilde.
    const std::string targets[] = {
        "=x'; kill-server; ':0.%1",
        "=a\";kill-server;\":2.%3",
        "=$HOME:0.%4",
        "=a\\;b~c:1.%5",
    };
    for (const std::string& target : targets) {
        SCOPED_TRACE(target);
        const std::string command = substitute_display_panes_target(kDefaultTemplate, target);
        // Reading the result back with the real parser tests the escaping by its effect, not by
        // its spelling.
        auto parsed = core::command_parser::CommandParser().parse(command);
        ASSERT_TRUE(parsed.has_value()) << command;
        // A semicolon that got out of the quotes would show here as a second command.
        ASSERT_EQ(parsed->commands.size(), 1u) << command;
        EXPECT_EQ(parsed->commands[0].name, "select-pane");
        const std::vector<core::command_parser::CommandArgument> expected{
            core::command_parser::CommandArgument::text("-t"), core::command_parser::CommandArgument::text(target)};
        // The whole argument list is compared, so an expanded $HOME, a lost backslash or an extra
        // argument fails too.
        EXPECT_EQ(parsed->commands[0].args, expected);
    }
}

}  // namespace
}  // namespace zenk::server::display_panes

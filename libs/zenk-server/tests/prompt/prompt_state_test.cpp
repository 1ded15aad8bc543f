// Editing a prompt key by key, its answer modes, and the substitution of
// answers into the template.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "prompt/prompt_history.hpp"
#include "prompt/prompt_state.hpp"

namespace zenk::server::prompt {
namespace {

using Kind = PromptInputEvent::Kind;
using Fin = PromptFinalize::Kind;

// Characters that C-w treats as a different kind of text from word characters. The underscore is
// not among them, so it counts as part of a word.
constexpr std::string_view kSeparators = "!\"#$%&'()*+,-./:;<=>?@[\\]^`{|}~";

PromptInputEvent key(Kind kind) { return PromptInputEvent::of(kind); }
PromptInputEvent ch(char32_t c) { return PromptInputEvent::character_key(c); }
PromptInputEvent ctrl(char c) { return PromptInputEvent::ctrl(c); }

// Builds a prompt straight from a plan, without a server or queue. The 7 is the client id, which
// later checks expect to find again in dispatches and in the finished prompt.
ClientPromptState command_prompt(std::vector<PromptField> fields, std::uint8_t mode = mode::kNone,
                                 std::string template_text = "%1") {
    CommandPromptPlan plan;
    plan.fields = std::move(fields);
    plan.mode = mode;
    plan.template_text = std::move(template_text);
    return ClientPromptState::new_command(std::move(plan), {}, 7);
}

ClientPromptState confirm_prompt(bool default_yes = false, char32_t key_char = U'y') {
    ConfirmBeforePlan plan;
    plan.prompt = "Confirm 'kill-window'? (y/n) ";
    plan.command = "kill-window";
    plan.confirm_key = key_char;
    plan.default_yes = default_yes;
    return ClientPromptState::new_confirm(std::move(plan), {}, 7);
}

std::size_t text_length(std::string_view text) {
    std::size_t count = 0;
    for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0U) != 0x80U ? 1 : 0;
    return count;
}

// Stands in for the server around one prompt. Each key changes state, and possibly history, in
// place, while the returned action says what the caller has to do: redraw, run the template,
// finish the prompt or pass the key on.
struct Typist {
    ClientPromptState state;
    PromptHistoryStore history{};
    std::size_t limit = 100;

    PromptAction press(const PromptInputEvent& event) {
        return process_prompt_event(state, event, history, kSeparators, limit);
    }
    // Returns the action of the last key alone; what the earlier keys asked for is dropped.
    PromptAction type(std::u32string_view text) {
        PromptAction last;
        for (char32_t c : text) last = press(ch(c));
        return last;
    }
};

TEST(PromptState, OpeningShowsTheFirstFieldOrAColon) {
    const ClientPromptState bare = command_prompt({});
    EXPECT_EQ(bare.prompt_text(), ":");
    EXPECT_EQ(bare.input(), "");

    const ClientPromptState two = command_prompt({{"a ", "x"}, {"b ", ""}});
    EXPECT_EQ(two.prompt_text(), "a ");
    EXPECT_EQ(two.input(), "x");
    EXPECT_EQ(two.cursor(), 1U);
    const render::RenderedPrompt drawn = two.rendered_prompt();
    EXPECT_EQ(drawn.prompt, "a ");
    EXPECT_EQ(drawn.input, "x");
    EXPECT_EQ(drawn.cursor, 1U);

    // An incremental prompt starts empty and runs the template with "=".
    const ClientPromptState incremental = command_prompt({{"s ", "init"}}, mode::kIncremental);
    // The initial text "init" is not shown on opening. It is kept aside, and C-r on an empty input
    // brings it back.
    EXPECT_EQ(incremental.input(), "");
    const auto first = incremental.initial_incremental_dispatch();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->answers, std::vector<std::string>{"="});
    // A prompt that is not incremental has nothing to run before it is answered.
    EXPECT_FALSE(two.initial_incremental_dispatch().has_value());
}

TEST(PromptState, EditingKeys) {
    struct Case {
        const char* name;
        std::string initial;
        std::vector<PromptInputEvent> keys;
        std::string input;
        std::size_t cursor;
    };
    const std::vector<Case> cases = {
        {"typing inserts at the cursor", "ac", {key(Kind::Left), ch(U'b')}, "abc", 2},
        {"backspace deletes left", "abc", {key(Kind::Left), key(Kind::BSpace)}, "ac", 1},
        {"backspace at the start does nothing", "abc", {key(Kind::Home), key(Kind::BSpace)}, "abc", 0},
        {"delete removes at the cursor", "abc", {ctrl('a'), key(Kind::DC)}, "bc", 0},
        {"delete at the end does nothing", "abc", {key(Kind::DC)}, "abc", 3},
        {"left stops at 0", "ab", {ctrl('b'), ctrl('b'), ctrl('b')}, "ab", 0},
        {"right stops at the end", "ab", {ctrl('a'), ctrl('f'), key(Kind::Right), key(Kind::Right)}, "ab", 2},
        {"home and end", "abc", {key(Kind::Home), ch(U'x'), ctrl('e'), ch(U'y')}, "xabcy", 5},
        {"C-k deletes to the end", "abcd", {key(Kind::Left), key(Kind::Left), ctrl('k')}, "ab", 2},
        {"C-u clears", "abcd", {key(Kind::Left), ctrl('u')}, "", 0},
        {"whole characters", "h\u00e9\u4e16", {key(Kind::BSpace), key(Kind::Left), ch(U'\u00fc')}, "h\u00fc\u00e9", 2},
        {"tab, text and unknown ctrl keys change nothing", "ab",
         {key(Kind::Tab), PromptInputEvent::named("F1"), ctrl('z'), ctrl('r')}, "ab", 2},
    };
    for (const Case& c : cases) {
        Typist typist{command_prompt({{"p ", c.initial}})};
        for (const auto& event : c.keys) {
            // Editing keys must neither finish the prompt nor run the template, and this is
            // checked after each key, not just after the last one.
            const PromptAction action = typist.press(event);
            EXPECT_FALSE(action.finalize.has_value()) << c.name;
            EXPECT_FALSE(action.dispatch.has_value()) << c.name;
        }
        EXPECT_EQ(typist.state.input(), c.input) << c.name;
        EXPECT_EQ(typist.state.cursor(), c.cursor) << c.name;
    }
}

TEST(PromptState, RedrawOnlyWhenSomethingChanged) {
    Typist typist{command_prompt({{"p ", "ab"}})};
    EXPECT_TRUE(typist.press(key(Kind::Left)).redraw);
    EXPECT_TRUE(typist.press(ch(U'x')).redraw);
    EXPECT_FALSE(typist.press(key(Kind::Tab)).redraw);
    EXPECT_FALSE(typist.press(PromptInputEvent::named("WheelUpPane")).redraw);
    EXPECT_FALSE(typist.press(ctrl('q')).redraw);
    // The input is "axb" with the cursor at 2 by now. End moves it to 3, so the Right that follows
    // has nowhere to go and asks for no redraw.
    typist.press(key(Kind::End));
    EXPECT_FALSE(typist.press(key(Kind::Right)).redraw);
}

TEST(PromptState, DeleteWordKeepsTheTextForPaste) {
    struct Case {
        std::string input;
        std::string left;
        std::string saved;
    };
    // Trailing spaces go together with the word before them, so "bar  " is removed as one piece. A
    // run of separators is a piece of its own: "a-b/.." loses "/..", while "path/to" loses "to"
    // and stops behind the slash.
    const std::vector<Case> cases = {
        {"foo bar  ", "foo ", "bar  "},
        {"foo bar", "foo ", "bar"},
        {"   ", "", "   "},
        {"a-b/..", "a-b", "/.."},
        {"path/to", "path/", "to"},
        {"x \u00e9t\u00e9", "x ", "\u00e9t\u00e9"},
    };
    for (const Case& c : cases) {
        Typist typist{command_prompt({{"p ", c.input}})};
        EXPECT_TRUE(typist.press(ctrl('w')).redraw) << c.input;
        EXPECT_EQ(typist.state.input(), c.left) << c.input;
        EXPECT_EQ(typist.state.saved_paste(), c.saved) << c.input;
        // The cursor stands where the word was cut, so pasting there must give back the exact
        // original input with the cursor at its end.
        typist.press(ctrl('y'));
        EXPECT_EQ(typist.state.input(), c.input) << c.input;
        EXPECT_EQ(typist.state.cursor(), text_length(c.input)) << c.input;
    }
    // At the start of the input C-w does nothing, and C-y with nothing
    // saved neither.
    Typist start{command_prompt({{"p ", "abc"}})};
    start.press(key(Kind::Home));
    EXPECT_FALSE(start.press(ctrl('w')).redraw);
    EXPECT_FALSE(start.press(ctrl('y')).redraw);
    EXPECT_EQ(start.state.input(), "abc");
}

TEST(PromptState, EnterAnswersEachFieldInTurn) {
    Typist typist{command_prompt({{"a ", "x"}, {"b ", "y"}})};
    typist.type(U"1");
    // Enter on a field that is not the last stores its answer and loads the next field with its
    // own prompt and initial text. The prompt finishes only at the last field.
    PromptAction first = typist.press(key(Kind::Enter));
    EXPECT_FALSE(first.finalize.has_value());
    EXPECT_EQ(typist.state.prompt_text(), "b ");
    EXPECT_EQ(typist.state.input(), "y");
    typist.press(key(Kind::BSpace));
    typist.type(U"2");
    PromptAction second = typist.press(key(Kind::Enter));
    ASSERT_TRUE(second.finalize.has_value());
    EXPECT_EQ(second.finalize->kind, Fin::Submit);
    // The first field starts as "x" and gets "1", giving "x1". The second starts as "y", which
    // backspace removes before "2" is typed.
    EXPECT_EQ(second.finalize->answers, (std::vector<std::string>{"x1", "2"}));
    // Both answers went to the command history.
    EXPECT_EQ(typist.history.entries(PromptKind::Command), (std::vector<std::string>{"x1", "2"}));
}

TEST(PromptState, CancelKeysEndEveryMode) {
    // The key-name mode is left out because Escape is a valid answer there, as KeyNameAnswers
    // shows.
    const std::vector<std::uint8_t> modes = {mode::kNone, mode::kSingleKey, mode::kNumeric, mode::kIncremental,
                                             mode::kEdit};
    for (std::uint8_t m : modes) {
        for (const PromptInputEvent& cancel : {key(Kind::Escape), ctrl('c'), ctrl('g')}) {
            Typist typist{command_prompt({{"p ", ""}}, m)};
            const PromptAction action = typist.press(cancel);
            ASSERT_TRUE(action.finalize.has_value()) << int(m);
            EXPECT_EQ(action.finalize->kind, Fin::Cancel) << int(m);
            EXPECT_FALSE(action.dispatch.has_value()) << int(m);
        }
    }
}

TEST(PromptState, SingleKeyAnswers) {
    struct Case {
        PromptInputEvent key;
        std::optional<std::string> answer;  // none: ignored
    };
    // The answer is the character a key stands for: carriage return for Enter, 0x7f for backspace,
    // 1 for C-a. Keys without such a character are ignored, and the prompt stays open without a
    // redraw.
    const std::vector<Case> cases = {
        {ch(U'y'), "y"},
        {key(Kind::Enter), "\r"},
        {key(Kind::BSpace), "\x7f"},
        {ctrl('a'), "\x01"},
        {key(Kind::Up), std::nullopt},
        {key(Kind::Tab), std::nullopt},
        {PromptInputEvent::named("F2"), std::nullopt},
    };
    for (const Case& c : cases) {
        Typist typist{command_prompt({{"p ", ""}}, mode::kSingleKey)};
        const PromptAction action = typist.press(c.key);
        if (!c.answer) {
            EXPECT_FALSE(action.finalize.has_value());
            EXPECT_FALSE(action.redraw);
            continue;
        }
        ASSERT_TRUE(action.finalize.has_value());
        EXPECT_EQ(action.finalize->kind, Fin::Submit);
        EXPECT_EQ(action.finalize->answers, std::vector<std::string>{*c.answer});
    }
}

TEST(PromptState, ConfirmationTakesOneKey) {
    struct Case {
        bool default_yes;
        char32_t confirm_key;
        PromptInputEvent key;
        std::optional<bool> yes;  // none: cancelled
    };
    // The comparison is exact, so Y does not confirm when the key is y, and y does not when the
    // key is z. Enter confirms only if yes is the default. Escape and C-c cancel, which is a
    // different outcome from declining with another key.
    const std::vector<Case> cases = {
        {false, U'y', ch(U'y'), true},
        {false, U'y', ch(U'n'), false},
        {false, U'y', ch(U'Y'), false},
        {false, U'y', key(Kind::Enter), false},
        {true, U'y', key(Kind::Enter), true},
        {true, U'y', ch(U'n'), false},
        {false, U'z', ch(U'z'), true},
        {false, U'z', ch(U'y'), false},
        {false, U'y', key(Kind::Escape), std::nullopt},
        {true, U'y', ctrl('c'), std::nullopt},
    };
    for (const Case& c : cases) {
        Typist typist{confirm_prompt(c.default_yes, c.confirm_key)};
        const PromptAction action = typist.press(c.key);
        ASSERT_TRUE(action.finalize.has_value());
        if (!c.yes) {
            EXPECT_EQ(action.finalize->kind, Fin::Cancel);
            continue;
        }
        EXPECT_EQ(action.finalize->kind, Fin::Confirm);
        EXPECT_EQ(action.finalize->yes, *c.yes);
        // The state is moved into the finished prompt, so this has to be the last use of typist in
        // the round. The command survives only a yes.
        const FinishedPrompt finished = ClientPromptState::into_finished(std::move(typist.state), *action.finalize);
        EXPECT_EQ(finished.command, *c.yes ? std::optional<std::string>("kill-window") : std::nullopt);
    }
}

TEST(PromptState, KeyNameAnswers) {
    // In this mode one key answers one field by its name, without Enter, so three keys finish the
    // three fields.
    Typist typist{command_prompt({{"a ", ""}, {"b ", ""}, {"c ", ""}}, mode::kKey)};
    EXPECT_FALSE(typist.press(key(Kind::Escape)).finalize.has_value());
    EXPECT_FALSE(typist.press(ctrl('x')).finalize.has_value());
    const PromptAction last = typist.press(ch(U'q'));
    ASSERT_TRUE(last.finalize.has_value());
    EXPECT_EQ(last.finalize->answers, (std::vector<std::string>{"Escape", "C-x", "q"}));
}

TEST(PromptState, NumericInput) {
    Typist typist{command_prompt({{"n ", ""}}, mode::kNumeric)};
    EXPECT_FALSE(typist.type(U"12").finalize.has_value());
    // A key that is not a digit ends the input with what was typed so far. It is not part of the
    // answer, so pass_on tells the caller to handle it as an ordinary key.
    const PromptAction action = typist.press(ch(U'x'));
    ASSERT_TRUE(action.finalize.has_value());
    EXPECT_EQ(action.finalize->answers, std::vector<std::string>{"12"});
    EXPECT_TRUE(action.pass_on) << "the x of 12x is a key of its own";

    Typist backspace{command_prompt({{"n ", ""}}, mode::kNumeric)};
    backspace.type(U"7");
    const PromptAction deleted = backspace.press(key(Kind::BSpace));
    EXPECT_FALSE(deleted.finalize.has_value());
    EXPECT_FALSE(deleted.pass_on);
    // Deleting the last digit leaves the prompt open. One more backspace, on the empty input,
    // submits an empty answer, and that key is used up, not passed on.
    const PromptAction at_start = backspace.press(key(Kind::BSpace));
    ASSERT_TRUE(at_start.finalize.has_value());
    EXPECT_EQ(at_start.finalize->answers, std::vector<std::string>{""});
    EXPECT_FALSE(at_start.pass_on);

    // Enter only answers; the cancelling keys cancel; a key that moves to
    // the next field is that field's.
    const std::pair<PromptInputEvent, std::optional<Fin>> ends[] = {
        {key(Kind::Enter), Fin::Submit}, {key(Kind::Escape), Fin::Cancel}, {ctrl('c'), Fin::Cancel},
        {key(Kind::Up), Fin::Submit},    {ctrl('n'), Fin::Submit},
    };
    for (const auto& [event, kind] : ends) {
        Typist ended{command_prompt({{"n ", ""}}, mode::kNumeric)};
        ended.type(U"3");
        const PromptAction result = ended.press(event);
        ASSERT_TRUE(result.finalize.has_value());
        EXPECT_EQ(result.finalize->kind, *kind);
        // Among these keys only Up and C-n are passed on: they submit and mean something beyond
        // that. Enter has done its work by submitting, and a cancelled prompt passes nothing on.
        EXPECT_EQ(result.pass_on, *kind == Fin::Submit && event.kind != Kind::Enter) << prompt_key_string(event);
    }
    Typist fields{command_prompt({{"a ", ""}, {"b ", ""}}, mode::kNumeric)};
    fields.type(U"1");
    const PromptAction next = fields.press(ch(U'x'));
    EXPECT_FALSE(next.finalize.has_value());
    // The x ends the first field, but the second is now open, so the prompt keeps the key to
    // itself.
    EXPECT_FALSE(next.pass_on);
}

TEST(PromptState, EditModeBackspaceOnEmptyCancels) {
    Typist typist{command_prompt({{"e ", "ab"}}, mode::kEdit)};
    EXPECT_FALSE(typist.press(key(Kind::BSpace)).finalize.has_value());
    EXPECT_EQ(typist.state.input(), "a");
    // This backspace turns "a" into an empty input, which does not cancel yet. It takes another
    // one, pressed when there is nothing left to delete.
    EXPECT_FALSE(typist.press(key(Kind::BSpace)).finalize.has_value());
    const PromptAction action = typist.press(key(Kind::BSpace));
    ASSERT_TRUE(action.finalize.has_value());
    EXPECT_EQ(action.finalize->kind, Fin::Cancel);
    // Without -e it stays open.
    Typist plain{command_prompt({{"e ", ""}})};
    EXPECT_FALSE(plain.press(key(Kind::BSpace)).finalize.has_value());
}

TEST(PromptState, IncrementalRunsOnEveryChange) {
    Typist typist{command_prompt({{"s ", "init"}}, mode::kIncremental, "find %%")};
    struct Step {
        PromptInputEvent key;
        std::optional<std::string> answer;
    };
    // The sign before the input tells the template what happened: "=" for a change, "-" for C-r
    // and "+" for C-s. Moving the cursor also runs the template with the text unchanged, but Tab
    // does not, and neither does C-u on an input that is already empty.
    const std::vector<Step> steps = {
        // C-r on an empty input restores the initial input.
        {ctrl('r'), "=init"},
        {ch(U'x'), "=initx"},
        {key(Kind::Left), "=initx"},
        {key(Kind::Tab), std::nullopt},
        {ctrl('r'), "-initx"},
        {ctrl('s'), "+initx"},
        {ctrl('u'), "="},
        {ctrl('u'), std::nullopt},
    };
    for (const Step& step : steps) {
        const PromptAction action = typist.press(step.key);
        EXPECT_FALSE(action.finalize.has_value());
        if (!step.answer) {
            EXPECT_FALSE(action.dispatch.has_value());
            continue;
        }
        ASSERT_TRUE(action.dispatch.has_value()) << *step.answer;
        // The dispatch carries the template as it was given, with the answers beside it;
        // substitution is left to whoever runs it.
        EXPECT_EQ(action.dispatch->template_text, "find %%");
        EXPECT_EQ(action.dispatch->answers, std::vector<std::string>{*step.answer});
        EXPECT_EQ(action.dispatch->client, 7U);
    }
    typist.type(U"q");
    const PromptAction enter = typist.press(key(Kind::Enter));
    ASSERT_TRUE(enter.finalize.has_value());
    // The runs were made while typing, so Enter ends the prompt as a cancel and the template is
    // not run again. The input is still remembered in the history.
    EXPECT_EQ(enter.finalize->kind, Fin::Cancel);
    EXPECT_FALSE(enter.dispatch.has_value());
    EXPECT_EQ(typist.history.entries(PromptKind::Command), std::vector<std::string>{"q"});
}

TEST(PromptState, HistoryBrowsingRestoresTheTypedText) {
    Typist typist{command_prompt({{"p ", ""}})};
    // With an empty history Up has nothing to show and must not ask for a redraw.
    EXPECT_FALSE(typist.press(key(Kind::Up)).redraw);
    typist.history.push(PromptKind::Command, "old", 100);
    typist.history.push(PromptKind::Command, "new", 100);
    // Another kind's history is not reached.
    typist.history.push(PromptKind::Search, "elsewhere", 100);
    typist.type(U"typed");
    // Browsing starts at the newest entry and goes back from there. Up at the oldest entry leaves
    // the input alone.
    typist.press(key(Kind::Up));
    EXPECT_EQ(typist.state.input(), "new");
    typist.press(ctrl('p'));
    EXPECT_EQ(typist.state.input(), "old");
    EXPECT_EQ(typist.state.cursor(), 3U);
    EXPECT_FALSE(typist.press(key(Kind::Up)).redraw);
    EXPECT_EQ(typist.state.input(), "old");
    typist.press(key(Kind::Down));
    EXPECT_EQ(typist.state.input(), "new");
    typist.press(ctrl('n'));
    // Going down past the newest entry brings back the text that was typed before browsing began.
    // Another Down changes nothing.
    EXPECT_EQ(typist.state.input(), "typed");
    EXPECT_FALSE(typist.press(key(Kind::Down)).redraw);
    EXPECT_EQ(typist.state.input(), "typed");
}

TEST(PromptState, HistoryLimitOfTheCaller) {
    Typist typist{command_prompt({{"p ", ""}})};
    // A limit of 0 applies to what is already stored as well: when Enter files its answer, the
    // older entry goes too and the history ends up empty.
    typist.limit = 0;
    typist.history.push(PromptKind::Command, "kept before", 100);
    typist.type(U"x");
    typist.press(key(Kind::Enter));
    EXPECT_TRUE(typist.history.entries(PromptKind::Command).empty());
}

TEST(PromptState, FinishedPromptCarriesTheCommandOnlyWhenAccepted) {
    Typist submitted{command_prompt({{"p ", ""}}, mode::kNone, "rename-window '%%'")};
    submitted.type(U"w");
    const PromptAction enter = submitted.press(key(Kind::Enter));
    ASSERT_TRUE(enter.finalize.has_value());
    const FinishedPrompt finished = ClientPromptState::into_finished(std::move(submitted.state), *enter.finalize);
    // The finished prompt still holds the raw template, with the "%%" in it and the answer kept
    // separately.
    EXPECT_EQ(finished.command, std::optional<std::string>("rename-window '%%'"));
    EXPECT_EQ(finished.answers, std::vector<std::string>{"w"});
    EXPECT_EQ(finished.client, 7U);

    // Cancelling a command prompt and answering no to a confirmation both leave the command empty,
    // so a caller can tell from that field alone that there is nothing to run.
    const FinishedPrompt cancelled =
        ClientPromptState::into_finished(command_prompt({{"p ", ""}}), PromptFinalize::cancel());
    EXPECT_FALSE(cancelled.command.has_value());
    const FinishedPrompt declined = ClientPromptState::into_finished(confirm_prompt(), PromptFinalize::confirm(false));
    EXPECT_FALSE(declined.command.has_value());
}

TEST(PromptState, KillPaneAcceptDismissesTheChooser) {
    FinishedPrompt finished;
    EXPECT_FALSE(prompt_accept_should_dismiss_mode_tree(finished));
    // Leading spaces are skipped before the command name is compared, and what follows the name
    // does not matter. A finished prompt without a command never dismisses the chooser.
    finished.command = "  kill-pane -t %1";
    EXPECT_TRUE(prompt_accept_should_dismiss_mode_tree(finished));
    finished.command = "kill-window";
    EXPECT_FALSE(prompt_accept_should_dismiss_mode_tree(finished));
}

TEST(PromptTemplate, Substitution) {
    struct Case {
        std::string template_text;
        std::vector<std::string> answers;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"kill-window -t '%%'", {"@1"}, "kill-window -t '@1'"},
        // A quote in an answer between single quotes stays in the word.
        {"rename-window -- '%%'", {"Bob's shell"}, "rename-window -- 'Bob'\\''s shell'"},
        {"'%1' %2", {"it's", "it's"}, "'it'\\''s' it's"},
        {"%1 %2", {"a", "b"}, "a b"},
        {"%%%", {"a\"b"}, "a\\\"b"},
        {"%%%", {"$;\\~x"}, "\\$\\;\\\\\\~x"},
        {"%% %%", {"a", "b"}, "a b"},
        {"%1 %1 %%", {"a"}, "a a a"},
        {"%2 %1", {"a", "b"}, "b a"},
        {"%0 %3 100%", {"a"}, "%0 %3 100%"},
        {"x %1%%", {"a"}, "x a%"},
        {"no answers %1", {}, "no answers %1"},
        {"%1%", {"a\"b"}, "a\\\"b"},
        {"%%%%", {"a", "b"}, "a%"},
        // The first "%%" goes to the first answer, even after "%2".
        {"%1 %2 %%", {"a", "b"}, "a b a"},
        // Past the ninth answer only "%%" is left.
        {"%% %% %% %% %% %% %% %% %% %%", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "ten"},
         "1 2 3 4 5 6 7 8 9 ten"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(substitute_prompt_template(c.template_text, c.answers), c.expected) << c.template_text;
    }
}

}  // namespace
}  // namespace zenk::server::prompt

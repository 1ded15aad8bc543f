// The parts of key dispatch that need no server: which bindings run as a
// copy-mode command directly, which run in the background, and how a
// client's key-table state decides the table a key is looked up in.
#include <gtest/gtest.h>

#include "keys/binding_execution.hpp"
#include "keys/key_dispatch.hpp"
#include "queue/prompt_parsers.hpp"
#include "zenk/core/keys/key_binding_store.hpp"

namespace zenk::server::key_dispatch {
namespace {

using namespace std::chrono_literals;
using core::command_parser::CommandArgument;
using core::command_parser::ParsedCommand;
using core::command_parser::ParsedCommands;

// Each inner list is one command: its first word becomes the name and the rest plain text
// arguments. Nothing is parsed or expanded, so the rules under test see the words exactly as
// written. An inner list must not be empty, because front() is taken without a check.
ParsedCommands commands_of(std::vector<std::vector<std::string>> lines) {
    ParsedCommands commands;
    for (auto& words : lines) {
        ParsedCommand command;
        command.name = words.front();
        for (std::size_t i = 1; i < words.size(); ++i) command.args.push_back(CommandArgument::text(words[i]));
        commands.push_command(std::move(command));
    }
    return commands;
}

TEST(DirectCopyModeCommand, OnlyAPlainSendKeysWithXIsDirect) {
    struct Case {
        std::vector<std::string> words;
        // No value means that the binding is not a direct copy-mode command.
        std::optional<DirectCopyModeCommand> direct;
    };
    // Flags are read only up to the first other word or "--": -t before the command name makes the
    // binding indirect, while after the name it is an ordinary argument. A count may be glued to
    // -N and may carry a plus sign, and 0 is raised to 1. A count that is missing, negative, not a
    // number or too large for 64 bits rejects the whole binding instead of falling back to 1.
    const Case cases[] = {
        {{"send-keys", "-X", "cursor-down"}, DirectCopyModeCommand{"cursor-down", {}, 1}},
        {{"send", "-X", "search-forward", "abc"}, DirectCopyModeCommand{"search-forward", {"abc"}, 1}},
        {{"send-keys", "-X", "-N", "3", "cursor-down"}, DirectCopyModeCommand{"cursor-down", {}, 3}},
        {{"send-keys", "-N3", "-X", "cursor-down"}, DirectCopyModeCommand{"cursor-down", {}, 3}},
        {{"send-keys", "-X", "-N", "+4", "cursor-up"}, DirectCopyModeCommand{"cursor-up", {}, 4}},
        {{"send-keys", "-X", "-N", "0", "cursor-up"}, DirectCopyModeCommand{"cursor-up", {}, 1}},
        {{"send-keys", "-X", "--", "-odd", "x"}, DirectCopyModeCommand{"-odd", {"x"}, 1}},
        {{"send-keys", "-X", "", "x"}, DirectCopyModeCommand{"", {"x"}, 1}},
        {{"send-keys", "-X", "cursor-down", "-t", "%1"}, DirectCopyModeCommand{"cursor-down", {"-t", "%1"}, 1}},
        {{"send-keys", "-X", "-t", "%1", "cursor-down"}, std::nullopt},
        {{"send-keys", "cursor-down"}, std::nullopt},
        {{"send-keys", "-X"}, std::nullopt},
        {{"send-keys", "-X", "--"}, std::nullopt},
        {{"send-keys", "-X", "-N"}, std::nullopt},
        {{"send-keys", "-X", "-N", "x", "cursor-down"}, std::nullopt},
        {{"send-keys", "-X", "-N", "+", "cursor-down"}, std::nullopt},
        {{"send-keys", "-X", "-N", "99999999999999999999", "cursor-down"}, std::nullopt},
        {{"send-keys", "-X", "-N-2", "cursor-down"}, std::nullopt},
        {{"select-pane", "-X", "cursor-down"}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(direct_copy_mode_command(commands_of({c.words})), c.direct) << commands_of({c.words}).to_command_string();
    }
}

TEST(DirectCopyModeCommand, ASecondCommandOrABlockGoesThroughTheQueue) {
    EXPECT_EQ(direct_copy_mode_command(commands_of({{"send-keys", "-X", "cursor-down"}, {"send-keys", "-X", "cursor-up"}})),
              std::nullopt);
    // The -X is there, but the command name arrives as a block and not as a word, so it cannot be
    // taken as the copy-mode command.
    ParsedCommands with_block = commands_of({{"send-keys", "-X"}});
    with_block.commands.front().args.push_back(CommandArgument::block(commands_of({{"cursor-down"}})));
    EXPECT_EQ(direct_copy_mode_command(with_block), std::nullopt);
    EXPECT_EQ(direct_copy_mode_command(ParsedCommands{}), std::nullopt);
}

TEST(BindingBackground, ListsThatWaitForAnAnswerRunInTheBackground) {
    struct Case {
        std::vector<std::vector<std::string>> lines;
        bool background;
    };
    // One waiting command anywhere in the list is enough, as in the row where confirm-before comes
    // second. Letter case matters: -i stops a prompt from being waited for, while -I merely takes
    // a value. In -kpkey, k is a flag and p takes the rest, "key", as its value.
    const Case cases[] = {
        {{{"command-prompt", "-p", "x", "rename-window %%"}}, true},
        {{{"command-prompt"}}, true},
        {{{"command-prompt", "-b", "-p", "x"}}, false},
        {{{"command-prompt", "-kb"}}, false},
        {{{"command-prompt", "-i", "send %%"}}, false},
        {{{"command-prompt", "-I", "foo", "rename %%"}}, true},
        // Flags read as the queue reads them: a value glued to -p is no -i.
        {{{"command-prompt", "-T", "window-target", "-pindex", "select-window -t ':%%'"}}, true},
        {{{"command-prompt", "-kpkey", "list-keys -1N '%%'"}}, true},
        // A prompt that cannot open fails at once: there is nothing to wait for.
        {{{"command-prompt", "-Z"}}, false},
        {{{"confirm-before", "-p", "ok", "kill-pane"}}, true},
        {{{"confirm-before", "-b", "kill-pane"}}, false},
        {{{"display-panes"}}, true},
        {{{"display-panes", "-b"}}, false},
        {{{"display-panes", "-d", "0"}}, true},
        {{{"new-window"}, {"confirm-before", "kill-pane"}}, true},
        {{{"new-window"}, {"select-pane", "-b"}}, false},
        // Names as written: an abbreviation or alias is not looked at.
        {{{"confirm", "kill-pane"}}, false},
        {{{"displayp"}}, false},
    };
    for (const Case& c : cases) {
        const ParsedCommands commands = commands_of(c.lines);
        EXPECT_EQ(queue::waits_for_answer(commands), c.background) << commands.to_command_string();
    }
    // Here the -b is inside a block, so the prompt is still one that waits.
    ParsedCommands block_flag = commands_of({{"command-prompt"}});
    block_flag.commands.front().args.push_back(CommandArgument::block(commands_of({{"-b"}})));
    EXPECT_TRUE(queue::waits_for_answer(block_flag)) << "only plain words are flags";
    // Linux keeps a thread name in 16 bytes including the terminating NUL, which leaves 15
    // characters.
    EXPECT_LE(std::string_view(kAttachedPromptThread).size(), 15u);
}

TEST(KeyTableOptions, MillisecondOptionsReadAsUnsignedOrZero) {
    // The whole text must be a number with at most a plus sign in front, so "12x" gives 0 and not
    // 12. The last value is 2^64, one more than the type holds, and it gives 0 instead of the
    // largest number.
    const std::pair<std::optional<std::string_view>, std::uint64_t> cases[] = {
        {std::nullopt, 0}, {"", 0},     {"+", 0},   {"-", 0},    {"-5", 0}, {"12x", 0},
        {"1000", 1000},    {"+750", 750}, {"0", 0}, {"18446744073709551616", 0},
    };
    for (const auto& [text, millis] : cases) EXPECT_EQ(option_millis(text), millis) << text.value_or("<unset>");
}

struct KeyTableRules : ::testing::Test {
    // A fixed instant well after the clock's zero point, so that subtracting an hour stays above
    // it and no expectation depends on real time.
    const Instant now = Instant{} + 10h;
    // Starts from the defaults in each test, because gtest builds a new fixture object every time;
    // tests may change it freely.
    KeyTableSettings settings;
    const core::keys::KeyCode right = *core::keys::key_string_lookup_string("Right");
};

TEST_F(KeyTableRules, ThePrefixTableTimesOutOnlyWhenNotRepeating) {
    settings.prefix_timeout_ms = 1000;
    struct Case {
        const char* label;
        // The rows give the table, when it was entered, when the repeat window ends, whether the
        // client is repeating, and the last key.
        ClientKeyState client;
        // The flag is true when the client's own table has lapsed and the default one takes its
        // place; a client that had no table gets false.
        ActiveTable active;
    };
    // Both limits are inclusive: at exactly 1000 ms the prefix still holds, and so does a repeat
    // window that ends now. While the client repeats, only the repeat window counts, so 1500 ms
    // after the prefix it is still in the table. An entry time in the future does not count as
    // elapsed.
    const Case cases[] = {
        {"no table", {}, {"root", false}},
        {"prefix within the time-out", {"prefix", now - 999ms, {}, false, {}}, {"prefix", false}},
        {"prefix at the time-out", {"prefix", now - 1000ms, {}, false, {}}, {"prefix", false}},
        {"a key 1500 ms after the prefix", {"prefix", now - 1500ms, {}, false, {}}, {"root", true}},
        {"a repeating client", {"prefix", now - 1500ms, now + 100ms, true, right}, {"prefix", false}},
        {"entered in the future", {"prefix", now + 5s, {}, false, {}}, {"prefix", false}},
        {"another table never times out", {"custom", now - 1h, {}, false, {}}, {"custom", false}},
        {"a passed repeat window", {"prefix", now - 100ms, now - 1ms, true, right}, {"root", true}},
        {"a repeat window ending now", {"prefix", now - 100ms, now, true, right}, {"prefix", false}},
    };
    for (const Case& c : cases) EXPECT_EQ(active_key_table(c.client, "root", settings, now), c.active) << c.label;

    // Zero switches the time-out off and does not make it expire at once: a prefix entered an hour
    // ago is still active.
    settings.prefix_timeout_ms = 0;
    const ClientKeyState old_prefix{"prefix", now - 1h, {}, false, {}};
    EXPECT_EQ(active_key_table(old_prefix, "root", settings, now), (ActiveTable{"prefix", false}))
        << "0: no limit";
    EXPECT_EQ(active_key_table({}, "copy-mode-vi", settings, now), (ActiveTable{"copy-mode-vi", false}));
}

TEST_F(KeyTableRules, TheFirstRepeatWindowUsesTheInitialRepeatTime) {
    const auto up = *core::keys::key_string_lookup_string("Up");
    const ClientKeyState fresh{};
    // Differs from stopped_right in the repeat flag and window, not in the last key, so the pair
    // shows that remembering the key is not enough to count as a repeat.
    const ClientKeyState repeating_right{"prefix", now, now + 1ms, true, right};
    const ClientKeyState stopped_right{"prefix", now, {}, false, right};

    // With no initial repeat time set, the first window falls back to the ordinary repeat time.
    EXPECT_EQ(repeat_window(fresh, right, settings), 500ms) << "repeat-time by default";
    settings.initial_repeat_time_ms = 200;
    EXPECT_EQ(repeat_window(fresh, right, settings), 200ms);
    EXPECT_EQ(repeat_window(repeating_right, right, settings), 500ms) << "the same key repeats";
    EXPECT_EQ(repeat_window(repeating_right, right | core::keys::flag::kCursor, settings), 500ms)
        << "flags do not make another key";
    EXPECT_EQ(repeat_window(repeating_right, up, settings), 200ms) << "another key opens a first window";
    EXPECT_EQ(repeat_window(stopped_right, right, settings), 200ms) << "not repeating any more";
    settings.repeat_time_ms = 0;
    EXPECT_EQ(repeat_window(repeating_right, right, settings), 1ms) << "at least 1 ms";
}

}  // namespace
}  // namespace zenk::server::key_dispatch

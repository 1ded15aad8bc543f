#include "corvane/inbox/context_text.hpp"

#include <gtest/gtest.h>

#include "corvane/inbox/digests.hpp"

namespace corvane::inbox {
namespace {

TEST(TruncateContextText, CutsOnCharacterBoundaries) {
    struct Case {
        std::string text;
        std::size_t limit;
        std::string expected;
        const char* why;
    } const cases[] = {
        {"  hello \n", 10, "hello", "trimmed, short enough"},
        {"hello", 5, "hello", "exactly the limit"},
        {"hello world", 5, "hello\u2026", "cut at the limit"},
        {"hello world", 6, "hello \u2026", "the part before the ellipsis is not trimmed again"},
        {"a\u00e9b", 2, "a\u2026", "moves back out of a two-byte character"},
        {"\u20ac\u20ac", 4, "\u20ac\u2026", "moves back out of a three-byte character"},
        {"\U0001F600x", 3, "\u2026", "moves back to 0"},
        {"abc", 0, "\u2026", "limit 0 leaves the ellipsis alone"},
        {"   ", 0, "", "blank stays empty"},
        {"\u3000wide\u2003", 4, "wide", "Unicode white space trimmed"},
    };
    for (const auto& c : cases) EXPECT_EQ(truncate_context_text(c.text, c.limit), c.expected) << c.why;
}

TEST(ShouldRecordPrompt, OnlyJournalCommandsAreLeftOut) {
    struct Case {
        const char* prompt;
        bool record;
    } const cases[] = {
        {"", true},
        {"fix the build", true},
        {"/memory search deploy", false},
        {"  /threads", false},
        {"/FORGET-MEMORY", false},
        {"/Context\tshow", false},
        {"/handoff", false},
        {"/forget", false},
        {"/memorys", true},
        {"/model gpt", true},
        {"/ memory", true},
        {"/memory\u00a0x", false},
    };
    for (const auto& c : cases) EXPECT_EQ(should_record_prompt_for_continuity(c.prompt), c.record) << c.prompt;
}

TEST(SummarizeTurn, AskedAndAnswered) {
    EXPECT_EQ(summarize_turn_for_memory("  ", "\n"), "");
    EXPECT_EQ(summarize_turn_for_memory("why?", ""), "User asked: why?");
    EXPECT_EQ(summarize_turn_for_memory("", "because"), "User asked: \nAssistant answered: because");
    EXPECT_EQ(summarize_turn_for_memory(" why? ", " because "), "User asked: why?\nAssistant answered: because");
    auto long_summary = summarize_turn_for_memory(std::string(300, 'p'), std::string(800, 'a'));
    EXPECT_EQ(long_summary, "User asked: " + std::string(280, 'p') + "\u2026\nAssistant answered: " +
                                std::string(700, 'a') + "\u2026");
}

TEST(Digests, Sha256HexAndInviteHashes) {
    EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Secrets are trimmed; the workspace and the kind of secret salt the hash.
    EXPECT_EQ(runner_invite_pin_hash("ws", " 1234\n"), runner_invite_pin_hash("ws", "1234"));
    EXPECT_NE(runner_invite_pin_hash("ws", "1234"), runner_invite_pin_hash("other", "1234"));
    EXPECT_NE(runner_invite_pin_hash("ws", "1234"), runner_invite_refresh_hash("ws", "1234"));
    EXPECT_EQ(runner_invite_refresh_hash("ws", "key").size(), 64u);
}

}  // namespace
}  // namespace corvane::inbox

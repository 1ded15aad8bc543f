/*
 * Checks how simple questions about the conversation are answered from stored messages. One part
 * pulls a remembered value out of a single text; the other recognises a question and searches the
 * recent messages, then the browser's context if those hold nothing. An empty optional means there
 * is no local answer.
 */
#include <gtest/gtest.h>

#include "corvane/inbox/memory_answers.hpp"

namespace corvane::inbox {
namespace {

using Messages = std::vector<PromptContextMessage>;

// Markers match in any letter case, and the value loses its quotes and whatever follows the end of
// its phrase. In the row with 130 x's "remember this:" stands first, yet the value after "test
// word:" is returned.
TEST(RememberedValue, MarkersInOrder) {
    struct Case {
        std::string text;
        std::optional<std::string> value;
    };
    for (const Case& c : std::vector<Case>{
             {"Please remember this word: Banana.", "Banana"},
             {"remember this test word: 'blue-42'!", "blue-42"},
             {"Remember this: the build uses port 8080. Thanks", "the build uses port 8080"},
             {"test word:     ", std::nullopt},
             {"REMEMBER THIS WORD:  \"Kiwi\" , ok", "Kiwi"},
             {"remember this: " + std::string(130, 'x') + " test word: short", "short"},
             {"nothing to keep", std::nullopt},
         }) {
        EXPECT_EQ(extract_remembered_value(c.text), c.value) << c.text;
    }
}

TEST(LocalMemoryAnswer, QuestionsAboutTheConversation) {
    // The last assistant message is blank, so the search passes over it and "Noted." is the
    // previous response. Only user messages can supply a remembered word, which is why "Pear" from
    // the assistant is not found.
    Messages recent{{"user", "Remember this test word: Kiwi."}, {"assistant", "Noted."},
                    {"user", "fix the\nbuild"},                   {"assistant", "  "}};
    struct Case {
        std::string prompt;
        Messages recent;
        Messages browser;
        std::optional<std::string> answer;
    };
    for (const Case& c : std::vector<Case>{
             {"What was my last prompt?", recent, {}, "Your previous prompt was:\n\n> fix the\n> build"},
             {"What was your last answer?", recent, {}, "Your previous response was:\n\nNoted."},
             {"What was your last answer?", {{"user", "hi"}}, {}, std::nullopt},
             {"What was your last answer?", {}, {{"assistant", "from the browser"}},
              "Your previous response was:\n\nfrom the browser"},
             {"Which word did I ask you to remember?", recent, {}, "Kiwi"},
             {"Remember this: x", recent, {}, std::nullopt},
             {"what word?", {{"assistant", "test word: Pear"}}, {}, std::nullopt},
             {"what word?", {{"user", "no marker"}}, {{"user", "test word: Plum"}}, "Plum"},
             {"tell me a joke", recent, {}, std::nullopt},
         }) {
        ParsedPrompt parsed;
        parsed.prompt = c.prompt;
        parsed.context = c.browser;
        EXPECT_EQ(local_memory_answer(parsed, c.recent), c.answer) << c.prompt;
    }
}

// Of 2500 letters 2000 are kept, and the ellipsis is added on top of them.
TEST(LocalMemoryAnswer, LongResponsesAreCut) {
    ParsedPrompt parsed;
    parsed.prompt = "which was the previous response";
    auto answer = local_memory_answer(parsed, {{"assistant", std::string(2500, 'z')}});
    EXPECT_EQ(answer, "Your previous response was:\n\n" + std::string(2000, 'z') + "\u2026");
}

}  // namespace
}  // namespace corvane::inbox

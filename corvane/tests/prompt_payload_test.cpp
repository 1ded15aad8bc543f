/*
 * Checks how the text of a job is split into prompt, thread, context and routing fields. Text that
 * is not a well-formed document with the exact label is taken whole as the prompt, while a
 * labelled document has its fields cleaned: thread ids filtered, context trimmed and capped, key
 * ids shortened. document() builds labelled input and expect_plain() states the fallback.
 */
#include "corvane/inbox/prompt_payload.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace corvane::inbox {
namespace {

const std::string kLabel = "corvane.chat/chat-prompt-v1";

// Takes the members by value and adds the label, so a case names only the fields it is about.
std::string document(nlohmann::json members) {
    members["schema_version"] = kLabel;
    return members.dump();
}

void expect_plain(const std::string& text) {
    ParsedPrompt parsed = parse_prompt_payload(text);
    EXPECT_EQ(parsed.thread_id, "default") << text;
    EXPECT_EQ(parsed.prompt, text);
    EXPECT_TRUE(parsed.context.empty());
    EXPECT_FALSE(parsed.browser_key_id);
    EXPECT_FALSE(parsed.orchestration);
}

TEST(PromptPayload, PlainPrompts) {
    // A wrong type in one known field turns the whole document into a plain prompt, label or not,
    // and no other field is rescued from it. The repeated key is written by hand because a JSON
    // object built in code holds a key once.
    for (std::string text : {
             std::string("just text"),
             std::string("  spaced \n"),
             std::string(R"({"prompt":"no label"})"),
             std::string(R"({"schema_version":"corvane.chat/CHAT-PROMPT-V1","prompt":"x"})"),
             std::string(R"([1,2])"),
             document({{"prompt", 5}}),
             document({{"context", {{{"role", "user"}}}}}),  // an entry without text
             document({{"context", {{{"role", "user"}, {"text", nullptr}}}}}),
             document({{"orchestration", {{"target_runners", {1}}}}}),
             document({{"thread_id", {"a"}}}),
             R"({"schema_version":")" + kLabel + R"(","prompt":"a","prompt":"b"})",
         }) {
        expect_plain(text);
    }
}

TEST(PromptPayload, LabelledDocument) {
    ParsedPrompt parsed = parse_prompt_payload(document({
        {"prompt", "  keep me  "},
        {"thread_id", "th 1/x:\xc3\xa9y"},
        {"browser_key_id", "  bk  "},
        {"orchestration", {{"kind", "fanout"}, {"target_runners", {"@a", "@b"}}, {"unknown", 1}}},
        {"unknown", true},
    }));
    EXPECT_EQ(parsed.prompt, "  keep me  ");
    // Spaces, the slash and the accented letter are removed; the colon stays.
    EXPECT_EQ(parsed.thread_id, "th1x:y");
    EXPECT_EQ(parsed.browser_key_id, "bk");
    ASSERT_TRUE(parsed.orchestration);
    EXPECT_EQ(parsed.orchestration->kind, "fanout");
    EXPECT_EQ(parsed.orchestration->target_runners, (std::vector<std::string>{"@a", "@b"}));
    EXPECT_FALSE(parsed.orchestration->orchestration_id);
}

TEST(PromptPayload, ThreadIds) {
    std::string accents;  // 96 characters, none of them kept
    for (int i = 0; i < 96; ++i) accents += "\xc3\xa9";
    // The cut to 96 characters comes before the filtering: the 96 accented letters are all removed
    // and "tail" lies beyond the cut, so nothing is left and the default applies. Filtering first
    // would have given "tail".
    const std::pair<nlohmann::json, std::string> cases[] = {
        {nullptr, "default"},
        {"/ / ", "default"},
        {"ab cd/ef", "abcdef"},
        {std::string(200, 'a'), std::string(96, 'a')},
        {accents + "tail", "default"},
    };
    for (const auto& [thread, expected] : cases) {
        EXPECT_EQ(parse_prompt_payload(document({{"prompt", "p"}, {"thread_id", thread}})).thread_id, expected)
            << thread.dump();
    }
    EXPECT_EQ(parse_prompt_payload(document({{"prompt", "p"}})).thread_id, "default");
}

TEST(PromptPayload, ContextIsFilteredAndCapped) {
    nlohmann::json context = nlohmann::json::array();
    context.push_back({{"role", "system"}, {"text", "dropped"}});
    context.push_back({{"role", "User"}, {"text", "dropped"}});
    context.push_back({{"role", "user"}, {"text", "   "}});
    for (int i = 0; i < 8; ++i) context.push_back({{"role", i % 2 ? "assistant" : "user"}, {"text", " m" + std::to_string(i)}});
    ParsedPrompt parsed = parse_prompt_payload(document({{"context", context}}));
    // Eleven entries go in. Three are dropped for their role or blank text, and of the eight left
    // the first six, m0 to m5, are kept and trimmed.
    ASSERT_EQ(parsed.context.size(), 6u);
    EXPECT_EQ(parsed.context[0], (PromptContextMessage{"user", "m0"}));
    EXPECT_EQ(parsed.context[5], (PromptContextMessage{"assistant", "m5"}));

    ParsedPrompt long_text = parse_prompt_payload(document({{"context", {{{"role", "user"}, {"text", std::string(1300, 'x')}}}}}));
    EXPECT_EQ(long_text.context.at(0).text, std::string(1200, 'x') + "\xe2\x80\xa6");
}

TEST(PromptPayload, BrowserKeyId) {
    EXPECT_FALSE(parse_prompt_payload(document({{"browser_key_id", "   "}})).browser_key_id);
    EXPECT_EQ(parse_prompt_payload(document({{"browser_key_id", std::string(100, 'k')}})).browser_key_id,
              std::string(80, 'k') + "\xe2\x80\xa6");
}

}  // namespace
}  // namespace corvane::inbox

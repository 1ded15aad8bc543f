// The prompt history: one list per prompt kind, its limit, browsing and the
// listing show-prompt-history prints.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "prompt/prompt_history.hpp"

namespace zenk::server {
namespace {

using Entries = std::vector<std::string>;

TEST(PromptHistory, PushKeepsRepeatsOnceAndHonoursTheLimit) {
    struct Case {
        std::vector<std::string> pushes;
        std::size_t limit;
        Entries expected;
    };
    // Only a repeat of the newest entry is dropped, so "a", "b", "a" keeps both. Over the limit
    // the oldest go first: three pushes with limit 2 leave "b" and "c".
    const std::vector<Case> cases = {
        {{"a", "a"}, 100, {"a"}},
        {{"a", "b", "a"}, 100, {"a", "b", "a"}},
        {{"a", "b", "c"}, 2, {"b", "c"}},
        {{"a", "b", "c"}, 0, {}},
    };
    for (const Case& c : cases) {
        PromptHistoryStore store;
        for (const std::string& text : c.pushes) store.push(PromptKind::Command, text, c.limit);
        EXPECT_EQ(store.entries(PromptKind::Command), c.expected) << c.pushes.size() << " " << c.limit;
    }
    // A limit of 0 empties the list, unless the text is the newest entry.
    PromptHistoryStore store;
    store.push(PromptKind::Search, "a", 100);
    // The repeat is recognised before the limit is applied, so "a" survives a limit of 0. The
    // different text "b" below gets past that check, and the list is emptied.
    store.push(PromptKind::Search, "a", 0);
    EXPECT_EQ(store.entries(PromptKind::Search), Entries{"a"});
    store.push(PromptKind::Search, "b", 0);
    EXPECT_TRUE(store.entries(PromptKind::Search).empty());
}

TEST(PromptHistory, UpAndDownWalkFromTheNewest) {
    PromptHistoryStore store;
    // The caller owns the browsing position: 0 is the line being typed, 1 the newest entry, 2 the
    // one before it.
    std::size_t position = 0;
    EXPECT_EQ(store.up(PromptKind::Command, position), std::nullopt);
    EXPECT_EQ(store.down(PromptKind::Command, position), std::nullopt);
    store.push(PromptKind::Command, "a", 100);
    store.push(PromptKind::Command, "b", 100);
    EXPECT_EQ(store.up(PromptKind::Command, position), std::optional<std::string>("b"));
    EXPECT_EQ(store.up(PromptKind::Command, position), std::optional<std::string>("a"));
    EXPECT_EQ(store.up(PromptKind::Command, position), std::nullopt);
    // The failed step up left the position on the oldest entry, so one step down gives "b" at
    // once.
    EXPECT_EQ(position, 2U);
    EXPECT_EQ(store.down(PromptKind::Command, position), std::optional<std::string>("b"));
    // Stepping below the newest entry gives an empty text, which clears the line. A further step
    // gives nullopt, meaning nothing changes.
    EXPECT_EQ(store.down(PromptKind::Command, position), std::optional<std::string>(""));
    EXPECT_EQ(store.down(PromptKind::Command, position), std::nullopt);
    EXPECT_EQ(position, 0U);
    // The kinds keep separate lists.
    EXPECT_EQ(store.up(PromptKind::Target, position), std::nullopt);
}

TEST(PromptHistory, RenderAndClear) {
    PromptHistoryStore store;
    // An empty history still prints its heading, a blank line and the closing blank line.
    EXPECT_EQ(store.render(PromptKind::Command), "History for command:\n\n\n");
    store.push(PromptKind::Command, "new-window", 100);
    store.push(PromptKind::Command, "kill-pane", 100);
    store.push(PromptKind::WindowTarget, "@1", 100);
    // Entries are numbered from 1, oldest first, which is the reverse of the browsing order.
    EXPECT_EQ(store.render(PromptKind::Command), "History for command:\n\n1: new-window\n2: kill-pane\n\n");
    // Without a kind every list is printed in a fixed order, empty ones included.
    EXPECT_EQ(store.render(std::nullopt),
              "History for command:\n\n1: new-window\n2: kill-pane\n\n"
              "History for search:\n\n\n"
              "History for target:\n\n\n"
              "History for window-target:\n\n1: @1\n\n");
    store.clear(PromptKind::WindowTarget);
    EXPECT_TRUE(store.entries(PromptKind::WindowTarget).empty());
    EXPECT_EQ(store.entries(PromptKind::Command).size(), 2U);
    // No kind means all kinds, as it does for render.
    store.clear(std::nullopt);
    EXPECT_TRUE(store.entries(PromptKind::Command).empty());
}

TEST(PromptHistory, LimitOption) {
    struct Case {
        const char* value;
        std::size_t limit;
    };
    // The whole value must be an unsigned number, with an optional plus sign. Anything else,
    // including a negative number, trailing text or a leading space, gives 100 instead of an
    // error.
    const std::vector<Case> cases = {
        {"100", 100}, {"0", 0}, {"5", 5}, {"+5", 5}, {"5x", 100}, {"-", 100}, {"", 100}, {"-3", 100}, {"+", 100},
        {"abc", 100}, {" 5", 100},
    };
    for (const Case& c : cases) EXPECT_EQ(prompt_history_limit_from_option(c.value), c.limit) << c.value;
}

}  // namespace
}  // namespace zenk::server

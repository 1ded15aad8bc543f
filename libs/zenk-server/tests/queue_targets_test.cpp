/*
 * Checks how the queue turns the words after -t, or a missing target, into a definite session,
 * window or pane. A find context is built first from the queue's target, the current session or
 * the most recent one, and target words are then resolved against it and the session store. Two
 * tests run the queue's resolution beside the general one in target_find and demand equal answers,
 * so a shortcut in the queue may not change any of the results compared. Others cover the purely
 * textual parsers and the special reading of new-window targets. Everything works on an in-memory
 * store, without a running server.
 */
#include "queue/queue_targets.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include "zenk/core/session/session_store.hpp"
#include "zenk/proto/request_records_pane.hpp"
#include "zenk/proto/request_records_session.hpp"

#include "session_names.hpp"

namespace zenk::server::queue {
namespace {

using core::target_find::TargetFindContext;

using session_names::sname;
proto::Target pane_target(const char* session, std::uint32_t window, std::uint32_t pane) {
    return proto::Target{proto::PaneTarget{sname(session), window, pane}};
}

// Puts a success and a failure into one string, so that a table needs a single expected text for
// either. Words are joined by one space, which makes the expected value read like a command line.
std::string words_or_error(const proto::Result<std::vector<std::string>>& result) {
    if (!result) return result.error().message();
    std::string joined;
    for (const auto& word : *result) joined += (joined.empty() ? "" : " ") + word;
    return joined;
}

class QueueTargetsTest : public ::testing::Test {
protected:
    // The two names share no first letter, so short prefixes such as "wo" and "oth" each match one
    // session. The current target is in "work", so an answer in "other" must come from the words
    // given.
    void SetUp() override {
        ASSERT_TRUE(sessions.create_session_with_base_index(sname("work"), {80, 24}, 0));
        ASSERT_TRUE(sessions.create_session_with_base_index(sname("other"), {80, 24}, 0));
        context.current = pane_target("work", 0, 0);
    }
    core::SessionStore sessions;
    TargetFindContext context;
};

TEST_F(QueueTargetsTest, ContextPrefersTheQueueTargetThenTheCurrentSession) {
    const auto own_pid = static_cast<std::uint32_t>(::getpid());
    // The queue's target points to "work" while the current session is "other", so the result
    // shows which of the two wins.
    auto given = queue_target_find_context(sessions, own_pid, sname("other"), pane_target("work", 0, 0), std::nullopt);
    EXPECT_EQ(given.current, pane_target("work", 0, 0));
    // Without a queue target, the session name is filled up to its current window and pane. The
    // last argument is kept as the mouse target and does not affect the current one.
    auto current =
        queue_target_find_context(sessions, own_pid, sname("other"), std::nullopt, pane_target("work", 0, 0));
    EXPECT_EQ(current.current, pane_target("other", 0, 0));
    EXPECT_EQ(current.mouse, pane_target("work", 0, 0));
}

TEST_F(QueueTargetsTest, ContextFallsBackToTheMostRecentSession) {
    const auto own_pid = static_cast<std::uint32_t>(::getpid());
    // iter() gives a read-only view. The cast is valid because the store itself is not const, and
    // the keys are left alone. Setting both times equal leaves the id as the only difference
    // between the sessions.
    for (auto& [name, session] : const_cast<std::unordered_map<proto::SessionName, core::Session>&>(sessions.iter())) {
        session.activity = 100;
        session.created = 50;
    }
    // Equal times: the higher session id wins.
    const auto* work = sessions.session(sname("work"));
    const auto* other = sessions.session(sname("other"));
    // Worked out from the ids, so the test does not depend on how the store hands them out.
    const char* expected = work->id > other->id ? "work" : "other";
    // No session is called "gone", so a name that cannot be found leads to the same fallback as no
    // name at all.
    auto chosen = queue_target_find_context(sessions, own_pid, sname("gone"), std::nullopt, std::nullopt);
    EXPECT_EQ(chosen.current, pane_target(expected, 0, 0));
    // The session that lost the tie now has activity 200 against 100, so recent activity has to
    // outweigh the higher id.
    sessions.session_mut(sname(expected == std::string("work") ? "other" : "work"))->activity = 200;
    chosen = queue_target_find_context(sessions, own_pid, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(chosen.current, pane_target(expected == std::string("work") ? "other" : "work", 0, 0));

    core::SessionStore empty;
    // With no sessions there is nothing to fall back to, and the current target stays empty.
    EXPECT_FALSE(queue_target_find_context(empty, own_pid, std::nullopt, std::nullopt, std::nullopt).current);
}

// Target values are replaced by their full names before the command's own parser sees the words,
// while the other words pass through unchanged.
TEST_F(QueueTargetsTest, PreResolution) {
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        // Attached values are split and made canonical.
        {{"-two"}, "-t work"},
        {{"-t", "oth"}, "-t other"},
        // Words after "--" stay as written; a trailing flag is the parser's.
        {{"--", "-t", "x"}, "-- -t x"},
        {{"-t"}, "-t"},
        // A target in a word of grouped flags, apart or glued.
        {{"-at", "oth"}, "-at other"},
        {{"-Ctoth"}, "-Ct other"},
        {{"-t", "nothere"}, "invalid target 'nothere': can't find session: nothere"},
    };
    // "-two" is the flag -t with the value "wo" attached, which is a prefix of "work" and comes
    // out as two words. "-Ctoth" splits after the t in the same way, and the C stays in its group.
    for (const auto& [words, expected] : cases) {
        EXPECT_EQ(words_or_error(resolve_queue_target_arguments("kill-session", words, sessions, context)), expected)
            << expected;
    }
    // Commands outside the table keep their words.
    EXPECT_EQ(words_or_error(resolve_queue_target_arguments("lock-session", {"-t", "nothere"}, sessions, context)),
              "-t nothere");
    // A pane command's session is its current pane.
    EXPECT_EQ(words_or_error(resolve_queue_target_arguments("run-shell", {"-t", "oth", "true"}, sessions, context)),
              "-t other:0.0 true");
    // list-panes takes a window, so the session name gains a window index but no pane index.
    EXPECT_EQ(words_or_error(resolve_queue_target_arguments("list-panes", {"-t", "other"}, sessions, context)),
              "-t other:0");
    // move-window -r renumbers a session.
    EXPECT_EQ(words_or_error(resolve_queue_target_arguments("move-window", {"-r", "-t", "oth"}, sessions, context)),
              "-r -t other");
    // split-window's own flags, switches and values alike, may come before
    // its target, as in a configuration's "split-window -h -t work:logs".
    const std::pair<std::vector<std::string>, std::string> split_cases[] = {
        {{"-h", "-t", "oth"}, "-h -t other:0.0"},
        {{"-d", "-l", "30%", "-c", "/tmp", "-t", "oth:0"}, "-d -l 30% -c /tmp -t other:0.0"},
        {{"-dvt", "oth"}, "-dvt other:0.0"},
    };
    // The values of -l and -c have to be stepped over as values for the -t behind them to be
    // found. In "-dvt" the t ends the group, so the next word is the target. "oth:0" names a
    // window and is completed with its pane 0.
    for (const auto& [words, expected] : split_cases) {
        EXPECT_EQ(words_or_error(resolve_queue_target_arguments("split-window", words, sessions, context)), expected)
            << expected;
    }
}

// The queue finds a plain session name directly; every text must resolve
// exactly as the general resolution resolves it, errors included, even for
// sessions named like the special forms.
TEST_F(QueueTargetsTest, TargetWordsResolveAsTheGeneralResolution) {
    // These names look like ids, exact-match marks, patterns or escapes. A direct lookup by name
    // could find them where the general resolution reads the text in another way.
    for (const char* name : {"~", "{active}", "$1", "=x", "a\\b", "w*"}) {
        ASSERT_TRUE(sessions.create_session_with_base_index(sname(name), {80, 24}, 0)) << name;
    }
    using core::target_find::TargetType;
    // Covers full names, prefixes, ids, marks, empty text and partly written targets. In C++
    // spelling "a\\b" is a single backslash and "a\\\\b" is two.
    const std::string_view texts[] = {"work", "oth", "other", "~", "{active}", "{current}", "$1", "$0", "=x", "=work",
                                      "x", "a\\b", "a\\\\b", "w*", "w", "work:", "work:0", "work:0.0", "%0", "@0",
                                      "gone", "", ".", "=", "{marked}", "!", "a:b"};
    for (const TargetType type : {TargetType::Session, TargetType::Window, TargetType::Pane}) {
        for (const std::string_view text : texts) {
            const core::target_find::TargetLookupSpec spec{'t', type, 0};
            const auto queue = queue_resolve_target_word(text, spec, sessions, context);
            const auto general = core::target_find::resolve_unresolved_target(sessions, text, type, 0, context);
            // Both sides must agree on success before either is read, since the branches below
            // take a value or an error from both.
            ASSERT_EQ(queue.has_value(), general.has_value()) << text;
            if (queue) {
                EXPECT_EQ(*queue, *general) << text;
            } else {
                EXPECT_EQ(queue.error().message(), general.error().message()) << text;
            }
        }
    }
    // A session without a current pane is the general resolution's to report.
    sessions.session_mut(sname("other"))->active_window = 7;
    const core::target_find::TargetLookupSpec session{'t', TargetType::Session, 0};
    // Window 7 does not exist in "other", so the exact name alone is not enough for a direct
    // answer. Both sides have to fail, and with the same message.
    EXPECT_EQ(queue_resolve_target_word("other", session, sessions, context).error().message(),
              core::target_find::resolve_unresolved_target(sessions, "other", TargetType::Session, 0, context)
                  .error()
                  .message());
}

// These parsers get no store and no context: they judge the form of the text alone, so the session
// "w" need not exist.
TEST_F(QueueTargetsTest, TextConversions) {
    // Missing parts are filled with zero: "work" becomes window 0, pane 0, and "work:2" becomes
    // pane 0 of window 2.
    EXPECT_EQ(*parse_pane_target("kill-pane", "work"), (proto::PaneTarget{sname("work"), 0, 0}));
    EXPECT_EQ(*parse_pane_target("kill-pane", "work:2"), (proto::PaneTarget{sname("work"), 2, 0}));
    EXPECT_EQ(parse_window_target("kill-window", "work").error().text(),
              "kill-window target must match 'session:window'");
    EXPECT_EQ(parse_new_window_target("w:1.2").error().text(),
              "invalid new-window target 'w:1.2': new-window target must match 'session' or 'session:window'");
    EXPECT_EQ(parse_move_window_target("w:1.2").error().text(),
              "invalid move-window target 'w:1.2': move-window target must match 'session' or 'session:window'");
    EXPECT_EQ(parse_split_window_target("w:1").error().text(),
              "invalid split-window target 'w:1': split-window requires a session or pane target");
    EXPECT_EQ(parse_select_layout_target("w:1.0").error().text(),
              "invalid select-layout target 'w:1.0': select-layout requires a session or window target");
    EXPECT_EQ(parse_session_name("").error().kind(), proto::ZenkError::Kind::EmptySessionName);
    // Just the beginning is compared, which holds the command and the text; the reason that
    // follows is left open.
    EXPECT_TRUE(parse_target_arg("select-pane", "w:x").error().text().starts_with("invalid select-pane target 'w:x': "));
}

TEST_F(QueueTargetsTest, NewWindowTargets) {
    // A trailing colon marks the text as a session name that is taken as written, so even a
    // session missing from the store is accepted, with no window index.
    EXPECT_EQ(*parse_new_window_target_argument("fresh:", sessions, context), (NewWindowTarget{sname("fresh"), std::nullopt}));
    EXPECT_EQ(parse_new_window_target_argument(":", sessions, context).error().kind(),
              proto::ZenkError::Kind::EmptySessionName);
    // Without a colon the text is looked up, and the prefix "oth" becomes "other".
    EXPECT_EQ(*parse_new_window_target_argument("oth", sessions, context), (NewWindowTarget{sname("other"), std::nullopt}));
    // A number is a window index of the current session, never a session "3".
    EXPECT_EQ(*parse_new_window_target_argument("3", sessions, context), (NewWindowTarget{sname("work"), 3}));
    // The fixture makes no window 5. The index says where the new window is to go, so it need not
    // exist yet.
    EXPECT_EQ(*parse_new_window_target_argument("other:5", sessions, context), (NewWindowTarget{sname("other"), 5}));
    const std::pair<const char*, bool> session_forms[] = {
        {"", true}, {"work", true}, {"$3", true}, {"a:b", false}, {"%1", false}, {"@2", false}, {"+", false},
        {"42", false}, {"99999999999", true}, {"{last}", false}, {"!", false}, {"{other}", true},
    };
    // "42" fits a window index and is therefore no session. "99999999999" is above the 32-bit
    // maximum of 4294967295, cannot be an index, and so counts as a session name.
    for (const auto& [text, is_session] : session_forms) EXPECT_EQ(new_window_target_is_session(text), is_session) << text;
}

TEST_F(QueueTargetsTest, ImplicitTargets) {
    EXPECT_EQ(*implicit_session_name(sessions, context, "lock-session"), sname("work"));
    core::SessionStore empty;
    // With no current target and no sessions the error names the command that was passed in, so
    // the caller's name reaches the user.
    EXPECT_EQ(implicit_session_name(empty, TargetFindContext{}, "lock-session").error().text(),
              "lock-session requires -t target");
}

// The current target the queue finds directly must be the general
// resolution's, for every form of current target, present or gone.
TEST_F(QueueTargetsTest, ImplicitTargetsAreTheGeneralResolutions) {
    using core::target_find::TargetType;
    // Holds sessions, windows and panes that exist beside ones that do not, such as pane 5 of
    // window 0, since a stale current target must be treated alike on both sides.
    const std::optional<proto::Target> currents[] = {
        std::nullopt,
        pane_target("work", 0, 0),
        pane_target("other", 0, 0),
        pane_target("work", 0, 5),
        pane_target("work", 3, 0),
        proto::Target{proto::WindowTarget{sname("other"), 0}},
        proto::Target{proto::WindowTarget{sname("other"), 4}},
        proto::Target{sname("other")},
        proto::Target{sname("gone")},
        pane_target("gone", 0, 0),
    };
    for (const auto& current : currents) {
        // A fresh context with nothing but the current target set, so the fixture's own context
        // cannot influence the answer.
        TargetFindContext given;
        given.current = current;
        for (const TargetType type : {TargetType::Session, TargetType::Window, TargetType::Pane}) {
            const auto queue = implicit_target_for_type(sessions, given, type, "lock-session");
            // nullopt as the text stands for a target that was not written, which is different
            // from the empty string tested further up.
            const auto general = core::target_find::resolve_unresolved_target(sessions, std::nullopt, type, 0, given);
            // Only success or failure is compared here, not the error texts, because the queue's
            // function is also given a command name for its message.
            ASSERT_EQ(queue.has_value(), general.has_value());
            if (queue) EXPECT_EQ(*queue, *general) << (current ? proto::to_string(*current) : "none");
        }
    }
}

}  // namespace
}  // namespace zenk::server::queue

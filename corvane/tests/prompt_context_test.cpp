/*
 * Tests how earlier conversation is read from the journal and laid out ahead of a new prompt. The
 * journal tests seed rows through the SeededJournal helpers and compare what the context readers
 * give back; the pack tests feed hand-made messages to build_contextual_runner_prompt_with_sources
 * and check the text and its list of sources. The last test joins both halves through
 * gather_runner_context. The expected strings contain seeded times and fixed wording, so a change
 * to either shows up here.
 */
#include "corvane/inbox/job_records.hpp"
#include "corvane/inbox/prompt_context.hpp"
#include "journal_seed.hpp"

namespace corvane::inbox {
namespace {

using Messages = std::vector<PromptContextMessage>;

class RecentContext : public testing::SeededJournal {
protected:
    // Fixes the workspace path and the search text, so tests vary only job, recall and thread. A
    // failed read is reported and then yields an empty list, and the test goes on to its own
    // comparison.
    Messages recent(const std::string& job_id, bool recall = false, const std::string& thread = "t1") {
        auto r = journal().recent_context(thread, job_id, "/ws/repo", "deploy checklist", recall, false);
        EXPECT_TRUE(r) << r.error().message();
        return r.value_or(Messages{});
    }
};

TEST_F(RecentContext, KeepsTheOldestSixOfTheLastEight) {
    job("now", "current", "2026-01-09T00:00:00Z");
    for (int i = 1; i <= 8; ++i) {
        std::string id = "j" + std::to_string(i);
        job(id, "p", "2026-01-01T00:00:0" + std::to_string(i) + "Z");
        message(id, "user", std::string(99, 'a') + std::to_string(i));
        turn_summary("other" + std::to_string(i), "never reached");
    }
    message("now", "user", "the current prompt is left out");
    Messages got = recent("now");
    // Jobs j1 to j6 remain, oldest first. The messages of j7 and j8 are dropped, and with six
    // places taken no summary is added.
    ASSERT_EQ(got.size(), 6u);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(got[i].text, std::string(99, 'a') + std::to_string(i + 1));
}

TEST_F(RecentContext, ByteBudgetStopsTheStage) {
    job("now", "current", "2026-01-09T00:00:00Z");
    for (int i = 1; i <= 5; ++i) {
        std::string id = "j" + std::to_string(i);
        job(id, "p", "2026-01-01T00:00:0" + std::to_string(i) + "Z");
        // 7000 bytes are cut to 1200 plus a three-byte ellipsis, 1203 in all. Four such messages
        // make 4812 bytes; the fifth would make 6015 and is refused, and the short summary does
        // not fill the space that remains.
        message(id, "assistant", std::string(7000, 'b'));
    }
    turn_summary("other", "a summary that must not come");
    Messages got = recent("now");
    ASSERT_EQ(got.size(), 4u) << "the fifth cut message brings the total to 6015";
    EXPECT_EQ(got[0].text, std::string(1200, 'b') + "\u2026");
}

TEST_F(RecentContext, SummariesOfOtherJobsFollowOnce) {
    job("now", "current", "2026-01-09T00:00:00Z");
    job("j1", "p1", "2026-01-01T00:00:01Z");
    job("j2", "p2", "2026-01-01T00:00:02Z");
    message("j1", "user", "first question");
    // j1 is already present through its message, so its summary is skipped. j2 has no message and
    // comes in by its summary, after the messages. The summary of the job being asked about is
    // skipped too.
    turn_summary("j1", "summary of j1, already shown as a message");
    turn_summary("j2", "summary of j2");
    turn_summary("now", "summary of the current job");
    EXPECT_EQ(recent("now"), (Messages{{"user", "first question"}, {"assistant", "Turn summary:\nsummary of j2"}}));
}

TEST_F(RecentContext, BorrowsTheWorkspaceOnlyWhenTheJobNamesIt) {
    job("now", "current", "2026-01-09T00:00:00Z", "t-new");
    job("j1", "p1", "2026-01-01T00:00:01Z", "t-old");
    job("j9", "p9", "2026-01-01T00:00:02Z", "t-far", "other-ws");
    message("j1", "user", "from another thread", "t-old");
    message("j9", "user", "from another workspace", "t-far");
    // Thread t-new holds no earlier job, so the search widens to the workspace recorded for job
    // now: j1 shares it and is found, j9 in other-ws is not.
    EXPECT_EQ(recent("now", false, "t-new"), (Messages{{"user", "from another thread"}}));
    // An id without a job row gives no workspace to widen to, so the result is empty and not an
    // error.
    EXPECT_TRUE(recent("unknown-job", false, "t-new").empty());
}

TEST_F(RecentContext, MemoryRecallFillsFreePlaces) {
    job("now", "current", "2026-01-09T00:00:00Z");
    job("j1", "p1", "2026-01-01T00:00:01Z");
    message("j1", "user", "earlier");
    // The item's hint equals the workspace path that recent() passes, and its body contains the
    // search text, so the recall flag alone decides whether it appears.
    exec("INSERT INTO memory_items (source, source_id, source_path_hash, workspace_hint, role, title, body, "
         "body_sha256, created_at, updated_at) VALUES ('codex', 's:0', 'h', '/ws/repo', 'user', 'repo', "
         "'the deploy checklist lives in docs', 'd', '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z')");
    EXPECT_EQ(recent("now", false), (Messages{{"user", "earlier"}}));
    EXPECT_EQ(recent("now", true), (Messages{{"user", "earlier"}, {"user", "the deploy checklist lives in docs"}}));
}

class ContextSections : public testing::SeededJournal {};

TEST_F(ContextSections, SummariesAndDirectives) {
    // value() opens the result, and the optional inside is empty while no summary row exists: a
    // missing summary is not an error.
    EXPECT_FALSE(journal().thread_summary_context("ws", "t1").value());
    EXPECT_FALSE(journal().workspace_summary_context("ws").value());
    thread_summary();
    workspace_summary();
    EXPECT_EQ(journal().thread_summary_context("ws", "t1").value()->text,
              "Thread summary [source: local SQLite thread summary, updated 2026-01-02T00:00:00Z]\n"
              "Current goal: the goal\nLast user intent: the intent\nLast assistant outcome: the outcome\n"
              "Summary: the summary");
    EXPECT_EQ(journal().workspace_summary_context("ws").value()->text,
              "Workspace summary [source: local SQLite workspace summary, updated 2026-01-03T00:00:00Z]\n"
              "Current goal: ws goal\nSummary: ws summary");
    directive("d1", "always A", "2026-01-01T00:00:01Z");
    // Half a second later than d1, yet smaller as plain text, since '.' sorts before 'Z'.
    // Expecting B ahead of A shows that the newest directive comes first by time and not by string
    // order.
    directive("d2", "never B", "2026-01-01T00:00:01.5Z");
    // The last argument marks the directive as revoked, which keeps it out although it is the
    // newest.
    directive("d3", "revoked", "2026-01-01T00:00:03Z", "'2026-01-04T00:00:00Z'");
    EXPECT_EQ(journal().user_directive_context("ws").value(),
              (Messages{{"assistant", "User directive [source: user directive, scope: workspace]\nnever B"},
                        {"assistant", "User directive [source: user directive, scope: workspace]\nalways A"}}));
}

TEST_F(ContextSections, TimelineOfEarlierJobs) {
    job("j1", "first\nline two", "2026-01-01T00:00:01Z", "t1", "ws", "completed", "'gpt-5'", "'repo'");
    message("j1", "assistant", "answer one");
    message("j1", "assistant", "newest answer\nmore");
    // Once trimmed, this prompt is a /memory command, and the timeline leaves the job out.
    job("j2", "  /memory deploy  ", "2026-01-01T00:00:02Z");
    job("j3", "second", "2026-01-01T00:00:03Z", "t1", "ws", "failed");
    job("now", "current", "2026-01-01T00:00:04Z");
    // Job now is excluded by its id. The rest is told oldest first, with the newest assistant
    // message of a job and further lines indented.
    auto timeline = journal().journal_timeline_context("ws", std::string_view("now"), 12).value();
    ASSERT_TRUE(timeline);
    EXPECT_EQ(timeline->role, "assistant");
    EXPECT_EQ(timeline->text,
              "Runner journal timeline [source: local SQLite chat journal for this paired workspace]\n"
              "- 2026-01-01T00:00:01Z [completed \u00b7 codex \u00b7 gpt-5 \u00b7 repo]\n"
              "  User: first\n  line two\n  Assistant: newest answer\n  more\n"
              "- 2026-01-01T00:00:03Z [failed \u00b7 codex]\n  User: second");
    // A limit of 0 still gives one entry, the newest; with no job excluded that is now.
    EXPECT_EQ(journal().workspace_journal_entries("ws", std::nullopt, 0).value().size(), 1u);
    EXPECT_EQ(journal().workspace_journal_entries("ws", std::nullopt, 0).value()[0].prompt, "current");
    EXPECT_FALSE(journal().journal_timeline_context("empty-ws", std::nullopt, 12).value());
}

ParsedPrompt prompt_with(Messages browser = {}) {
    ParsedPrompt p;
    p.thread_id = "t1";
    p.prompt = "fix the build";
    p.context = std::move(browser);
    return p;
}

TEST(ContextPack, NothingToAddKeepsThePrompt) {
    // The git text is blank and counts as absent, so no heading or request line is wrapped around
    // the prompt.
    auto build = build_contextual_runner_prompt_with_sources(prompt_with(), kFreshContextMode, {}, {}, std::nullopt,
                                                             std::nullopt, std::string("  \n "));
    EXPECT_EQ(build.prompt, "fix the build");
    EXPECT_TRUE(build.items.empty());
}

TEST(ContextPack, SectionsInOrderWithTheirSources) {
    // Directives arrive newest first, as user_directive_context returns them, and the pack prints
    // them the other way round: the 900-byte one, then B, then C.
    Messages directives{{"assistant", "C"}, {"assistant", "B"}, {"assistant", std::string(900, 'a')}};
    // Seven messages for six places: u1, the oldest, falls out. Both "Assistant" with a capital
    // and "system" are shown as User, because the role has to be exactly "assistant" to count as
    // one.
    Messages recent{{"user", "u1"}, {"Assistant", "capital"}, {"system", "sys"}, {"assistant", "a1"},
                    {"user", "u2"}, {"assistant", "a2"},       {"assistant", "timeline"}};
    auto build = build_contextual_runner_prompt_with_sources(
        prompt_with({{"user", "browser"}}), kPersistentContextMode, recent, directives,
        PromptContextMessage{"assistant", "thread sum"}, PromptContextMessage{"assistant", "ws sum"},
        std::string("  git text  "));
    EXPECT_EQ(build.prompt,
              "Corvane context pack\nMode: persistent live session\n"
              "Use the recent context only as conversation history; do not repeat it unless needed.\n\n"
              "Recent context:\n\n"
              "Assistant [source: user directive]:\n" + std::string(800, 'a') + "\u2026\n\n"
              "Assistant [source: user directive]:\nB\n\n"
              "Assistant [source: user directive]:\nC\n\n"
              "Assistant [source: local SQLite thread summary]:\nthread sum\n\n"
              "Assistant [source: local SQLite workspace summary]:\nws sum\n\n"
              "Workspace changes [source: local git]:\ngit text\n\n"
              "User [source: local SQLite continuity]:\ncapital\n\n"
              "User [source: local SQLite continuity]:\nsys\n\n"
              "Assistant [source: local SQLite continuity]:\na1\n\n"
              "User [source: local SQLite continuity]:\nu2\n\n"
              "Assistant [source: local SQLite continuity]:\na2\n\n"
              "Assistant [source: local SQLite continuity]:\ntimeline\n\n"
              "Current user request:\nfix the build");
    // Three directives, two summaries, the git text and six messages make twelve. The browser
    // message is not among them because journal messages were given.
    ASSERT_EQ(build.items.size(), 12u);
    EXPECT_EQ(build.items[0].text, std::string(900, 'a')) << "items keep the full text";
    EXPECT_EQ(build.items[0].source_kind, "user_directive");
    EXPECT_EQ(build.items[3].source_kind, "thread_summary");
    EXPECT_EQ(build.items[4].source_id, "workspace");
    EXPECT_EQ(build.items[5].source_kind, "git");
    EXPECT_EQ(build.items[5].text, "git text");
    EXPECT_EQ(build.items[6].source_kind, "local_sqlite_message");
    EXPECT_EQ(build.items[6].label, "local SQLite continuity");
    EXPECT_EQ(build.items[6].source_id, "t1");
}

TEST(ContextPack, BrowserHistoryWhenTheJournalHasNone) {
    auto build = build_contextual_runner_prompt_with_sources(
        prompt_with({{"user", "hello"}, {"assistant", "hi"}}), kFreshContextMode, {}, {}, std::nullopt, std::nullopt,
        std::nullopt);
    EXPECT_NE(build.prompt.find("\nUser [source: browser chat history]:\nhello\n\nAssistant [source: browser chat "
                                "history]:\nhi\n\nCurrent user request:\nfix the build"),
              std::string::npos)
        << build.prompt;
    ASSERT_EQ(build.items.size(), 2u);
    EXPECT_EQ(build.items[1].source_kind, "browser_context");
    EXPECT_EQ(build.items[1].label, "browser chat history");
}

TEST(ContextPack, CombinedSectionsAndHealthCheck) {
    // Absent and blank sections disappear; the others are trimmed and joined by one empty line.
    // When nothing is left the result is nullopt, not an empty string.
    EXPECT_EQ(combine_context_sections({std::nullopt, std::string(" a "), std::string("  "), std::string("b\n")}),
              "a\n\nb");
    EXPECT_FALSE(combine_context_sections({std::nullopt, std::string(" ")}));

    const std::string ping =
        "Ping. Reply with exactly: pong. Do not inspect files, run commands, print logs, or include environment "
        "details.";
    // The health check is recognised after trimming, and its answer in any letter case becomes
    // pong. A misspelt answer or another prompt gives no summary.
    EXPECT_EQ(safe_summary_for_prompt("  " + ping + " \n", "PONG\n"), "pong");
    EXPECT_FALSE(safe_summary_for_prompt(ping, "pnog"));
    EXPECT_FALSE(safe_summary_for_prompt("hello", "pong"));
}

class GatheredContext : public testing::SeededJournal {};

TEST_F(GatheredContext, RecentMessagesThenTimelineInOnePack) {
    job("j1", "earlier prompt", "2026-01-01T00:00:01Z");
    message("j1", "user", "earlier prompt");
    job("now", "fix the build", "2026-01-01T00:00:02Z");
    directive("d1", "always test", "2026-01-01T00:00:00Z");
    // The request holds a pointer to this object, so it has to stay alive through the call.
    ParsedPrompt parsed = prompt_with();
    auto build = gather_runner_context(
        journal(), RunnerContextRequest{&parsed, "now", "ws", "/ws/repo", kFreshContextMode, false, false});
    ASSERT_TRUE(build) << build.error().message();
    ASSERT_EQ(build->items.size(), 3u);
    EXPECT_EQ(build->items[0].source_kind, "user_directive");
    EXPECT_EQ(build->items[1].text, "earlier prompt");
    EXPECT_TRUE(build->items[2].text.starts_with("Runner journal timeline")) << build->items[2].text;
    EXPECT_TRUE(build->prompt.ends_with("Current user request:\nfix the build"));
}

}  // namespace
}  // namespace corvane::inbox

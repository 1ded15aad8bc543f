/*
 * Puts user prompts to the journal and checks which ones it answers from local records and with
 * what text. The ask helper sends a prompt as job `now`; an empty result means the journal has no
 * answer of its own for it. Tests seed jobs, messages, summaries and directives first, then
 * compare whole answers, or just the fixed parts where ids or times vary. Some questions also
 * write: a hand-off and a thread listing store a row, and forgetting deletes rows, so the order of
 * asks within a test matters.
 */
#include <nlohmann/json.hpp>

#include "corvane/inbox/config.hpp"
#include "corvane/inbox/continuity.hpp"
#include "corvane/inbox/job_records.hpp"
#include "corvane/inbox/runner_identity.hpp"
#include "journal_seed.hpp"

namespace corvane::inbox {
namespace {

class Continuity : public testing::SeededJournal {
protected:
    // An error from the journal fails the test here and then reads as "no answer"; the two cases
    // differ only in the reported failure. The job id `now` lets the journal leave the question
    // itself out of the history, and `/ws/repo` is the directory used to match memory items.
    std::optional<std::string> ask(const std::string& prompt, const std::string& thread = "t1") {
        ParsedPrompt parsed;
        parsed.thread_id = thread;
        parsed.prompt = prompt;
        auto answer = journal().local_continuity_answer(parsed, "ws", "now", "/ws/repo");
        EXPECT_TRUE(answer) << answer.error().message();
        return answer.value_or(std::nullopt);
    }
    // Four jobs one second apart, holding five messages: a turn with an answer, a journal command,
    // a prompt of two lines without an answer, and the question being asked.
    void history() {
        job("j1", "first prompt", "2026-01-01T00:00:01Z");
        message("j1", "user", "first prompt");
        message("j1", "assistant", "first answer");
        job("j2", "/memory deploy", "2026-01-01T00:00:02Z");
        message("j2", "user", "/memory deploy");
        job("j3", "fix the\nbuild", "2026-01-01T00:00:03Z");
        message("j3", "user", "fix the\nbuild");
        job("now", "the question", "2026-01-01T00:00:04Z");
        message("now", "user", "the question");
    }
};

TEST_F(Continuity, PhrasesWithoutAJournal) {
    struct Case {
        std::string prompt;
        std::optional<std::string> answer;
    };
    // The journal is empty, so each answer shows which phrase rule caught the prompt. Slash
    // commands ignore case and outer blanks, while the "search memory for" prefix must be in lower
    // case and followed by a query. The model question wins over a hand-off when a prompt matches
    // both.
    for (const Case& c : std::vector<Case>{
             {"/threads now", std::nullopt},
             {"/Memory", "Usage: `/memory <query>` searches local Corvane Chat SQLite memory."},
             {"search memory for   ", std::nullopt},  // trimmed, the phrase lacks its blank
             {"SEARCH MEMORY FOR deploy", std::nullopt},
             {"search memory for  deploy ", "No local memory matches found for `deploy` in this workspace."},
             {"Which workspace is this?", "This runner is paired to workspace `ws`."},
             {"what were my last prompts", "I don't have previous prompts recorded for this workspace yet."},
             {"my recent prompts please", std::nullopt},
             {"what was my last prompt", "I don't have a previous prompt recorded for this workspace yet."},
             {"what did we do today, give me a recap", std::nullopt},
             {"what model is running", "Recorded local runner model state:\n\nNo local runner model is recorded yet."},
             {"which runners", "No local runner sessions are recorded for this workspace."},
             {"/runners", "No local runner sessions are recorded for this workspace."},
             {"/directives", "No active local user directives are recorded."},
             {"/handoff what model", "Recorded local runner model state:\n\nNo local runner model is recorded yet."},
             {"  /handoff", "No local thread summary exists yet, so there is nothing reliable to hand off."},
             {"/continue", std::nullopt},
             {"hello there", std::nullopt},
         }) {
        EXPECT_EQ(ask(c.prompt), c.answer) << c.prompt;
    }
    // A hand-off without a thread summary to build on stores nothing.
    EXPECT_EQ(count("handoff_summaries"), 0);
}

TEST_F(Continuity, EarlierPromptsLeaveOutJournalCommandsAndTheQuestion) {
    history();
    // The latest earlier prompt is j3, since j2 is a journal command and `now` is the question.
    // Each of its lines gets its own quote mark.
    EXPECT_EQ(ask("what was my last prompt"), "Your previous prompt was:\n\n> fix the\n> build");
    // Newest first, with continuation lines indented to stay inside their list item.
    EXPECT_EQ(ask("what were my last prompts"), "Your last few prompts were:\n\n1. fix the\n   build\n2. first prompt");
    EXPECT_EQ(ask("show my last prompts"), ask("what were my last prompts")) << "25 allowed, only two recorded";
}

TEST_F(Continuity, JournalRecapAndContinuityRecap) {
    history();
    // The recap runs oldest first, unlike the prompt list, and skips the same two jobs. j3 has no
    // assistant message, so its entry ends after the user text.
    EXPECT_EQ(ask("install the login fix"),
              "Local runner journal for this paired workspace, from SQLite:\n\n"
              "- 2026-01-01T00:00:01Z \u00b7 completed \u00b7 codex\n  User: first prompt\n  Assistant: first answer\n\n"
              "- 2026-01-01T00:00:03Z \u00b7 completed \u00b7 codex\n  User: fix the\n  build");
    // Once a thread summary exists, the context command puts it ahead of the timeline.
    thread_summary();
    auto recap = ask("/CONTEXT");
    ASSERT_TRUE(recap);
    EXPECT_TRUE(recap->starts_with("Local continuity from this runner's SQLite journal:\n\nThread summary [source: "
                                   "local SQLite thread summary"))
        << *recap;
    EXPECT_NE(recap->find("\n\nRunner journal timeline [source:"), std::string::npos);
}

TEST_F(Continuity, RunnersDirectivesAndForgetting) {
    // The session is registered without a model, which the model answer reports as the CLI
    // default.
    ASSERT_TRUE(journal().record_runner_session("rs", InboxConfig{"ws", "my-repo", "/ws/repo"},
                                                RunnerRealtimeInfo{"@codex", "codex", "persistent", "direct"},
                                                "zenk", std::nullopt, true, false));
    EXPECT_EQ(ask("Which model are you?"), "Recorded local runner model state:\n\n@codex: CLI default (persistent)");
    auto runners = ask("what runners are there");
    ASSERT_TRUE(runners);
    // The answer goes on with a last-seen time taken from the run, so just the part before it is
    // compared.
    EXPECT_TRUE(runners->starts_with("Recorded local runners:\n\n@codex: codex persistent write=direct last_seen="))
        << *runners;
    directive("d1", "always A", "2026-01-01T00:00:01Z");
    directive("d2", "never B", "2026-01-01T00:00:02Z");
    // The newest directive comes first: d2 was created one second after d1.
    EXPECT_EQ(ask("what directives apply"),
              "Active local user directives:\n\n"
              "User directive [source: user directive, scope: workspace]\nnever B\n\n"
              "User directive [source: user directive, scope: workspace]\nalways A");

    // No messages are added, so each of these threads accounts for two rows when it is forgotten.
    job("a1", "p", "2026-01-01T00:00:01Z", "ta");
    job("b1", "p", "2026-01-01T00:00:01Z", "tb");
    job("c1", "p", "2026-01-01T00:00:01Z", "tc");
    EXPECT_EQ(ask("/forget Thread abc", "ta"), "Forgot 2 local continuity row(s) for thread `ta`.");
    // A thread id given after `thread` is cleared instead of the asking thread `ta`. With no id,
    // as in the next request, the asking thread itself is cleared.
    EXPECT_EQ(ask("/forget thread tb", "ta"), "Forgot 2 local continuity row(s) for thread `tb`.");
    EXPECT_EQ(ask("/forget --thread   ", "tc"), "Forgot 2 local continuity row(s) for thread `tc`.");
    auto all = ask("/forget Workspace");
    ASSERT_TRUE(all);
    // The total depends on all that was seeded and recorded above, so the number is left open.
    EXPECT_TRUE(all->starts_with("Forgot ") && all->ends_with(" local continuity row(s) for workspace `ws`."))
        << *all;
    EXPECT_EQ(count("user_directives"), 0);
}

TEST_F(Continuity, HandoffRecordsOneRowPerSummary) {
    // The second argument is SQL text, hence the inner quotes; it becomes the source job of the
    // hand-off.
    thread_summary("t1", "'j1'");
    auto answer = ask("/handoff to @reviewer, please");
    ASSERT_TRUE(answer);
    const std::string handoff =
        "Current goal: the goal\nLast user intent: the intent\nLast assistant outcome: the outcome\nSummary: the summary";
    EXPECT_TRUE(answer->starts_with("Created local handoff summary `hnd_")) << *answer;
    EXPECT_TRUE(answer->ends_with("` with review-only write authority.\n\n" + handoff)) << *answer;
    // The target handle is taken from the prompt without its trailing comma. No runner is
    // registered, and the source handle is then an empty string, not NULL.
    EXPECT_EQ(value("SELECT parent_job_id, source_runner_handle, target_runner_handle, thread_id, source_thread_id, "
                    "source_job_id, write_authority, files_json FROM handoff_summaries"),
              "j1||@reviewer|t1|t1|j1|review-only|[]");
    // Asking again, even without naming a target, returns the same id and text and leaves the
    // single row in place.
    EXPECT_EQ(ask("/handoff"), answer);
    EXPECT_EQ(count("handoff_summaries"), 1);
}

TEST_F(Continuity, MemorySearchAnswer) {
    // The workspace hint equals the directory that ask passes along, which ties this item to the
    // question.
    exec("INSERT INTO memory_items (source, source_id, source_path_hash, workspace_hint, role, title, body, "
         "body_sha256, created_at, updated_at) VALUES ('codex', 's:0', 'h', '/ws/repo', 'user', 'repo', "
         "'deploy with care', 'd', 'x', 'x')");
    EXPECT_EQ(ask("/memory deploy"), "Local memory matches for `deploy`:\n\n- repo [codex user]: deploy with care");
}

TEST_F(Continuity, ThreadsSnapshot) {
    history();
    thread_summary();
    // Outer blanks and case are ignored, though any further word would make this an ordinary
    // prompt.
    auto answer = ask(" /THREADS ");
    ASSERT_TRUE(answer);
    auto doc = nlohmann::json::parse(*answer);
    EXPECT_EQ(doc["type"], "history.snapshot");
    EXPECT_EQ(doc["workspace_id"], "ws");
    EXPECT_EQ(doc["memory_status"], nlohmann::json::parse(
                                        R"({"codex_items":0,"semantic_items":0,"total_items":0,"vector_items":0})"));
    ASSERT_EQ(doc["threads"].size(), 1u);
    const auto& thread = doc["threads"][0];
    EXPECT_EQ(thread["title"], "Summary title");
    EXPECT_EQ(thread["summary"], "the summary");
    // The listing counts everything in the thread, including the journal command and the question
    // that recaps leave out.
    EXPECT_EQ(thread["job_count"], 4);
    EXPECT_EQ(thread["message_count"], 5);
    EXPECT_EQ(thread["recent_turns"].size(), 5u);
    EXPECT_EQ(thread["recent_turns"][0]["text"], "first prompt");
    // Checked on the raw text because parsing would hide the key order, which is alphabetical
    // here.
    EXPECT_TRUE(answer->starts_with(R"({"active_runners":[],"hydration_snapshot_id":"hydr_)")) << *answer;
    std::string id = doc["hydration_snapshot_id"];
    // The stored snapshot is the answer byte for byte, and a question asked without a browser key
    // is filed under `unknown`.
    EXPECT_EQ(value("SELECT browser_key_id, thread_count, snapshot_json = " + quote(*answer) +
                    " FROM browser_hydration_snapshots WHERE snapshot_id = " + quote(id)),
              "unknown|1|1");

    // Limits of zero still give one thread with one turn.
    auto limited = journal().history_snapshot_json("ws", std::string_view("key-1"), 0, 0).value();
    EXPECT_EQ(nlohmann::json::parse(limited)["threads"][0]["recent_turns"].size(), 1u);
    // An unknown workspace gives an empty array, not null and not an error.
    auto empty = nlohmann::json::parse(journal().history_snapshot_json("nobody", std::nullopt, 8, 2).value());
    EXPECT_EQ(empty["threads"], nlohmann::json::array());
}

// These checks work on the text alone and need no journal. A request to summarize something else,
// or to repeat a prompt, must not be taken for a question about history.
TEST(ContinuityPhrases, RecapNeedsSubjectAndScope) {
    EXPECT_TRUE(asks_for_journal_recap("install the login fix"));
    EXPECT_TRUE(asks_for_journal_recap("prompt and answer of the session"));
    EXPECT_FALSE(asks_for_journal_recap("summarize this file"));
    EXPECT_FALSE(asks_for_journal_recap("what did we do today"));
    EXPECT_TRUE(asks_for_previous_prompt("which was the previous prompt"));
    EXPECT_FALSE(asks_for_previous_prompt("repeat the last prompt"));
}

}  // namespace
}  // namespace corvane::inbox

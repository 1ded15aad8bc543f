/*
 * Follows jobs through the journal: receipt, streamed chunks, final result, and the messages,
 * summaries, directives, runner state and orchestration rows that come out of them. Later tests
 * cover claims, which keep a job from running twice, and the forgetting of threads and workspaces.
 * The helpers receive, stream and finish form the usual order of one turn, because the end of a
 * turn builds its answer and summaries from the prompt and chunks stored before it. Results are
 * read over the fixture's second connection, so a test sees just what the journal has committed.
 */
#include "corvane/inbox/args.hpp"
#include "corvane/inbox/config.hpp"
#include "corvane/inbox/context_pack.hpp"
#include "corvane/inbox/job_records.hpp"
#include "corvane/inbox/runner_identity.hpp"
#include "journal_fixture.hpp"

namespace corvane::inbox {
namespace {

class JobRecords : public testing::JournalTest {
protected:
    // The two digests are plain markers: the journal stores what the job carries and does not
    // compute them from the prompt.
    static InboxJob job(const std::string& id, const std::string& workspace = "ws") {
        return InboxJob{id, workspace, "execute", "psha", "csha", std::nullopt};
    }
    static ParsedPrompt prompt(const std::string& thread, const std::string& text) {
        ParsedPrompt parsed;
        parsed.thread_id = thread;
        parsed.prompt = text;
        return parsed;
    }
    void receive(const std::string& id, const std::string& thread, const std::string& text,
                 const std::string& workspace = "ws") {
        ASSERT_TRUE(journal().record_job_received(job(id, workspace), prompt(thread, text), RunnerKind::Claude));
    }
    // The sequence number is passed in, so a test can store chunks in a different order from the
    // one they belong in.
    void stream(const std::string& id, const std::string& thread, std::int64_t seq, const std::string& kind,
                const std::string& text) {
        ASSERT_TRUE(journal().record_stream(id, thread, seq, kind, text));
    }
    // Passes no model, directory or output paths, which makes it suitable for ending a job a
    // second time as well.
    void finish(const std::string& id, const std::string& status = "completed") {
        auto done = journal().record_final(id, status, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
        ASSERT_TRUE(done) << done.error().message();
    }
};

TEST_F(JobRecords, ReceiptRecordsTheJobItsThreadAndTheUserMessage) {
    // After trimming, 100 bytes remain: 79 letters, a two-byte character and 19 letters. The
    // blanks around them show which columns keep the raw text.
    std::string text = "\n\n" + std::string(79, 'a') + "\u00e9" + std::string(19, 'b') + "  \n";
    receive("job1", "t1", text);
    EXPECT_EQ(value("SELECT thread_id, workspace_id, runner, mode, prompt_sha256, ciphertext_sha256, status, model "
                    "FROM chat_jobs"),
              "t1|ws|claude|execute|psha|csha|received|NULL");
    EXPECT_EQ(value("SELECT prompt FROM chat_jobs"), text) << "the prompt is kept whole";
    // 80 bytes would split the two-byte character, so the cut moves back.
    EXPECT_EQ(value("SELECT title FROM chat_threads"), std::string(79, 'a') + "\u2026");
    // The message is trimmed but not shortened to the length of a title.
    EXPECT_EQ(value("SELECT role, text FROM chat_messages"),
              "user|" + std::string(79, 'a') + "\u00e9" + std::string(19, 'b'));
    // Receipt writes one timestamp to both columns, so a job that has not moved on can be told by
    // their being equal.
    EXPECT_EQ(value("SELECT count(*) FROM chat_jobs WHERE created_at = updated_at"), "1");
}

TEST_F(JobRecords, ASecondReceiptResetsTheStatusAndKeepsTheRest) {
    receive("job1", "t1", "first prompt");
    ASSERT_TRUE(journal().record_transition("job1", "decrypted"));
    // Fills the columns that a second receipt has to leave alone; the stderr path stays unset and
    // must still be NULL afterwards.
    ASSERT_TRUE(journal().record_final("job1", "failed", "gpt-5", "/repo", std::filesystem::path("/runs/o.jsonl"),
                                       std::nullopt));
    auto created = value("SELECT created_at FROM chat_jobs");
    // The same job id arrives with another workspace, which shows which columns the new receipt
    // overwrites.
    receive("job1", "t1", "first prompt", "ws2");
    EXPECT_EQ(count("chat_jobs"), 1);
    EXPECT_EQ(value("SELECT status, workspace_id, model, directory, stdout_path, stderr_path, created_at "
                    "FROM chat_jobs"),
              "received|ws2|gpt-5|/repo|/runs/o.jsonl|NULL|" + created);
    // The user message belongs to the job, so receiving the job again does not add a second one.
    EXPECT_EQ(count("chat_messages", "role = 'user'"), 1);
    // The thread moves to the new workspace together with its job.
    EXPECT_EQ(value("SELECT workspace_id, title FROM chat_threads"), "ws2|first prompt");
}

// An update for an unknown job changes no row and still succeeds; it must not create a job or a
// summary as a side effect.
TEST_F(JobRecords, TransitionsOfUnknownJobsAreNotErrors) {
    EXPECT_TRUE(journal().record_transition("nobody", "decrypted"));
    EXPECT_TRUE(journal().record_final("nobody", "completed", "m", "d", std::nullopt, std::nullopt));
    EXPECT_EQ(count("chat_jobs"), 0);
    EXPECT_EQ(count("turn_summaries"), 0);
}

TEST_F(JobRecords, PromptsToTheJournalLeaveNoConversation) {
    // The second text is in upper case, because the command is recognised whatever its case.
    for (const char* text : {"/memory search deploy", "/FORGET-MEMORY always deploy"}) {
        SCOPED_TRACE(text);
        std::string id = std::string("job-") + text;
        receive(id, "t1", text);
        stream(id, "t1", 0, "stdout", "found 3 items");
        finish(id);
        // The job itself is kept with its prompt and final status; just the conversation built
        // from it is left out.
        EXPECT_EQ(value("SELECT prompt, status FROM chat_jobs WHERE job_id = '" + id + "'"),
                  std::string(text) + "|completed");
    }
    for (const char* table : {"chat_messages", "turn_summaries", "thread_summaries", "workspace_summaries",
                              "user_directives"}) {
        EXPECT_EQ(count(table), 0) << table;
    }
    receive("job3", "t1", "/model gpt-5");
    EXPECT_EQ(count("chat_messages"), 1) << "other slash commands are conversation";
}

TEST_F(JobRecords, TheFinalAnswerComesFromTheShownStream) {
    // The chunks arrive out of order and are put together by sequence number. Status chunks are
    // stored but do not count as part of the answer.
    receive("job1", "t1", "list the files");
    stream("job1", "t1", 2, "append", "c");
    stream("job1", "t1", 0, "stdout", "a");
    stream("job1", "t1", 1, "append", "b\n");
    stream("job1", "t1", 3, "status", "thinking");
    stream("job1", "t1", 4, "stdout", " \n\t");
    EXPECT_EQ(count("chat_events"), 4) << "a blank chunk is not recorded";
    EXPECT_EQ(value("SELECT text FROM chat_events WHERE seq = 1"), "b\n") << "stored untrimmed";

    // The byte 0xff is not valid UTF-8, so the stored path holds the replacement character
    // instead. The empty directory is stored as an empty string, not as NULL.
    ASSERT_TRUE(journal().record_final("job1", "completed", "gpt-5", "", std::filesystem::path("/runs/\xff.jsonl"),
                                       std::filesystem::path("/runs/e.txt")));
    // Chunks end up on separate lines: "a" gets a line break before "b", while the break that "b"
    // already carries is not doubled.
    EXPECT_EQ(value("SELECT text FROM chat_messages WHERE role = 'assistant'"), "a\nb\nc");
    EXPECT_EQ(value("SELECT status, model, directory, stdout_path, stderr_path FROM chat_jobs"),
              "completed|gpt-5||/runs/\ufffd.jsonl|/runs/e.txt");
    EXPECT_EQ(value("SELECT summary FROM turn_summaries"), "User asked: list the files\nAssistant answered: a\nb\nc");
    // The summary is put together from the turn's own text: the prompt serves as title, goal and
    // intent, and the answer as outcome.
    EXPECT_EQ(value("SELECT workspace_id, title, summary, current_goal, last_user_intent, last_assistant_outcome, "
                    "open_questions_json, summary_version, source_job_id FROM thread_summaries"),
              "ws|list the files|User asked: list the files\nAssistant answered: a\nb\nc|list the files|"
              "list the files|a\nb\nc|[]|extractive-v1|job1");
    // The workspace gets the same summary and goal, and its list columns start as empty JSON
    // arrays.
    EXPECT_EQ(value("SELECT summary, current_goal, open_tasks_json, user_directives_json, source_job_id "
                    "FROM workspace_summaries"),
              "User asked: list the files\nAssistant answered: a\nb\nc|list the files|[]|[]|job1");

    // Recording the end again adds no duplicate message or summary.
    finish("job1");
    EXPECT_EQ(count("chat_messages", "role = 'assistant'"), 1);
    EXPECT_EQ(count("turn_summaries"), 1);
}

// A persistent turn streams its answer as "append" pieces and ends with
// the whole answer as a "screen" chunk (a long one continued by "append"
// pieces): the answer is recorded once, from the screen on.
TEST_F(JobRecords, AFinalScreenReplacesTheStreamedPieces) {
    receive("job1", "t1", "explain the build");
    stream("job1", "t1", 0, "append", "The build ");
    stream("job1", "t1", 1, "append", "uses CMake.");
    stream("job1", "t1", 2, "status", "done");
    // The screen chunk repeats the text of the pieces before it, so keeping those as well would
    // record the answer twice.
    stream("job1", "t1", 3, "screen", "The build uses CMake.\n");
    // A piece after the screen continues it and therefore belongs to the answer.
    stream("job1", "t1", 4, "append", "And Ninja.");
    finish("job1");
    EXPECT_EQ(value("SELECT text FROM chat_messages WHERE role = 'assistant'"), "The build uses CMake.\nAnd Ninja.");
}

// The end of a turn is written as one group; a statement that fails
// part-way stops it, and what it wrote before stays, committed: nothing is
// left holding the write lock.
TEST_F(JobRecords, AFinalResultThatStopsPartWayKeepsWhatItWrote) {
    receive("job1", "t1", "list the files");
    stream("job1", "t1", 0, "stdout", "a");
    // The trigger makes the turn summary insert fail, which comes after the job update and the
    // assistant message but before the thread summary.
    exec("CREATE TRIGGER refuse_summaries BEFORE INSERT ON turn_summaries BEGIN SELECT RAISE(ABORT, 'no room'); END");

    auto done = journal().record_final("job1", "completed", "gpt-5", std::nullopt, std::nullopt, std::nullopt);
    ASSERT_FALSE(done);
    // The caller gets the text raised by SQLite unchanged.
    EXPECT_EQ(done.error().message(), "no room");
    // Seen from the second connection, so these earlier writes really are committed and not just
    // pending.
    EXPECT_EQ(value("SELECT status, model FROM chat_jobs"), "completed|gpt-5");
    EXPECT_EQ(value("SELECT text FROM chat_messages WHERE role = 'assistant'"), "a");
    EXPECT_EQ(count("turn_summaries"), 0);
    EXPECT_EQ(count("thread_summaries"), 0) << "nothing after the failing statement ran";

    // Another connection writes at once, and the journal goes on.
    exec("DROP TRIGGER refuse_summaries");
    // Ending the job again fills in the missing summary without repeating the message that was
    // stored the first time.
    finish("job1");
    EXPECT_EQ(count("turn_summaries"), 1);
    EXPECT_EQ(count("chat_messages", "role = 'assistant'"), 1);
}

TEST_F(JobRecords, LongAnswersAreCutAndEmptyOnesSummariseThePrompt) {
    receive("long", "t1", "write a lot");
    // The first chunk alone exceeds the limit of 3000 bytes, so the second one cannot reach the
    // answer. The cut is marked with an ellipsis.
    stream("long", "t1", 0, "stdout", std::string(5000, 'x'));
    stream("long", "t1", 1, "stdout", "never read");
    finish("long");
    EXPECT_EQ(value("SELECT text FROM chat_messages WHERE role = 'assistant'"), std::string(3000, 'x') + "\u2026");

    receive("quiet", "t2", "say nothing");
    // With nothing but a status chunk there is no answer text: no assistant message is stored, and
    // the summary consists of the prompt part alone.
    stream("quiet", "t2", 0, "status", "working");
    finish("quiet");
    EXPECT_EQ(count("chat_messages", "job_id = 'quiet' AND role = 'assistant'"), 0);
    EXPECT_EQ(value("SELECT summary FROM turn_summaries WHERE job_id = 'quiet'"), "User asked: say nothing");

    // A blank prompt leaves no goal to extract, so both the thread and the workspace get the fixed
    // sentence instead.
    ASSERT_TRUE(journal().update_continuity_summaries("ws", "t3", "j", "   ", "", "s"));
    EXPECT_EQ(value("SELECT current_goal FROM thread_summaries WHERE thread_id = 't3'"), "No active goal recorded.");
    EXPECT_EQ(value("SELECT current_goal FROM workspace_summaries"), "No active goal recorded.");
}

TEST_F(JobRecords, WorkspaceSummaryKeepsItsLists) {
    ASSERT_TRUE(journal().update_continuity_summaries("ws", "t1", "j1", "goal one", "a", "s1"));
    // Stands in for a decision recorded by other means; updating the summary writes no decisions
    // of its own.
    exec("UPDATE workspace_summaries SET decisions_json = '[\"use tabs\"]'");
    // The second turn replaces summary, goal and source job in the same row but must carry the
    // decisions over.
    ASSERT_TRUE(journal().update_continuity_summaries("ws", "t1", "j2", "goal two", "b", "s2"));
    EXPECT_EQ(value("SELECT summary, current_goal, decisions_json, source_job_id FROM workspace_summaries"),
              "s2|goal two|[\"use tabs\"]|j2");
    // The thread summary's title follows the latest prompt as well.
    EXPECT_EQ(value("SELECT title, source_job_id FROM thread_summaries"), "goal two|j2");
}

TEST_F(JobRecords, DirectivesAreScopedAndRecordedOncePerWorkspace) {
    // The scope comes from words in the text. Deploying and publishing count as release even when
    // the word "security" also occurs, as in the fifth case. The last two cases are no directives:
    // one has its keyword at the end of the sentence, the other merely starts with the letters of
    // "never".
    struct Case {
        const char* prompt;
        const char* scope;  // nullptr: not a directive
    } const cases[] = {
        {"ALWAYS run the checks before we deploy", "release"},
        {"never paste tokens into logs", "security"},
        {"Going forward, rebuild before testing", "build"},
        {"Remember this directive: tabs, not spaces", "workspace"},
        {"Always publish the security notes", "release"},
        {"we should do that always", nullptr},
        {"nevertheless, continue", nullptr},
    };
    int expected = 0;
    for (const auto& c : cases) {
        // A prompt without a directive is still a success, so the row count is what tells the two
        // apart.
        ASSERT_TRUE(journal().record_directive_candidates("ws", "job", c.prompt));
        if (c.scope == nullptr) {
            EXPECT_EQ(count("user_directives"), expected) << c.prompt;
            continue;
        }
        ++expected;
        // The text is stored as written, with its capitals and without a revocation time.
        EXPECT_EQ(value("SELECT scope, source_job_id, revoked_at FROM user_directives WHERE text = '" +
                        std::string(c.prompt) + "'"),
                  std::string(c.scope) + "|job|NULL");
    }
    auto id = value("SELECT directive_id FROM user_directives WHERE scope = 'security'");
    EXPECT_TRUE(id.starts_with("dir_") && id.size() == 28) << id;

    // Outer blanks are trimmed before the comparison, so a later job repeating the text adds
    // nothing.
    ASSERT_TRUE(journal().record_directive_candidates("ws", "again", "  never paste tokens into logs\n"));
    EXPECT_EQ(count("user_directives"), expected) << "same text, same workspace: once";
    // The same text in another workspace is a directive of its own.
    ASSERT_TRUE(journal().record_directive_candidates("ws2", "job", "never paste tokens into logs"));
    EXPECT_EQ(count("user_directives"), expected + 1);

    // A finished turn looks for directives in its prompt.
    receive("job9", "t9", "going forward keep answers short");
    finish("job9");
    EXPECT_EQ(count("user_directives", "source_job_id = 'job9'"), 1);
}

TEST_F(JobRecords, TheFinalStateReachesTheRunner) {
    // The session row has to be there first: a pack for an unregistered session writes no runner
    // state, and the final result would have no row to update.
    exec("INSERT INTO runner_sessions (runner_session_id, workspace_id, workspace_label, runner_handle, runner_kind, "
         "runner_mode, write_authority, started_at, last_seen_at) "
         "VALUES ('rs', 'ws', 'repo', '@a', 'codex', 'persistent', 'direct', 't', 't')");
    receive("job1", "t1", "hello");
    // The pack links the job to its runner, and through that link the final result finds the state
    // to change.
    ASSERT_TRUE(journal().record_context_pack("job1", "t1", "ws", "rs", "persistent", "in", ContextPackBuild{}));
    ASSERT_TRUE(journal().record_final("job1", "completed", "", "/work", std::nullopt, std::nullopt));
    EXPECT_EQ(value("SELECT state, model_label, directory_label, last_output_at IS NOT NULL FROM runner_state"),
              "completed||/work|1")
        << "an empty label keeps the stored one";
    // A missing directory keeps `/work`, while the new model name replaces the stored label.
    ASSERT_TRUE(journal().record_final("job1", "failed", "opus", std::nullopt, std::nullopt, std::nullopt));
    EXPECT_EQ(value("SELECT state, model_label, directory_label FROM runner_state"), "failed|opus|/work");
}

TEST_F(JobRecords, OrchestrationRunsFollowTheirChildren) {
    // No orchestration: nothing.
    ASSERT_TRUE(journal().record_orchestration_child(job("plain"), prompt("t", "x"), "rs"));
    EXPECT_EQ(count("orchestration_runs"), 0);

    // Neither id nor kind: keyed by the job, one child expected.
    auto solo = prompt("t", "x");
    // The blank id counts as missing, so the job id takes its place. The missing kind becomes
    // fanout, and with no list of targets one child is expected.
    solo.orchestration = PromptOrchestration{"  ", std::nullopt, std::nullopt, std::nullopt};
    auto solo_job = job("solo");
    // Used for the child because the orchestration data names no target of its own.
    solo_job.target_runner_handle = "@job-target";
    ASSERT_TRUE(journal().record_orchestration_child(solo_job, solo, "rs1"));
    EXPECT_EQ(value("SELECT orchestration_id, parent_job_id, kind, strategy, status, max_children, "
                    "target_runners_json, write_policy, write_authority_policy, completed_at FROM orchestration_runs"),
              "solo|solo|fanout|fanout|running|1|[]|single-writer|single-writer|NULL");
    EXPECT_EQ(value("SELECT child_job_id, runner_session_id, runner_handle, role, status FROM orchestration_children"),
              "solo|rs1|@job-target|fanout|running");

    auto fan = prompt("t2", "review");
    // Two listed targets set the expected number of children to two. The last field is the target
    // of the child being recorded.
    fan.orchestration = PromptOrchestration{"orch", "review", std::vector<std::string>{"@a", "@b"}, "@a"};
    // Both jobs share one orchestration id, so they join a single run whose parent is the first
    // job recorded.
    for (const char* id : {"c1", "c2"}) ASSERT_TRUE(journal().record_orchestration_child(job(id), fan, "rs"));
    EXPECT_EQ(value("SELECT parent_job_id, kind, max_children, target_runners_json FROM orchestration_runs "
                    "WHERE orchestration_id = 'orch'"),
              "c1|review|2|[\"@a\",\"@b\"]");
    // Both children carry the handle from the prompt; it is not handed out from the target list in
    // turn.
    EXPECT_EQ(value("SELECT group_concat(runner_handle) FROM orchestration_children WHERE orchestration_id = 'orch'"),
              "@a,@a");

    ASSERT_TRUE(journal().record_orchestration_result("c1", "completed", "done one", "2026-01-01T00:00:01Z"));
    // The status already follows the first result, so completed_at and not the status tells
    // whether the run is over.
    EXPECT_EQ(value("SELECT status, completed_at FROM orchestration_runs WHERE orchestration_id = 'orch'"),
              "completed|NULL")
        << "another child still runs";
    ASSERT_TRUE(journal().record_orchestration_result("c2", "failed", std::nullopt, "2026-01-01T00:00:02Z"));
    // With no child left running, the run takes the time of this last result, and the failure
    // shows as its status.
    EXPECT_EQ(value("SELECT status, completed_at FROM orchestration_runs WHERE orchestration_id = 'orch'"),
              "failed|2026-01-01T00:00:02Z");
    // Each child keeps its own status, summary and time; a result without a summary is stored as
    // NULL.
    EXPECT_EQ(rows("SELECT child_job_id, status, result_summary, completed_at FROM orchestration_children "
                   "WHERE orchestration_id = 'orch' ORDER BY 1"),
              (std::vector<std::string>{"c1|completed|done one|2026-01-01T00:00:01Z",
                                        "c2|failed|NULL|2026-01-01T00:00:02Z"}));

    // A new child reopens the run.
    ASSERT_TRUE(journal().record_orchestration_child(job("c3"), fan, "rs"));
    // The finishing time is cleared again, and the first child remains the parent.
    EXPECT_EQ(value("SELECT status, completed_at, parent_job_id FROM orchestration_runs "
                    "WHERE orchestration_id = 'orch'"),
              "running|NULL|c1");
}

// A job id runs once per store: claimed once whichever connection (daemon)
// asks, refused for a job the journal received before claims were kept,
// answered once, and kept when its thread is forgotten.
TEST_F(JobRecords, AJobIsClaimedOncePerStore) {
    // A second journal on the same store plays the part of another daemon.
    auto other = ChatJournal::open_path(path_);
    ASSERT_TRUE(other) << other.error().message();
    EXPECT_EQ(journal().claim_job_run(job("j1"), "run_a").value(), JobClaim::Taken);
    EXPECT_EQ(other->claim_job_run(job("j1"), "run_b").value(), JobClaim::AlreadyTaken);
    // Even the session that holds the claim cannot take it again, so a job delivered twice to one
    // daemon still runs once.
    EXPECT_EQ(journal().claim_job_run(job("j1"), "run_a").value(), JobClaim::AlreadyTaken);
    EXPECT_EQ(value("SELECT workspace_id, mode, runner_session_id, answered_at FROM job_claims"),
              "ws|execute|run_a|NULL");

    // Given back only by the session that holds it, while open.
    ASSERT_TRUE(other->release_job_claim("j1", "run_b"));
    EXPECT_EQ(count("job_claims"), 1);
    ASSERT_TRUE(journal().release_job_claim("j1", "run_a"));
    EXPECT_EQ(other->claim_job_run(job("j1"), "run_b").value(), JobClaim::Taken);

    // Closing goes by job id alone, and the returned flag tells the caller whether it was the one
    // that closed the claim and may answer.
    EXPECT_TRUE(journal().close_job_claim("j1").value());
    EXPECT_FALSE(other->close_job_claim("j1").value()) << "one of two closes answers";
    EXPECT_EQ(journal().claim_job_run(job("j1"), "run_c").value(), JobClaim::AlreadyAnswered);
    ASSERT_TRUE(other->release_job_claim("j1", "run_b"));
    EXPECT_EQ(count("job_claims"), 1) << "an answered claim stays";
    // Reopening takes back the answered mark but leaves the claim held, so the job counts as taken
    // and not as free.
    ASSERT_TRUE(journal().reopen_job_claim("j1"));
    EXPECT_EQ(journal().claim_job_run(job("j1"), "run_c").value(), JobClaim::AlreadyTaken);

    // Received before claims were kept.
    receive("old", "t2", "hello");
    // The job row without a claim is enough to refuse the run, and the refusal must not leave a
    // claim behind.
    EXPECT_EQ(journal().claim_job_run(job("old"), "run_a").value(), JobClaim::AlreadyAnswered);
    EXPECT_EQ(count("job_claims", "job_id = 'old'"), 0);

    // Received under its claim; the claim outlives the forgotten thread.
    receive("j1", "t1", "hello");
    // Forgetting removes the job row, which leaves the claim as the one record that this job was
    // already taken.
    ASSERT_TRUE(journal().forget_thread("ws", "t1"));
    EXPECT_EQ(count("chat_jobs", "job_id = 'j1'"), 0);
    EXPECT_EQ(journal().claim_job_run(job("j1"), "run_c").value(), JobClaim::AlreadyTaken);
}

// The jobs a stopped daemon left: open claims of the workspace, oldest
// first, and jobs received and left unfinished before claims were kept.
TEST_F(JobRecords, UnfinishedClaimsOfAWorkspace) {
    ASSERT_TRUE(journal().claim_job_run(job("a"), "run_a"));
    ASSERT_TRUE(journal().claim_job_run(job("elsewhere", "ws2"), "run_a"));
    // Claimed and then closed, so it must be missing from the list, like the claim of the other
    // workspace.
    ASSERT_TRUE(journal().claim_job_run(job("done"), "run_a"));
    ASSERT_TRUE(journal().close_job_claim("done"));
    receive("legacy", "t1", "hello");
    // This job has no claim and stopped before a final status, which marks it as left behind. The
    // next job ended as failed, and that counts as finished.
    ASSERT_TRUE(journal().record_transition("legacy", "decrypted"));
    receive("finished", "t1", "bye");
    finish("finished", "failed");
    // Makes the job older than claim `a`, so it must come first in the list.
    exec("UPDATE chat_jobs SET created_at = '2020-01-01T00:00:00Z' WHERE job_id = 'legacy'");
    auto open = journal().unfinished_job_claims("ws");
    ASSERT_TRUE(open) << open.error().message();
    std::vector<std::string> seen;
    for (const auto& claim : *open) seen.push_back(claim.job_id + "|" + claim.mode + "|" + claim.runner_session_id);
    // A job that was received without a claim has no session to name, so that field is empty.
    EXPECT_EQ(seen, (std::vector<std::string>{"legacy|execute|", "a|execute|run_a"}));
    // Once listed, the old job is refused like a held claim, so another session cannot start it
    // alongside the cleanup.
    EXPECT_EQ(journal().claim_job_run(job("legacy"), "run_b").value(), JobClaim::AlreadyTaken);
}

TEST_F(JobRecords, ForgettingAThreadTakesItsJobsAndPacks) {
    exec("INSERT INTO runner_sessions (runner_session_id, workspace_id, workspace_label, runner_handle, runner_kind, "
         "runner_mode, write_authority, started_at, last_seen_at) "
         "VALUES ('rs', 'ws', 'repo', '@a', 'codex', 'fresh', 'direct', 't', 't')");
    // The prompt begins with "always", so finishing this job also stores a directive, which the
    // total below includes.
    receive("j1", "t1", "always deploy on fridays");
    stream("j1", "t1", 0, "stdout", "ok");
    finish("j1");
    // The two items are not part of the returned total; the check on context_pack_items shows that
    // they are gone as well.
    ASSERT_TRUE(journal().record_context_pack("j1", "t1", "ws", "rs", "fresh", "in",
                                              ContextPackBuild{"p", {{"k", "s", "l", "a"}, {"k", "s", "l", "b"}}}));
    receive("j2", "t1", "second");
    receive("keep", "t2", "other thread");
    // j1: directive, event, 2 messages, turn summary, pack, job = 7; j2: message, job = 2; thread rows = 2.
    auto forgotten = journal().forget_thread("ws", "t1");
    ASSERT_TRUE(forgotten);
    EXPECT_EQ(*forgotten, 11);
    EXPECT_EQ(count("context_pack_items"), 0) << "items go with their pack";
    EXPECT_EQ(count("chat_jobs"), 1);
    EXPECT_EQ(count("chat_threads"), 1);
    EXPECT_EQ(count("runner_state"), 1) << "the runner's state stays";
    // Nothing is left to delete the second time, and that is a success with a total of zero.
    EXPECT_EQ(journal().forget_thread("ws", "t1").value(), 0);
    EXPECT_EQ(journal().forget_thread("other-ws", "t2").value(), 0) << "a thread is forgotten in its workspace only";
}

TEST_F(JobRecords, ForgettingAWorkspaceKeepsTheRunnerRegistry) {
    receive("j1", "t1", "hello");
    receive("j2", "t2", "again");
    // A job in another workspace, there to show that the deletion stays within its own.
    receive("elsewhere", "t3", "hi", "ws2");
    // Adds one row for each kind of workspace data that the helpers do not produce, next to rows
    // that must survive. Of the three memory items, one is hinted to this workspace, one to
    // another and one to none.
    exec(R"sql(
        INSERT INTO chat_jobs (job_id, thread_id, workspace_id, runner, mode, prompt, prompt_sha256, ciphertext_sha256,
                               status, created_at, updated_at)
          VALUES ('orphan', 'no-thread', 'ws', 'codex', 'm', 'p', 'a', 'b', 'received', 't', 't');
        INSERT INTO workspace_summaries (workspace_id, summary, current_goal, summary_version, updated_at)
          VALUES ('ws', 's', 'g', 'v', 't');
        INSERT INTO repo_snapshots VALUES ('snap', 'ws', NULL, '', '', 't');
        INSERT INTO repo_files VALUES ('snap', 'a.rs', 'tracked', NULL, 't');
        INSERT INTO browser_hydration_snapshots (snapshot_id, workspace_id, payload_sha256, snapshot_sha256,
                                                 thread_count, byte_count, snapshot_json, created_at)
          VALUES ('h', 'ws', 'd', 'd', 0, 2, '{}', 't');
        INSERT INTO handoff_summaries (handoff_id, workspace_id, source_thread_id, summary, write_authority, created_at)
          VALUES ('hand', 'ws', 't1', 's', 'direct', 't');
        INSERT INTO orchestration_runs (orchestration_id, workspace_id, parent_job_id, strategy, status, max_children,
                                        write_authority_policy, created_at, updated_at)
          VALUES ('o', 'ws', 'j1', 'fanout', 'running', 1, 'single-writer', 't', 't');
        INSERT INTO orchestration_children (orchestration_id, child_job_id, role, status, created_at, updated_at)
          VALUES ('o', 'j1', 'fanout', 'running', 't', 't');
        INSERT INTO user_directives VALUES ('dir_x', 'ws', 'build', 'always build', NULL, 't', NULL);
        INSERT INTO memory_summaries (source, scope, scope_id, summary, summary_sha256, created_at, updated_at)
          VALUES ('local', 'workspace', 'ws', 's', 'h', 't', 't');
        INSERT INTO memory_items (source, source_id, source_path_hash, workspace_hint, role, title, body, body_sha256,
                                  created_at, updated_at)
          VALUES ('codex', 'a', 'h', 'ws', 'user', 'mine', 'forgettable words', 'x', 't', 't'),
                 ('codex', 'b', 'h', 'ws2', 'user', 'theirs', 'other words', 'y', 't', 't'),
                 ('codex', 'c', 'h', NULL, 'user', 'nobody', 'unhinted words', 'z', 't', 't');
        INSERT INTO runner_sessions (runner_session_id, workspace_id, workspace_label, runner_handle, runner_kind,
                                     runner_mode, write_authority, started_at, last_seen_at)
          VALUES ('rs', 'ws', 'l', '@a', 'codex', 'fresh', 'direct', 't', 't');
        INSERT INTO runner_invites (invite_id, workspace_id, created_at, expires_at) VALUES ('rinv', 'ws', 't', 't');
        INSERT INTO memory_sources (source) VALUES ('codex');
    )sql");
    auto forgotten = journal().forget_workspace("ws");
    ASSERT_TRUE(forgotten) << forgotten.error().message();
    // Threads: 2 x (message, job, thread) = 6; then summary, snapshot, hydration, hand-off, run, directive,
    // memory summary, memory item = 8.
    EXPECT_EQ(*forgotten, 14);
    // Files and orchestration children disappear together with their snapshot and run, and are not
    // counted in the total above.
    for (const char* table : {"repo_files", "orchestration_children", "workspace_summaries", "user_directives",
                              "memory_summaries"}) {
        EXPECT_EQ(count(table), 0) << table;
    }
    // Jobs are removed by way of their threads, so the job whose thread has no row remains.
    EXPECT_EQ(value("SELECT group_concat(job_id) FROM chat_jobs"), "elsewhere,orphan");
    // The full-text index must drop the item too, or a search could still match words that were
    // forgotten.
    EXPECT_EQ(rows("SELECT rowid FROM memory_items_fts WHERE memory_items_fts MATCH 'forgettable'").size(), 0u);
    // The items hinted to the other workspace and to none are left.
    EXPECT_EQ(count("memory_items"), 2);
    // Sessions, invites and memory sources describe the installation and not the conversation, so
    // they stay.
    for (const char* table : {"runner_sessions", "runner_invites", "memory_sources"}) {
        EXPECT_EQ(count(table), 1) << table;
    }
}

}  // namespace
}  // namespace corvane::inbox

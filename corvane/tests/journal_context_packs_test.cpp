/*
 * Records context packs and hydration snapshots through the journal, then reads the rows back over
 * the fixture's second connection. A test that expects runner state registers session `rs` first,
 * because a pack adds its runner's state row only for a registered session. Packs made by the
 * helper share thread `t1` and workspace `ws`, so each new one competes to be the latest, which is
 * also the pack a hydration snapshot points to.
 */
#include "corvane/inbox/args.hpp"
#include "corvane/inbox/config.hpp"
#include "corvane/inbox/context_pack.hpp"
#include "corvane/inbox/digests.hpp"
#include "corvane/inbox/job_records.hpp"
#include "corvane/inbox/runner_identity.hpp"
#include "journal_fixture.hpp"

namespace corvane::inbox {
namespace {

class ContextPacks : public testing::JournalTest {
protected:
    void register_runner() {
        ASSERT_TRUE(journal().record_runner_session("rs", InboxConfig{"ws", "my-repo", "/repo"},
                                                    RunnerRealtimeInfo{"@~codex_1", "codex", "persistent", "direct"},
                                                    "zenk", "gpt-5", true, false));
    }
    // Returns an empty id when recording fails, so the test reports the journal's message and runs
    // on instead of throwing on a missing value.
    std::string pack(const std::string& job, const ContextPackBuild& build, const std::string& session = "rs") {
        auto id = journal().record_context_pack(job, "t1", "ws", session, "persistent zenk", "indigest", build);
        EXPECT_TRUE(id) << id.error().message();
        return id.value_or("");
    }
};

TEST_F(ContextPacks, APackKeepsItsRankedItemsAndMarksTheRunnerBusy) {
    register_runner();
    // The two-byte character takes bytes 499 and 500 counted from zero, so a cut after 500 bytes
    // would split it.
    std::string long_text = std::string(499, 'x') + "\u00e9" + std::string(299, 'y');  // 800 bytes
    ContextPackBuild build{"built prompt", {{"thread", "t1", "Recent turns", "short"},
                                             {"directive", "dir_1", "Directives", long_text},
                                             {"repo", "snap", "Repository", "  padded  "}}};
    auto id = pack("job1", build);
    // The prefix is 4 characters and 24 lower-case hex digits follow, which makes 28.
    EXPECT_TRUE(id.starts_with("ctx_") && id.size() == 28 &&
                id.find_first_not_of("0123456789abcdef", 4) == std::string::npos)
        << id;
    auto digest = sha256_hex("built prompt");
    // Both the context and prompt digests are taken over the built prompt, and byte_count is its
    // length: "built prompt" is 12 bytes.
    EXPECT_EQ(value("SELECT job_id, thread_id, workspace_id, runner_session_id, mode, input_sha256, context_sha256, "
                    "prompt_sha256, item_count, byte_count FROM context_packs"),
              "job1|t1|ws|rs|persistent zenk|indigest|" + digest + "|" + digest + "|3|12");
    // Digest and size describe the full source text, not the preview: the long item still counts
    // 800 bytes and the padded one 10. The comparison inside the query yields 1 just for the item
    // that holds long_text.
    EXPECT_EQ(rows("SELECT rank, source_id, text_sha256 = '" + sha256_hex(long_text) +
                   "', byte_count FROM context_pack_items ORDER BY rank"),
              (std::vector<std::string>{"0|t1|0|5", "1|dir_1|1|800", "2|snap|0|10"}));

    auto items = journal().context_pack_items(id).value();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0], (ContextPackItemRow{0, "thread", "Recent turns", "short"}));
    EXPECT_EQ(items[1].preview, std::string(499, 'x') + "\u2026") << "cut at 500 bytes on a character boundary";
    EXPECT_EQ(items[2].preview, "padded");
    // An unknown pack id is a success with no items, not an error.
    EXPECT_TRUE(journal().context_pack_items("ctx_unknown").value().empty());

    // The directory label is the workspace label from the config, not its path, and last_output_at
    // stays NULL until a turn has ended.
    EXPECT_EQ(value("SELECT runner_handle, workspace_id, current_thread_id, last_job_id, last_context_pack_id, mode, "
                    "terminal_backend, model_label, directory_label, last_output_at, state FROM runner_state"),
              "@~codex_1|ws|t1|job1|" + id + "|persistent|zenk|gpt-5|my-repo|NULL|running");
    EXPECT_EQ(value("SELECT last_prompt_at = updated_at FROM runner_state"), "1");
}

TEST_F(ContextPacks, AnUnknownSessionGetsThePackButNoState) {
    // The state row would break its foreign key to the session registry.
    auto id = pack("job1", ContextPackBuild{"p", {}});
    EXPECT_EQ(value("SELECT context_pack_id, item_count FROM context_packs"), id + "|0");
    EXPECT_EQ(count("context_pack_items"), 0);
    EXPECT_EQ(count("runner_state"), 0);
}

// A new pack sets the state back to running and restores the labels the session was registered
// with, replacing those of the finished turn, but leaves last_output_at alone.
TEST_F(ContextPacks, TheNextPackKeepsTheEndOfThePreviousTurn) {
    register_runner();
    ASSERT_TRUE(journal().record_job_received(InboxJob{"job1", "ws", "m", "p", "c", std::nullopt},
                                              ParsedPrompt{"t1", "hi", {}, std::nullopt, std::nullopt},
                                              RunnerKind::Codex));
    auto first = pack("job1", ContextPackBuild{"p", {}});
    ASSERT_TRUE(journal().record_final("job1", "completed", "gpt-5.1", "/elsewhere", std::nullopt, std::nullopt));
    auto ended = value("SELECT last_output_at FROM runner_state");
    // Without this check, the comparison below would also pass if the end of the turn had never
    // been stored.
    ASSERT_NE(ended, "NULL");
    auto second = pack("job2", ContextPackBuild{"p", {}});
    EXPECT_EQ(value("SELECT last_job_id, last_output_at, state, model_label, directory_label FROM runner_state"),
              "job2|" + ended + "|running|gpt-5|my-repo");

    // Recorded later, the same job gets a new pack, and it is the latest.
    auto again = pack("job2", ContextPackBuild{"p", {}});
    // The id differs even for the same job and the same prompt, so a repeat adds a pack instead of
    // replacing one.
    EXPECT_NE(again, second);
    auto latest = journal().latest_context_pack_row("ws").value();
    ASSERT_TRUE(latest);
    EXPECT_EQ(latest->context_pack_id, again);
    EXPECT_EQ(latest->mode, "persistent zenk");
    EXPECT_EQ(latest->item_count, 0);
    EXPECT_FALSE(journal().latest_context_pack_row("other").value());

    // Whole seconds sort before their fractions.
    exec("UPDATE context_packs SET created_at = '2025-01-01T00:00:00Z'");
    exec("UPDATE context_packs SET created_at = '2026-01-01T00:00:00Z' WHERE context_pack_id = '" + again + "'");
    // As plain text ".5Z" sorts before "Z", so comparing the strings would pick the wrong pack.
    // The oldest pack gets the latest time, which also rules out insertion order.
    exec("UPDATE context_packs SET created_at = '2026-01-01T00:00:00.5Z' WHERE context_pack_id = '" + first + "'");
    EXPECT_EQ(journal().latest_context_pack_row("ws").value()->context_pack_id, first);
}

TEST_F(ContextPacks, HydrationSnapshotsNameTheLatestRunnerAndPack) {
    // The quote in the second id shows that the stored list is escaped JSON.
    std::vector<std::string> threads{"t1", "t\"2"};
    ASSERT_TRUE(journal().record_browser_hydration_snapshot("snap1", "bk1", "ws", threads, R"({"threads":[]})", 2,
                                                            "2026-01-01T00:00:00Z"));
    auto digest = sha256_hex(R"({"threads":[]})");
    // With no runner or pack recorded yet, both references are NULL. The payload is 14 bytes long,
    // while the thread count is the number passed in.
    EXPECT_EQ(value("SELECT browser_key_id, workspace_id, thread_ids_json, payload_sha256, source_runner_session_id, "
                    "context_pack_id, snapshot_sha256, thread_count, byte_count, created_at "
                    "FROM browser_hydration_snapshots"),
              "bk1|ws|[\"t1\",\"t\\\"2\"]|" + digest + "|NULL|NULL|" + digest + "|2|14|2026-01-01T00:00:00Z");

    register_runner();
    auto id = pack("job1", ContextPackBuild{"p", {}});
    ASSERT_TRUE(journal().record_browser_hydration_snapshot("snap1", "bk2", "ws", {}, "{}", 0, "2026-01-02T00:00:00Z"));
    EXPECT_EQ(count("browser_hydration_snapshots"), 1) << "the same id replaces the row";
    // The second write also picks up the runner session and pack recorded since the first.
    EXPECT_EQ(value("SELECT browser_key_id, thread_ids_json, source_runner_session_id, context_pack_id "
                    "FROM browser_hydration_snapshots"),
              "bk2|[]|rs|" + id);
}

}  // namespace
}  // namespace corvane::inbox

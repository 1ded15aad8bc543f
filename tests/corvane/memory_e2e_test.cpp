// `corvane chat memory` end to end: each subcommand's screen on a private
// store, a Codex import read back by search, and the refusals.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "corvane_process.hpp"

namespace corvane_e2e {
namespace {

namespace fs = std::filesystem;

const std::string kSemanticRefusal =
    "Error: semantic memory is not available in this Corvane CLI build; use the default local SQLite/FTS/vector "
    "memory or install a semantic-enabled build\n";

TEST(CorvaneMemory, StatusOfAnEmptyMemory) {
    CorvaneHome home;
    RunResult r = home.run({"chat", "memory", "status"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Both spellings of the command must print the same bytes. The second run finds the database
    // already made by the first, so this also shows that status does not change what status
    // reports.
    EXPECT_EQ(home.run({"inbox", "memory", "status"}).out, r.out);
    EXPECT_EQ(r.out,
              "Local Corvane Chat memory\n"
              "Storage        : local Corvane Chat SQLite memory\n"
              "Mode           : auto by default; pass `--memory off` on a runner to disable retrieval\n"
              "Items          : 0\n"
              "Codex imports  : 0\n"
              "Vector index   : 0 local fallback item(s)\n"
              "Semantic index : 0 item(s), unavailable in this build; no model download on normal install\n");
    // Asking for the status is enough to create the database, even with nothing in it.
    EXPECT_TRUE(fs::exists(home.store() / "chat-state.sqlite"));
}

TEST(CorvaneMemory, ImportThenSearch) {
    CorvaneHome home;
    fs::path sessions = home.home() / ".codex" / "sessions";
    fs::create_directories(sessions);
    fs::create_directories(home.home() / "repo");
    // Resolved once and used both as the session's cwd and as --workspace, so the two name the
    // directory in one spelling even where the temporary directory is reached through a link.
    std::string repo = fs::canonical(home.home() / "repo").string();
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the CLI reads it. The first line ties the session to the workspace through cwd
    // and is not counted as an item; the two messages after it give the "Imported items: 2" below.
    // The path goes into the JSON unescaped, so it must not hold a quote or a backslash.
    std::ofstream(sessions / "rollout.jsonl")
        << R"({"type":"session_meta","payload":{"id":"s1","cwd":")" << repo << "\"}}\n"
        << R"({"type":"response_item","payload":{"role":"user","content":"how do we deploy the app?"}})" << "\n"
        << R"({"type":"response_item","payload":{"role":"assistant","content":"run make deploy"}})" << "\n";

    RunResult imported = home.run({"chat", "memory", "import", "--workspace", repo});
    EXPECT_EQ(imported.status, 0) << imported.err;
    EXPECT_EQ(imported.out,
              "Codex memory import complete\nScanned files : 1\nImported items: 2\nSkipped items : 0\n"
              "Storage       : local Corvane Chat SQLite memory\n");

    // Both messages contain "deploy", so a second hit would be printed if the limit let it
    // through. The "--" ends the options, and what follows is the query.
    RunResult found = home.run({"chat", "memory", "search", "--workspace", repo, "--limit", "0", "--", "deploy"});
    EXPECT_EQ(found.status, 0) << found.err;
    ASSERT_TRUE(found.out.starts_with("Local Corvane Chat memory\n\n1. [codex] ")) << found.out;
    EXPECT_EQ(found.out.find("\n2. "), std::string::npos) << "the limit 0 searches for one";

    // The same query from another workspace finds nothing, so hits are filtered by the cwd
    // recorded at import. Here the query stands before the options, and both orders are accepted.
    RunResult none = home.run({"chat", "memory", "search", "deploy", "--workspace", "/elsewhere"});
    EXPECT_EQ(none.out, "No local Corvane Chat memory matched that query.\n");
    // --all-workspaces overrides the --workspace given beside it: a second numbered hit means both
    // messages came back.
    RunResult all = home.run({"chat", "memory", "search", "deploy", "--workspace", "/elsewhere", "--all-workspaces"});
    EXPECT_NE(all.out.find("\n2. [codex] "), std::string::npos) << all.out;

    // The two imported messages are counted once as items, once as Codex imports and once in the
    // vector index.
    RunResult status = home.run({"chat", "memory", "status"});
    EXPECT_NE(status.out.find("Items          : 2\nCodex imports  : 2\nVector index   : 2 local fallback item(s)\n"),
              std::string::npos)
        << status.out;
}

TEST(CorvaneMemory, RefusalsAndMissingWorkspace) {
    CorvaneHome home;
    for (const auto& args : std::vector<std::vector<std::string>>{{"chat", "memory", "search", "x", "--semantic"},
                                                                   {"inbox", "memory", "import", "--semantic"}}) {
        RunResult r = home.run(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, kSemanticRefusal);
    }
    // This has to be checked before the commands below run in the same home, since they are not
    // refused for the same reason and may open the store.
    EXPECT_FALSE(fs::exists(home.store() / "chat-state.sqlite")) << "refused before the journal opens";

    // For forget, --workspace is a switch without a value, unlike in search and import. Which
    // workspace is meant comes from --workspace-id or the pairing, and this home has neither.
    RunResult forget = home.run({"chat", "memory", "forget", "--workspace"});
    EXPECT_EQ(forget.err, "Error: no workspace configured; pass --workspace-id\n");
    // An id says where to forget but not what, so it is refused instead of being read as the whole
    // workspace.
    RunResult neither = home.run({"chat", "memory", "forget", "--workspace-id", "ws"});
    EXPECT_EQ(neither.err, "Error: choose --thread <id> or --workspace\n");
    // With both selectors given the thread wins, the narrower of the two. A thread with no rows
    // gives a count of 0, not an error.
    RunResult thread = home.run({"chat", "memory", "forget", "--workspace-id", "ws", "--thread", "t1", "--workspace"});
    EXPECT_EQ(thread.out, "Forgot 0 local row(s) for thread t1 in ws.\n");
    RunResult missing = home.run({"chat", "memory", "import"});
    EXPECT_EQ(missing.err,
              "Error: Codex sessions dir not found: " + (home.home() / ".codex" / "sessions").string() + "\n");
}

TEST(CorvaneMemory, SummarizeWithoutSummary) {
    CorvaneHome home;
    fs::create_directories(home.store());
    // No --workspace-id is passed below, so the ws-paired in the output can come from this file
    // alone.
    std::ofstream(home.store() / "chat.json")
        << R"({"schema_version":"x","api_base":"http://127.0.0.1:1","device_id":"dev_1","poll_token":"p",)"
        << R"("key_b64":"k","workspace_id":"ws-paired","workspace_label":"repo","workspace_path":"/repo"})";
    RunResult r = home.run({"chat", "memory", "summarize"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The expected text stops inside the snapshot id. The rest of the id and the fields up to
    // memory_status are left unchecked between this comparison and the next.
    const std::string head =
        "Local Corvane Chat continuity\nWorkspace      : ws-paired\nWorkspace      : no summary recorded\n\n"
        "Snapshot       : {\"active_runners\":[],\"hydration_snapshot_id\":\"hydr_";
    EXPECT_TRUE(r.out.starts_with(head)) << r.out;
    // The newline is a separate ordinary literal because a raw string would keep the backslash and
    // the n as two characters.
    EXPECT_TRUE(r.out.ends_with(
        R"("memory_status":{"codex_items":0,"semantic_items":0,"total_items":0,"vector_items":0},"threads":[],)"
        R"("type":"history.snapshot","workspace_id":"ws-paired"})"
        "\n"))
        << r.out;
}

}  // namespace
}  // namespace corvane_e2e

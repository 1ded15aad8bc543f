#include <cstdlib>
#include <fstream>

#include <nlohmann/json.hpp>

#include "corvane/inbox/codex_import.hpp"
#include "corvane/inbox/digests.hpp"
#include "journal_fixture.hpp"

namespace corvane::inbox {
namespace {

namespace fs = std::filesystem;

class CodexImport : public testing::JournalTest {
protected:
    void SetUp() override {
        JournalTest::SetUp();
        codex_ = dir_ / "codex";
        fs::create_directories(codex_ / "sessions" / "2026" / "01");
        fs::create_directories(dir_ / "repo" / "sub");
        repo_ = fs::canonical(dir_ / "repo").string();
        // No pairing: the store of this test holds no configuration.
        const char* old = std::getenv("CORVANE_HOME");
        saved_home_ = old ? std::optional<std::string>(old) : std::nullopt;
        ::setenv("CORVANE_HOME", (dir_ / "store").c_str(), 1);
    }
    void TearDown() override {
        if (saved_home_) {
            ::setenv("CORVANE_HOME", saved_home_->c_str(), 1);
        } else {
            ::unsetenv("CORVANE_HOME");
        }
        JournalTest::TearDown();
    }
    fs::path log(const std::string& name, const std::vector<std::string>& lines, int age_seconds = 0) {
        fs::path path = codex_ / "sessions" / "2026" / "01" / name;
        std::ofstream out(path);
        for (const auto& l : lines) out << l << "\n";
        out.close();
        fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(age_seconds));
        return path;
    }
    static std::string meta(const std::string& id, const std::string& cwd) {
        return nlohmann::json{{"type", "session_meta"}, {"payload", {{"id", id}, {"cwd", cwd}}}}.dump();
    }
    static std::string says(const std::string& role, const std::string& text) {
        return nlohmann::json{{"type", "response_item"}, {"payload", {{"role", role}, {"content", text}}}}.dump();
    }
    Result<CodexImportStats> run(std::optional<std::string> workspace, std::size_t limit = 100) {
        std::string home = codex_.string();
        return import_codex_memory_into_journal(journal(), home,
                                                workspace ? std::optional<std::string_view>(*workspace) : std::nullopt,
                                                limit);
    }
    fs::path codex_;
    std::string repo_;
    std::optional<std::string> saved_home_;
};

TEST_F(CodexImport, MessagesBecomeItemsOnce) {
    auto path = log("rollout-a.jsonl",
                    {meta("sess-1", repo_ + "/sub"), says("user", "how do I deploy?"), "not json", "",
                     says("assistant", "   "),
                     nlohmann::json{{"item", {{"type", "agent_message"}, {"text", "run make deploy"}}},
                                    {"payload", {{"role", "user"}, {"content", {{{"text", "a"}}, "b", 3}}}}}
                         .dump(),
                     meta("sess-ignored", "/elsewhere")});
    auto stats = run(repo_);
    ASSERT_TRUE(stats) << stats.error().message();
    EXPECT_EQ(stats->scanned_files, 1u);
    EXPECT_EQ(stats->imported_items, 3u);
    EXPECT_EQ(stats->skipped_items, 0u);
    std::string hash = sha256_hex(path.string());
    EXPECT_EQ(rows("SELECT source, source_id, source_path_hash = '" + hash +
                   "', workspace_hint, role, title, body, body_sha256 = '" + sha256_hex("run make deploy") +
                   "' FROM memory_items ORDER BY id"),
              (std::vector<std::string>{"codex|sess-1:0|1|" + repo_ + "/sub|user|sub|how do I deploy?|0",
                                        "codex|sess-1:2|1|" + repo_ + "/sub|assistant|sub|run make deploy|1",
                                        "codex|sess-1:3|1|" + repo_ + "/sub|user|sub|a\nb|0"}));
    EXPECT_EQ(count("memory_embedding_vectors", "provider = 'corvane-local' AND length(vector_blob) = 256"), 3);
    EXPECT_EQ(value("SELECT source_mtime LIKE '20%Z' FROM memory_items LIMIT 1"), "1");

    auto again = run(repo_).value();
    EXPECT_EQ(again.imported_items, 0u);
    EXPECT_EQ(again.skipped_items, 3u);
    EXPECT_EQ(value("SELECT last_status, scanned_files, imported_items FROM memory_sources WHERE source = 'codex'"),
              "ok|1|3");
}

TEST_F(CodexImport, WorkspaceFilterAndNewestFirst) {
    log("old.jsonl", {meta("old", repo_), says("user", "old one")}, 300);
    log("new.JSONL", {meta("new", repo_), says("user", "new one")}, 10);
    log("other.jsonl", {meta("other", "/elsewhere"), says("user", "elsewhere")}, 5);
    log("nometa.jsonl", {says("user", "no meta")}, 1);
    std::vector<std::string> late(80, "{}");
    late.push_back(meta("late", repo_));
    late.push_back(says("user", "late meta"));
    log("late-meta.jsonl", late, 2);
    log("skip.jsonl.bak", {meta("bak", repo_), says("user", "backup")});
    fs::create_symlink(codex_ / "sessions" / "2026" / "01" / "old.jsonl", codex_ / "sessions" / "link.jsonl");

    auto stats = run(repo_, 0).value();
    EXPECT_EQ(stats.scanned_files, 1u) << "a limit of 0 reads one file";
    EXPECT_EQ(rows("SELECT body FROM memory_items"), (std::vector<std::string>{"new one"}));

    stats = run(repo_).value();
    EXPECT_EQ(stats.scanned_files, 2u);
    EXPECT_EQ(stats.imported_items, 1u);

    stats = run(std::nullopt).value();  // no pairing in this store: every log
    EXPECT_EQ(stats.scanned_files, 5u);
    EXPECT_EQ(value("SELECT source_id = source_path_hash || ':0', workspace_hint IS NULL, title FROM memory_items "
                    "WHERE body = 'no meta'"),
              "1|1|Codex session");
}

TEST_F(CodexImport, FailuresWriteNothing) {
    auto missing = import_codex_memory_into_journal(journal(), (dir_ / "nowhere").string(), std::nullopt, 10);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "Codex sessions dir not found: " + (dir_ / "nowhere" / "sessions").string());

    log("good.jsonl", {says("user", "fine")}, 5);
    std::ofstream(codex_ / "sessions" / "bad.jsonl") << "\xff\xfe not utf-8\n";
    auto bad = run(std::nullopt);
    ASSERT_FALSE(bad);
    EXPECT_EQ(count("memory_items"), 0);
    EXPECT_EQ(count("memory_sources"), 0);
}

TEST_F(CodexImport, EmptySessionsStillRecordTheRun) {
    auto stats = run(std::nullopt).value();
    EXPECT_EQ(stats.scanned_files, 0u);
    EXPECT_EQ(value("SELECT scanned_files, imported_items FROM memory_sources"), "0|0");
}

TEST(CodexItemMessage, Shapes) {
    using nlohmann::json;
    struct Case {
        json value;
        std::optional<PromptContextMessage> message;
    };
    for (const Case& c : std::vector<Case>{
             {json{{"type", "user_message"}, {"text", "hi"}}, PromptContextMessage{"user", "hi"}},
             {json{{"type", "agent_message"}, {"text", 3}}, std::nullopt},
             {json{{"role", "assistant"}, {"text", "t"}, {"content", "c"}}, PromptContextMessage{"assistant", "t"}},
             {json{{"role", "user"}, {"content", json::array({json{{"x", 1}}})}}, std::nullopt},
             {json{{"role", "system"}, {"content", "c"}}, std::nullopt},
             {json("text"), std::nullopt},
         }) {
        EXPECT_EQ(codex_item_message(c.value), c.message) << c.value.dump();
    }
}

}  // namespace
}  // namespace corvane::inbox

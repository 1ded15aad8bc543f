/*
 * Checks how a runner's handle is made from a name, a clock value and the sessions already
 * recorded, and how the journal that holds those sessions is opened. The RunnerHandles cases first
 * insert rows into runner_sessions and then ask for a handle, so the collision check reads stored
 * data. The remaining cases need no fixture: they cover name sanitizing, random tokens and opening
 * a journal file in a temporary directory.
 */
#include "corvane/inbox/runner_identity.hpp"

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "corvane/inbox/journal.hpp"
#include "journal_fixture.hpp"

namespace corvane::inbox {
namespace {

TEST(RunnerHandleBase, Sanitizes) {
    struct Case {
        const char* name;
        const char* base;
        const char* why;
    } const cases[] = {
        {"  @@~~My-Agent! ", "my_agent", "prefixes, case, hyphen, punctuation"},
        {"~@x", "x", "an @ after ~ is dropped as a character"},
        {"Zoë", "zo", "non-ASCII letters are dropped"},
        {"\u3000review bot\u2003", "reviewbot", "Unicode white space trimmed, inner space dropped"},
        {"", "runner", "empty"},
        {"   ", "runner", "blank"},
        {"___", "runner", "only underscores"},
        {"@@@", "runner", "only prefixes"},
        {"!?.,", "runner", "only punctuation"},
        {"_a_b_", "a_b", "underscores trimmed at the ends only"},
    };
    // Whatever is left empty after sanitizing falls back to "runner", so a handle always has a
    // base.
    for (const auto& c : cases) EXPECT_EQ(sanitize_runner_handle_base(c.name), c.base) << c.why;

    std::string fifty(50, 'A');
    EXPECT_EQ(sanitize_runner_handle_base(fifty), std::string(40, 'a'));
    // The cut at 40 comes before trimming, so the hyphen's "_" is trimmed away.
    EXPECT_EQ(sanitize_runner_handle_base(std::string(39, 'b') + "-tail"), std::string(39, 'b'));
}

TEST(RandomToken, Is43UrlSafeCharacters) {
    auto a = random_token();
    auto b = random_token();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->size(), 43u);
    // npos means that no character outside the allowed set was found.
    EXPECT_EQ(a->find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);
    EXPECT_NE(*a, *b);
}

class RunnerHandles : public testing::JournalTest {
protected:
    // Records a runner session the way a daemon would, through a second connection.
    void take(const std::string& workspace, const std::string& handle) {
        // The values are pasted into the SQL text as they stand, so neither workspace nor handle
        // may contain a single quote.
        exec("INSERT INTO runner_sessions (runner_session_id, workspace_id, workspace_label, runner_handle, "
             "runner_kind, runner_mode, write_authority, started_at, last_seen_at) VALUES ('run_" +
             std::to_string(++sessions_) + "', '" + workspace + "', 'label', '" + handle +
             "', 'codex', 'fresh', 'direct', 't', 't')");
    }

    // Workspace and clock are fixed here. The last five digits of 1700000042 are the "00042" in
    // the handles expected below.
    Result<RunnerRealtimeInfo> info(std::optional<std::string_view> name, bool persistent, bool custom = false,
                                    RunnerKind kind = RunnerKind::Codex) {
        return collision_safe_runner_realtime_info_at(journal(), "ws", kind, name, persistent, custom,
                                                      WriteAuthority::ReviewOnly, 1700000042);
    }

    // Grows with each insert, so that every row gets a session id of its own.
    int sessions_ = 0;
};

// Fresh handles start with "@" and persistent ones with "@~". Without a name the runner kind
// serves as the base.
TEST_F(RunnerHandles, FreshAndPersistentHandles) {
    EXPECT_EQ(info(std::nullopt, false).value(),
              (RunnerRealtimeInfo{"@codex_00042", "codex", "fresh", "review-only"}));
    EXPECT_EQ(info("Review-Bot", true).value().runner_handle, "@~review_bot_00042");
    EXPECT_EQ(info("Review Bot", true).value().runner_handle, "@~reviewbot_00042");
    // The third argument alone is enough to make the session persistent, even though the second
    // one is false.
    EXPECT_EQ(info(std::nullopt, false, true, RunnerKind::Gemini).value(),
              (RunnerRealtimeInfo{"@~gemini_00042", "gemini", "persistent", "review-only"}));
    // A blank name is still a name: it is sanitized to "runner" and does not fall back to the
    // kind.
    EXPECT_EQ(info("  ", false).value().runner_handle, "@runner_00042");
}

// The first alternative carries the suffix _2. As _3 is taken in another workspace only, it is
// still free in "ws".
TEST_F(RunnerHandles, CounterSkipsTakenHandlesOfTheSameWorkspace) {
    take("ws", "@codex_00042");
    take("ws", "@codex_00042_2");
    take("other", "@codex_00042_3");
    EXPECT_EQ(info(std::nullopt, false).value().runner_handle, "@codex_00042_3");
}

TEST_F(RunnerHandles, FailsWhenEveryCounterIsTaken) {
    take("ws", "@codex_00042");
    // Suffixes run from 2 to 99. Together with the plain handle that makes 99 taken rows, and no
    // candidate remains.
    for (int i = 2; i <= 99; ++i) take("ws", "@codex_00042_" + std::to_string(i));
    auto result = info(std::nullopt, false);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "no available runner handle for this workspace; choose a different --name");
}

TEST_F(RunnerHandles, ClockBeforeTheEpochCountsAsZero) {
    // Called directly because info() fixes the clock. The -5 is raised to 0, which is padded to
    // five digits.
    auto result = collision_safe_runner_realtime_info_at(*journal_, "ws", RunnerKind::Claude, std::nullopt, false,
                                                         false, WriteAuthority::Direct, -5);
    EXPECT_EQ(result.value().runner_handle, "@claude_00000");
}

TEST_F(RunnerHandles, JournalErrorsComeBackUnchanged) {
    // With the table gone the lookup itself fails. The expected text is SQLite's own message, so
    // the error must be passed on without added context.
    exec("DROP TABLE runner_sessions");
    auto result = info(std::nullopt, false);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "no such table: runner_sessions");
}

TEST(ChatJournalOpen, CreatesTheStoreDirectoryAndRefusesAFileThatIsNoDatabase) {
    // The process id keeps test runs going on at the same time apart, and the removal clears what
    // an earlier process with the same id may have left.
    auto dir = std::filesystem::temp_directory_path() / ("corvane-journal-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    auto journal = ChatJournal::open_path(dir / "a" / "b" / "chat-state.sqlite");
    ASSERT_TRUE(journal) << journal.error().message();
    EXPECT_TRUE(std::filesystem::exists(dir / "a" / "b" / "chat-state.sqlite"));
    // The lookup succeeds on a brand-new file, so opening it must also have created the table.
    EXPECT_FALSE(journal->runner_handle_exists("ws", "@x").value());

    std::filesystem::create_directories(dir / "bad");
    FILE* f = std::fopen((dir / "bad" / "chat-state.sqlite").c_str(), "w");
    std::fputs("this is not a database, not even close to one, padded past the header size........", f);
    std::fclose(f);
    auto bad = ChatJournal::open_path(dir / "bad" / "chat-state.sqlite");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(), "file is not a database");
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace corvane::inbox

/*
 * Drives a journal's runner calls and then reads the stored rows back with SQL, so both the
 * returned value and what was written are checked. The fixture's helpers record sessions and
 * invites with fixed defaults, and the tests vary the few inputs that matter to them. Session
 * tests cover recording again, listing, lookup, renaming and revoking; invite tests cover hashing,
 * acceptance and expiry. Several tests overwrite time stamps between calls, because ordering and
 * expiry must follow the instant rather than its text, and clock-driven writes could not produce
 * those exact values.
 */
#include "corvane/inbox/config.hpp"
#include "corvane/inbox/context_pack.hpp"
#include "corvane/inbox/digests.hpp"
#include "corvane/inbox/runner_identity.hpp"
#include "journal_fixture.hpp"

namespace corvane::inbox {
namespace {

class RunnerRegistry : public testing::JournalTest {
protected:
    const InboxConfig config_{"ws", "repo", "/work/repo"};

    // A null config falls back to config_, so only a test needing a second workspace passes one.
    // The ASSERT inside leaves this helper alone, not the calling test, which runs on after the
    // failure is reported.
    void record(const std::string& session, const std::string& handle, const std::string& mode = "fresh",
                const std::string& authority = "direct", const InboxConfig* config = nullptr) {
        auto done = journal().record_runner_session(session, config ? *config : config_,
                                                    RunnerRealtimeInfo{handle, "codex", mode, authority}, "zenk",
                                                    "gpt-5", true, false);
        ASSERT_TRUE(done) << done.error().message();
    }
    // ASSERT macros need a void function, so a failure is reported with EXPECT and an empty id is
    // returned for the caller to notice.
    std::string invite(const std::string& pin, const std::string& refresh, const std::string& expires) {
        auto id = journal().record_runner_invite(config_, "@guest", "claude", "persistent", "opus", pin, refresh,
                                                 expires);
        EXPECT_TRUE(id) << id.error().message();
        return id.value_or("");
    }
    // Folds both outcomes into one string, "accepted" or the error message, so a single EXPECT_EQ
    // covers either. Note that a success uses the invite up.
    std::string accept_error(const std::string& pin, std::optional<std::string_view> refresh, const std::string& now,
                             const std::string& workspace = "ws") {
        auto accepted = journal().accept_runner_invite(workspace, pin, refresh, now);
        return accepted ? std::string("accepted") : accepted.error().message();
    }
};

TEST_F(RunnerRegistry, RegisteringAgainKeepsTheStartAndOneCapabilityRow) {
    record("rs1", "@codex_1");
    // Backdating both stamps makes the next write visible: a kept started_at still reads 2020,
    // while a refreshed last_seen_at can't.
    exec("UPDATE runner_sessions SET started_at = '2020-01-01T00:00:00Z', last_seen_at = '2020-01-01T00:00:00Z'");
    // Same session id with a new handle, mode and authority: the existing row is rewritten, which
    // the queries without a WHERE clause rely on.
    record("rs1", "@codex_2", "persistent", "review-only");
    EXPECT_EQ(value("SELECT workspace_id, workspace_label, runner_handle, runner_kind, runner_mode, terminal_backend, "
                    "model, write_authority, started_at FROM runner_sessions"),
              "ws|repo|@codex_2|codex|persistent|zenk|gpt-5|review-only|2020-01-01T00:00:00Z");
    EXPECT_NE(value("SELECT last_seen_at FROM runner_sessions"), "2020-01-01T00:00:00Z");
    EXPECT_EQ(count("runner_capabilities"), 1);

    ASSERT_TRUE(journal().record_runner_session("rs1", config_, RunnerRealtimeInfo{"@c", "codex", "fresh", "none"},
                                                "structured", std::nullopt, false, true));
    EXPECT_EQ(value("SELECT model FROM runner_sessions"), "NULL") << "an absent model clears the stored one";
}

TEST_F(RunnerRegistry, CapabilityDocumentsSortTheirKeys) {
    // The last two rows cover odd input. An unknown authority, "admin", is written into the
    // document as "direct" with file writes on, and "Persistent" with a capital P doesn't count as
    // a persistent session.
    struct Case {
        const char* mode;
        const char* authority;
        const char* document;
    } const cases[] = {
        {"persistent", "review-only",
         R"({"file_writes":false,"memory_support":true,"persistent_session":true,"queue_support":true,)"
         R"("schema_version":"corvane.chat/runner-capabilities-v1","semantic_memory":false,)"
         R"("structured_output":false,"write_authority":"review-only"})"},
        {"fresh", "none",
         R"({"file_writes":false,"memory_support":true,"persistent_session":false,"queue_support":true,)"
         R"("schema_version":"corvane.chat/runner-capabilities-v1","semantic_memory":false,)"
         R"("structured_output":true,"write_authority":"none"})"},
        {"fresh", "admin",
         R"({"file_writes":true,"memory_support":true,"persistent_session":false,"queue_support":true,)"
         R"("schema_version":"corvane.chat/runner-capabilities-v1","semantic_memory":false,)"
         R"("structured_output":true,"write_authority":"direct"})"},
        {"Persistent", "worktree-isolated",
         R"({"file_writes":true,"memory_support":true,"persistent_session":false,"queue_support":true,)"
         R"("schema_version":"corvane.chat/runner-capabilities-v1","semantic_memory":false,)"
         R"("structured_output":false,"write_authority":"worktree-isolated"})"},
    };
    // Each pass records session "rs" again, so both tables keep one row and the queries need no
    // filter. The session row keeps the authority as passed, so "admin" stays there while the
    // document says "direct".
    for (const auto& c : cases) {
        record("rs", "@a", c.mode, c.authority);
        EXPECT_EQ(value("SELECT capabilities_json FROM runner_capabilities"), c.document) << c.authority;
        EXPECT_EQ(value("SELECT write_authority FROM runner_sessions"), c.authority) << "kept as given";
    }
}

TEST_F(RunnerRegistry, ListingIsNewestFirstAndBounded) {
    EXPECT_TRUE(journal().list_runner_sessions(std::nullopt, 5).value().empty());
    InboxConfig other{"other", "x", "/x"};
    // 110 sessions exceed the listing's cap of 100, so asking for 500 shows the clamp, while a
    // limit of 0 yields an empty list and no error.
    for (int i = 0; i < 110; ++i) record("rs" + std::to_string(i), "@r" + std::to_string(i));
    record("elsewhere", "@e", "fresh", "direct", &other);
    EXPECT_TRUE(journal().list_runner_sessions("ws", 0).value().empty());
    EXPECT_EQ(journal().list_runner_sessions("ws", 500).value().size(), 100u);
    // Without a workspace the listing spans all of them, so "@e", recorded last and in the other
    // workspace, comes first.
    EXPECT_EQ(journal().list_runner_sessions(std::nullopt, 3).value().front().runner_handle, "@e");

    // Instants order, whatever their precision.
    exec(R"sql(UPDATE runner_sessions SET last_seen_at = CASE runner_session_id
                 WHEN 'rs1' THEN '2026-03-01T10:00:05Z' WHEN 'rs2' THEN '2026-03-01T10:00:05.5Z'
                 WHEN 'rs3' THEN '2026-03-01T10:00:05.25Z' WHEN 'rs4' THEN '2026-03-01T10:00:05.251Z'
                 ELSE '2026-03-01T09:00:00Z' END)sql");
    // By instant the order is 05.5, 05.251, 05.25, 05, giving rs2, rs4, rs3, rs1. Plain text order
    // would put rs1 first, because 'Z' sorts after '.', and rs3 ahead of rs4, because 'Z' sorts
    // after '1'.
    auto listed = journal().list_runner_sessions("ws", 4).value();
    // Must be an ASSERT, since the lines below index up to listed[3].
    ASSERT_EQ(listed.size(), 4u);
    EXPECT_EQ(listed[0].runner_handle, "@r2");
    EXPECT_EQ(listed[1].runner_handle, "@r4");
    EXPECT_EQ(listed[2].runner_handle, "@r3");
    EXPECT_EQ(listed[3].runner_handle, "@r1");
    EXPECT_EQ(listed[0], (RunnerSessionRow{"@r2", "codex", "fresh", "gpt-5", "direct", "2026-03-01T10:00:05.5Z"}));
}

TEST_F(RunnerRegistry, HandlesAreFoundPerWorkspace) {
    record("rs1", "@a");
    EXPECT_TRUE(journal().runner_handle_exists("ws", "@a").value());
    EXPECT_FALSE(journal().runner_handle_exists("other", "@a").value());
    // Handles match case-sensitively, so "@A" is a different runner from "@a".
    EXPECT_FALSE(journal().runner_handle_exists("ws", "@A").value());
    auto found = journal().runner_session_by_handle("ws", "@a").value();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->runner_kind, "codex");
    EXPECT_FALSE(journal().runner_session_by_handle("other", "@a").value());
}

TEST_F(RunnerRegistry, RenamingChecksBothHandles) {
    record("rs1", "@a");
    record("rs2", "@b");
    exec("UPDATE runner_sessions SET last_seen_at = '2020-01-01T00:00:00Z'");
    // Renaming a handle to itself is refused like any taken target, as the target check also
    // counts the runner's own row. In the last case the target "@c" is free, so the error can only
    // come from the unknown source.
    struct Case {
        const char* from;
        const char* to;
        const char* error;
    } const cases[] = {
        {"@a", "@a", "runner handle already exists in this workspace"},
        {"@a", "@b", "runner handle already exists in this workspace"},
        {"@zz", "@c", "runner handle not found in this workspace"},
    };
    for (const auto& c : cases) {
        auto renamed = journal().rename_runner_session("ws", c.from, c.to);
        ASSERT_FALSE(renamed) << c.from << " -> " << c.to;
        EXPECT_EQ(renamed.error().message(), c.error);
    }
    // "@c" is still free here because the failed rename from "@zz" stored nothing under it.
    ASSERT_TRUE(journal().rename_runner_session("ws", "@a", "@c"));
    // SQLite yields 1 for a true comparison, so "@c|1" says that the rename also moved
    // last_seen_at off the backdated value.
    EXPECT_EQ(value("SELECT runner_handle, last_seen_at <> '2020-01-01T00:00:00Z' FROM runner_sessions "
                    "WHERE runner_session_id = 'rs1'"),
              "@c|1");
}

TEST_F(RunnerRegistry, RevokingRemovesTheSessionAndWhatHangsOnIt) {
    record("rs1", "@a");
    record("rs2", "@b");
    // The pack is tied to rs1, the session revoked next, and no runner_state row may be left
    // afterwards.
    ASSERT_TRUE(journal().record_context_pack("j", "t", "ws", "rs1", "fresh", "in", ContextPackBuild{}));
    ASSERT_TRUE(journal().revoke_runner_session("ws", "@a"));
    EXPECT_EQ(value("SELECT group_concat(runner_session_id) FROM runner_sessions"), "rs2");
    // Two sessions had one capability row each; the one remaining belongs to the untouched rs2.
    EXPECT_EQ(count("runner_capabilities"), 1);
    EXPECT_EQ(count("runner_state"), 0);
    // Revoking isn't idempotent: a second call finds no such handle and reports an error.
    auto again = journal().revoke_runner_session("ws", "@a");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message(), "runner handle not found in this workspace");
}

TEST_F(RunnerRegistry, InvitesKeepOnlyHashesOfTheirSecrets) {
    auto id = invite("4821", "refresh-secret", "2030-01-01T00:00:00Z");
    // 37 is the 5 characters of "rinv_" plus 32 hex digits. The ASSERT guards the indexing below.
    ASSERT_EQ(id.size(), 37u);
    EXPECT_TRUE(id.starts_with("rinv_"));
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef", 5), std::string::npos) << id;
    // Written without hyphens, a UUID has its version digit at index 12, here shifted by the
    // 5-character prefix.
    EXPECT_EQ(id[5 + 12], '4') << "a version-4 UUID";
    // Identical input gives a new id, and a PIN may be shared by several invites. From here the
    // table holds two rows, hence the WHERE clauses.
    EXPECT_NE(invite("4821", "refresh-secret", "2030-01-01T00:00:00Z"), id);
    EXPECT_EQ(value("SELECT workspace_id, workspace_label, runner_handle, runner_kind, runner_mode, model, expires_at, "
                    "accepted_at FROM runner_invites WHERE invite_id = '" + id + "'"),
              "ws|repo|@guest|claude|persistent|opus|2030-01-01T00:00:00Z|NULL");
    // Both hashes take the workspace as input as well as the secret.
    EXPECT_EQ(value("SELECT pin_sha256, refresh_key_sha256 FROM runner_invites WHERE invite_id = '" + id + "'"),
              runner_invite_pin_hash("ws", "4821") + "|" + runner_invite_refresh_hash("ws", "refresh-secret"));
}

TEST_F(RunnerRegistry, AnInviteIsAcceptedOnceWithItsPinAndKey) {
    auto id = invite("4821", "key", "2030-01-01T00:00:00Z");
    // A wrong workspace and a wrong PIN give the same message; the key is judged once an invite
    // has been found. None of these failures uses the invite up, or the acceptance below would
    // fail.
    EXPECT_EQ(accept_error("4821", "key", "2026-01-01T00:00:00Z", "other"),
              "runner invite not found for this workspace");
    EXPECT_EQ(accept_error("9999", "key", "2026-01-01T00:00:00Z"), "runner invite not found for this workspace");
    EXPECT_EQ(accept_error("4821", std::nullopt, "2026-01-01T00:00:00Z"), "runner invite refresh key is required");
    EXPECT_EQ(accept_error("4821", "wrong", "2026-01-01T00:00:00Z"), "runner invite refresh key is invalid");

    // Whitespace around the PIN and the key is ignored, so these padded values match the invite
    // made with "4821" and "key".
    auto accepted = journal().accept_runner_invite("ws", " 4821\n", " key ", "2026-01-01T00:00:00.5Z");
    ASSERT_TRUE(accepted) << accepted.error().message();
    EXPECT_EQ(accepted->invite_id, id);
    EXPECT_EQ(accepted->runner_handle, "@guest");
    EXPECT_EQ(accepted->model, "opus");
    EXPECT_EQ(accepted->expires_at, "2030-01-01T00:00:00Z");
    EXPECT_FALSE(accepted->accepted_at) << "the record as read before acceptance";
    EXPECT_EQ(value("SELECT accepted_at FROM runner_invites"), "2026-01-01T00:00:00.5Z");
    EXPECT_EQ(accept_error("4821", "key", "2026-01-01T00:00:01Z"), "runner invite has already been used");
}

TEST_F(RunnerRegistry, TheNewestInviteWithAPinIsTheOneAccepted) {
    auto older = invite("1111", "k", "2030-01-01T00:00:00Z");
    auto newer = invite("1111", "k", "2030-01-01T00:00:00Z");
    // The older one was made at a whole second, which sorts after any
    // fraction of that second as text.
    exec("UPDATE runner_invites SET created_at = '2026-01-01T00:00:00Z' WHERE invite_id = '" + older + "'");
    exec("UPDATE runner_invites SET created_at = '2026-01-01T00:00:00.5Z' WHERE invite_id = '" + newer + "'");
    // By instant the newer invite is half a second later. Ordered as text, the older one would be
    // picked, since 'Z' sorts after '.'.
    EXPECT_EQ(journal().accept_runner_invite("ws", "1111", "k", "2026-06-01T00:00:00Z").value().invite_id, newer);
    // The newest invite still decides once it is used: the call reports it as used and doesn't
    // fall back to the older, unused one.
    EXPECT_EQ(accept_error("1111", "k", "2026-06-01T00:00:00Z"), "runner invite has already been used");
}

TEST_F(RunnerRegistry, ExpiryComparesInstantsNotTexts) {
    // An invite is open only while now is strictly before its expiry. With offsets, 14:00:00+02:00
    // is 12:00:00Z, one second after 11:59:59Z, so that one is open.
    struct Case {
        const char* expires;
        const char* now;
        bool open;
        const char* why;
    } const cases[] = {
        {"2026-05-01T12:00:00Z", "2026-05-01T12:00:00Z", false, "expiry equal to now has expired"},
        {"2026-05-01T12:00:00Z", "2026-05-01T12:00:00.5Z", false, "half a second late (text order says open)"},
        {"2026-05-01T12:00:00.5Z", "2026-05-01T12:00:00Z", true, "half a second early (text order says expired)"},
        {"2026-05-01T12:00:00.25Z", "2026-05-01T12:00:00.251Z", false, "shorter fraction, earlier instant"},
        {"2026-05-01T12:00:00.5Z", "2026-05-01T12:00:00.500Z", false, "same instant, different digits"},
        {"2026-05-01T14:00:00+02:00", "2026-05-01T11:59:59Z", true, "offsets count"},
        {"2026-05-01T12:00:01Z", "2026-05-01T12:00:00.999999999Z", true, "a nanosecond before"},
        {"tomorrow", "2026-05-01T12:00:00Z", false, "an expiry that cannot be read has expired"},
    };
    int pin = 1000;
    for (const auto& c : cases) {
        // A PIN per case, 1001 to 1008, keeps an earlier invite from being the one looked up.
        std::string p = std::to_string(++pin);
        invite(p, "k", c.expires);
        EXPECT_EQ(accept_error(p, "k", c.now), c.open ? "accepted" : "runner invite has expired") << c.why;
    }
    invite("2000", "k", "2030-01-01T00:00:00Z");
    // An unreadable current time is an error of its own, whereas an unreadable expiry merely
    // counts as expired.
    EXPECT_EQ(accept_error("2000", "k", "now"), "invalid current time stamp `now`");
}

TEST_F(RunnerRegistry, InvitesWithoutARefreshHashTakeAnyKey) {
    // Inserted with SQL because the invite helper always supplies a refresh key. The created_at
    // text 't' is no time stamp, which doesn't matter with one invite per PIN.
    exec("INSERT INTO runner_invites (invite_id, workspace_id, pin_sha256, refresh_key_sha256, created_at, expires_at) "
         "VALUES ('rinv_a', 'ws', '" + runner_invite_pin_hash("ws", "1") + "', NULL, 't', '2030-01-01T00:00:00Z'), "
         "('rinv_b', 'ws', '" + runner_invite_pin_hash("ws", "2") + "', '', 't', '2030-01-01T00:00:00Z')");
    // With a NULL hash there is nothing to compare, so even a missing key is accepted.
    auto legacy = journal().accept_runner_invite("ws", "1", std::nullopt, "2026-01-01T00:00:00Z");
    ASSERT_TRUE(legacy) << legacy.error().message();
    EXPECT_EQ(legacy->workspace_label, "") << "NULL texts read as empty";
    EXPECT_FALSE(legacy->refresh_key_sha256);
    EXPECT_EQ(accept_error("2", "anything", "2026-01-01T00:00:00Z"), "accepted");
}

}  // namespace
}  // namespace corvane::inbox

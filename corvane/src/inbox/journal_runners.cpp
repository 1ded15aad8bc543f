// The runner registry: runner sessions with their capability documents, and
// runner invites, of which only hashes of the secrets are kept.
#include <algorithm>

#include <nlohmann/json.hpp>
#include <openssl/err.h>
#include <openssl/rand.h>

#include "corvane/inbox/config.hpp"
#include "corvane/inbox/digests.hpp"
#include "corvane/inbox/journal.hpp"
#include "corvane/inbox/runner_identity.hpp"
#include "corvane/inbox/time_labels.hpp"
#include "corvane/service.hpp"
#include "journal_sql.hpp"

namespace corvane::inbox {

namespace {

// Upper bound for list_runner_sessions, whatever limit the caller asks for.
constexpr std::size_t kMaxListedSessions = 100;

// The match is exact, so an empty label or "Review-only" becomes "direct", the label that permits
// file writes. The result may point into `label` and must not outlive it.
std::string_view normalized_write_authority(std::string_view label) {
    if (label == "none" || label == "review-only" || label == "worktree-isolated") return label;
    return "direct";
}

// Keys sort themselves (a generic map), and the text is compact.
std::string capability_document(const RunnerRealtimeInfo& runner, bool memory_support, bool semantic_memory) {
    // Both authority entries derive from the normalised label and so agree: "review-only" gives
    // file_writes false, an empty label gives "direct" and true. The session row keeps the label
    // as the runner sent it, so the two tables can differ.
    std::string_view authority = normalized_write_authority(runner.write_authority);
    // The mode decides two entries: "persistent" sets persistent_session, "fresh" sets
    // structured_output, and with any other mode both are false.
    nlohmann::json document{
        {"file_writes", authority != "none" && authority != "review-only"},
        {"memory_support", memory_support},
        {"persistent_session", runner.runner_mode == "persistent"},
        {"queue_support", true},
        {"schema_version", std::string(kServiceDomain) + "/runner-capabilities-v1"},
        {"semantic_memory", semantic_memory},
        {"structured_output", runner.runner_mode == "fresh"},
        {"write_authority", std::string(authority)},
    };
    // The replace handler puts U+FFFD in place of invalid UTF-8; the default handler would throw
    // an exception here.
    return document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// "rinv_" and a random version-4 UUID as 32 lower-case hexadecimal digits.
Result<std::string> new_invite_id() {
    unsigned char bytes[16];
    // RAND_bytes returns 1 only on success. Other results leave the buffer unusable, so no id is
    // made and OpenSSL's queued error supplies the reason.
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        char reason[256];
        ERR_error_string_n(ERR_get_error(), reason, sizeof reason);
        return fail(std::string("secure random generation failed: ") + reason);
    }
    // The high half of byte 6 becomes the version, 4: 0xAB turns into 0x4B. The next line sets the
    // top two bits of byte 8 to the variant, 10: 0xFF turns into 0xBF. The other 122 bits stay
    // random.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    static constexpr char hex[] = "0123456789abcdef";
    std::string id = "rinv_";
    for (unsigned char byte : bytes) {
        // High half first, so 0x4B is written as "4b". No hyphens are added; with the prefix the
        // id has 37 characters.
        id += hex[byte >> 4];
        id += hex[byte & 15];
    }
    return id;
}

// Reads by position, so the indexes must follow the column order of kSessionColumns. The model at
// index 3 is the one column that may be NULL.
RunnerSessionRow session_row(const sql::Statement& stmt) {
    return RunnerSessionRow{stmt.text(0), stmt.text(1), stmt.text(2),
                            stmt.optional_text(3), stmt.text(4), stmt.text(5)};
}

// The trailing blank lets callers append WHERE or ORDER BY directly.
constexpr const char* kSessionColumns =
    "SELECT runner_handle, runner_kind, runner_mode, model, write_authority, last_seen_at FROM runner_sessions ";

}  // namespace

// Can be called repeatedly for one session id: the first call inserts both rows and later calls
// refresh them. A refresh also overwrites the handle, so after rename_runner_session the caller
// must pass the new handle or the rename is lost.
Result<void> ChatJournal::record_runner_session(std::string_view runner_session_id, const InboxConfig& config,
                                                const RunnerRealtimeInfo& runner, std::string_view terminal_backend,
                                                std::optional<std::string_view> model, bool memory_support,
                                                bool semantic_memory) {
    auto now = now_iso();
    if (!now) return std::unexpected(std::move(now.error()));
    // ?10 fills both started_at and last_seen_at on insert. The update leaves started_at out, so
    // it keeps the time of the first call.
    auto session = sql::execute(*statements_, R"sql(
        INSERT INTO runner_sessions (runner_session_id, workspace_id, workspace_label, runner_handle, runner_kind,
                                     runner_mode, terminal_backend, model, write_authority, started_at, last_seen_at)
        VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?10)
        ON CONFLICT(runner_session_id) DO UPDATE SET
          workspace_id = excluded.workspace_id, workspace_label = excluded.workspace_label,
          runner_handle = excluded.runner_handle, runner_kind = excluded.runner_kind,
          runner_mode = excluded.runner_mode, terminal_backend = excluded.terminal_backend, model = excluded.model,
          write_authority = excluded.write_authority, last_seen_at = excluded.last_seen_at)sql",
                                runner_session_id, config.workspace_id, config.workspace_label,
                                runner.runner_handle, runner.runner_kind, runner.runner_mode, terminal_backend, model,
                                runner.write_authority, *now);
    if (!session) return std::unexpected(std::move(session.error()));
    auto capabilities = sql::execute(*statements_, R"sql(
        INSERT INTO runner_capabilities (runner_session_id, capabilities_json, updated_at) VALUES (?1, ?2, ?3)
        ON CONFLICT(runner_session_id) DO UPDATE SET
          capabilities_json = excluded.capabilities_json, updated_at = excluded.updated_at)sql",
                                     runner_session_id, capability_document(runner, memory_support, semantic_memory),
                                     *now);
    if (!capabilities) return std::unexpected(std::move(capabilities.error()));
    return {};
}

Result<std::vector<RunnerSessionRow>> ChatJournal::list_runner_sessions(std::optional<std::string_view> workspace_id,
                                                                        std::size_t limit) {
    std::vector<RunnerSessionRow> rows;
    // Answers without touching the database.
    if (limit == 0) return rows;
    // The limit is ?1 in both forms of the query, and ?2 exists only with the workspace filter. It
    // is therefore bound only in that case, as SQLite rejects a binding for a parameter the text
    // does not have.
    std::string sql = kSessionColumns;
    if (workspace_id) sql += "WHERE workspace_id = ?2 ";
    // The rowid settles equal times, with the higher one first, so the order stays stable between
    // calls.
    sql += "ORDER BY last_seen_at COLLATE instant DESC, rowid DESC LIMIT ?1";
    auto stmt = statements_->prepare(sql);
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    // The minimum is taken before the cast: a huge size_t could become negative, and SQLite reads
    // a negative LIMIT as no limit. A request for 5000 becomes 100.
    stmt->bind(1, static_cast<std::int64_t>(std::min(limit, kMaxListedSessions)));
    if (workspace_id) stmt->bind(2, *workspace_id);
    for (;;) {
        auto row = stmt->step();
        if (!row) return std::unexpected(std::move(row.error()));
        if (!*row) return rows;
        rows.push_back(session_row(*stmt));
    }
}

// An unknown handle gives an empty optional here, whereas rename and revoke report it as a
// failure.
Result<std::optional<RunnerSessionRow>> ChatJournal::runner_session_by_handle(std::string_view workspace_id,
                                                                              std::string_view handle) {
    auto stmt = statements_->prepare(
        std::string(kSessionColumns) + "WHERE workspace_id = ?1 AND runner_handle = ?2 LIMIT 1");
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    stmt->bind(1, workspace_id).bind(2, handle);
    auto row = stmt->step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return std::optional<RunnerSessionRow>();
    return session_row(*stmt);
}

Result<bool> ChatJournal::runner_handle_exists(std::string_view workspace_id, std::string_view handle) {
    auto stmt = statements_->prepare(
        "SELECT 1 FROM runner_sessions WHERE workspace_id = ?1 AND runner_handle = ?2 LIMIT 1");
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    stmt->bind(1, workspace_id).bind(2, handle);
    // A step yields true when there is a row, which is the answer itself; an error passes through
    // unchanged.
    return stmt->step();
}

Result<void> ChatJournal::rename_runner_session(std::string_view workspace_id, std::string_view current_handle,
                                                std::string_view new_handle) {
    // Checked before the update, so a taken name is reported as such. Renaming a session to its
    // present handle is refused too, because the check finds its own row.
    auto taken = runner_handle_exists(workspace_id, new_handle);
    if (!taken) return std::unexpected(std::move(taken.error()));
    if (*taken) return fail("runner handle already exists in this workspace");
    auto now = now_iso();
    if (!now) return std::unexpected(std::move(now.error()));
    // Also moves last_seen_at, so a renamed session rises in list_runner_sessions.
    auto renamed = sql::execute(*statements_, R"sql(
        UPDATE runner_sessions SET runner_handle = ?3, last_seen_at = ?4
        WHERE workspace_id = ?1 AND runner_handle = ?2)sql",
                                workspace_id, current_handle, new_handle, *now);
    if (!renamed) return std::unexpected(std::move(renamed.error()));
    // The number of changed rows shows whether the current handle existed, which saves a separate
    // lookup.
    if (*renamed == 0) return fail("runner handle not found in this workspace");
    return {};
}

Result<void> ChatJournal::revoke_runner_session(std::string_view workspace_id, std::string_view handle) {
    std::string session_id;
    {
        // The block ends the lookup statement before the deletes run; only the session id is
        // carried out of it.
        auto find = statements_->prepare(R"sql(
            SELECT runner_session_id FROM runner_sessions WHERE workspace_id = ?1 AND runner_handle = ?2 LIMIT 1)sql");
        if (!find) return std::unexpected(std::move(find.error()));
        find->bind(1, workspace_id).bind(2, handle);
        auto row = find->step();
        if (!row) return std::unexpected(std::move(row.error()));
        if (!*row) return fail("runner handle not found in this workspace");
        session_id = find->text(0);
    }
    // The runner's state row goes with the session by cascade.
    for (const char* statement : {"DELETE FROM runner_capabilities WHERE runner_session_id = ?1",
                                  "DELETE FROM runner_sessions WHERE runner_session_id = ?1"}) {
        // Capabilities go first. If the second delete fails, the session can still be found by its
        // handle, and revoking again finishes the work.
        auto deleted = sql::execute(*statements_, statement, session_id);
        if (!deleted) return std::unexpected(std::move(deleted.error()));
    }
    return {};
}

// Returns the new invite's id. The PIN and the refresh key cannot be read back from the row, so
// the caller must pass them on itself. Both hashes also take the workspace id, and
// accept_runner_invite has to hash with the same one to match.
Result<std::string> ChatJournal::record_runner_invite(const InboxConfig& config, std::string_view runner_handle,
                                                      std::string_view runner_kind, std::string_view runner_mode,
                                                      std::optional<std::string_view> model, std::string_view pin,
                                                      std::string_view refresh_key, std::string_view expires_at) {
    auto invite_id = new_invite_id();
    if (!invite_id) return invite_id;
    auto now = now_iso();
    if (!now) return std::unexpected(std::move(now.error()));
    std::string workspace_id = config.workspace_id;
    // accepted_at starts as NULL, which marks the invite as unused. expires_at is stored as given
    // without being parsed; a text that cannot be read is turned down only on acceptance.
    auto stored = sql::execute(*statements_, R"sql(
        INSERT INTO runner_invites (invite_id, workspace_id, workspace_label, runner_handle, runner_kind, runner_mode,
                                    model, pin_sha256, refresh_key_sha256, created_at, expires_at, accepted_at)
        VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, NULL))sql",
                               *invite_id, workspace_id, config.workspace_label, runner_handle, runner_kind,
                               runner_mode, model, runner_invite_pin_hash(workspace_id, pin),
                               runner_invite_refresh_hash(workspace_id, refresh_key), *now, expires_at);
    if (!stored) return std::unexpected(std::move(stored.error()));
    return invite_id;
}

// Checks run in order: found, unused, not expired, refresh key, then the update that claims the
// invite. A failed check changes nothing, so the invite can be tried again. `now` comes from the
// caller and serves both as the time of comparison and as accepted_at.
Result<RunnerInviteRecord> ChatJournal::accept_runner_invite(std::string_view workspace_id, std::string_view pin,
                                                             std::optional<std::string_view> refresh_key,
                                                             std::string_view now) {
    RunnerInviteRecord invite;
    {
        // The PIN is looked up by its hash. If several invites in the workspace share one, only
        // the newest is considered, even when it is used and an older one is not.
        auto find = statements_->prepare(R"sql(
            SELECT invite_id, workspace_id, workspace_label, runner_handle, runner_kind, runner_mode, model,
                   expires_at, refresh_key_sha256, accepted_at
            FROM runner_invites WHERE workspace_id = ?1 AND pin_sha256 = ?2
            ORDER BY created_at COLLATE instant DESC, rowid DESC LIMIT 1)sql");
        if (!find) return std::unexpected(std::move(find.error()));
        find->bind(1, workspace_id).bind(2, runner_invite_pin_hash(workspace_id, pin));
        auto row = find->step();
        if (!row) return std::unexpected(std::move(row.error()));
        if (!*row) return fail("runner invite not found for this workspace");
        // Filled by position, so the SELECT list and the fields of RunnerInviteRecord must keep
        // the same order.
        invite = RunnerInviteRecord{find->text(0),          find->text(1),          find->text(2),
                                    find->text(3),          find->text(4),          find->text(5),
                                    find->optional_text(6), find->text(7),          find->optional_text(8),
                                    find->optional_text(9)};
    }
    // Gives an early answer for the usual case; the condition in the update below is what prevents
    // a second use.
    if (invite.accepted_at) return fail("runner invite has already been used");

    // Compared as instants: texts of different precision ("…:00Z" against
    // "…:00.5Z") do not order by their bytes. An expiry that cannot be read
    // cannot be shown to lie ahead.
    auto current = parse_rfc3339(now);
    if (!current) return fail("invalid current time stamp `" + std::string(now) + "`");
    auto expiry = parse_rfc3339(invite.expires_at);
    // The expiry must lie strictly later: an invite that expires at 12:00:00Z is already refused
    // at 12:00:00Z.
    if (!expiry || !(*expiry > *current)) return fail("runner invite has expired");

    // A missing or empty stored hash means that no refresh key is asked for, and one that is
    // passed anyway is ignored.
    if (invite.refresh_key_sha256 && !invite.refresh_key_sha256->empty()) {
        if (!refresh_key) return fail("runner invite refresh key is required");
        if (runner_invite_refresh_hash(workspace_id, *refresh_key) != *invite.refresh_key_sha256) {
            return fail("runner invite refresh key is invalid");
        }
    }
    // The test and the change are one statement, so of two processes accepting the same invite
    // only one changes a row; the other gets a count of 0.
    auto accepted = sql::execute(
        *statements_, "UPDATE runner_invites SET accepted_at = ?2 WHERE invite_id = ?1 AND accepted_at IS NULL",
        invite.invite_id, now);
    if (!accepted) return std::unexpected(std::move(accepted.error()));
    // Another process accepted it between the read and the update.
    if (*accepted == 0) return fail("runner invite has already been used");
    // This is the row as read before the update, so its accepted_at is still unset.
    return invite;
}

}  // namespace corvane::inbox

// Context packs (what was put in front of each prompt, which also marks the
// runner busy) and the history snapshots sent to browsers.
#include <nlohmann/json.hpp>

#include "corvane/inbox/context_pack.hpp"
#include "corvane/inbox/context_text.hpp"
#include "corvane/inbox/digests.hpp"
#include "corvane/inbox/journal.hpp"
#include "corvane/inbox/time_labels.hpp"
#include "journal_sql.hpp"

namespace corvane::inbox {

namespace {

// The limit given to truncate_context_text for a stored preview. The hash and byte count of an
// item are taken from its full text.
constexpr std::size_t kPreviewLimit = 500;

}  // namespace

// Stores the pack, its items and the runner's new state in one write group, all stamped with a
// single time read at the start. The returned id is the key that context_pack_items takes.
Result<std::string> ChatJournal::record_context_pack(std::string_view job_id, std::string_view thread_id,
                                                     std::string_view workspace_id,
                                                     std::string_view runner_session_id, std::string_view mode,
                                                     std::string_view input_sha256, const ContextPackBuild& build) {
    return sql::in_write_group(db_, [&]() -> Result<std::string> {
        auto now = now_iso();
        if (!now) return std::unexpected(std::move(now.error()));
        std::string key;
        // The time is part of the key, so sending the same prompt again for the same job at a
        // later time gives a new pack. The id is "ctx_" and the first 24 of the digest's 64 hex
        // digits. Line feeds keep neighbouring fields apart: "ab" and "c" do not hash like "a" and
        // "bc".
        key.append(job_id).append("\n").append(thread_id).append("\n").append(workspace_id).append("\n");
        key.append(build.prompt).append("\n").append(*now);
        std::string pack_id = "ctx_" + sha256_hex(key).substr(0, 24);
        std::string prompt_digest = sha256_hex(build.prompt);

        // The prompt digest is bound once as ?8 and fills both context_sha256 and prompt_sha256.
        // Placeholders from ?9 on are therefore one behind their column's position, which matters
        // when a column is added.
        auto pack = sql::execute(*statements_, R"sql(
            INSERT OR REPLACE INTO context_packs (context_pack_id, job_id, thread_id, workspace_id, runner_session_id,
                                                  mode, input_sha256, context_sha256, prompt_sha256, item_count,
                                                  byte_count, created_at)
            VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8, ?9, ?10, ?11))sql",
                                 pack_id, job_id, thread_id, workspace_id, runner_session_id, mode, input_sha256,
                                 prompt_digest, static_cast<std::int64_t>(build.items.size()),
                                 static_cast<std::int64_t>(build.prompt.size()), *now);
        if (!pack) return std::unexpected(std::move(pack.error()));
        // The same id can come up twice when all its inputs and the time are equal. Clearing the
        // old items keeps them from mixing with the new ones, whose ranks start at 0 again.
        auto cleared = sql::execute(*statements_, "DELETE FROM context_pack_items WHERE context_pack_id = ?1", pack_id);
        if (!cleared) return std::unexpected(std::move(cleared.error()));

        if (!build.items.empty()) {
            // Prepared once and run for each item. An empty pack skips this and keeps just its own
            // row, with an item_count of 0.
            auto insert = statements_->prepare(R"sql(
                INSERT INTO context_pack_items (context_pack_id, rank, source_kind, source_id, label, text_sha256,
                                                byte_count, preview, created_at)
                VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9))sql");
            if (!insert) return std::unexpected(std::move(insert.error()));
            std::int64_t rank = 0;
            for (const ContextPackItem& item : build.items) {
                // SQLite refuses new bindings on a statement that has been stepped and not reset,
                // so the reset comes before the first bind of each round.
                insert->reset();
                insert->bind(1, pack_id)
                    .bind(2, rank++)
                    .bind(3, item.source_kind)
                    .bind(4, item.source_id)
                    .bind(5, item.label)
                    .bind(6, sha256_hex(item.text))
                    .bind(7, static_cast<std::int64_t>(item.text.size()))
                    .bind(8, truncate_context_text(item.text, kPreviewLimit))
                    .bind(9, *now);
                auto stored = insert->run();
                if (!stored) return std::unexpected(std::move(stored.error()));
            }
        }

        // The runner's state as registered, read and written in one statement.
        // A session the registry does not know (never registered, or revoked by
        // another process meanwhile) cannot have a state row: its foreign key
        // forbids it, so the pack alone is recorded. `last_output_at` keeps the
        // end of the previous turn.
        auto state = sql::execute(*statements_, R"sql(
            INSERT INTO runner_state (runner_session_id, runner_handle, workspace_id, current_thread_id, last_job_id,
                                      last_context_pack_id, mode, terminal_backend, model_label, directory_label,
                                      last_prompt_at, last_output_at, state, updated_at)
            SELECT runner_session_id, runner_handle, ?2, ?3, ?4, ?5, runner_mode, terminal_backend, COALESCE(model, ''),
                   workspace_label, ?6, NULL, 'running', ?6
            FROM runner_sessions WHERE runner_session_id = ?1
            ON CONFLICT(runner_session_id) DO UPDATE SET
              runner_handle = excluded.runner_handle, workspace_id = excluded.workspace_id,
              current_thread_id = excluded.current_thread_id, last_job_id = excluded.last_job_id,
              last_context_pack_id = excluded.last_context_pack_id, mode = excluded.mode,
              terminal_backend = excluded.terminal_backend, model_label = excluded.model_label,
              directory_label = excluded.directory_label, last_prompt_at = excluded.last_prompt_at,
              state = excluded.state, updated_at = excluded.updated_at)sql",
                                  runner_session_id, workspace_id, thread_id, job_id, pack_id, *now);
        // No matching session means that the SELECT yields no row, which is a success and not an
        // error, so the pack id is still returned.
        if (!state) return std::unexpected(std::move(state.error()));
        return pack_id;
    });
}

// Returns the items in the order they were given to record_context_pack, since rank counts up from
// 0 there. An unknown pack id gives an empty list, not an error.
Result<std::vector<ContextPackItemRow>> ChatJournal::context_pack_items(std::string_view context_pack_id) {
    auto stmt = statements_->prepare(R"sql(
        SELECT rank, source_kind, label, preview FROM context_pack_items
        WHERE context_pack_id = ?1 ORDER BY rank ASC)sql");
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    stmt->bind(1, context_pack_id);
    std::vector<ContextPackItemRow> items;
    for (;;) {
        auto row = stmt->step();
        if (!row) return std::unexpected(std::move(row.error()));
        // A false step means that the rows have run out, whereas a failed step was already handled
        // above.
        if (!*row) return items;
        items.push_back(ContextPackItemRow{stmt->integer(0), stmt->text(1), stmt->text(2), stmt->text(3)});
    }
}

// Finds the newest pack of a workspace, or an empty optional if it has none. Times are compared
// with the `instant` collation, which open_path registers on the connection; without it SQLite
// could not prepare this query. When two times compare equal, the higher rowid wins.
Result<std::optional<ContextPackRow>> ChatJournal::latest_context_pack_row(std::string_view workspace_id) {
    auto stmt = statements_->prepare(R"sql(
        SELECT context_pack_id, mode, item_count, created_at FROM context_packs
        WHERE workspace_id = ?1 ORDER BY created_at COLLATE instant DESC, rowid DESC LIMIT 1)sql");
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    stmt->bind(1, workspace_id);
    auto row = stmt->step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return std::optional<ContextPackRow>();
    return ContextPackRow{stmt->text(0), stmt->text(1), stmt->integer(2), stmt->text(3)};
}

// Keeps a copy of a history snapshot together with the runner session and context pack that were
// the latest in the workspace when it was recorded. The caller supplies the id, the time and the
// finished JSON, so the row matches what history_snapshot_json returns.
Result<void> ChatJournal::record_browser_hydration_snapshot(std::string_view snapshot_id,
                                                            std::string_view browser_key_id,
                                                            std::string_view workspace_id,
                                                            std::span<const std::string> thread_ids,
                                                            std::string_view snapshot_json, std::int64_t thread_count,
                                                            std::string_view created_at) {
    // Stays empty when the workspace has no session. The snapshot is stored even so, and the same
    // goes for the pack id below.
    std::optional<std::string> session_id;
    {
        auto session = statements_->prepare(R"sql(
            SELECT runner_session_id FROM runner_sessions WHERE workspace_id = ?1
            ORDER BY last_seen_at COLLATE instant DESC, rowid DESC LIMIT 1)sql");
        if (!session) return std::unexpected(std::move(session.error()));
        session->bind(1, workspace_id);
        auto row = session->step();
        if (!row) return std::unexpected(std::move(row.error()));
        if (*row) session_id = session->text(0);
    }
    auto pack = latest_context_pack_row(workspace_id);
    if (!pack) return std::unexpected(std::move(pack.error()));
    std::optional<std::string> pack_id;
    if (*pack) pack_id = (*pack)->context_pack_id;

    // With the replace handler, bytes that are not valid UTF-8 become the replacement character;
    // the default handler would throw.
    std::string threads_json = nlohmann::json(std::vector<std::string>(thread_ids.begin(), thread_ids.end()))
                                   .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // Taken over the exact bytes stored in snapshot_json. The one digest, bound as ?5, fills both
    // payload_sha256 and snapshot_sha256.
    std::string digest = sha256_hex(snapshot_json);
    auto stored = sql::execute(*statements_, R"sql(
        INSERT OR REPLACE INTO browser_hydration_snapshots
          (snapshot_id, browser_key_id, workspace_id, thread_ids_json, payload_sha256, source_runner_session_id,
           context_pack_id, snapshot_sha256, thread_count, byte_count, snapshot_json, created_at)
        VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?5, ?8, ?9, ?10, ?11))sql",
                               snapshot_id, browser_key_id, workspace_id, threads_json, digest, session_id, pack_id,
                               thread_count, static_cast<std::int64_t>(snapshot_json.size()), snapshot_json,
                               created_at);
    if (!stored) return std::unexpected(std::move(stored.error()));
    return {};
}

}  // namespace corvane::inbox

// The local `chat` screens: the runner sessions the journal knows (list,
// rename, revoke), the context packs the daemon recorded, runner invites
// and joining one. Each reads the pairing and opens the journal itself;
// only `join` talks to the service, by running the daemon.
#include <algorithm>
#include <chrono>

#include "corvane/inbox/local_screens.hpp"

#include "corvane/inbox/approval_pin.hpp"
#include "corvane/inbox/config.hpp"
#include "corvane/inbox/handlers.hpp"
#include "corvane/inbox/journal.hpp"
#include "corvane/inbox/runner_identity.hpp"
#include "corvane/inbox/time_labels.hpp"
#include "corvane/output/console.hpp"

namespace corvane::inbox {
namespace {

void print_line(std::string_view text) { output::print(std::string(text) + "\n"); }
void print_title(std::string_view title) { print_line(output::styled(title, output::style::bold)); }

// Counts UTF-8 characters by skipping continuation bytes, those of the form 10xxxxxx. "é" is two
// bytes but counts as 1. A double-width character also counts as 1, so this equals the screen
// width just for single-width text.
std::size_t columns(std::string_view text) {
    std::size_t count = 0;
    for (unsigned char c : text) count += (c & 0xC0) != 0x80;
    return count;
}

// Takes a string rather than a char because the box-drawing pieces are several bytes long in
// UTF-8.
std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// Turns the kind word stored with a session back into the enum, for runner_rename. A word that
// matches none of the three falls through to Codex without an error, so a new kind needs its own
// line here.
RunnerKind kind_from_word(std::string_view word) {
    if (word == "claude") return RunnerKind::Claude;
    if (word == "gemini") return RunnerKind::Gemini;
    if (word == "opencode") return RunnerKind::Opencode;
    return RunnerKind::Codex;
}

// The counterpart of kind_from_word for the stored write authority. An unmatched word becomes
// Direct, so a new authority value must be added here before sessions that carry it are renamed.
WriteAuthority write_authority_from_word(std::string_view word) {
    if (word == "none") return WriteAuthority::None;
    if (word == "review-only") return WriteAuthority::ReviewOnly;
    if (word == "worktree-isolated") return WriteAuthority::WorktreeIsolated;
    return WriteAuthority::Direct;
}

}  // namespace

// Works in two passes: the first finds the widest cell of each column, the second draws with those
// widths. The header fixes the number of columns; a longer row loses its extra cells and a shorter
// one is filled with blanks. With the header "Mode" (4) and a cell "persistent" (10), the column
// is 10 wide, its rule has 12 dashes, and "Mode" gets 6 spaces of padding.
std::string render_runner_table(const std::vector<std::string>& header,
                                const std::vector<std::vector<std::string>>& rows) {
    std::vector<std::size_t> widths(header.size(), 0);
    for (std::size_t i = 0; i < header.size(); ++i) widths[i] = columns(header[i]);
    for (const auto& row : rows) {
        for (std::size_t i = 0; i < row.size() && i < widths.size(); ++i) widths[i] = std::max(widths[i], columns(row[i]));
    }
    auto rule = [&](std::string_view left, std::string_view line, std::string_view middle, std::string_view right) {
        std::string out(left);
        for (std::size_t i = 0; i < widths.size(); ++i) {
            if (i > 0) out += middle;
            // The extra 2 matches the space that `cells` puts on either side of a value; change
            // both together or the borders no longer line up.
            out += repeat(line, widths[i] + 2);
        }
        return out + std::string(right) + "\n";
    };
    auto cells = [&](const std::vector<std::string>& row) {
        std::string out = "│";
        for (std::size_t i = 0; i < widths.size(); ++i) {
            if (i > 0) out += "┆";
            std::string cell = i < row.size() ? row[i] : "";
            // The subtraction is unsigned and must not go below zero. It holds because the widths
            // were taken over the header and these same rows with the same `columns` count.
            out += " " + cell + std::string(widths[i] - columns(cell), ' ') + " ";
        }
        return out + "│\n";
    };
    std::string out = rule("┌", "─", "┬", "┐") + cells(header) + rule("╞", "═", "╪", "╡");
    for (const auto& row : rows) out += cells(row);
    return out + rule("└", "─", "┴", "┘");
}

// Lists sessions for the given workspace, else the configured one. With neither, the filter stays
// empty and the heading says all local workspaces, so this screen also works before a
// configuration exists.
Result<void> runners(RunnersArgs args) {
    auto journal = ChatJournal::open();
    if (!journal) return std::unexpected(std::move(journal.error()));
    std::optional<std::string> workspace = args.workspace_id;
    if (!workspace) {
        // A failed read is not an error here, unlike in runner_rename and runner_revoke, which
        // return it.
        if (auto config = read_config()) workspace = config->workspace_id;
    }
    std::optional<std::string_view> filter;
    // The filter is a view into `workspace`, so that string must stay alive and unchanged until
    // the list call is done.
    if (workspace) filter = *workspace;
    auto rows = journal->list_runner_sessions(filter, args.limit);
    if (!rows) return std::unexpected(std::move(rows.error()));
    print_title("Local Corvane Chat runners");
    print_line(workspace ? "Workspace      : " + *workspace : "Workspace      : all local workspaces");
    if (rows->empty()) {
        print_line("Runners        : none recorded locally");
        return {};
    }
    std::vector<std::vector<std::string>> cells;
    for (const auto& row : *rows) {
        // The six values must stay in the order of the header names given to render_runner_table
        // below.
        cells.push_back({row.runner_handle, row.runner_kind, row.runner_mode, row.model ? *row.model : "CLI default",
                         row.write_authority, row.last_seen_at});
    }
    print_line(render_runner_table({"Handle", "Kind", "Mode", "Model", "Write", "Last seen"}, cells));
    return {};
}

// Looks up the session by its old handle, has a new handle worked out from the wanted name, then
// renames. The configuration must be readable even when the workspace is given in the arguments.
Result<void> runner_rename(RunnerRenameArgs args) {
    auto config = read_config();
    if (!config) return std::unexpected(std::move(config.error()));
    std::string workspace = args.workspace_id ? *args.workspace_id : config->workspace_id;
    auto journal = ChatJournal::open();
    if (!journal) return std::unexpected(std::move(journal.error()));
    auto row = journal->runner_session_by_handle(workspace, args.handle);
    if (!row) return std::unexpected(std::move(row.error()));
    // Two levels to check: the outer result tells whether the lookup failed, the inner optional
    // whether a session was found.
    if (!*row) return fail("runner handle not found in this workspace");
    // Kind, mode and write authority are carried over from the stored session, so the identity is
    // built for the same sort of runner under another name.
    auto identity = collision_safe_runner_realtime_info(*journal, workspace, kind_from_word((*row)->runner_kind),
                                                        std::string_view(args.name),
                                                        (*row)->runner_mode == "persistent", false,
                                                        write_authority_from_word((*row)->write_authority));
    if (!identity) return std::unexpected(std::move(identity.error()));
    // Uses the handle from the identity, not args.name, since the two may differ. The message
    // below prints that handle too, so the user sees the name to use from now on.
    if (auto renamed = journal->rename_runner_session(workspace, args.handle, identity->runner_handle); !renamed) {
        return std::unexpected(std::move(renamed.error()));
    }
    print_line("Runner renamed: " + args.handle + " -> " + identity->runner_handle);
    return {};
}

// Changes the local journal and nothing else here: no call goes to the service or to a running
// process. The printed lines say so, and that a restart makes a new session.
Result<void> runner_revoke(RunnerRevokeArgs args) {
    auto config = read_config();
    if (!config) return std::unexpected(std::move(config.error()));
    std::string workspace = args.workspace_id ? *args.workspace_id : config->workspace_id;
    auto journal = ChatJournal::open();
    if (!journal) return std::unexpected(std::move(journal.error()));
    if (auto revoked = journal->revoke_runner_session(workspace, args.handle); !revoked) {
        return std::unexpected(std::move(revoked.error()));
    }
    print_line("Runner revoked locally: " + args.handle);
    print_line("Restarting that runner will create a new local runner session.");
    return {};
}

// Needs a workspace, because the newest pack is looked up per workspace. The argument wins over
// the configuration, which is read just when the argument is absent.
Result<void> context_status(ContextStatusArgs args) {
    auto journal = ChatJournal::open();
    if (!journal) return std::unexpected(std::move(journal.error()));
    std::string workspace;
    if (args.workspace_id) {
        workspace = *args.workspace_id;
    } else if (auto config = read_config()) {
        workspace = config->workspace_id;
    } else {
        return fail("no workspace configured; pass --workspace-id");
    }
    print_title("Corvane context status");
    print_line("Workspace      : " + workspace);
    auto pack = journal->latest_context_pack_row(workspace);
    if (!pack) return std::unexpected(std::move(pack.error()));
    // No recorded pack is a normal state for a status screen, so it prints that and succeeds;
    // context_show treats the same case as an error.
    if (!*pack) {
        print_line("Last pack      : none recorded");
        return {};
    }
    print_line("Last pack      : " + (*pack)->context_pack_id);
    print_line("Mode           : " + (*pack)->mode);
    print_line("Sources        : " + std::to_string((*pack)->item_count));
    print_line("Created        : " + (*pack)->created_at);
    return {};
}

// Settles on one pack id, then prints its items. An explicit pack id wins and needs no workspace;
// otherwise the newest pack of the workspace is taken.
Result<void> context_show(ContextShowArgs args) {
    auto journal = ChatJournal::open();
    if (!journal) return std::unexpected(std::move(journal.error()));
    std::optional<std::string> workspace = args.workspace_id;
    if (!workspace) {
        // The error is dropped for now: a missing configuration matters just when no pack id was
        // given, and that branch reports it below.
        if (auto config = read_config()) workspace = config->workspace_id;
    }
    std::string pack_id;
    if (args.context_pack_id) {
        pack_id = *args.context_pack_id;
    } else if (!workspace) {
        return fail("no workspace configured; pass --workspace-id or --context-pack-id");
    } else {
        auto pack = journal->latest_context_pack_row(*workspace);
        if (!pack) return std::unexpected(std::move(pack.error()));
        if (!*pack) return fail("no context pack recorded for workspace");
        pack_id = (*pack)->context_pack_id;
    }
    print_title("Corvane context pack sources");
    print_line("Context pack   : " + pack_id);
    // The title and pack id are already printed at this point, so a failed read shows up after
    // them. A pack without items prints the two lines alone.
    auto items = journal->context_pack_items(pack_id);
    if (!items) return std::unexpected(std::move(items.error()));
    for (const auto& item : *items) {
        // Ranks are stored from 0 and shown from 1: rank 0 prints as "1." and rank 4 as "5.". A
        // negative rank is raised to 0 and also prints as "1.".
        std::int64_t rank = std::max<std::int64_t>(item.rank, 0);
        print_line(std::to_string(rank + 1) + ". " + item.label + " [" + item.source_kind + "] " + item.preview);
    }
    return {};
}

// Prepares the expiry, PIN, refresh key and identity before recording the invite, and prints after
// the record succeeded. A failure on the way therefore shows no PIN or key that the journal does
// not know.
Result<void> invite(InviteArgs args) {
    auto config = read_config();
    if (!config) return std::unexpected(std::move(config.error()));
    auto journal = ChatJournal::open();
    if (!journal) return std::unexpected(std::move(journal.error()));
    // Keeps the lifetime between one minute and one hour: 0 or a negative value becomes 1, and 240
    // becomes 60.
    std::int64_t minutes = std::clamp<std::int64_t>(args.expires_minutes, 1, 60);
    // Despite its name, `now` holds the moment of expiry, the current time plus the clamped
    // minutes.
    auto now = std::chrono::system_clock::now() + std::chrono::minutes(minutes);
    auto since_epoch = now.time_since_epoch();
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch);
    // What is left after the whole seconds are taken off. An expiry at 1700000000.25 seconds gives
    // 1700000000 and 250000000 nanoseconds; the remainder is below one second, so it fits the
    // 32-bit cast.
    auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - seconds);
    auto expires = format_rfc3339_utc(seconds.count(), static_cast<std::uint32_t>(nanos.count()));
    if (!expires) return std::unexpected(std::move(expires.error()));
    auto pin = random_approval_pin();
    if (!pin) return std::unexpected(std::move(pin.error()));
    auto refresh_key = random_token();
    if (!refresh_key) return std::unexpected(std::move(refresh_key.error()));
    // An empty optional passes on that no name was given. When set, it is a view into args.name,
    // which outlives the call.
    std::optional<std::string_view> name;
    if (args.name) name = *args.name;
    // Comes before the record is written, because the invite stores the handle, kind and mode
    // chosen here, and the same handle is printed below.
    auto identity = collision_safe_runner_realtime_info(*journal, config->workspace_id, args.runner, name,
                                                        args.persistent, false, args.write_authority);
    if (!identity) return std::unexpected(std::move(identity.error()));
    std::optional<std::string_view> model;
    if (args.model) model = *args.model;
    auto invite_id = journal->record_runner_invite(*config, identity->runner_handle, identity->runner_kind,
                                                   identity->runner_mode, model, *pin, *refresh_key, *expires);
    if (!invite_id) return std::unexpected(std::move(invite_id.error()));
    print_title("Corvane Chat runner invite");
    print_line("Invite id      : " + *invite_id);
    print_line("Workspace      : " + config->workspace_label);
    print_line("Runner handle  : " + identity->runner_handle);
    print_line("Mode           : " + identity->runner_mode);
    print_line("PIN            : " + *pin);
    print_line("Refresh key    : " + *refresh_key);
    print_line("Expires        : " + *expires);
    // Built from the plain PIN and key still held in memory, together with the original arguments.
    // The last printed line says the store keeps hashes, so this output is the place to copy them
    // from.
    print_line("Setup command  : " + runner_join_command(*pin, *refresh_key, args));
    print_line("Storage        : local SQLite stores only invite and refresh-key hashes");
    return {};
}

// Accepts the invite in the journal first and then runs the daemon with the arguments given here.
// The configuration supplies the workspace in which the invite is looked up.
Task<Result<void>> join(JoinArgs args) {
    auto config = read_config();
    if (!config) co_return std::unexpected(std::move(config.error()));
    // Declared outside the block so that it outlives the journal. The starting error is a
    // placeholder: the block either returns early or replaces it with the outcome of
    // accept_runner_invite.
    Result<RunnerInviteRecord> record = fail("runner invite not found for this workspace");
    {
        // Closed before the daemon opens the journal itself.
        auto journal = ChatJournal::open();
        if (!journal) co_return std::unexpected(std::move(journal.error()));
        // The time is passed in as text, so the invite is judged against one fixed moment read
        // just before the call.
        auto now = now_iso();
        if (!now) co_return std::unexpected(std::move(now.error()));
        std::optional<std::string_view> refresh_key;
        if (args.refresh_key) refresh_key = *args.refresh_key;
        record = journal->accept_runner_invite(config->workspace_id, args.invite, refresh_key, *now);
    }
    // Checked after the block, so the journal is closed on the failing path as well.
    if (!record) co_return std::unexpected(std::move(record.error()));
    print_line("Invite accepted: " + record->runner_handle + " for " + record->workspace_label + " (" +
               record->runner_mode + ")");

    // Copies the options field by field. An option added to JoinArgs does not reach the daemon
    // until it gets a line here.
    DaemonArgs daemon_args;
    daemon_args.once = args.once;
    daemon_args.dry_run = args.dry_run;
    daemon_args.runner = args.runner;
    daemon_args.name = args.name;
    daemon_args.write_authority = args.write_authority;
    daemon_args.persistent = args.persistent;
    daemon_args.terminal_backend = args.terminal_backend;
    daemon_args.allow_codex_mcp = args.allow_codex_mcp;
    daemon_args.memory = args.memory;
    daemon_args.semantic_memory = args.semantic_memory;
    daemon_args.api_base = args.api_base;
    // A model given on the command line wins over the one stored with the invite. With neither,
    // the field stays empty.
    daemon_args.model = args.model ? args.model : record->model;
    daemon_args.poll_seconds = 30;
    // Suspends until the daemon ends; its result, error included, becomes the result of joining.
    auto ran = co_await daemon(std::move(daemon_args));
    co_return ran;
}

}  // namespace corvane::inbox

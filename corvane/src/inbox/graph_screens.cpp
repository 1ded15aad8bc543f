// `chat graph refresh` and `chat graph status`: the repository graph of a
// workspace, taken now or read back, as a short statistics screen.
#include "corvane/inbox/config.hpp"
#include "corvane/inbox/handlers.hpp"
#include "corvane/inbox/journal.hpp"
#include "corvane/inbox/repo_graph.hpp"
#include "corvane/inbox/time_labels.hpp"
#include "corvane/output/console.hpp"

namespace corvane::inbox {

namespace {

// The pairing these screens fall back on when no workspace is named. The
// pairing file has no reader in this build yet, so only the command-line
// options name a workspace.
// The paired workspace, when the pairing can be read; a read error only
// means there is none to fall back on.
std::optional<InboxConfig> graph_pairing() {
    auto config = read_config();
    if (!config) return std::nullopt;
    return std::move(*config);
}

void print_graph_line(std::string_view label, std::string_view value) {
    output::print(std::string(label) + std::string(value) + "\n");
}

}  // namespace

Result<void> graph_refresh(GraphRefreshArgs args) {
    auto workspace = resolve_graph_workspace(args.workspace_id, args.workspace, graph_pairing());
    if (!workspace) return std::unexpected(std::move(workspace.error()));
    if (!workspace->workspace_path) {
        return fail("no local workspace path found; pass --workspace or run `corvane chat pair` first");
    }
    const std::string& id = workspace->workspace_id;
    const std::string& path = *workspace->workspace_path;
    auto journal = ChatJournal::open();
    if (!journal) return std::unexpected(std::move(journal.error()));
    auto snapshot = journal->record_repo_snapshot(id, path);
    if (!snapshot) return std::unexpected(std::move(snapshot.error()));
    if (!*snapshot) {
        print_graph_line("Repo graph     : ", "no git status entries found for this workspace");
        print_graph_line("Workspace id   : ", id);
        print_graph_line("Workspace path : ", path);
        return {};
    }
    auto stats = journal->repo_graph_stats(id);
    if (!stats) return std::unexpected(std::move(stats.error()));
    RepoGraphStats shown;
    if (*stats && (*stats)->snapshot_id == **snapshot) {
        shown = std::move(**stats);
    } else {
        // A newer snapshot of the same workspace (another process) took the
        // lead; show ours, without counts.
        auto now = now_iso();
        if (!now) return std::unexpected(std::move(now.error()));
        shown = RepoGraphStats{.snapshot_id = **snapshot, .created_at = *now};
    }
    print_repo_graph_stats("Repo graph refreshed", id, workspace->workspace_path, shown);
    return {};
}

Result<void> graph_status(GraphStatusArgs args) {
    auto workspace = resolve_graph_workspace(args.workspace_id, std::nullopt, graph_pairing());
    if (!workspace) return std::unexpected(std::move(workspace.error()));
    auto journal = ChatJournal::open();
    if (!journal) return std::unexpected(std::move(journal.error()));
    auto stats = journal->repo_graph_stats(workspace->workspace_id);
    if (!stats) return std::unexpected(std::move(stats.error()));
    if (*stats) {
        print_repo_graph_stats("Repo graph status", workspace->workspace_id, workspace->workspace_path, **stats);
        return {};
    }
    output::print("Repo graph status\n");
    print_graph_line("Workspace id   : ", workspace->workspace_id);
    if (workspace->workspace_path) print_graph_line("Workspace path : ", *workspace->workspace_path);
    print_graph_line("Freshness      : ", "no local repo graph snapshot yet");
    print_graph_line("Next step      : ", "run `corvane chat graph refresh`");
    return {};
}

}  // namespace corvane::inbox

// `chat memory`: the local memory's status, continuity summary, forgetting,
// the Codex import and search, each on its own journal connection.
#include <algorithm>
#include <variant>

#include "corvane/inbox/codex_import.hpp"
#include "corvane/inbox/config.hpp"
#include "corvane/inbox/context_text.hpp"
#include "corvane/inbox/handlers.hpp"
#include "corvane/inbox/journal.hpp"
#include "corvane/inbox/memory.hpp"
#include "corvane/inbox/prompt_context.hpp"
#include "corvane/output/console.hpp"

namespace corvane::inbox {

namespace {

void line(std::string_view text) { output::print(std::string(text) + "\n"); }
void heading(std::string_view text) { line(output::styled(text, output::style::bold)); }

// A given id is used as it stands. The configured one must be non-empty, and an unreadable
// configuration leads to the same advice to pass the option.
Result<std::string> memory_workspace_id(const std::optional<std::string>& given) {
    if (given) return *given;
    auto config = read_config();
    if (!config || config->workspace_id.empty()) return fail("no workspace configured; pass --workspace-id");
    return config->workspace_id;
}

// Reads all the counts before printing, so a failed read leaves no half-printed screen.
Result<void> status(ChatJournal& journal) {
    auto stats = journal.memory_stats();
    if (!stats) return std::unexpected(std::move(stats.error()));
    heading("Local Corvane Chat memory");
    line("Storage        : local Corvane Chat SQLite memory");
    line("Mode           : auto by default; pass `--memory off` on a runner to disable retrieval");
    line("Items          : " + std::to_string(stats->total_items));
    line("Codex imports  : " + std::to_string(stats->codex_items));
    line("Vector index   : " + std::to_string(stats->vector_items) + " local fallback item(s)");
    line("Semantic index : " + std::to_string(stats->semantic_items) +
         " item(s), unavailable in this build; no model download on normal install");
    return {};
}

// Prints as it goes: the heading and workspace appear before the summary is read, so a later
// failure follows output already shown.
Result<void> summarize(ChatJournal& journal, const MemorySummarizeArgs& args) {
    auto workspace_id = memory_workspace_id(args.workspace_id);
    if (!workspace_id) return std::unexpected(std::move(workspace_id.error()));
    heading("Local Corvane Chat continuity");
    line("Workspace      : " + *workspace_id);
    auto summary = journal.workspace_summary_context(*workspace_id);
    if (!summary) return std::unexpected(std::move(summary.error()));
    // A workspace without a summary is not an error, and the snapshot below is still printed.
    if (*summary) {
        line("");
        line((*summary)->text);
    } else {
        line("Workspace      : no summary recorded");
    }
    auto snapshot = journal.history_snapshot_json(*workspace_id, std::nullopt, 8, 2);
    if (!snapshot) return std::unexpected(std::move(snapshot.error()));
    line("");
    line("Snapshot       : " + *snapshot);
    return {};
}

// Resolves the workspace before looking at what to forget, so a missing workspace is reported
// ahead of a missing choice.
Result<void> forget(ChatJournal& journal, const MemoryForgetArgs& args) {
    auto workspace_id = memory_workspace_id(args.workspace_id);
    if (!workspace_id) return std::unexpected(std::move(workspace_id.error()));
    // Checked before the workspace flag: if both are given, just the thread is forgotten, the
    // narrower of the two deletions.
    if (args.thread) {
        auto n = journal.forget_thread(*workspace_id, *args.thread);
        if (!n) return std::unexpected(std::move(n.error()));
        line("Forgot " + std::to_string(*n) + " local row(s) for thread " + *args.thread + " in " + *workspace_id +
             ".");
        return {};
    }
    if (args.workspace) {
        auto n = journal.forget_workspace(*workspace_id);
        if (!n) return std::unexpected(std::move(n.error()));
        line("Forgot " + std::to_string(*n) + " local row(s) for workspace " + *workspace_id + ".");
        return {};
    }
    // Neither choice was made. It fails rather than falling back to the whole workspace, so
    // nothing is deleted without being asked for.
    return fail("choose --thread <id> or --workspace");
}

// Leaves the reading and storing to the importer and prints its three counts. An error comes back
// before the heading, so "complete" is shown just after success.
Result<void> import(ChatJournal& journal, const MemoryImportArgs& args) {
    auto stats = import_codex_memory_into_journal(journal, args.codex_home, args.workspace, args.limit);
    if (!stats) return std::unexpected(std::move(stats.error()));
    heading("Codex memory import complete");
    line("Scanned files : " + std::to_string(stats->scanned_files));
    line("Imported items: " + std::to_string(stats->imported_items));
    line("Skipped items : " + std::to_string(stats->skipped_items));
    line("Storage       : local Corvane Chat SQLite memory");
    return {};
}

Result<void> search(ChatJournal& journal, const MemorySearchArgs& args) {
    std::optional<std::string> workspace;
    // This is a directory path, not the workspace id that summarize and forget use. It stays empty
    // for a search over all workspaces, and also when no workspace is given and the configuration
    // cannot be read.
    if (!args.all_workspaces) workspace = resolve_memory_workspace(args.workspace);
    // A limit of 0 becomes 1 and 500 becomes 50, so a search asks for at least one result and at
    // most fifty.
    std::size_t limit = std::clamp<std::size_t>(args.limit, 1, 50);
    // The optional view points into `workspace`, which has to live until this call returns.
    auto results = journal.search_memory(args.query, limit, false,
                                         workspace ? std::optional<std::string_view>(*workspace) : std::nullopt);
    if (!results) return std::unexpected(std::move(results.error()));
    // No match counts as success, with a message in place of the heading.
    if (results->empty()) {
        line("No local Corvane Chat memory matched that query.");
        return {};
    }
    heading("Local Corvane Chat memory");
    for (std::size_t i = 0; i < results->size(); ++i) {
        const auto& r = (*results)[i];
        line("");
        line(std::to_string(i + 1) + ". [" + r.source + "] " + r.role + " \u00b7 " + r.title + " \u00b7 " +
             r.updated_at);
        // Shortens long bodies for display; the stored item is untouched.
        line(truncate_context_text(r.body, 700));
    }
    return {};
}

// Refuses what cannot run, opens the journal once, then hands it to the handler for the held
// arguments. The handlers borrow this connection, so it must stay open until std::visit returns.
Result<void> run_memory(const MemoryCommand& command) {
    bool semantic = false;
    // std::get_if gives null when the command holds another alternative, so at most one of these
    // two lines sets the flag.
    if (auto* a = std::get_if<MemoryImportArgs>(&command.command)) semantic = a->semantic;
    if (auto* a = std::get_if<MemorySearchArgs>(&command.command)) semantic = a->semantic;
    // Comes before the journal is opened, so a refused semantic request does not touch the local
    // store.
    if (semantic) return fail(std::string(kSemanticMemoryUnavailable));

    auto journal = ChatJournal::open();
    if (!journal) return std::unexpected(std::move(journal.error()));
    ChatJournal& j = *journal;
    // The branch is chosen at compile time from the argument type. A new alternative in the
    // variant needs its own line here, since without one the lambda would reach its end without
    // returning a value.
    return std::visit(
        [&](const auto& args) -> Result<void> {
            using Args = std::decay_t<decltype(args)>;
            if constexpr (std::is_same_v<Args, MemoryStatusArgs>) return status(j);
            if constexpr (std::is_same_v<Args, MemorySummarizeArgs>) return summarize(j, args);
            if constexpr (std::is_same_v<Args, MemoryForgetArgs>) return forget(j, args);
            if constexpr (std::is_same_v<Args, MemoryImportArgs>) return import(j, args);
            if constexpr (std::is_same_v<Args, MemorySearchArgs>) return search(j, args);
        },
        command.command);
}

}  // namespace

// Takes the command by value so the coroutine frame owns it. The work has no suspension point of
// its own and runs straight through on the calling thread once started.
Task<Result<void>> memory(MemoryCommand command) { co_return run_memory(command); }

}  // namespace corvane::inbox

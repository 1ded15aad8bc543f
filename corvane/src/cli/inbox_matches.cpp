// The `chat` (and `inbox`) matches as an `InboxCommand`.
#include "field_reader.hpp"

namespace corvane::cli::detail {

using namespace corvane::inbox;

namespace {

// Lifts a converted record into the command type one level up, and passes a failure on unchanged.
// Only Parent is named at the call; Record is deduced. Calls stack up: a MemoryForgetArgs becomes
// a MemoryCommand here, and that becomes an InboxCommand in inbox_from_matches.
template <class Parent, class Record>
std::expected<Parent, ParseExit> wrap(std::expected<Record, ParseExit> result) {
    if (!result) return Failure(std::move(result.error()));
    return Parent{std::move(*result)};
}

// Takes the matches of the `memory` level and looks one level deeper. The names compared here must
// equal those in the command tree; a subcommand added there without a branch here ends in the
// unknown-subcommand error.
std::expected<MemoryCommand, ParseExit> memory_from(const Matches& m) {
    const Matches* sub = m.subcommand();
    if (sub == nullptr) return no_subcommand();
    std::string_view name = sub->name;
    // No arguments to read, so no reader is needed and this branch cannot fail.
    if (name == "status") return MemoryCommand{MemoryStatusArgs{}};
    if (name == "summarize") {
        return wrap<MemoryCommand>(convert<MemorySummarizeArgs>(
            *sub, [](FieldReader& r) { return MemorySummarizeArgs{r.optional("workspace_id")}; }));
    }
    if (name == "forget") {
        // The braced values fill the record by position, so they must follow its member order.
        // They are also evaluated left to right, which decides which failure the reader records
        // first. Note that "workspace" is read as a flag here but as an optional value in `import`
        // and `search`.
        return wrap<MemoryCommand>(convert<MemoryForgetArgs>(*sub, [](FieldReader& r) {
            return MemoryForgetArgs{r.optional("thread"), r.flag("workspace"), r.optional("workspace_id")};
        }));
    }
    if (name == "import") {
        // A choice becomes an enumerator through the word's index in its table: the word at index
        // 1 yields the enumerator with value 1. The table and the enum must therefore keep the
        // same order. A limit that fails to parse reads as 0, but the recorded error makes convert
        // drop the whole record.
        return wrap<MemoryCommand>(convert<MemoryImportArgs>(*sub, [](FieldReader& r) {
            return MemoryImportArgs{r.choice<MemoryImportSource>("source", kMemoryImportSourceWords),
                                    r.optional("codex_home"), r.optional("workspace"),
                                    r.integer<std::size_t>("limit"), r.flag("semantic")};
        }));
    }
    if (name == "search") {
        // If the query is absent, the reader hands back an empty string and records an error, so
        // convert returns that error instead of a record with an empty query. `workspace` and
        // `all_workspaces` are passed on side by side; no precedence is settled here.
        return wrap<MemoryCommand>(convert<MemorySearchArgs>(*sub, [](FieldReader& r) {
            return MemorySearchArgs{r.string("query"), r.optional("workspace"), r.flag("all_workspaces"),
                                    r.integer<std::size_t>("limit"), r.flag("semantic")};
        }));
    }
    return unknown_subcommand(name);
}

std::expected<ContextCommand, ParseExit> context_from(const Matches& m) {
    const Matches* sub = m.subcommand();
    if (sub == nullptr) return no_subcommand();
    if (sub->name == "status") {
        return wrap<ContextCommand>(convert<ContextStatusArgs>(
            *sub, [](FieldReader& r) { return ContextStatusArgs{r.optional("workspace_id")}; }));
    }
    if (sub->name == "show") {
        // Both ways of naming a pack are carried over as given; nothing here chooses between
        // `last` and an explicit id.
        return wrap<ContextCommand>(convert<ContextShowArgs>(*sub, [](FieldReader& r) {
            return ContextShowArgs{r.flag("last"), r.optional("context_pack_id"), r.optional("workspace_id")};
        }));
    }
    return unknown_subcommand(sub->name);
}

std::expected<GraphCommand, ParseExit> graph_from(const Matches& m) {
    const Matches* sub = m.subcommand();
    if (sub == nullptr) return no_subcommand();
    if (sub->name == "refresh") {
        // Both values have the same type, so swapping them would still compile and silently
        // exchange the two fields.
        return wrap<GraphCommand>(convert<GraphRefreshArgs>(*sub, [](FieldReader& r) {
            return GraphRefreshArgs{r.optional("workspace"), r.optional("workspace_id")};
        }));
    }
    if (sub->name == "status") {
        return wrap<GraphCommand>(convert<GraphStatusArgs>(
            *sub, [](FieldReader& r) { return GraphStatusArgs{r.optional("workspace_id")}; }));
    }
    return unknown_subcommand(sub->name);
}

std::expected<RunnerCommand, ParseExit> runner_from(const Matches& m) {
    const Matches* sub = m.subcommand();
    if (sub == nullptr) return no_subcommand();
    if (sub->name == "rename") {
        // Handle and name are both required and both strings; only their order tells them apart.
        return wrap<RunnerCommand>(convert<RunnerRenameArgs>(*sub, [](FieldReader& r) {
            return RunnerRenameArgs{r.string("handle"), r.string("name"), r.optional("workspace_id")};
        }));
    }
    if (sub->name == "revoke") {
        return wrap<RunnerCommand>(convert<RunnerRevokeArgs>(*sub, [](FieldReader& r) {
            return RunnerRevokeArgs{r.string("handle"), r.optional("workspace_id")};
        }));
    }
    return unknown_subcommand(sub->name);
}

// Handed by name to convert, which owns the reader and checks its error after this returns. Unlike
// in the daemon, join and attach records, `api_base` is read as a required string, so the matches
// must hold a value for it. The neighbouring label and ticket share a type, so their order
// matters.
PairArgs pair_from(FieldReader& r) {
    return PairArgs{r.string("workspace"),      r.optional("workspace_id"), r.optional("label"),
                    r.optional("pairing_ticket"), r.string("api_base"),    r.string("chat_origin")};
}

// Fields are assigned by name, so the order of the lines affects only which failure is reported
// first. On a failure the remaining fields are still read, and convert then discards the record.
DaemonArgs daemon_from(FieldReader& r) {
    DaemonArgs a;
    a.once = r.flag("once");
    a.execute_review = r.flag("execute_review");
    a.dry_run = r.flag("dry_run");
    a.poll_seconds = r.integer<std::uint64_t>("poll_seconds");
    a.no_realtime = r.flag("no_realtime");
    // The runner, write authority and terminal backend tables are shared with invite and join, so
    // a change to one of them reaches all three commands.
    a.runner = r.choice<RunnerKind>("runner", kRunnerKindWords);
    a.name = r.optional("name");
    a.model = r.optional("model");
    a.write_authority = r.choice<WriteAuthority>("write_authority", kWriteAuthorityWords);
    // Takes the whole list of values, where the other readers take a single one.
    a.runner_command = r.strings("runner_command");
    a.persistent = r.flag("persistent");
    a.persistent_experimental = r.flag("persistent_experimental");
    a.terminal_backend = r.choice<TerminalBackend>("terminal_backend", kTerminalBackendWords);
    a.allow_codex_mcp = r.flag("allow_codex_mcp");
    a.memory = r.choice<MemoryMode>("memory", kMemoryModeWords);
    a.import_codex_memory = r.flag("import_codex_memory");
    a.semantic_memory = r.flag("semantic_memory");
    a.api_base = r.optional("api_base");
    return a;
}

InviteArgs invite_from(FieldReader& r) {
    InviteArgs a;
    a.runner = r.choice<RunnerKind>("runner", kRunnerKindWords);
    a.name = r.optional("name");
    a.persistent = r.flag("persistent");
    a.terminal_backend = r.choice<TerminalBackend>("terminal_backend", kTerminalBackendWords);
    a.model = r.optional("model");
    a.write_authority = r.choice<WriteAuthority>("write_authority", kWriteAuthorityWords);
    // Read as signed, whereas poll_seconds is read as unsigned.
    a.expires_minutes = r.integer<std::int64_t>("expires_minutes");
    return a;
}

JoinArgs join_from(FieldReader& r) {
    JoinArgs a;
    // The one plain string join requires; the refresh key may be absent and then stays empty as an
    // optional.
    a.invite = r.string("invite");
    a.refresh_key = r.optional("refresh_key");
    a.runner = r.choice<RunnerKind>("runner", kRunnerKindWords);
    a.name = r.optional("name");
    a.persistent = r.flag("persistent");
    a.terminal_backend = r.choice<TerminalBackend>("terminal_backend", kTerminalBackendWords);
    a.model = r.optional("model");
    a.write_authority = r.choice<WriteAuthority>("write_authority", kWriteAuthorityWords);
    a.once = r.flag("once");
    a.dry_run = r.flag("dry_run");
    a.allow_codex_mcp = r.flag("allow_codex_mcp");
    a.memory = r.choice<MemoryMode>("memory", kMemoryModeWords);
    a.semantic_memory = r.flag("semantic_memory");
    a.api_base = r.optional("api_base");
    return a;
}

AttachArgs attach_from(FieldReader& r) {
    AttachArgs a;
    a.once = r.flag("once");
    a.poll_seconds = r.integer<std::uint64_t>("poll_seconds");
    a.api_base = r.optional("api_base");
    a.target = r.choice<DeliveryTarget>("target", kDeliveryTargetWords);
    // Kept as an optional whatever the target is; the two are not checked against each other here.
    a.zenk_pane = r.optional("zenk_pane");
    a.print_only = r.flag("print_only");
    return a;
}

}  // namespace

// Entry point for the chat matches. Commands with arguments of their own go through convert and
// then wrap; memory, context, graph and runner have a further subcommand level, so their functions
// already return a result and need only wrap. An error from any depth reaches the caller
// unchanged.
std::expected<InboxCommand, ParseExit> inbox_from_matches(const Matches& m) {
    const Matches* sub = m.subcommand();
    if (sub == nullptr) return no_subcommand();
    std::string_view name = sub->name;
    if (name == "pair") return wrap<InboxCommand>(convert<PairArgs>(*sub, pair_from));
    if (name == "daemon") return wrap<InboxCommand>(convert<DaemonArgs>(*sub, daemon_from));
    if (name == "memory") return wrap<InboxCommand>(memory_from(*sub));
    if (name == "context") return wrap<InboxCommand>(context_from(*sub));
    if (name == "graph") return wrap<InboxCommand>(graph_from(*sub));
    // `runners` is a command with its own arguments, while `runner` below is a group; the exact
    // comparison keeps them apart.
    if (name == "runners") {
        return wrap<InboxCommand>(convert<RunnersArgs>(*sub, [](FieldReader& r) {
            return RunnersArgs{r.optional("workspace_id"), r.integer<std::size_t>("limit")};
        }));
    }
    if (name == "runner") return wrap<InboxCommand>(runner_from(*sub));
    if (name == "invite") return wrap<InboxCommand>(convert<InviteArgs>(*sub, invite_from));
    if (name == "join") return wrap<InboxCommand>(convert<JoinArgs>(*sub, join_from));
    if (name == "attach") return wrap<InboxCommand>(convert<AttachArgs>(*sub, attach_from));
    return unknown_subcommand(name);
}

}  // namespace corvane::cli::detail

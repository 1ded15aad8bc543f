// The parsed `chat` command line (also reachable as `inbox`): one record per
// subcommand, and the closed value sets its options take.
//
// Fields follow the declaration order of the command line. Paths are kept
// as the bytes given, unexpanded and unchecked; the subcommands check what
// they need. Plain values; safe to move between threads.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace corvane::inbox {

// Holds the outcome of parsing `chat` as plain data, with no behaviour of its own. `InboxCommand`
// wraps a variant whose alternative names the chosen subcommand; memory, context, graph and runner
// wrap a second variant, so a handler dispatches twice for those. Member initialisers supply the
// value a field has when nothing is assigned, while an empty optional keeps "not given" apart from
// an empty string. Each enum is paired with a word table by position, so the two must change
// together.
enum class RunnerKind { Codex, Claude, Gemini, Opencode };
enum class WriteAuthority { None, ReviewOnly, Direct, WorktreeIsolated };
enum class TerminalBackend { Auto, Pty, Zenk };
enum class MemoryMode { Auto, Off };
enum class MemoryImportSource { Codex };
enum class DeliveryTarget { Zenk, Stdout };

// Command-line words, in declaration order (indexed by the enumerator).
inline constexpr std::array<std::string_view, 4> kRunnerKindWords{"codex", "claude", "gemini", "opencode"};
// Position is the link to the enum: `WorktreeIsolated` has the value 3 and so finds
// "worktree-isolated". An enumerator inserted in the middle shifts the later ones onto wrong words
// unless the table gets its word at the same place.
inline constexpr std::array<std::string_view, 4> kWriteAuthorityWords{"none", "review-only", "direct",
                                                                      "worktree-isolated"};
inline constexpr std::array<std::string_view, 3> kTerminalBackendWords{"auto", "pty", "zenk"};
inline constexpr std::array<std::string_view, 2> kMemoryModeWords{"auto", "off"};
inline constexpr std::array<std::string_view, 1> kMemoryImportSourceWords{"codex"};
inline constexpr std::array<std::string_view, 2> kDeliveryTargetWords{"zenk", "stdout"};

std::string_view word(RunnerKind value);
std::string_view word(WriteAuthority value);
std::string_view word(TerminalBackend value);
std::string_view word(MemoryMode value);
std::string_view word(MemoryImportSource value);
std::string_view word(DeliveryTarget value);

struct PairArgs {
    std::string workspace;
    std::optional<std::string> workspace_id;
    std::optional<std::string> label;
    std::optional<std::string> pairing_ticket;
    // Not optional, unlike `api_base` in the daemon, join and attach records: a reader of this
    // record can't tell an omitted value from one that was filled in.
    std::string api_base;
    std::string chat_origin;
};

struct DaemonArgs {
    bool once = false;
    bool execute_review = false;
    bool dry_run = false;
    std::uint64_t poll_seconds = 30;
    bool no_realtime = false;
    RunnerKind runner = RunnerKind::Codex;
    std::optional<std::string> name;
    std::optional<std::string> model;
    // The initialiser matters: a value-initialised `WriteAuthority` would be `None`, the
    // enumerator with value 0.
    WriteAuthority write_authority = WriteAuthority::Direct;
    // One element per word, so no shell quoting is involved. As a trailing option it swallows
    // later options too: `--runner-command codex exec --model x` gives four words here and leaves
    // `model` empty.
    std::vector<std::string> runner_command;
    bool persistent = false;
    bool persistent_experimental = false;
    TerminalBackend terminal_backend = TerminalBackend::Auto;
    bool allow_codex_mcp = false;
    MemoryMode memory = MemoryMode::Auto;
    bool import_codex_memory = false;
    bool semantic_memory = false;
    std::optional<std::string> api_base;
};

struct MemoryStatusArgs {};
struct MemorySummarizeArgs {
    std::optional<std::string> workspace_id;
};
struct MemoryForgetArgs {
    std::optional<std::string> thread;
    // A switch here, whereas `workspace` in the import and search records carries a string.
    // Nothing in the type stops `thread` and this from being set together, or both being left out.
    bool workspace = false;
    std::optional<std::string> workspace_id;
};
struct MemoryImportArgs {
    MemoryImportSource source = MemoryImportSource::Codex;
    std::optional<std::string> codex_home;
    std::optional<std::string> workspace;
    std::size_t limit = 100;
    bool semantic = false;
};
struct MemorySearchArgs {
    std::string query;
    std::optional<std::string> workspace;
    bool all_workspaces = false;
    std::size_t limit = 8;
    bool semantic = false;
};
using MemorySubcommand =
    std::variant<MemoryStatusArgs, MemorySummarizeArgs, MemoryForgetArgs, MemoryImportArgs, MemorySearchArgs>;
struct MemoryCommand {
    MemorySubcommand command;
};

struct ContextStatusArgs {
    std::optional<std::string> workspace_id;
};
struct ContextShowArgs {
    // Starts as true, so a true value alone doesn't show that `context_pack_id` is absent.
    bool last = true;
    std::optional<std::string> context_pack_id;
    std::optional<std::string> workspace_id;
};
using ContextSubcommand = std::variant<ContextStatusArgs, ContextShowArgs>;
struct ContextCommand {
    ContextSubcommand command;
};

struct GraphRefreshArgs {
    std::optional<std::string> workspace;
    std::optional<std::string> workspace_id;
};
struct GraphStatusArgs {
    std::optional<std::string> workspace_id;
};
using GraphSubcommand = std::variant<GraphRefreshArgs, GraphStatusArgs>;
struct GraphCommand {
    GraphSubcommand command;
};

struct RunnersArgs {
    std::optional<std::string> workspace_id;
    std::size_t limit = 20;
};

struct RunnerRenameArgs {
    std::string handle;
    std::string name;
    std::optional<std::string> workspace_id;
};
struct RunnerRevokeArgs {
    std::string handle;
    std::optional<std::string> workspace_id;
};
using RunnerSubcommand = std::variant<RunnerRenameArgs, RunnerRevokeArgs>;
struct RunnerCommand {
    RunnerSubcommand command;
};

struct InviteArgs {
    RunnerKind runner = RunnerKind::Codex;
    std::optional<std::string> name;
    bool persistent = false;
    TerminalBackend terminal_backend = TerminalBackend::Auto;
    std::optional<std::string> model;
    WriteAuthority write_authority = WriteAuthority::Direct;
    // Signed, so zero and negative values fit the type. `runner_join_command` doesn't pass the
    // lifetime on, and `JoinArgs` has no field for it.
    std::int64_t expires_minutes = 15;
};

struct JoinArgs {
    std::string invite;
    std::optional<std::string> refresh_key;
    RunnerKind runner = RunnerKind::Codex;
    std::optional<std::string> name;
    bool persistent = false;
    TerminalBackend terminal_backend = TerminalBackend::Auto;
    std::optional<std::string> model;
    WriteAuthority write_authority = WriteAuthority::Direct;
    bool once = false;
    bool dry_run = false;
    bool allow_codex_mcp = false;
    MemoryMode memory = MemoryMode::Auto;
    bool semantic_memory = false;
    std::optional<std::string> api_base;
};

struct AttachArgs {
    bool once = false;
    // The default lies above `kAttachMinimumPollSeconds`, which is 3; smaller values can still be
    // stored here.
    std::uint64_t poll_seconds = 5;
    std::optional<std::string> api_base;
    DeliveryTarget target = DeliveryTarget::Zenk;
    // Empty doesn't yet mean that there is no pane, because `resolve_attach_target` goes on to
    // environment variables.
    std::optional<std::string> zenk_pane;
    bool print_only = false;
};

using InboxSubcommand = std::variant<PairArgs, DaemonArgs, MemoryCommand, ContextCommand, GraphCommand, RunnersArgs,
                                     RunnerCommand, InviteArgs, JoinArgs, AttachArgs>;

// A default-constructed command holds `PairArgs`, the variant's first alternative, so reordering
// the variant changes that default as well as the value of `index()`.
struct InboxCommand {
    InboxSubcommand command;
};

}  // namespace corvane::inbox

// corvane's command tree as tables: every command, option, default and help
// text in one place.
#include <array>

#include "corvane/cli/cli.hpp"
#include "corvane/inbox/args.hpp"
#include "corvane/service.hpp"

namespace corvane::cli {

namespace {

using inbox::kDeliveryTargetWords;
using inbox::kMemoryImportSourceWords;
using inbox::kMemoryModeWords;
using inbox::kRunnerKindWords;
using inbox::kTerminalBackendWords;
using inbox::kWriteAuthorityWords;

// The parser accepts exactly these spellings, with no case folding or prefixes.
constexpr std::array<std::string_view, 2> kLoginMethodChoices{"device", "password"};
constexpr std::string_view kTerminalBackendEnv = "CORVANE_TERMINAL_BACKEND";

// No value name or kind is needed, because a switch takes no value: "--json=1" is refused, and a
// finished parse stores "true" or "false" for it.
constexpr ArgSpec sw(std::string_view id, std::string_view long_name, std::string_view help = {}) {
    return ArgSpec{.id = id, .style = ArgStyle::Switch, .long_name = long_name, .help = help};
}

// Without a default an absent option gets no entry, so Matches::value returns nullopt and the
// reader can tell that it was not set. A default is text even for numbers, and nothing checks it
// against kind during the parse.
constexpr ArgSpec opt(std::string_view id, std::string_view long_name, std::string_view value_name,
                      ValueKind kind = ValueKind::String, std::optional<std::string_view> default_value = {},
                      std::string_view help = {}) {
    return ArgSpec{.id = id,
                   .style = ArgStyle::Option,
                   .long_name = long_name,
                   .value_name = value_name,
                   .kind = kind,
                   .default_value = default_value,
                   .help = help};
}

// The default is not optional here, which is why login's method, having none, spells out its
// ArgSpec instead. choices is a view, so the array behind it must live as long as the table.
constexpr ArgSpec choice(std::string_view id, std::string_view long_name, std::string_view value_name,
                         std::span<const std::string_view> choices, std::string_view default_value,
                         std::string_view help = {}) {
    return ArgSpec{.id = id,
                   .style = ArgStyle::Option,
                   .long_name = long_name,
                   .value_name = value_name,
                   .kind = ValueKind::Choice,
                   .choices = choices,
                   .default_value = default_value,
                   .help = help};
}

// There is no long name: the parser fills positionals by their order in the args table, and the id
// is only the key under which the value is stored.
constexpr ArgSpec positional(std::string_view id, std::string_view value_name) {
    return ArgSpec{.id = id, .style = ArgStyle::Positional, .value_name = value_name, .required = true};
}

// Works on a copy, so it can wrap another helper inside a table. The parser does not look at
// hidden, so such an option is accepted like any other.
constexpr ArgSpec hidden(ArgSpec arg) {
    arg.hidden = true;
    return arg;
}

// The parser reports a required argument as missing before it would look at its default, so
// wrapping an option that has one makes that default useless.
constexpr ArgSpec required(ArgSpec arg) {
    arg.required = true;
    return arg;
}

// --terminal-backend: hidden, and read from the environment when absent.
constexpr ArgSpec terminal_backend(std::string_view help = {}) {
    // The order of precedence is the typed option, then the variable, then "auto". The variable
    // must hold one of the listed words, or the command fails although the option was never typed;
    // an empty variable falls through to "auto".
    ArgSpec arg = choice("terminal_backend", "terminal-backend", "TERMINAL_BACKEND", kTerminalBackendWords, "auto", help);
    arg.env = kTerminalBackendEnv;
    arg.hidden = true;
    return arg;
}

// Shared by daemon, invite and join so that their default runner cannot drift apart.
constexpr ArgSpec runner_arg = choice("runner", "runner", "RUNNER", kRunnerKindWords, "codex");
// Has no default, so leaving it out stays distinguishable from naming a workspace.
constexpr ArgSpec workspace_id_arg = opt("workspace_id", "workspace-id", "WORKSPACE_ID");

// auth

constexpr ArgSpec login_args[] = {
    opt("api_base", "api-base", "API_BASE"),
    ArgSpec{.id = "method",
            .style = ArgStyle::Option,
            .long_name = "method",
            .value_name = "METHOD",
            .kind = ValueKind::Choice,
            .choices = kLoginMethodChoices},
    opt("email", "email", "EMAIL"),
    opt("password", "password", "PASSWORD"),
};
// Used by whoami, status and doctor, whose conversions all read the id "json".
constexpr ArgSpec json_args[] = {sw("json", "json")};

// auth_from compares these names as strings, so a new or renamed row needs the matching branch
// there. The table stands before the one that refers to it because a constexpr initialiser can
// only use what is already declared.
constexpr CommandSpec auth_subcommands[] = {
    {.name = "login", .about = "Sign in and store a local token", .args = login_args},
    {.name = "logout", .about = "Clear your local token"},
    {.name = "whoami", .about = "Show the current account", .args = json_args},
    {.name = "status", .about = "Check your current account and token", .args = json_args},
};

// chat

constexpr ArgSpec pair_args[] = {
    opt("workspace", "workspace", "WORKSPACE", ValueKind::Path, "."),
    workspace_id_arg,
    opt("label", "label", "LABEL"),
    opt("pairing_ticket", "pairing-ticket", "PAIRING_TICKET"),
    opt("api_base", "api-base", "API_BASE", ValueKind::String, kDefaultApiBase),
    opt("chat_origin", "chat-origin", "CHAT_ORIGIN", ValueKind::String, kDefaultChatOrigin),
};

// The two persistent switches have separate ids, and the parser links neither to the other nor to
// the runner command, so whoever reads the values must combine them. The runner command swallows
// every word after it, so it has to come last on the command line. api_base has no default here,
// unlike in pair, so its absence stays visible.
constexpr ArgSpec daemon_args[] = {
    sw("once", "once"),
    hidden(sw("execute_review", "execute-review")),
    sw("dry_run", "dry-run"),
    hidden(opt("poll_seconds", "poll-seconds", "POLL_SECONDS", ValueKind::U64, "30")),
    hidden(sw("no_realtime", "no-realtime")),
    runner_arg,
    opt("name", "name", "NAME", ValueKind::String, {},
        "Optional public chat handle for this local runner. Corvane adds a short timestamp suffix for collision "
        "safety."),
    opt("model", "model", "MODEL", ValueKind::String, {},
        "Model passed to the selected CLI at startup. Fresh mode uses this per turn; persistent mode starts the local "
        "CLI with it."),
    choice("write_authority", "write-authority", "WRITE_AUTHORITY", kWriteAuthorityWords, "direct",
           "Runner write authority advertised to Corvane Chat: none, review-only, direct, or worktree-isolated."),
    ArgSpec{.id = "runner_command",
            .style = ArgStyle::Trailing,
            .long_name = "runner-command",
            .value_name = "COMMAND",
            .help = "Advanced: run this local CLI command instead of the selected runner. Implies persistent mode."},
    sw("persistent", "persistent", "Advanced: keep the selected local CLI open between turns. Experimental."),
    sw("persistent_experimental", "persistent-experimental",
       "Alias for --persistent that makes the experimental posture explicit."),
    terminal_backend("Hidden persistent terminal backend override for diagnostics."),
    sw("allow_codex_mcp", "allow-codex-mcp",
       "Codex only: load Codex user config and MCP servers. Off by default for speed."),
    choice("memory", "memory", "MEMORY", kMemoryModeWords, "auto",
           "Local memory mode. Auto journals turns and retrieves relevant local memory; off disables retrieval."),
    sw("import_codex_memory", "import-codex-memory",
       "Import matching local Codex session logs into Corvane Chat memory before the runner starts."),
    sw("semantic_memory", "semantic-memory",
       "Opt into local semantic memory. Requires a semantic-enabled build; first use downloads about 91 MB."),
    opt("api_base", "api-base", "API_BASE"),
};

constexpr ArgSpec memory_summarize_args[] = {workspace_id_arg};
// The id "workspace" is a switch here but a path option in other tables, so it must be read as a
// flag. Neither it nor thread is required, and giving both or none passes the parser.
constexpr ArgSpec memory_forget_args[] = {
    opt("thread", "thread", "THREAD"),
    sw("workspace", "workspace"),
    workspace_id_arg,
};
// Usize makes the parser refuse text such as "-1" or "ten" for the limit, and 100 applies when it
// is left out. The two path options have no default, so their absence is passed on to the reader.
constexpr ArgSpec memory_import_args[] = {
    choice("source", "source", "SOURCE", kMemoryImportSourceWords, "codex"),
    opt("codex_home", "codex-home", "CODEX_HOME", ValueKind::Path),
    opt("workspace", "workspace", "WORKSPACE", ValueKind::Path),
    opt("limit", "limit", "LIMIT", ValueKind::Usize, "100"),
    sw("semantic", "semantic",
       "Also build local semantic embeddings. Requires a semantic-enabled build; first use downloads about 91 MB."),
};
// The query is a single word to the parser, so several words need shell quotes; a second bare word
// is an unexpected argument. A query that starts with "-" has to follow "--", as in "search --
// -x".
constexpr ArgSpec memory_search_args[] = {
    positional("query", "QUERY"),
    opt("workspace", "workspace", "WORKSPACE", ValueKind::Path),
    sw("all_workspaces", "all-workspaces",
       "Search imported memory from every workspace instead of the current paired workspace."),
    opt("limit", "limit", "LIMIT", ValueKind::Usize, "8"),
    sw("semantic", "semantic", "Use local semantic embeddings when available. Requires a semantic-enabled build."),
};
// A row without args still answers --help, which the parser handles before it looks in the table;
// other options are refused.
constexpr CommandSpec memory_subcommands[] = {
    {.name = "status", .about = "Show local Corvane Chat memory status"},
    {.name = "summarize", .about = "Show local continuity summaries", .args = memory_summarize_args},
    {.name = "forget", .about = "Forget local runner memory for a thread or workspace", .args = memory_forget_args},
    {.name = "import", .about = "Import local agent history into Corvane Chat memory", .args = memory_import_args},
    {.name = "search", .about = "Search local Corvane Chat memory", .args = memory_search_args},
};

// Shared by the status commands of context and graph.
constexpr ArgSpec workspace_id_only[] = {workspace_id_arg};
// The "last" switch has its own default, which the parser applies before its usual "false", so it
// reads as true whether typed or not and only given() tells the two apart.
constexpr ArgSpec context_show_args[] = {
    ArgSpec{.id = "last", .style = ArgStyle::Switch, .long_name = "last", .default_value = "true"},
    opt("context_pack_id", "context-pack-id", "CONTEXT_PACK_ID"),
    workspace_id_arg,
};
constexpr CommandSpec context_subcommands[] = {
    {.name = "status", .about = "Show local context-pack status", .args = workspace_id_only},
    {.name = "show", .about = "Show context-pack sources", .args = context_show_args},
};

// The workspace has no default here, unlike the "." in pair, so the reader sees when it was left
// out.
constexpr ArgSpec graph_refresh_args[] = {
    opt("workspace", "workspace", "WORKSPACE", ValueKind::Path),
    workspace_id_arg,
};
constexpr CommandSpec graph_subcommands[] = {
    {.name = "refresh", .about = "Refresh local repo graph context for the paired workspace", .args = graph_refresh_args},
    {.name = "status", .about = "Show local repo graph freshness and coverage", .args = workspace_id_only},
};

// Belongs to the plural "runners" command. Names are compared whole, so "runner" never selects it.
constexpr ArgSpec runners_args[] = {
    workspace_id_arg,
    opt("limit", "limit", "LIMIT", ValueKind::Usize, "20"),
};

// Row order is the word order: "rename old new" stores old as the handle and new as the name.
// Swapping the two rows would swap their meaning with no error.
constexpr ArgSpec runner_rename_args[] = {
    positional("handle", "HANDLE"),
    positional("name", "NAME"),
    workspace_id_arg,
};
constexpr ArgSpec runner_revoke_args[] = {
    positional("handle", "HANDLE"),
    workspace_id_arg,
};
// Bare "chat runner" has nothing to run, so it ends with this command's help and exit code 2.
constexpr CommandSpec runner_subcommands[] = {
    {.name = "rename", .about = "Rename a local runner handle in this workspace", .args = runner_rename_args},
    {.name = "revoke", .about = "Revoke a local runner session in this workspace", .args = runner_revoke_args},
};

// The expiry is the one I64 option in these tables, which lets "--expires-minutes -5" be read as a
// value instead of a flag. The parser checks only that it fits the type; its range is left to the
// code that uses it.
constexpr ArgSpec invite_args[] = {
    runner_arg,
    opt("name", "name", "NAME"),
    sw("persistent", "persistent"),
    terminal_backend(),
    opt("model", "model", "MODEL"),
    choice("write_authority", "write-authority", "WRITE_AUTHORITY", kWriteAuthorityWords, "direct"),
    opt("expires_minutes", "expires-minutes", "EXPIRES_MINUTES", ValueKind::I64, "15"),
};

// The invite is a named option made required, so join without it fails once all words have been
// read. The defaults for runner, write authority and memory repeat those of daemon and need
// changing in both tables.
constexpr ArgSpec join_args[] = {
    required(opt("invite", "invite", "INVITE")),
    opt("refresh_key", "refresh-key", "REFRESH_KEY"),
    runner_arg,
    opt("name", "name", "NAME"),
    sw("persistent", "persistent"),
    terminal_backend(),
    opt("model", "model", "MODEL"),
    choice("write_authority", "write-authority", "WRITE_AUTHORITY", kWriteAuthorityWords, "direct"),
    sw("once", "once"),
    sw("dry_run", "dry-run"),
    sw("allow_codex_mcp", "allow-codex-mcp"),
    choice("memory", "memory", "MEMORY", kMemoryModeWords, "auto"),
    sw("semantic_memory", "semantic-memory"),
    opt("api_base", "api-base", "API_BASE"),
};

// Polls every 5 seconds by default where daemon uses 30. The options need no hidden mark of their
// own to stay off the main list, since the attach row itself is hidden.
constexpr ArgSpec attach_args[] = {
    sw("once", "once"),
    opt("poll_seconds", "poll-seconds", "POLL_SECONDS", ValueKind::U64, "5"),
    opt("api_base", "api-base", "API_BASE"),
    choice("target", "target", "TARGET", kDeliveryTargetWords, "zenk"),
    opt("zenk_pane", "zenk-pane", "ZENK_PANE"),
    sw("print_only", "print-only"),
};

// Rows with subcommands carry no args: the parser treats every plain word after such a command as
// a subcommand name, so a positional there could never be filled.
constexpr CommandSpec chat_subcommands[] = {
    {.name = "pair", .about = "Pair this machine with Corvane Chat", .args = pair_args},
    {.name = "daemon", .about = "Run a local Corvane Chat runner", .args = daemon_args},
    {.name = "memory", .about = "Manage local Corvane Chat memory", .subcommands = memory_subcommands},
    {.name = "context", .about = "Inspect local Corvane Chat context packs", .subcommands = context_subcommands},
    {.name = "graph", .about = "Manage local Corvane Chat repo graph context", .subcommands = graph_subcommands},
    {.name = "runners", .about = "List local Corvane Chat runners for this workspace", .args = runners_args},
    {.name = "runner", .about = "Rename or revoke a local Corvane Chat runner", .subcommands = runner_subcommands},
    {.name = "invite", .about = "Create a short-lived local runner invite", .args = invite_args},
    {.name = "join", .about = "Join Corvane Chat with a local runner invite", .args = join_args},
    {.name = "attach",
     .about = "Deliver remote chat jobs into an already-open local AI CLI",
     .args = attach_args,
     .hidden = true},
};

// chat and inbox point at the same table, so a change to one shows up under both names. The inbox
// row is hidden but parses normally, and its matches keep the name "inbox".
constexpr CommandSpec top_commands[] = {
    {.name = "auth", .about = "Sign in and manage your Corvane account", .subcommands = auth_subcommands},
    {.name = "chat", .about = "Run secure local Corvane Chat pairing and runners", .subcommands = chat_subcommands},
    {.name = "inbox", .about = "Pair and run encrypted Corvane Chat jobs", .subcommands = chat_subcommands, .hidden = true},
    {.name = "doctor", .about = "Check your local setup", .args = json_args},
};

// This is the one row that sets a version, which the parser requires before it answers --version
// or -V. The version text uses this name, while usage lines use the name the program was started
// under.
constexpr CommandSpec root{.name = kProgramName, .about = kAbout, .subcommands = top_commands, .version = kVersion};

}  // namespace

// The tables have static storage, so the pointers to their rows that the parser collects in its
// chains stay valid for the whole run.
const CommandSpec& command_tree() { return root; }

}  // namespace corvane::cli

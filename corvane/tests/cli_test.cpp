#include "corvane/cli/cli.hpp"

#include <map>

#include <gtest/gtest.h>

#include "corvane/output/console.hpp"
#include "corvane/service.hpp"

namespace corvane::cli {
namespace {

using namespace corvane::inbox;

std::expected<Cli, ParseExit> parse_line(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
    args.insert(args.begin(), "corvane");
    return parse_cli(args, [env](std::string_view name) -> std::optional<std::string> {
        auto it = env.find(std::string(name));
        if (it == env.end()) return std::nullopt;
        return it->second;
    });
}

template <class Record>
Record chat(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
    args.insert(args.begin(), "chat");
    auto cli = parse_line(args, env);
    EXPECT_TRUE(cli) << (cli ? "" : output::strip_styles(cli.error().text));
    if (!cli) return Record{};
    const auto& command = std::get<InboxCommand>(cli->command).command;
    return std::get<Record>(command);
}

TEST(CorvaneCli, AbsentOptionsTakeTheirDefaults) {
    auto daemon = chat<DaemonArgs>({"daemon"});
    EXPECT_EQ(daemon.poll_seconds, 30u);
    EXPECT_EQ(daemon.runner, RunnerKind::Codex);
    EXPECT_EQ(daemon.write_authority, WriteAuthority::Direct);
    EXPECT_EQ(daemon.memory, MemoryMode::Auto);
    EXPECT_EQ(daemon.terminal_backend, TerminalBackend::Auto);
    EXPECT_FALSE(daemon.name);
    EXPECT_TRUE(daemon.runner_command.empty());
    EXPECT_FALSE(daemon.once || daemon.persistent || daemon.no_realtime);

    EXPECT_EQ(chat<AttachArgs>({"attach"}).poll_seconds, 5u);
    EXPECT_EQ(chat<AttachArgs>({"attach"}).target, DeliveryTarget::Zenk);
    EXPECT_EQ(chat<InviteArgs>({"invite"}).expires_minutes, 15);
    EXPECT_EQ(chat<RunnersArgs>({"runners"}).limit, 20u);
    auto import = std::get<MemoryImportArgs>(chat<MemoryCommand>({"memory", "import"}).command);
    EXPECT_EQ(import.limit, 100u);
    EXPECT_EQ(import.source, MemoryImportSource::Codex);
    EXPECT_EQ(std::get<MemorySearchArgs>(chat<MemoryCommand>({"memory", "search", "q"}).command).limit, 8u);

    auto pair = chat<PairArgs>({"pair"});
    EXPECT_EQ(pair.workspace, ".");
    EXPECT_EQ(pair.api_base, kDefaultApiBase);
    EXPECT_EQ(pair.chat_origin, kDefaultChatOrigin);
}

TEST(CorvaneCli, EveryDaemonOptionLandsInItsField) {
    auto d = chat<DaemonArgs>({"daemon", "--once", "--execute-review", "--dry-run", "--poll-seconds", "7",
                               "--no-realtime", "--runner", "opencode", "--name", "Review Bot", "--model", "m",
                               "--write-authority", "review-only", "--persistent", "--persistent-experimental",
                               "--terminal-backend", "zenk", "--allow-codex-mcp", "--memory", "off",
                               "--import-codex-memory", "--semantic-memory", "--api-base", "http://x"});
    EXPECT_TRUE(d.once && d.execute_review && d.dry_run && d.no_realtime && d.persistent &&
                d.persistent_experimental && d.allow_codex_mcp && d.import_codex_memory && d.semantic_memory);
    EXPECT_EQ(d.poll_seconds, 7u);
    EXPECT_EQ(d.runner, RunnerKind::Opencode);
    EXPECT_EQ(d.name, "Review Bot");
    EXPECT_EQ(d.model, "m");
    EXPECT_EQ(d.write_authority, WriteAuthority::ReviewOnly);
    EXPECT_EQ(d.terminal_backend, TerminalBackend::Zenk);
    EXPECT_EQ(d.memory, MemoryMode::Off);
    EXPECT_EQ(d.api_base, "http://x");
}

TEST(CorvaneCli, RunnerCommandSwallowsTheRestOfTheLine) {
    auto d = chat<DaemonArgs>({"daemon", "--runner-command", "claude", "--model", "opus"});
    EXPECT_EQ(d.runner_command, (std::vector<std::string>{"claude", "--model", "opus"}));
    EXPECT_FALSE(d.model);
}

TEST(CorvaneCli, TerminalBackendFromTheEnvironment) {
    const std::map<std::string, std::string> pty{{"CORVANE_TERMINAL_BACKEND", "pty"}};
    EXPECT_EQ(chat<DaemonArgs>({"daemon"}, pty).terminal_backend, TerminalBackend::Pty);
    EXPECT_EQ(chat<InviteArgs>({"invite"}, pty).terminal_backend, TerminalBackend::Pty);
    EXPECT_EQ(chat<JoinArgs>({"join", "--invite", "i"}, pty).terminal_backend, TerminalBackend::Pty);
    EXPECT_EQ(chat<DaemonArgs>({"daemon", "--terminal-backend", "zenk"}, pty).terminal_backend, TerminalBackend::Zenk);

    const std::map<std::string, std::string> bad{{"CORVANE_TERMINAL_BACKEND", "screen"}};
    for (auto args : {std::vector<std::string>{"chat", "daemon"}, {"chat", "invite"}, {"chat", "join", "--invite", "i"}}) {
        auto cli = parse_line(args, bad);
        ASSERT_FALSE(cli);
        EXPECT_EQ(cli.error().status, 2);
        EXPECT_EQ(output::strip_styles(cli.error().text),
                  "error: invalid value 'screen' for '--terminal-backend <TERMINAL_BACKEND>'\n"
                  "  [possible values: auto, pty, zenk]\n\nFor more information, try '--help'.\n");
    }
    EXPECT_TRUE(parse_line({"chat", "pair"}, bad));
    EXPECT_TRUE(parse_line({"chat", "daemon", "--terminal-backend", "pty"}, bad));
}

TEST(CorvaneCli, ContextShowLastIsAlwaysTrue) {
    EXPECT_TRUE(std::get<ContextShowArgs>(chat<ContextCommand>({"context", "show"}).command).last);
    EXPECT_TRUE(std::get<ContextShowArgs>(chat<ContextCommand>({"context", "show", "--last"}).command).last);
}

TEST(CorvaneCli, WorkspaceIsASwitchOnlyForMemoryForget) {
    auto forget = std::get<MemoryForgetArgs>(chat<MemoryCommand>({"memory", "forget", "--workspace"}).command);
    EXPECT_TRUE(forget.workspace);
    auto import =
        std::get<MemoryImportArgs>(chat<MemoryCommand>({"memory", "import", "--workspace", "."}).command);
    EXPECT_EQ(import.workspace, ".");
    EXPECT_EQ(parse_line({"chat", "memory", "forget", "--workspace", "."}).error().status, 2);
}

TEST(CorvaneCli, PositionalsOfRunnerCommands) {
    auto rename = std::get<RunnerRenameArgs>(chat<RunnerCommand>({"runner", "rename", "old", "new"}).command);
    EXPECT_EQ(rename.handle, "old");
    EXPECT_EQ(rename.name, "new");
    auto revoke = std::get<RunnerRevokeArgs>(
        chat<RunnerCommand>({"runner", "revoke", "@codex_00042", "--workspace-id", "w"}).command);
    EXPECT_EQ(revoke.handle, "@codex_00042");
    EXPECT_EQ(revoke.workspace_id, "w");
    EXPECT_EQ(parse_line({"chat", "runner", "rename", "old"}).error().status, 2);
}

TEST(CorvaneCli, InboxIsChatUnderAnotherName) {
    auto chat_cli = parse_line({"chat", "daemon", "--runner", "claude"});
    auto inbox_cli = parse_line({"inbox", "daemon", "--runner", "claude"});
    ASSERT_TRUE(chat_cli && inbox_cli);
    EXPECT_EQ(std::get<DaemonArgs>(std::get<InboxCommand>(inbox_cli->command).command).runner, RunnerKind::Claude);
    EXPECT_EQ(chat_cli->command.index(), inbox_cli->command.index());
}

TEST(CorvaneCli, AuthAndDoctorRecords) {
    auto login = parse_line({"auth", "login", "--method", "password", "--email", "a@b"});
    ASSERT_TRUE(login);
    auto args = std::get<LoginArgs>(std::get<AuthCommand>(login->command).command);
    EXPECT_EQ(args.method, LoginMethod::Password);
    EXPECT_EQ(args.email, "a@b");
    EXPECT_FALSE(args.api_base);
    EXPECT_EQ(parse_line({"auth", "login", "--method", "sms"}).error().status, 2);
    auto status = parse_line({"auth", "status", "--json"});
    EXPECT_TRUE(std::get<StatusArgs>(std::get<AuthCommand>(status->command).command).json);
    EXPECT_TRUE(std::get<DoctorCommand>(parse_line({"doctor", "--json"})->command).json);
    EXPECT_EQ(parse_line({"auth", "--version"}).error().status, 2);
}

TEST(CorvaneCli, ConversionErrorsAreUsageErrors) {
    Matches empty;
    auto cli = cli_from_matches(empty);
    ASSERT_FALSE(cli);
    EXPECT_EQ(cli.error().status, 2);
    EXPECT_EQ(output::strip_styles(cli.error().text),
              "error: a subcommand is required but one was not provided\n\nFor more information, try '--help'.\n");
}

}  // namespace
}  // namespace corvane::cli

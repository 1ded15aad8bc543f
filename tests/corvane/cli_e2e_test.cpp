// corvane's command line end to end: help, version, grammar errors and the
// route of every command to its handler, with exact output and status.
#include <gtest/gtest.h>

#include "corvane_process.hpp"

namespace corvane_e2e {
namespace {

// Runs corvane with many argument lists and compares standard output, standard error and exit
// status with exact texts. Help that was asked for goes to standard output with status 0, while a
// missing command or a grammar error goes to standard error with status 2. A command that parses
// but then fails in its handler ends with status 1. Most tables go through expect_cases, which
// runs its rows in one home; the handler test has its own loop, because it runs each row under
// both `chat` and `inbox`.
const std::string kTopHelp =
    "Securely connect local coding agents to Corvane Chat.\n"
    "\n"
    "Usage: corvane <COMMAND>\n"
    "\n"
    "Commands:\n"
    "  auth    Sign in and manage your Corvane account\n"
    "  chat    Run secure local Corvane Chat pairing and runners\n"
    "  doctor  Check your local setup\n"
    "  help    Print this message or the help of the given subcommand(s)\n"
    "\n"
    "Options:\n"
    "  -h, --help     Print help\n"
    "  -V, --version  Print version\n";

const std::string kAuthHelp =
    "Sign in and manage your Corvane account\n"
    "\n"
    "Usage: corvane auth <COMMAND>\n"
    "\n"
    "Commands:\n"
    "  login   Sign in and store a local token\n"
    "  logout  Clear your local token\n"
    "  whoami  Show the current account\n"
    "  status  Check your current account and token\n"
    "  help    Print this message or the help of the given subcommand(s)\n"
    "\n"
    "Options:\n"
    "  -h, --help  Print help\n";

// Shared by the two help texts below and defined before them for a reason: strings at this level
// are built in order of definition, so moving it under them would make them append a string that
// does not exist yet. `attach` has no entry here, although the handler test further down reaches
// it.
const std::string kChatCommands =
    "Commands:\n"
    "  pair     Pair this machine with Corvane Chat\n"
    "  daemon   Run a local Corvane Chat runner\n"
    "  memory   Manage local Corvane Chat memory\n"
    "  context  Inspect local Corvane Chat context packs\n"
    "  graph    Manage local Corvane Chat repo graph context\n"
    "  runners  List local Corvane Chat runners for this workspace\n"
    "  runner   Rename or revoke a local Corvane Chat runner\n"
    "  invite   Create a short-lived local runner invite\n"
    "  join     Join Corvane Chat with a local runner invite\n"
    "  help     Print this message or the help of the given subcommand(s)\n"
    "\n"
    "Options:\n"
    "  -h, --help  Print help\n";

// `chat` and `inbox` offer the same commands and options; only the description and the name in the
// usage line differ.
const std::string kChatHelp =
    "Run secure local Corvane Chat pairing and runners\n\nUsage: corvane chat <COMMAND>\n\n" + kChatCommands;
const std::string kInboxHelp =
    "Pair and run encrypted Corvane Chat jobs\n\nUsage: corvane inbox <COMMAND>\n\n" + kChatCommands;

// Expected in two places: on standard output for `chat help graph`, and on standard error when
// `chat graph` is given no command.
const std::string kGraphHelp =
    "Manage local Corvane Chat repo graph context\n"
    "\n"
    "Usage: corvane chat graph <COMMAND>\n"
    "\n"
    "Commands:\n"
    "  refresh  Refresh local repo graph context for the paired workspace\n"
    "  status   Show local repo graph freshness and coverage\n"
    "  help     Print this message or the help of the given subcommand(s)\n"
    "\n"
    "Options:\n"
    "  -h, --help  Print help\n";

// Not the whole grammar of the command: --poll-seconds, --no-realtime, --execute-review and
// --terminal-backend are accepted in the tests below without an entry here. A change to an
// option's description, default or list of values has to be repeated in this text, line wrapping
// included.
const std::string kDaemonHelp =
    "Run a local Corvane Chat runner\n"
    "\n"
    "Usage: corvane chat daemon [OPTIONS]\n"
    "\n"
    "Options:\n"
    "      --once\n"
    "\n"
    "      --dry-run\n"
    "\n"
    "      --runner <RUNNER>\n"
    "          [default: codex] [possible values: codex, claude, gemini, opencode]\n"
    "\n"
    "      --name <NAME>\n"
    "          Optional public chat handle for this local runner. Corvane adds a short timestamp suffix\n"
    "          for collision safety.\n"
    "\n"
    "      --model <MODEL>\n"
    "          Model passed to the selected CLI at startup. Fresh mode uses this per turn; persistent\n"
    "          mode starts the local CLI with it.\n"
    "\n"
    "      --write-authority <WRITE_AUTHORITY>\n"
    "          Runner write authority advertised to Corvane Chat: none, review-only, direct, or\n"
    "          worktree-isolated.\n"
    "          [default: direct] [possible values: none, review-only, direct, worktree-isolated]\n"
    "\n"
    "      --runner-command <COMMAND>...\n"
    "          Advanced: run this local CLI command instead of the selected runner. Implies persistent\n"
    "          mode.\n"
    "\n"
    "      --persistent\n"
    "          Advanced: keep the selected local CLI open between turns. Experimental.\n"
    "\n"
    "      --persistent-experimental\n"
    "          Alias for --persistent that makes the experimental posture explicit.\n"
    "\n"
    "      --allow-codex-mcp\n"
    "          Codex only: load Codex user config and MCP servers. Off by default for speed.\n"
    "\n"
    "      --memory <MEMORY>\n"
    "          Local memory mode. Auto journals turns and retrieves relevant local memory; off disables\n"
    "          retrieval.\n"
    "          [default: auto] [possible values: auto, off]\n"
    "\n"
    "      --import-codex-memory\n"
    "          Import matching local Codex session logs into Corvane Chat memory before the runner\n"
    "          starts.\n"
    "\n"
    "      --semantic-memory\n"
    "          Opt into local semantic memory. Requires a semantic-enabled build; first use downloads\n"
    "          about 91 MB.\n"
    "\n"
    "      --api-base <API_BASE>\n"
    "\n"
    "  -h, --help\n"
    "          Print help\n";

// Derives the `inbox` text from the `chat` one, so the two cannot drift apart. 19 is the length of
// "corvane chat daemon", and only the first match, in the usage line, is replaced. If that phrase
// left the help text, find would return npos and replace would throw std::out_of_range.
std::string inbox_daemon_help() {
    std::string text = kDaemonHelp;
    text.replace(text.find("corvane chat daemon"), 19, "corvane inbox daemon");
    return text;
}

// Starts with a line break, which makes the blank line after a message that already ends in one.
// It follows grammar errors only; help shown for a missing command goes without it.
const std::string kMore = "\nFor more information, try '--help'.\n";

// Rows are filled by position, with the output before the error text. Both are strings, so
// swapping them in a row would still compile.
struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
};

// The rows share one home and run in order, so a row that left files behind would be seen by those
// after it. `env` applies to every row. The joined command line serves only to name the failing
// row, and since EXPECT does not stop the loop, one run reports all the rows that fail.
void expect_cases(const std::vector<Case>& cases, const std::map<std::string, std::string>& env = {}) {
    CorvaneHome home;
    for (const auto& c : cases) {
        std::string line = "corvane";
        for (const auto& a : c.args) line += " " + a;
        RunResult r = home.run(c.args, env);
        EXPECT_EQ(r.status, c.status) << line;
        EXPECT_EQ(r.out, c.out) << line;
        EXPECT_EQ(r.err, c.err) << line;
    }
}

TEST(CorvaneCommandLine, VersionAndHelpOnStandardOutput) {
    // Help reads the same whether asked for by option, by a leading `help` or by `help` inside a
    // group. For `daemon`, -h gives the same long layout as --help.
    expect_cases({
        {{"--version"}, 0, "corvane 0.2.42\n", ""},
        {{"-V"}, 0, "corvane 0.2.42\n", ""},
        {{"--help"}, 0, kTopHelp, ""},
        {{"-h"}, 0, kTopHelp, ""},
        {{"help"}, 0, kTopHelp, ""},
        {{"help", "chat"}, 0, kChatHelp, ""},
        {{"chat", "help", "graph"}, 0, kGraphHelp, ""},
        {{"help", "inbox"}, 0, kInboxHelp, ""},
        {{"chat", "daemon", "--help"}, 0, kDaemonHelp, ""},
        {{"inbox", "daemon", "-h"}, 0, inbox_daemon_help(), ""},
    });
}

TEST(CorvaneCommandLine, MissingCommandShowsHelpOnStandardError) {
    // The texts are those of --help, but standard output stays empty, so a script reading it does
    // not take the help for a result.
    expect_cases({
        {{}, 2, "", kTopHelp},
        {{"auth"}, 2, "", kAuthHelp},
        {{"chat"}, 2, "", kChatHelp},
        {{"inbox"}, 2, "", kInboxHelp},
        {{"chat", "graph"}, 2, "", kGraphHelp},
    });
}

TEST(CorvaneCommandLine, GrammarErrorsEndWithStatusTwo) {
    // Some rows turn on a detail. Values are case-sensitive, so "Codex" is refused where "codex"
    // would do. --version belongs to the top level only. `rename old` fills HANDLE and leaves NAME
    // missing. For `memory forget`, --workspace takes no value, so the "." after it counts as a
    // surplus argument. Errors about an option's value or the lack of one have no usage line,
    // except when a value is given to a plain switch, as in --once=yes.
    expect_cases({
        {{"auth", "--version"}, 2, "",
         "error: unexpected argument '--version' found\n\nUsage: corvane auth <COMMAND>\n" + kMore},
        {{"bogus"}, 2, "", "error: unrecognized subcommand 'bogus'\n\nUsage: corvane <COMMAND>\n" + kMore},
        {{"auth", "login", "--method", "sms"}, 2, "",
         "error: invalid value 'sms' for '--method <METHOD>'\n  [possible values: device, password]\n" + kMore},
        {{"chat", "daemon", "--runner", "Codex"}, 2, "",
         "error: invalid value 'Codex' for '--runner <RUNNER>'\n  [possible values: codex, claude, gemini, "
         "opencode]\n" + kMore},
        {{"chat", "memory", "search", "--limit", "many", "hello"}, 2, "",
         "error: invalid value 'many' for '--limit <LIMIT>': invalid digit found in string\n" + kMore},
        {{"chat", "runner", "rename", "old"}, 2, "",
         "error: the following required arguments were not provided:\n  <NAME>\n\n"
         "Usage: corvane chat runner rename [OPTIONS] <HANDLE> <NAME>\n" + kMore},
        {{"chat", "join"}, 2, "",
         "error: the following required arguments were not provided:\n  --invite <INVITE>\n\n"
         "Usage: corvane chat join [OPTIONS] --invite <INVITE>\n" + kMore},
        {{"chat", "memory", "forget", "--workspace", "."}, 2, "",
         "error: unexpected argument '.' found\n\nUsage: corvane chat memory forget [OPTIONS]\n" + kMore},
        {{"chat", "daemon", "--once=yes"}, 2, "",
         "error: unexpected value 'yes' for '--once' found; no more were expected\n\n"
         "Usage: corvane chat daemon [OPTIONS]\n" + kMore},
        {{"chat", "daemon", "--runner-command"}, 2, "",
         "error: a value is required for '--runner-command <COMMAND>...' but none was supplied\n" + kMore},
        {{"doctor", "--json", "--json"}, 2, "",
         "error: the argument '--json' cannot be used multiple times\n\nUsage: corvane doctor [OPTIONS]\n" + kMore},
    });
}

// The capital "Error:" goes with status 1 and comes after parsing has succeeded; grammar errors
// start with a small "error:" and end with status 2.
const std::string kUnusableApiBase = "Error: invalid_api_base: api base must use http or https\n";

// `auth` and `doctor` run for real in auth_e2e_test.cpp and doctor_e2e_test.cpp;
// the chat handlers in their own end-to-end tests. Here, without a pairing,
// each shows it was reached by its own first step.
TEST(CorvaneCommandLine, EveryChatCommandReachesItsHandler) {
    CorvaneHome home;
    // The message contains the full path, so it has to be built from the same home the commands
    // run in. That home must stay without a chat.json, or the rows expecting this text would get
    // past the point they check.
    const std::string no_pairing =
        "Error: could not read " + (home.store() / "chat.json").string() + ": No such file or directory (os error 2)\n";
    // Each row pairs the arguments with the expected error text. `runners` is the one that
    // succeeds without a pairing, hence its empty text. "-5" is taken as the value of
    // --expires-minutes and not as an option, since the command gets as far as looking for the
    // pairing. `pair` is given an ftp address so that it stops there.
    const std::vector<std::pair<std::vector<std::string>, std::string>> chat = {
        {{"daemon", "--once", "--poll-seconds", "3", "--no-realtime", "--execute-review"},
         "Error: --no-realtime is no longer supported for Corvane Chat. WebSocket realtime is required.\n"},
        // Everything after --runner-command is its own, --help included.
        {{"daemon", "--runner-command", "claude", "--help"}, no_pairing},
        // `memory` is built: memory_e2e_test.cpp reaches it under both names.
        {{"context", "status"}, "Error: no workspace configured; pass --workspace-id\n"},
        {{"context", "show", "--last"}, "Error: no workspace configured; pass --workspace-id or --context-pack-id\n"},
        {{"runners", "--limit", "3"}, ""},
        {{"runner", "rename", "old", "new"}, no_pairing},
        {{"runner", "revoke", "old"}, no_pairing},
        {{"invite", "--expires-minutes", "-5"}, no_pairing},
        {{"join", "--invite", "code"}, no_pairing},
        {{"attach", "--target", "stdout"}, no_pairing},
        {{"pair", "--workspace", "/tmp", "--api-base", "ftp://x"}, kUnusableApiBase},
    };
    for (const auto& [args, err] : chat) {
        for (const char* name : {"chat", "inbox"}) {
            // Puts the group name in front of the row: {"runner", "revoke", "old"} runs as `chat
            // runner revoke old` and then as `inbox runner revoke old`.
            std::vector<std::string> line{name};
            line.insert(line.end(), args.begin(), args.end());
            RunResult r = home.run(line, {{"NO_COLOR", "1"}});
            EXPECT_EQ(r.err, err) << name << " " << args.front();
            // The status follows from the error text: 0 if none is expected, otherwise 1. Standard
            // output is not compared here.
            EXPECT_EQ(r.status, err.empty() ? 0 : 1) << name << " " << args.front();
        }
    }
}

TEST(CorvaneCommandLine, TerminalBackendVariableIsCheckedOnlyWhereTheOptionExists) {
    // The complaint names the option even though the bad value comes from the variable.
    const std::string invalid =
        "error: invalid value 'screen' for '--terminal-backend <TERMINAL_BACKEND>'\n"
        "  [possible values: auto, pty, zenk]\n" + kMore;
    // `daemon`, `invite` and `join` have the option, so the variable's "screen" stops them during
    // parsing. An explicit --terminal-backend wins: with "pty" the variable is not held against
    // the command, which goes on to its own error about --no-realtime. `pair` lacks the option and
    // gets as far as its address check with the same variable set.
    expect_cases(
        {
            {{"chat", "daemon"}, 2, "", invalid},
            {{"chat", "invite"}, 2, "", invalid},
            {{"chat", "join", "--invite", "x"}, 2, "", invalid},
            {{"chat", "daemon", "--terminal-backend", "pty", "--no-realtime"},
             1,
             "",
             "Error: --no-realtime is no longer supported for Corvane Chat. WebSocket realtime is required.\n"},
            {{"chat", "pair", "--api-base", "ftp://x"}, 1, "", kUnusableApiBase},
        },
        {{"CORVANE_TERMINAL_BACKEND", "screen"}});
}

}  // namespace
}  // namespace corvane_e2e

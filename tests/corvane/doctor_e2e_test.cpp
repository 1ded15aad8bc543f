// `corvane doctor` end to end: a signed-in home inside a git checkout, a
// stub `codex` on PATH and a Codex session log, reported as text and JSON.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "corvane_process.hpp"
#include "temp_dir.hpp"

namespace corvane_e2e {
namespace {

using corvane_test::write_file;
using corvane_test::write_script;

// Runs the doctor command against a prepared home directory and compares its whole output and exit
// status. SetUp lays out a project directory, a stub tool, a session log and a login file, one
// input for each thing the report looks at. The first two tests expect the same healthy state as
// text and as JSON. The last two spoil some of those inputs, through the login file, the
// environment or the working directory, before they run the command. Expected paths are built from
// the canonical home path, so a change to the layout must be matched in the expected strings.
class DoctorCommand : public ::testing::Test {
protected:
    void SetUp() override {
        // Resolved once here because the expected output is built from this path and compared
        // exactly; a symlink in the temporary path would otherwise give two spellings of one
        // directory.
        home_dir_ = std::filesystem::canonical(home_.home());
        // An empty .git directory is enough for the report to treat project as the repository
        // root.
        std::filesystem::create_directories(home_dir_ / "project/.git");
        std::filesystem::create_directories(home_dir_ / "project/src");
        // The stub matches on its first two arguments joined by a space, so `--version` alone
        // becomes "--version " with a trailing blank. The help line must keep its three flags,
        // since the JSON test expects each supports_ value to be true. Other calls exit with 64.
        write_script(home_dir_ / "bin/codex",
                     "case \"$1 $2\" in\n"
                     "  '--version ') echo 'codex-cli 0.9.1' ;;\n"
                     "  'exec --help') echo 'Usage: codex exec --json --ignore-rules --ephemeral' ;;\n"
                     "  *) exit 64 ;;\n"
                     "esac\n");
        write_file(home_dir_ / "codex/sessions/2025/06/rollout.jsonl", "{}\n");
        // The base ends in a slash on purpose: the JSON report shows it both as stored and in
        // normalized form, without the slash.
        write_file(home_.store() / "auth.json",
                   R"({"schema_version":"1.1","api_base":"https://api.example.com/api/v1/","access_token":"t",)"
                   R"("refresh_token":"r","user":{"id":"u-1","email":"ann@example.com"}})");
    }
    // The stub's directory comes first on PATH, so it wins over a codex installed on the machine.
    std::map<std::string, std::string> env() const {
        return {{"PATH", (home_dir_ / "bin").string() + ":/usr/bin:/bin"}, {"CODEX_HOME", (home_dir_ / "codex").string()}};
    }

    CorvaneHome home_;
    // Empty until SetUp has run.
    std::filesystem::path home_dir_;
};

TEST_F(DoctorCommand, ReportsEveryCheckAsText) {
    // Started in project/src, one level below the repository root, so the workspace line has to
    // name the parent directory project.
    auto run = home_.run({"doctor"}, env(), Stdout::Pipe, home_dir_ / "project/src");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "Corvane doctor\n"
                       "[ok] config: config dir resolved: " + (home_dir_ / ".config/corvane").string() + "\n"
                       "[ok] auth: saved login found\n"
                       "[ok] api: api base ready: https://api.example.com/api/v1\n"
                       "[ok] workspace: workspace ready: " + (home_dir_ / "project").string() + "\n"
                       "[ok] runner-codex-cli: Codex CLI detected with fresh-run support\n"
                       "[ok] codex-sessions: found 1 Codex session file(s)\n"
                       "\n"
                       "overall: ok\n");
    EXPECT_EQ(run.status, 0);
}

TEST_F(DoctorCommand, ReportsEveryCheckAsJson) {
    auto run = home_.run({"doctor", "--json"}, env(), Stdout::Pipe, home_dir_ / "project/src");
    std::string h = home_dir_.string();
    std::string store = home_.store().string();
    // The comparison is made on dumped text, so key order counts: ordered_json keeps the order
    // written here, and the keys inside each details object are alphabetical. The library turns a
    // list of pairs that start with strings into an object, while checks, whose entries are
    // objects, becomes an array.
    nlohmann::ordered_json expected = {
        {"apiVersion", "corvane.chat/doctor-v0.3"},
        {"ok", true},
        {"checks",
         {
             {{"name", "config"},
              {"status", "ok"},
              {"summary", "config dir resolved: " + h + "/.config/corvane"},
              {"details", {{"config_dir", h + "/.config/corvane"}}}},
             {{"name", "auth"},
              {"status", "ok"},
              {"summary", "saved login found"},
              {"details",
               {{"api_base", "https://api.example.com/api/v1/"},
                {"auth_path", store + "/auth.json"},
                {"has_refresh_token", true},
                {"store_dir", store},
                {"user_email", "ann@example.com"},
                {"user_id", "u-1"}}}},
             {{"name", "api"},
              {"status", "ok"},
              {"summary", "api base ready: https://api.example.com/api/v1"},
              {"details",
               {{"api_base", "https://api.example.com/api/v1/"},
                {"auth_mode", "bearer"},
                {"normalized_api_base", "https://api.example.com/api/v1"}}}},
             {{"name", "workspace"},
              {"status", "ok"},
              {"summary", "workspace ready: " + h + "/project"},
              {"details",
               {{"cwd", h + "/project/src"},
                {"runs_dir", h + "/project/.runs"},
                {"using_repo_root", true},
                {"workspace_root", h + "/project"}}}},
             {{"name", "runner-codex-cli"},
              {"status", "ok"},
              {"summary", "Codex CLI detected with fresh-run support"},
              {"details",
               {{"fresh_command", "codex exec --json"},
                {"program", "codex"},
                {"runner", "Codex"},
                {"supports_ephemeral", true},
                {"supports_exec_json", true},
                {"supports_ignore_rules", true},
                {"version", "codex-cli 0.9.1"}}}},
             {{"name", "codex-sessions"},
              {"status", "ok"},
              {"summary", "found 1 Codex session file(s)"},
              {"details",
               {{"codex_home", h + "/codex"},
                {"latest_session", h + "/codex/sessions/2025/06/rollout.jsonl"},
                {"session_count", 1},
                {"sessions_root", h + "/codex/sessions"}}}},
         }},
    };
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, expected.dump(2) + "\n");
    EXPECT_EQ(run.status, 0);
}

// A check that reports an error or a warning changes the overall line but not the exit status,
// which stays 0.
TEST_F(DoctorCommand, IssuesDoNotFailTheCommand) {
    // Replaces the fixture's login with one that has no refresh token and no user. The auth check
    // still passes, and only the ftp scheme is reported, by the api check.
    write_file(home_.store() / "auth.json", R"({"schema_version":"1.1","api_base":"ftp://example.com","access_token":"t"})");
    // Leaves out the stub's directory and CODEX_HOME, which gives the two warnings. The runner
    // warning also relies on there being no codex in /usr/bin or /bin.
    std::map<std::string, std::string> bare{{"PATH", "/usr/bin:/bin"}};
    // The .git directory sits in project, below this working directory, so the workspace is the
    // working directory itself.
    auto run = home_.run({"doctor"}, bare, Stdout::Pipe, home_dir_);
    EXPECT_EQ(run.out, "Corvane doctor\n"
                       "[ok] config: config dir resolved: " + (home_dir_ / ".config/corvane").string() + "\n"
                       "[ok] auth: saved login found\n"
                       "[error] api: invalid api base: invalid_api_base: api base must use http or https\n"
                       "[ok] workspace: workspace ready: " + home_dir_.string() + "\n"
                       "[warn] runner-codex-cli: Codex CLI not found on PATH\n"
                       "[warn] codex-sessions: Codex sessions dir not found\n"
                       "\n"
                       "overall: issues found\n");
    EXPECT_EQ(run.status, 0);
}

// Unlike a missing sessions directory, which is only a warning, a path that cannot be inspected
// ends the command with status 1 and no report on stdout.
TEST_F(DoctorCommand, AnUnreadableSessionsRootFailsTheCommand) {
    // With a regular file as CODEX_HOME, looking up plain/sessions fails with "Not a directory"
    // (error 20) rather than "not found".
    write_file(home_dir_ / "plain", "not a directory");
    auto run = home_.run({"doctor"}, {{"CODEX_HOME", (home_dir_ / "plain").string()}}, Stdout::Pipe, home_dir_);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "Error: failed to inspect `" + (home_dir_ / "plain/sessions").string() +
                           "`\n\nCaused by:\n    Not a directory (os error 20)\n");
    EXPECT_EQ(run.status, 1);
}

}  // namespace
}  // namespace corvane_e2e

// The doctor checks on prepared directories, with a stub `codex` on PATH.
#include "corvane/doctor/doctor.hpp"

#include <cstdlib>

#include <gtest/gtest.h>

#include "temp_dir.hpp"
#include "scoped_env.hpp"

namespace corvane::doctor {
namespace {

using corvane_test::TempDir;
using corvane_test::write_file;
using corvane_test::write_script;

// Gives each test its own bin, work and home directories and points the environment at them, so
// the results don't depend on the machine's own Codex or login. A test prepares files, calls
// build(), then reads single checks through find() and line(), or the whole payload as text or
// JSON.
class Doctor : public ::testing::Test {
protected:
    corvane_test::ScopedEnv env_;

    void SetUp() override {
        std::filesystem::create_directories(dir_ / "bin");
        std::filesystem::create_directories(dir_ / "work");
        std::filesystem::create_directories(dir_ / "home");
        // PATH holds this directory alone, so Codex is found only when a test puts a stub there.
        env_.set("PATH", (dir_ / "bin").c_str());
        env_.set("HOME", (dir_ / "home").c_str());
        env_.set("CORVANE_HOME", (dir_ / "store").c_str());
        // These variables could move the paths under test, so values inherited from the caller
        // must go; tests that need one set it themselves.
        env_.unset("CORVANE_STORE_DIR");
        env_.unset("CODEX_HOME");
        env_.unset("XDG_CONFIG_HOME");
    }

    // ASSERT_TRUE can't be used in a function that returns a value, so a failure is recorded and
    // an empty payload is returned, on which find() then throws.
    DoctorPayload build(std::optional<std::filesystem::path> workspace = std::nullopt) {
        auto payload = build_doctor_payload(workspace ? workspace : dir_ / "work", dir_ / "store/auth.json",
                                            dir_ / "codex");
        EXPECT_TRUE(payload) << (payload ? "" : payload.error().report());
        return payload ? *payload : DoctorPayload{};
    }
    // Returns a copy, because callers pass the temporary from build() and keep the check after it
    // is gone.
    static DoctorCheck find(const DoctorPayload& payload, std::string_view name) {
        for (const auto& c : payload.checks) {
            if (c.name == name) return c;
        }
        throw std::runtime_error("no check " + std::string(name));
    }
    static std::string line(const DoctorCheck& c) {
        // Indexed by the numeric value of the status, so the order here must match the order of
        // the enumerators.
        static const char* names[] = {"ok", "warn", "error"};
        return std::string(names[static_cast<int>(c.status)]) + " " + c.summary;
    }
    // A codex stub: `--version` and `exec --help` run the given shell lines.
    void codex(const std::string& version, const std::string& help) {
        // Both arguments are pasted in as raw shell, so a case can also exit with a code or kill
        // the script.
        write_script(dir_ / "bin/codex",
                     "if [ \"$1\" = --version ]; then\n" + version + "\nfi\nif [ \"$1 $2\" = 'exec --help' ]; then\n" +
                         help + "\nfi\n");
    }

    TempDir dir_;
};

TEST_F(Doctor, FreshSetUp) {
    DoctorPayload payload = build();
    // Three checks only warn here, and the payload is still ok: a warning doesn't clear the flag,
    // an error does.
    EXPECT_TRUE(payload.ok);
    // The doctor reports the workspace with its links resolved, and the temporary directory may
    // itself lie behind a link, so the expected path is resolved too.
    std::string work = std::filesystem::canonical(dir_ / "work").string();
    EXPECT_EQ(render_human_output(payload),
              "Corvane doctor\n"
              "[ok] config: config dir resolved: " + (dir_ / "home/.config/corvane").string() + "\n"
              "[warn] auth: no saved login found\n"
              "[ok] api: api base ready: https://api.corvane.chat/api/v1\n"
              "[ok] workspace: workspace ready: " + work + "\n"
              "[warn] runner-codex-cli: Codex CLI not found on PATH\n"
              "[warn] codex-sessions: Codex sessions dir not found\n"
              "\n"
              "overall: ok");
    auto json = payload_json(payload);
    EXPECT_EQ(json["apiVersion"], "corvane.chat/doctor-v0.3");
    // The checks keep the order of the text output, so 0 is config, 2 is api and 3 is workspace.
    // The keys inside details come out sorted, while a check itself keeps name, status, summary,
    // details.
    EXPECT_EQ(json["checks"][2]["details"].dump(),
              R"({"api_base":"https://api.corvane.chat/api/v1","auth_mode":"anonymous",)"
              R"("normalized_api_base":"https://api.corvane.chat/api/v1"})");
    EXPECT_EQ(json["checks"][3]["details"].dump(),
              R"({"cwd":")" + work + R"(","runs_dir":")" + work + R"(/.runs","using_repo_root":false,)" +
                  R"("workspace_root":")" + work + R"("})");
    EXPECT_EQ(json["checks"][0].dump(), R"({"name":"config","status":"ok","summary":"config dir resolved: )" +
                                            (dir_ / "home/.config/corvane").string() + R"(","details":{"config_dir":")" +
                                            (dir_ / "home/.config/corvane").string() + R"("}})");
}

TEST_F(Doctor, ConfigDirFollowsAnAbsoluteXdgConfigHome) {
    env_.set("XDG_CONFIG_HOME", "/etc/xdg-test");
    EXPECT_EQ(line(find(build(), "config")), "ok config dir resolved: /etc/xdg-test/corvane");
    // The XDG rules make a relative path invalid, so it is ignored and the default under HOME is
    // used.
    env_.set("XDG_CONFIG_HOME", "relative");
    EXPECT_EQ(line(find(build(), "config")), "ok config dir resolved: " + (dir_ / "home/.config/corvane").string());
}

TEST_F(Doctor, SignInFileStates) {
    // Has blanks and a final slash around the api base and a refresh token of one space, to show
    // what is normalized and what counts as empty.
    const std::string good = R"({"schema_version":"1.1","api_base":" https://x.example/api/v1/ ","access_token":"t",)"
                             R"("refresh_token":" ","user":{"id":"u","email":null}})";
    struct Case {
        std::function<void()> prepare;
        std::string auth, api;
        bool ok;
    };
    auto auth = dir_ / "store/auth.json";
    // Each case pairs a state of the login file with both checks that depend on it. Where the file
    // can't be used, the api check falls back to the default base. Only the cases with an error
    // expect ok to be false; the warnings leave it true.
    const std::vector<Case> cases = {
        {[&] { write_file(auth, good); }, "ok saved login found", "ok api base ready: https://x.example/api/v1", true},
        {[&] { write_file(auth, R"({"schema_version":"1.1","api_base":"ftp://x","access_token":"t"})"); },
         "ok saved login found", "error invalid api base: invalid_api_base: api base must use http or https", false},
        {[&] { write_file(auth, "{}"); }, "warn auth file is invalid or incomplete",
         "ok api base ready: https://api.corvane.chat/api/v1", true},
        {[&] {
             // The link leads to a valid login, so it is refused for being a link and not for its
             // content; the default api base shows that the target's values aren't used.
             write_file(dir_ / "real.json", good);
             std::filesystem::create_directories(auth.parent_path());
             std::filesystem::create_symlink(dir_ / "real.json", auth);
         },
         "error auth file is a symlink", "ok api base ready: https://api.corvane.chat/api/v1", false},
        {[&] { std::filesystem::create_directories(auth); }, "warn auth path exists but is not a file",
         "ok api base ready: https://api.corvane.chat/api/v1", true},
    };
    for (const auto& c : cases) {
        // The case before may have left a file, a link or a directory at the auth path, so the
        // whole store is cleared first.
        std::filesystem::remove_all(dir_ / "store");
        c.prepare();
        DoctorPayload payload = build();
        EXPECT_EQ(line(find(payload, "auth")), c.auth);
        EXPECT_EQ(line(find(payload, "api")), c.api);
        EXPECT_EQ(payload.ok, c.ok) << c.auth;
    }

    std::filesystem::remove_all(dir_ / "store");
    write_file(auth, good);
    DoctorPayload payload = build();
    auto json = payload_json(payload);
    // The details keep the api base as it stands in the file, blanks included, while the api check
    // above reports it trimmed and without the slash. The blank refresh token counts as none.
    EXPECT_EQ(json["checks"][1]["details"].dump(),
              R"({"api_base":" https://x.example/api/v1/ ","auth_path":")" + auth.string() +
                  R"(","has_refresh_token":false,"store_dir":")" + (dir_ / "store").string() + R"(","user_id":"u"})");
    EXPECT_EQ(json["checks"][2]["details"]["auth_mode"], "bearer");
}

TEST_F(Doctor, WorkspaceRoot) {
    // An empty `.git` directory is enough to mark the repository root.
    std::filesystem::create_directories(dir_ / "work/repo/.git");
    std::filesystem::create_directories(dir_ / "work/repo/src/deep");
    std::string repo = std::filesystem::canonical(dir_ / "work/repo").string();
    auto inside = payload_json(build(dir_ / "work/repo/src/deep"))["checks"][3];
    EXPECT_EQ(inside["summary"], "workspace ready: " + repo);
    EXPECT_EQ(inside["details"]["using_repo_root"], true);
    // The flag tells that the root was found above the given directory, so it is false when the
    // root itself is given.
    EXPECT_EQ(payload_json(build(dir_ / "work/repo"))["checks"][3]["details"]["using_repo_root"], false);

    // A dangling link counts as absent; a link to a directory is refused.
    std::filesystem::create_symlink(dir_ / "nowhere", dir_ / "work/repo/.corvane");
    EXPECT_EQ(line(find(build(dir_ / "work/repo"), "workspace")), "ok workspace ready: " + repo);
    // create_symlink fails if the name exists, even as a dangling link, so the old link has to go
    // first.
    std::filesystem::remove(dir_ / "work/repo/.corvane");
    std::filesystem::create_directories(dir_ / "elsewhere");
    std::filesystem::create_symlink(dir_ / "elsewhere", dir_ / "work/repo/.corvane");
    // Starts in src, yet the link in the repository root is found: the `.corvane` check applies to
    // the resolved root, not to the given directory.
    DoctorPayload linked = build(dir_ / "work/repo/src");
    EXPECT_EQ(line(find(linked, "workspace")), "error workspace .corvane path is a symlink");
    EXPECT_FALSE(find(linked, "workspace").details->contains("runs_dir"));
    EXPECT_FALSE(linked.ok);
}

TEST_F(Doctor, CodexCliProbes) {
    // One flag is printed to stderr, so the check passes only if both output streams are searched.
    const std::string full_help = "echo 'Usage: codex exec [--json] [--ignore-rules]'; echo '  --ephemeral' >&2";
    struct Case {
        std::string version, help;
        std::string outcome;
        std::string detail;  // one detail as JSON, or empty
    };
    // The version is the first output line, trimmed, from stdout or else stderr; no output with
    // exit code 0 still counts as detected. A script that kills itself has no exit code, and the
    // details then show 0, so the warning and not that number tells of the failure. The help must
    // name all three flags: without `--ephemeral` the check warns.
    const std::vector<Case> cases = {
        {"echo '  codex-cli 1.2.3  '; echo second", full_help, "ok Codex CLI detected with fresh-run support",
         R"("version":"codex-cli 1.2.3")"},
        {"echo 'codex 9' >&2", full_help, "ok Codex CLI detected with fresh-run support", R"("version":"codex 9")"},
        {"true", full_help, "ok Codex CLI detected with fresh-run support", R"("version":"version output unavailable")"},
        {"echo 1.0; exit 3", full_help, "warn Codex CLI did not return a usable version", R"("exit_code":3)"},
        {"kill -9 $$", full_help, "warn Codex CLI did not return a usable version", R"("exit_code":0)"},
        {"echo 1.0", "echo '--json --ignore-rules'", "warn Codex CLI is installed but lacks required fresh-run flags",
         R"("supports_ephemeral":false)"},
        {"echo 1.0", "exit 2", "warn Codex CLI exec help could not be checked", R"("exec_help_exit_code":2)"},
    };
    for (const auto& c : cases) {
        codex(c.version, c.help);
        DoctorCheck check = find(build(), "runner-codex-cli");
        EXPECT_EQ(line(check), c.outcome) << c.version;
        // payload_json takes a whole payload, so the single check is wrapped in one to get its
        // details as JSON.
        std::string details = payload_json(DoctorPayload{true, {check}})["checks"][0]["details"].dump();
        EXPECT_NE(details.find(c.detail), std::string::npos) << details;
        EXPECT_NE(details.find(R"("fresh_command":"codex exec --json","program":"codex")"), std::string::npos);
    }

    // Present but not runnable.
    std::filesystem::remove(dir_ / "bin/codex");
    // The stub is removed first because a file overwritten in place keeps its execute permission,
    // and this case needs a file without it.
    write_file(dir_ / "bin/codex", "not a program");
    DoctorCheck check = find(build(), "runner-codex-cli");
    EXPECT_EQ(line(check), "warn Codex CLI could not be checked");
    EXPECT_EQ(check.details->at("error"), "Permission denied (os error 13)");
}

TEST_F(Doctor, CodexSessions) {
    auto sessions = dir_ / "codex/sessions";
    write_file(sessions / "2024/01/a.jsonl", "{}");
    write_file(sessions / "2024/02/B.JSONL", "{}");
    write_file(sessions / "notes.json", "{}");
    std::filesystem::create_symlink(sessions / "2024/01/a.jsonl", sessions / "link.jsonl");
    // Set back an hour so that B.JSONL is clearly the newest, even where two quick writes would
    // get the same time.
    std::filesystem::last_write_time(sessions / "2024/01/a.jsonl",
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    DoctorCheck check = find(build(), "codex-sessions");
    // Counts a.jsonl and B.JSONL: subdirectories are searched and the case of the extension
    // doesn't matter, while notes.json and the link are left out.
    EXPECT_EQ(line(check), "ok found 2 Codex session file(s)");
    EXPECT_EQ(check.details->at("latest_session"), (sessions / "2024/02/B.JSONL").string());
    EXPECT_EQ(check.details->at("session_count"), 2);

    std::filesystem::remove_all(sessions);
    // An existing but empty directory gives a warning; a file in its place, below, is an error and
    // clears ok.
    std::filesystem::create_directories(sessions);
    EXPECT_EQ(line(find(build(), "codex-sessions")), "warn no Codex session files found");
    std::filesystem::remove_all(sessions);
    write_file(sessions, "a file");
    DoctorPayload payload = build();
    EXPECT_EQ(line(find(payload, "codex-sessions")), "error Codex sessions path exists but is not a directory");
    EXPECT_FALSE(payload.ok);
}

TEST_F(Doctor, CodexHomeFromTheEnvironment) {
    // Passes no Codex directory, unlike build(), so that the one from the environment is used.
    auto home_of = [&] {
        auto payload = build_doctor_payload(dir_ / "work", dir_ / "store/auth.json", std::nullopt).value();
        return find(payload, "codex-sessions").details->at("codex_home").get<std::string>();
    };
    EXPECT_EQ(home_of(), (dir_ / "home/.codex").string());
    // Blanks around the value are trimmed and a leading `~/` becomes HOME.
    env_.set("CODEX_HOME", "  ~/agents/codex ");
    EXPECT_EQ(home_of(), (dir_ / "home/agents/codex").string());
    // A lone `~` has no slash after it and is kept as it is.
    env_.set("CODEX_HOME", "~");
    EXPECT_EQ(home_of(), "~");
    // A value of blanks only counts as unset, so the default under HOME applies.
    env_.set("CODEX_HOME", "   ");
    EXPECT_EQ(home_of(), (dir_ / "home/.codex").string());
}

}  // namespace
}  // namespace corvane::doctor

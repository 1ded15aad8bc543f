// The zenk-session runner against a private server of the built zenk: the
// session it creates or finds again, the pane's title, whether the agent
// has exited, the command-line screen capture and its errors, and which
// sessions a failed start-up and a restart kill.
//
// The library reads the runner's 1000-row pane in pieces; once the server
// has gone, the capture command takes over, and CORVANE_ZENK_BIN names a
// stand-in that prints a screen and notes its arguments.
#include "corvane/runner/zenk_runner.hpp"

#include <future>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <re2/re2.h>

#include "corvane/runner/persistent_runner.hpp"
#include "corvane/runner/runner_commands.hpp"
#include "corvane/runner/turn_loop.hpp"
#include "process_probe.hpp"
#include "pty_runner_stub.hpp"
#include "run_task.hpp"
#include "scoped_env.hpp"
#include "temp_dir.hpp"
#include "zenk_server.hpp"

namespace corvane::inbox {
namespace zenk_runner_test {
namespace {

using namespace std::chrono_literals;
using corvane_test::read_file;
using corvane_test::write_file;
using corvane_test::write_script;

class ZenkRunner : public ::testing::Test {
protected:
    // The library's connection lives on the runtime it was made on: one
    // runtime for the whole test, on a thread of its own.
    boost::asio::io_context io_;
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_;
    std::thread io_thread_;

    template <class T>
    T run_task(Task<T> task) {
        return boost::asio::co_spawn(io_, std::move(task), boost::asio::use_future).get();
    }

    void SetUp() override {
        work_.emplace(io_.get_executor());
        io_thread_ = std::thread([this] { io_.run(); });
        std::filesystem::create_directories(dir_ / "bin");
        server_env_ = {{"PATH", (dir_ / "bin").string() + ":/usr/bin:/bin"},
                       {"ZENK_TMPDIR", dir_.path().string()},
                       {"HOME", dir_.path().string()}};
        for (const auto& [name, value] : server_env_) env_.set(name, value);
        env_.set("ZENK_SDK_DAEMON_BINARY", corvane_test::zenk_test_binary());
        env_.set("CORVANE_HOME", (dir_ / "store").string());
        env_.unset("ZENK_SDK_ENDPOINT");
        env_.unset("ZENK_SDK_TIMEOUT_MS");
        env_.unset("CORVANE_ZENK_BIN");
        // The server starts the agents with this environment.
        env_.set("STUB_LOG", (dir_ / "stub.log").string());
        // The capture stand-in: notes its arguments, prints a screen.
        write_script(dir_ / "bin" / "capture",
                     "printf '%s\\n' \"$*\" >> \"$0.args\"\nprintf 'Agent ready\\n  gpt-5-codex high · ~/proj\\n'\n");
        write_script(dir_ / "bin" / "capture-fails", "echo 'no such pane' >&2\nexit 1\n");
    }
    void TearDown() override {
        EXPECT_TRUE(corvane_test::stop_zenk_server(server_env_));
        work_.reset();
        io_.stop();
        io_thread_.join();
    }

    std::unique_ptr<ZenkPersistentRunner> spawn(std::vector<std::string> command,
                                                std::optional<RunnerKind> kind = std::nullopt) {
        auto runner = run_task(ZenkPersistentRunner::spawn(std::move(command), dir_.path().string(), "ws_1", kind));
        EXPECT_TRUE(runner) << runner.error().message();
        return runner ? std::move(*runner) : nullptr;
    }
    std::string zenk_out(const std::vector<std::string>& args) {
        auto run = corvane_test::run_zenk(args, server_env_);
        EXPECT_EQ(run.status, 0) << run.err;
        return run.out;
    }
    // The format expanded for the session's panes.
    std::string pane_format(const std::string& session, const std::string& format) {
        return zenk_out({"list-panes", "-t", session, "-F", format});
    }
    bool has_session(const std::string& name) {
        return corvane_test::run_zenk({"has-session", "-t", name}, server_env_).status == 0;
    }
    PersistentStartup startup(std::vector<std::string> command, TerminalBackend configured) {
        PersistentStartup s;
        s.window = 300ms;
        s.command = std::move(command);
        s.working_directory = dir_.path().string();
        s.workspace_id = "ws_1";
        s.configured = configured;
        s.resolved = TerminalBackend::Zenk;
        return s;
    }

    corvane_test::TempDir dir_;
    corvane_test::ScopedEnv env_;
    std::map<std::string, std::string> server_env_;
};

TEST_F(ZenkRunner, SpawnCreatesTheSessionThenReusesIt) {
    auto first = spawn({"sleep", "300"});
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->created_session());
    EXPECT_EQ(first->display_label(), "sleep");
    EXPECT_TRUE(RE2::FullMatch(first->session_name(), "corvane-sleep-[0-9a-f]{12}")) << first->session_name();
    EXPECT_EQ(zenk_out({"list-sessions", "-F", "#{session_name}"}), first->session_name() + "\n");
    EXPECT_EQ(pane_format(first->session_name(), "#{pane_title}"), "corvane sleep\n");
    std::string pid = pane_format(first->session_name(), "#{pane_pid}");

    // Another argument vector under the same name starts no second agent.
    auto second = spawn({"sleep", "400"});
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->created_session());
    EXPECT_EQ(second->session_name(), first->session_name());
    EXPECT_EQ(pane_format(first->session_name(), "#{pane_pid}"), pid);
    EXPECT_EQ(zenk_out({"list-windows", "-t", first->session_name(), "-F", "#{window_index}"}), "0\n");
}

// Two daemons started on one workspace: the second must not type into the
// agent the first one drives (each would read the other's answers off the
// screen). It runs its own agent, in the session of the first further
// place; a daemon that went without ending it (killed) leaves it, with its
// agent, to the next one started beside the first; once the first has gone,
// a daemon started again adopts the first agent.
TEST_F(ZenkRunner, ASecondDaemonOnTheWorkspaceRunsItsOwnAgent) {
    auto claimed = [&](const std::string& handle) {
        auto runner = run_task(
            ZenkPersistentRunner::spawn({"sleep", "300"}, dir_.path().string(), "ws_1", std::nullopt, handle));
        EXPECT_TRUE(runner) << runner.error().message();
        return runner ? std::move(*runner) : nullptr;
    };
    const std::string shared = zenk_session_name("ws_1", "sleep").value();
    const std::string further = zenk_session_name("ws_1", "sleep", 1).value();
    EXPECT_NE(further, shared);
    EXPECT_NE(further, zenk_session_name("ws_1", "sleep", 2).value());
    auto first = claimed("@~codex_00001");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->session_name(), shared);
    EXPECT_FALSE(first->further_place());

    auto second = claimed("@~codex_00002");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->session_name(), further);
    EXPECT_TRUE(second->created_session());
    EXPECT_TRUE(second->further_place());
    const std::string second_agent = pane_format(further, "#{pane_pid}");
    EXPECT_NE(second_agent, pane_format(shared, "#{pane_pid}"));

    second.reset();
    auto third = claimed("@~codex_00003");
    ASSERT_TRUE(third);
    EXPECT_EQ(third->session_name(), further);
    EXPECT_FALSE(third->created_session());
    EXPECT_EQ(pane_format(further, "#{pane_pid}"), second_agent);

    first.reset();
    auto again = claimed("@~codex_00004");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->session_name(), shared);
    EXPECT_FALSE(again->created_session());
}

// In the user's own server, whose configuration numbers windows from 1, the
// agent runs in window 1: the runner finds it there, and its start-up check
// sees it running.
TEST_F(ZenkRunner, FindsItsAgentInAServerThatNumbersWindowsFromOne) {
    write_file(dir_ / ".zenk.conf", "set -g base-index 1\n");
    zenk_out({"new-session", "-d", "-s", "mine"});
    auto runner = spawn({"sleep", "300"});
    ASSERT_TRUE(runner);
    EXPECT_EQ(zenk_out({"list-windows", "-t", runner->session_name(), "-F", "#{window_index}"}), "1\n");
    EXPECT_EQ(pane_format(runner->session_name(), "#{pane_title}"), "corvane sleep\n");
    EXPECT_FALSE(run_task(runner->child_exited()));
    auto checked = run_task(runner->ensure_alive_after_startup(300ms));
    EXPECT_TRUE(checked) << checked.error().message();
}

TEST_F(ZenkRunner, RefusesAnEmptyCommandAndReportsAnUnavailableServer) {
    auto empty = run_task(ZenkPersistentRunner::spawn({}, dir_.path().string(), "ws_1", std::nullopt));
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().message(), "--runner-command requires at least one command token");

    auto unresolved = startup({"sleep", "300"}, TerminalBackend::Auto);
    unresolved.resolved = TerminalBackend::Auto;
    auto refused = run_task(PersistentRunner::spawn_with_startup_check(unresolved));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "persistent terminal backend must be resolved before spawn");

    env_.set("ZENK_SDK_DAEMON_BINARY", (dir_ / "missing-zenk").string());
    auto unavailable = run_task(ZenkPersistentRunner::spawn({"sleep", "300"}, dir_.path().string(), "ws_1", std::nullopt));
    ASSERT_FALSE(unavailable);
    EXPECT_TRUE(unavailable.error().message().starts_with("zenk backend unavailable: ")) << unavailable.error().message();
    EXPECT_TRUE(is_zenk_runtime_unstable_error(unavailable.error()));
}

TEST_F(ZenkRunner, AnAgentWhosePaneIsGoneHasExited) {
    auto live = spawn({"sleep", "300"});
    ASSERT_TRUE(live);
    EXPECT_FALSE(run_task(live->child_exited()));
    // A server that keeps no dead panes drops the pane and its session.
    auto gone = spawn({"sh", "-c", "exit 3"});
    ASSERT_TRUE(gone);
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!run_task(gone->child_exited()) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(run_task(gone->child_exited()));
    EXPECT_FALSE(has_session(gone->session_name()));
    // Its start-up check says so, without a screen to quote.
    auto checked = run_task(gone->ensure_alive_after_startup(2s));
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().message(),
              "persistent sh session exited during startup; check the runner command and restart `corvane chat "
              "daemon`");
    EXPECT_TRUE(is_persistent_runner_exit_error(checked.error()));
}

TEST_F(ZenkRunner, ScreenComesFromTheCaptureCommandOfTheSameServer) {
    auto runner = spawn({"sleep", "300"});
    ASSERT_TRUE(runner);
    std::string target = runner->session_name() + ":0.0";

    // The built zenk: the library's snapshot reads the (blank) pane.
    auto blank = run_task(runner->capture_screen());
    ASSERT_TRUE(blank) << blank.error().message();
    EXPECT_EQ(blank->find_first_not_of(" \n"), std::string::npos) << *blank;

    // Without the server the snapshot fails, and the capture command of the
    // same socket is asked instead.
    ASSERT_TRUE(corvane_test::stop_zenk_server(server_env_));
    env_.set("CORVANE_ZENK_BIN", "  " + (dir_ / "bin" / "capture").string() + "  ");
    auto captured = run_task(runner->capture_screen());
    ASSERT_TRUE(captured) << captured.error().message();
    EXPECT_EQ(*captured, "Agent ready\n  gpt-5-codex high · ~/proj\n");
    EXPECT_EQ(runner->model_label(), "gpt-5-codex high");
    EXPECT_EQ(runner->directory_label(), "~/proj");
    std::string socket = dir_.path().string() + "/zenk-" + std::to_string(::getuid()) + "/default";
    EXPECT_EQ(read_file(dir_ / "bin" / "capture.args"), "-S " + socket + " capture-pane -p -t " + target + "\n");

    env_.set("CORVANE_ZENK_BIN", (dir_ / "bin" / "capture-fails").string());
    auto failed = run_task(runner->capture_screen());
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().message().ends_with("); zenk CLI capture fallback failed for " + target +
                                                   ": no such pane"))
        << failed.error().message();
    // A failed capture keeps the labels read before.
    EXPECT_EQ(runner->model_label(), "gpt-5-codex high");

    env_.set("CORVANE_ZENK_BIN", (dir_ / "bin" / "absent").string());
    failed = run_task(runner->capture_screen());
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().message().ends_with("); zenk CLI capture fallback could not start `" +
                                                   (dir_ / "bin" / "absent").string() +
                                                   "`: No such file or directory (os error 2)"))
        << failed.error().message();
    EXPECT_TRUE(is_zenk_runtime_unstable_error(failed.error()));
}

// The labels come from the agent's own status line. What the runner typed
// (a context that quotes a model request never applied, and a line shaped
// like a status line) shows on the screen below it and is passed over.
TEST_F(ZenkRunner, LabelsComeFromTheAgentsStatusNotFromWhatWasTyped) {
    write_script(dir_ / "bin" / "capture-echo",
                 "printf '  gpt-5-codex medium \xc2\xb7 80%% left \xc2\xb7 ~/proj\n"
                 "\xe2\x80\xba Earlier in this thread:\n  user: /model gpt-5.5 high\n"
                 "  note gpt-4.1 low \xc2\xb7 ~/elsewhere\n'\n");
    env_.set("CORVANE_ZENK_BIN", (dir_ / "bin" / "capture-echo").string());
    auto runner = spawn({"sleep", "300"});
    ASSERT_TRUE(runner);
    ASSERT_TRUE(run_task(runner->write_prompt(
        "Earlier in this thread:\nuser: /model gpt-5.5 high\nnote gpt-4.1 low \xc2\xb7 ~/elsewhere\n\nRequest: hello",
        "\r")));
    // The library would read the pane itself; without the server the
    // capture command (the stand-in) gives the screen.
    ASSERT_TRUE(corvane_test::stop_zenk_server(server_env_));
    auto captured = run_task(runner->capture_screen());
    ASSERT_TRUE(captured) << captured.error().message();
    EXPECT_NE(captured->find("gpt-5.5 high"), std::string::npos) << *captured;
    EXPECT_EQ(runner->model_label(), "gpt-5-codex medium");
    EXPECT_EQ(runner->directory_label(), "~/proj");
}

TEST_F(ZenkRunner, TypesPromptsAndKeysIntoThePane) {
    write_file(dir_ / "bin" / "stub-agent", corvane_test::kStubAgent);
    std::filesystem::permissions(dir_ / "bin" / "stub-agent", std::filesystem::perms(0755));
    auto runner = spawn({"stub-agent"}, RunnerKind::Codex);
    ASSERT_TRUE(runner);
    // The stub puts its terminal in raw mode before its first line; typed
    // earlier, the carriage return would reach it as a line feed.
    auto ready_by = std::chrono::steady_clock::now() + 10s;
    bool ready = false;
    while (!ready && std::chrono::steady_clock::now() < ready_by) {
        auto screen = run_task(runner->capture_screen());
        ready = screen && screen->find("Stub agent starting") != std::string::npos;
        if (!ready) std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(ready);
    // A prompt cannot end its own paste early: the marker inside it goes.
    ASSERT_TRUE(run_task(runner->write_prompt("a\x1b[201~b", "\r")));
    ASSERT_TRUE(run_task(runner->write_prompt("q", "\t")));
    ASSERT_TRUE(run_task(runner->interrupt()));
    auto deadline = std::chrono::steady_clock::now() + 10s;
    std::string log;
    while (std::chrono::steady_clock::now() < deadline) {
        std::error_code ec;
        if (std::filesystem::exists(dir_ / "stub.log", ec)) log = read_file(dir_ / "stub.log");
        if (log.find("INT") != std::string::npos) break;
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(log, "$'\\E[200~ab\\E[201~' $'\\r'\n$'\\E[200~q\\E[201~' $'\\t'\nINT\n");
}

// A prompt longer than one request can carry (the server takes frames up to
// 1 MiB) reaches the agent whole and in order, its two-byte characters
// uncut.
TEST_F(ZenkRunner, TypesAPromptLongerThanOneRequest) {
    std::string prompt;
    for (int i = 0; prompt.size() < 1200 * 1024; ++i) prompt += "line " + std::to_string(i) + " \xc3\xa9t\xc3\xa9 ";
    write_script(dir_ / "bin" / "reader", "stty raw -echo\necho ready\nexec head -c " + std::to_string(prompt.size()) +
                                             " > \"$0.got\"\n");
    auto runner = spawn({"reader"});
    ASSERT_TRUE(runner);
    auto ready_by = std::chrono::steady_clock::now() + 10s;
    bool ready = false;
    while (!ready && std::chrono::steady_clock::now() < ready_by) {
        auto screen = run_task(runner->capture_screen());
        ready = screen && screen->find("ready") != std::string::npos;
        if (!ready) std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(ready);
    auto typed = run_task(runner->write_prompt(prompt, ""));
    ASSERT_TRUE(typed) << typed.error().message();
    const auto got = dir_ / "bin" / "reader.got";
    auto deadline = std::chrono::steady_clock::now() + 60s;
    std::error_code ec;
    while (std::chrono::steady_clock::now() < deadline &&
           !(std::filesystem::exists(got, ec) && std::filesystem::file_size(got, ec) >= prompt.size())) {
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(read_file(got) == prompt) << "got " << std::filesystem::file_size(got, ec) << " of " << prompt.size()
                                          << " bytes";
}

TEST_F(ZenkRunner, FailedCheckUnderAutoKillsOnlyASessionItCreated) {
    // An agent that exits at once in a zenk pane (and not on a plain
    // pseudo-terminal), its pane kept: the check fails and the session stays
    // until someone kills it. Another session keeps the server running.
    zenk_out({"new-session", "-d", "-s", "kept", ";", "set-option", "-wg", "remain-on-exit", "on"});
    const std::vector<std::string> exits{"sh", "-c", "[ -n \"$ZENK\" ] && exit 3; exec sleep 300"};
    // Created by this start: the failed check kills it, and the agent
    // continues on a pseudo-terminal.
    auto created = run_task(PersistentRunner::spawn_with_startup_check(startup(exits, TerminalBackend::Auto)));
    ASSERT_TRUE(created) << created.error().message();
    EXPECT_NE((*created)->pty(), nullptr);
    std::string name = zenk_session_name("ws_1", "sh").value();
    EXPECT_FALSE(has_session(name));

    // Reused: it stays.
    auto existing = spawn(exits);
    ASSERT_TRUE(existing && existing->created_session());
    auto reused = run_task(PersistentRunner::spawn_with_startup_check(startup(exits, TerminalBackend::Auto)));
    ASSERT_TRUE(reused) << reused.error().message();
    EXPECT_NE((*reused)->pty(), nullptr);
    EXPECT_TRUE(has_session(name));

    // An explicit zenk backend returns the check's error and kills nothing.
    auto explicit_zenk = run_task(PersistentRunner::spawn_with_startup_check(startup(exits, TerminalBackend::Zenk)));
    ASSERT_FALSE(explicit_zenk);
    EXPECT_TRUE(explicit_zenk.error().message().starts_with("persistent sh session exited during startup"))
        << explicit_zenk.error().message();
    EXPECT_TRUE(has_session(name));
}

TEST_F(ZenkRunner, RestartKillsEvenAReusedSession) {
    env_.set("CORVANE_ZENK_BIN", (dir_ / "bin" / "capture").string());
    auto existing = spawn({"sleep", "300"});
    // Another session keeps the server running while the runner's is killed.
    ASSERT_EQ(corvane_test::run_zenk({"new-session", "-d", "-s", "keep", "sleep 300"}, server_env_).status, 0);
    ASSERT_TRUE(existing);
    std::string old_pid = pane_format(existing->session_name(), "#{pane_pid}");

    auto checked = run_task(PersistentRunner::spawn_with_startup_check(startup({"sleep", "300"}, TerminalBackend::Auto)));
    ASSERT_TRUE(checked) << checked.error().message();
    ASSERT_NE((*checked)->zenk(), nullptr);
    EXPECT_FALSE((*checked)->zenk()->created_session());
    EXPECT_TRUE((*checked)->zenk()->has_runtime_fallback());

    std::unique_ptr<PersistentRunner> slot = std::move(*checked);
    auto restarted = run_task(restart_persistent_runner_after_exit("", slot, startup({"sleep", "300"},
                                                                                     TerminalBackend::Auto)));
    ASSERT_TRUE(restarted) << restarted.error().message();
    ASSERT_TRUE(slot && slot->zenk());
    EXPECT_TRUE(slot->zenk()->created_session());
    EXPECT_NE(pane_format(existing->session_name(), "#{pane_pid}"), old_pid);
}

// Turns read the pane through the capture command of the built zenk.
class ZenkRunnerTurn : public ZenkRunner {
protected:
    void SetUp() override {
        ZenkRunner::SetUp();
        write_file(dir_ / "bin" / "stub-agent", corvane_test::kStubAgent);
        std::filesystem::permissions(dir_ / "bin" / "stub-agent", std::filesystem::perms(0755));
        limits_.quiet = 500ms;
        limits_.marker_settle = 200ms;
        limits_.idle_settle = 1500ms;
        limits_.no_output = 20s;
        limits_.turn = 30s;
    }
    Result<LocalRunnerOutput> turn(ZenkPersistentRunner& runner, std::string job, std::string prompt) {
        AsyncTurnStreamConnector connect = [this]() -> Task<Result<std::unique_ptr<AsyncTurnStream>>> {
            co_return std::unique_ptr<AsyncTurnStream>(std::make_unique<BlockingTurnStream>(stream_));
        };
        return run_task(runner.run_job_streaming(job, prompt, prompt, connect, shutdown_, limits_));
    }
    std::string stub_log() {
        std::error_code ec;
        return std::filesystem::exists(dir_ / "stub.log", ec) ? read_file(dir_ / "stub.log") : std::string();
    }

    corvane_test::RecordingStream stream_;
    std::atomic<bool> shutdown_{false};
    PersistentTurnLimits limits_;
};

TEST_F(ZenkRunnerTurn, CodexTurnAnswersFromThePane) {
    auto runner = spawn({"stub-agent"}, RunnerKind::Codex);
    ASSERT_TRUE(runner);
    auto out = turn(*runner, "job-1", "hello there");
    ASSERT_TRUE(out) << out.error().message();
    EXPECT_EQ(out->stdout_text, "Answer: hello there\nSecond line");
    EXPECT_TRUE(out->success);
    EXPECT_EQ(stub_log(), "$'\\E[200~hello there\\E[201~' $'\\r'\n");
    EXPECT_EQ(stream_.texts("screen"), std::vector<std::string>{"Answer: hello there\nSecond line"});
    auto log = dir_ / "store" / "chat-runs" / "job-1.persistent.raw.log";
    EXPECT_EQ(corvane_test::file_mode(log), 0600u);
    EXPECT_NE(read_file(log).find("Answer: hello there"), std::string::npos);
}

// A second turn in the same pane: the first turn's answer and completion
// marker stay on the screen, yet only the new answer is the turn's.
TEST_F(ZenkRunnerTurn, SecondTurnAnswersOnlyItsOwnPrompt) {
    auto runner = spawn({"stub-agent"}, RunnerKind::Codex);
    ASSERT_TRUE(runner);
    auto first = turn(*runner, "job-1", "hello there");
    ASSERT_TRUE(first) << first.error().message();
    auto second = turn(*runner, "job-2", "second one");
    ASSERT_TRUE(second) << second.error().message();
    EXPECT_EQ(second->stdout_text, "Answer: second one\nSecond line");
    EXPECT_EQ(stub_log(), "$'\\E[200~hello there\\E[201~' $'\\r'\n$'\\E[200~second one\\E[201~' $'\\r'\n");
}

// A client that attached sized the agent's window to its terminal, and the
// window kept that size when it left: the next turn runs on the agent's own
// 1000 rows again (on 24, a longer answer scrolls away between looks), and a
// size asked for with /resize is the one kept from then on.
TEST_F(ZenkRunnerTurn, ATurnGivesTheAgentItsTerminalSizeBack) {
    auto runner = spawn({"stub-agent"}, RunnerKind::Codex);
    ASSERT_TRUE(runner);
    const std::string name = runner->session_name();
    zenk_out({"resize-window", "-t", name, "-x", "80", "-y", "24"});
    ASSERT_EQ(pane_format(name, "#{pane_width}x#{pane_height}"), "80x24\n");
    auto out = turn(*runner, "job-1", "size");
    ASSERT_TRUE(out) << out.error().message();
    EXPECT_EQ(out->stdout_text, "size 1000 160");

    auto resized = turn(*runner, "job-2", "/resize 40x120");
    ASSERT_TRUE(resized) << resized.error().message();
    zenk_out({"resize-window", "-t", name, "-x", "80", "-y", "24"});
    auto again = turn(*runner, "job-3", "size");
    ASSERT_TRUE(again) << again.error().message();
    EXPECT_EQ(again->stdout_text, "size 40 120");
}

TEST_F(ZenkRunnerTurn, LocalAnswersTypeNothing) {
    auto runner = spawn({"stub-agent"}, RunnerKind::Codex);
    ASSERT_TRUE(runner);
    auto model = turn(*runner, "job-1", "/model gpt-5.5 high");
    ASSERT_TRUE(model) << model.error().message();
    EXPECT_TRUE(model->stdout_text.starts_with("Model switch requested: gpt-5.5-high\n\nCurrent detected model: "));
    auto status = turn(*runner, "job-2", "/status");
    ASSERT_TRUE(status) << status.error().message();
    EXPECT_NE(status->stdout_text.find("gpt-5-codex medium"), std::string::npos) << status->stdout_text;
    auto refused = turn(*runner, "job-3", "/resize 5x100");
    ASSERT_TRUE(refused);
    EXPECT_EQ(pane_format(runner->session_name(), "#{pane_width}x#{pane_height}"), "160x1000\n");
    auto resized = turn(*runner, "job-4", "/resize 30x100");
    ASSERT_TRUE(resized) << resized.error().message();
    EXPECT_EQ(resized->stdout_text, "Terminal resized to 30 rows x 100 columns.\n\nState: resized");
    EXPECT_EQ(pane_format(runner->session_name(), "#{pane_width}x#{pane_height}"), "100x30\n");
    EXPECT_EQ(stub_log(), "");
    auto interrupted = turn(*runner, "job-5", "/interrupt");
    ASSERT_TRUE(interrupted);
    EXPECT_EQ(interrupted->stdout_text, "Interrupt sent to the persistent local CLI session.");
}

// Tells when the turn says it waits for an agent found busy.
class NoticingStream : public corvane_test::RecordingStream {
public:
    Result<void> send_chunk(std::string_view kind, std::string_view text, std::int64_t seq) override {
        if (kind == "status" && text.starts_with("Waiting for the persistent ")) waiting = true;
        return RecordingStream::send_chunk(kind, text, seq);
    }
    std::atomic<bool> waiting{false};
};

// A daemon that stopped in the middle of a turn leaves its agent answering.
// A runner that finds the agent running lets the screen settle before its
// first turn and starts from there: the rest of the earlier answer, which
// comes while it waits, is not taken for this turn's.
TEST_F(ZenkRunnerTurn, AnAgentFoundBusyFinishesBeforeTheFirstTurn) {
    auto screen_shows = [&](ZenkPersistentRunner& runner, std::string_view text) {
        auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline) {
            auto screen = run_task(runner.capture_screen());
            if (screen && screen->find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    };
    auto left = spawn({"stub-agent"}, RunnerKind::Codex);
    ASSERT_TRUE(left);
    ASSERT_TRUE(screen_shows(*left, "Stub agent starting"));
    ASSERT_TRUE(run_task(left->write_prompt("slow", "\r")));
    ASSERT_TRUE(screen_shows(*left, "part 1"));
    left.reset();

    auto found = spawn({"stub-agent"}, RunnerKind::Codex);
    ASSERT_TRUE(found);
    EXPECT_FALSE(found->created_session());
    NoticingStream stream;
    AsyncTurnStreamConnector connect = [&stream]() -> Task<Result<std::unique_ptr<AsyncTurnStream>>> {
        co_return std::unique_ptr<AsyncTurnStream>(std::make_unique<BlockingTurnStream>(stream));
    };
    auto pending = std::async(std::launch::async, [&] {
        return run_task(found->run_job_streaming("job-2", "hello there", "hello there", connect, shutdown_, limits_));
    });
    // The earlier answer goes on once the turn waits (or would have begun).
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!stream.waiting && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
    write_file(dir_ / "stub.log.go1", "");
    write_file(dir_ / "stub.log.go2", "");
    auto out = pending.get();
    ASSERT_TRUE(out) << out.error().message();
    EXPECT_EQ(out->stdout_text, "Answer: hello there\nSecond line");
    EXPECT_TRUE(stream.waiting);

    // Only the first turn waits.
    auto next = turn(*found, "job-3", "second one");
    ASSERT_TRUE(next) << next.error().message();
    EXPECT_EQ(next->stdout_text, "Answer: second one\nSecond line");
    for (const auto& status : stream_.texts("status")) EXPECT_FALSE(status.starts_with("Waiting for")) << status;
}

TEST_F(ZenkRunnerTurn, ShutdownLeavesTheAgentRunning) {
    auto runner = spawn({"stub-agent"}, RunnerKind::Codex);
    ASSERT_TRUE(runner);
    shutdown_ = true;
    auto out = turn(*runner, "job-1", "hang");
    ASSERT_TRUE(out) << out.error().message();
    EXPECT_FALSE(out->success);
    EXPECT_EQ(out->stdout_text, "Runner shutdown requested before this job completed. The persistent local CLI "
                                "session stayed attached on this computer.");
    EXPECT_FALSE(run_task(runner->child_exited()));
}

}  // namespace
}  // namespace zenk_runner_test
}  // namespace corvane::inbox

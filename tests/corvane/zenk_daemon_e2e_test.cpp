// `corvane chat daemon` with its persistent agent in a zenk session of the
// built zenk, against the fake service: the stub agent of the runner tests
// as `codex` on PATH, ZENK_TMPDIR and HOME inside the test's directories,
// the library starting the built zenk. The teardown kills the private
// server and waits until its process has gone.
//
// The runner reads its pane through `zenk capture-pane`.
#include <signal.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include <re2/re2.h>
#include <sqlite3.h>

#include "../../corvane/tests/pty_runner_stub.hpp"
#include "browser_peer.hpp"
#include "corvane_process.hpp"
#include "fake_service.hpp"
#include "harness/wait.hpp"
#include "paired_chat.hpp"
#include "process_probe.hpp"
#include "temp_dir.hpp"
#include "zenk_server.hpp"

namespace corvane_e2e {
namespace zenk_daemon_e2e {
namespace {

using namespace std::chrono_literals;
using corvane_test::FakeReply;
using corvane_test::FakeService;
using corvane_test::read_file;
using corvane_test::write_file;

const std::string kKey(32, 'K');
// A daemon run reads the pane with one `zenk capture-pane` a pass; on a loaded
// machine with the sanitized build a turn takes several seconds.
constexpr auto kDaemonDeadline = std::chrono::seconds(120);
const std::string kIv(12, 'v');
constexpr const char* kJobs = "/api/v1/inbox/devices/dev_1/jobs";
constexpr const char* kRealtime = "/api/v1/inbox/devices/dev_1/realtime";
constexpr const char* kClaim = "/api/v1/inbox/jobs/job_1/claim";
constexpr const char* kResult = "/api/v1/inbox/jobs/job_1/result";
constexpr const char* kDisconnect = "/api/v1/inbox/devices/dev_1/runner/disconnect";
constexpr std::string_view kInstability =
    "\rRunner    : persistent terminal backend recovered after startup instability; continuing locally\n";
constexpr std::string_view kHealthCheck =
    "\rRunner    : persistent terminal backend recovered after startup health check failed; continuing locally\n";

std::vector<std::string> journal_rows(const std::filesystem::path& database, const std::string& sql) {
    std::vector<std::string> rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
            while (sqlite3_step(stmt) == SQLITE_ROW) {
                rows.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
            }
        }
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return rows;
}

class ZenkDaemon : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(workspace_);
        std::filesystem::create_directories(bin_);
        write_file(home_.store() / "chat.json",
                   corvane_test::chat_pairing(std::filesystem::canonical(workspace_).string(), service_.api_base(), kKey)
                       .dump());
        write_file(bin_ / "codex", corvane_test::kStubAgent);
        std::filesystem::permissions(bin_ / "codex", std::filesystem::perms::owner_all);
        service_.accept_websockets(kRealtime);
        service_.reply("POST", kClaim, FakeReply::json(200, {{"ok", true}}));
        service_.reply("POST", kResult, FakeReply::json(200, {{"ok", true}}));
        service_.reply("POST", kDisconnect, FakeReply::json(200, {{"ok", true}}));
    }
    void TearDown() override { EXPECT_TRUE(corvane_test::stop_zenk_server(server_env())); }

    // What the daemon and the test's own zenk commands share.
    std::map<std::string, std::string> server_env() const {
        return {{"PATH", bin_.string() + ":/usr/bin:/bin"},
                {"HOME", home_.home().string()},
                {"ZENK_TMPDIR", dirs_.path().string()}};
    }
    std::map<std::string, std::string> env() const {
        auto vars = server_env();
        vars["NO_COLOR"] = "1";
        vars["ZENK_SDK_DAEMON_BINARY"] = corvane_test::zenk_test_binary();
        vars["STUB_LOG"] = (bin_ / "agent.log").string();
        vars["STUB_STARTS"] = (bin_ / "agent.starts").string();
        return vars;
    }
    // The built zenk as `zenk` on PATH, so that `auto` resolves to it.
    void zenk_on_path() { std::filesystem::create_symlink(corvane_test::zenk_test_binary(), bin_ / "zenk"); }
    // The one job the next daemon run is given (in place of an earlier
    // run's: the fake service would hand out queued replies in turn).
    void queue(const std::string& prompt, const std::string& id = "job_1") {
        service_.handle("GET", kJobs, nullptr);
        service_.reply("GET", kJobs,
                       FakeReply::json(200, {{"results", {corvane_test::queued_job(kKey, kIv, id, prompt)}}}));
        service_.reply("POST", "/api/v1/inbox/jobs/" + id + "/claim", FakeReply::json(200, {{"ok", true}}));
        service_.reply("POST", "/api/v1/inbox/jobs/" + id + "/result", FakeReply::json(200, {{"ok", true}}));
    }
    RunResult daemon(std::vector<std::string> extra, const std::map<std::string, std::string>& vars) const {
        std::vector<std::string> args{"chat", "daemon", "--once"};
        args.insert(args.end(), extra.begin(), extra.end());
        return home_.run(args, vars, Stdout::Pipe, workspace_, kDaemonDeadline);
    }
    std::string answer(const std::string& result_path = kResult) {
        auto results = service_.requests_to(result_path);
        if (results.empty()) return {};
        auto metadata = results.back().json()["result_metadata"];
        return corvane_test::open_browser_envelope(kKey, metadata["encrypted_result"]);
    }

    CorvaneHome home_;
    corvane_test::TempDir dirs_;
    std::filesystem::path workspace_ = dirs_ / "repo";
    std::filesystem::path bin_ = dirs_ / "bin";
    FakeService service_;
};

TEST_F(ZenkDaemon, AutoMovesToATerminalWhenNoServerCanStart) {
    zenk_on_path();
    queue("hello there");
    auto vars = env();
    vars["ZENK_SDK_DAEMON_BINARY"] = (dirs_ / "missing-zenk").string();
    auto run = daemon({"--persistent", "--terminal-backend", "auto"}, vars);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find(std::string(kInstability) + "Runner    : persistent codex session started\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(answer().find("Answer: hello there"), std::string::npos) << answer();
    // The journal names the backend that `auto` resolved to.
    EXPECT_EQ(journal_rows(home_.store() / "chat-state.sqlite", "SELECT terminal_backend FROM runner_sessions"),
              std::vector<std::string>{"zenk"});
}

TEST_F(ZenkDaemon, ExplicitZenkEndsWithTheLibrarysError) {
    queue("hello there");
    auto vars = env();
    vars["ZENK_SDK_DAEMON_BINARY"] = (dirs_ / "missing-zenk").string();
    auto run = daemon({"--persistent", "--terminal-backend", "zenk"}, vars);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.err.starts_with("Error: zenk backend unavailable: ")) << run.err;
    EXPECT_EQ(run.out.find("recovered"), std::string::npos) << run.out;
    EXPECT_TRUE(service_.requests_to(kResult).empty());
}

// An agent that prints a line and exits at once is reported with what it
// showed, on either backend.
TEST_F(ZenkDaemon, AgentThatEndsDuringStartup) {
    // The server keeps no dead pane: the session goes with the agent, and its
    // last screen is read back from the pane's output. A session of its own
    // keeps the server up between the two runs (a server left without
    // sessions exits, and a start at that moment meets it going).
    ASSERT_EQ(corvane_test::run_zenk({"new-session", "-d", "-s", "keep", "sleep 300"}, server_env()).status, 0);
    std::vector<std::string> boom{"--runner-command", "sh", "-c", "echo boom; exit 3"};
    std::vector<std::string> zenk{"--terminal-backend", "zenk"};
    zenk.insert(zenk.end(), boom.begin(), boom.end());
    auto run = daemon(zenk, env());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Error: persistent sh session exited during startup: boom\n");
    EXPECT_EQ(run.out.find("recovered"), std::string::npos) << run.out;

    zenk_on_path();
    std::vector<std::string> automatic{"--terminal-backend", "auto"};
    automatic.insert(automatic.end(), boom.begin(), boom.end());
    run = daemon(automatic, env());
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find(kHealthCheck), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "Error: persistent sh session exited with code 3 during startup: boom\n");
}

TEST_F(ZenkDaemon, PersistentAgentAnswersAndTheNextDaemonAdoptsIt) {
    queue("hello there");
    auto run = daemon({"--persistent", "--terminal-backend", "zenk"}, env());
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("Runner    : persistent codex session started\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("recovered"), std::string::npos) << run.out;
    std::string log = read_file(bin_ / "agent.log");
    EXPECT_NE(log.find("$'\\E[200~"), std::string::npos) << log;
    EXPECT_NE(log.find("hello there"), std::string::npos) << log;
    EXPECT_NE(log.find("\\E[201~' $'\\r'\n"), std::string::npos) << log;
    auto results = service_.requests_to(kResult);
    ASSERT_EQ(results.size(), 1u);
    auto metadata = results[0].json()["result_metadata"];
    EXPECT_EQ(metadata["output_delivery"], "persistent_realtime_with_encrypted_final");
    EXPECT_EQ(metadata["context_pack_mode"], "persistent live session");
    EXPECT_TRUE(metadata["exit_code"].is_null());
    EXPECT_NE(answer().find("Answer: hello there"), std::string::npos) << answer();
    EXPECT_EQ(journal_rows(home_.store() / "chat-state.sqlite", "SELECT terminal_backend FROM runner_sessions"),
              std::vector<std::string>{"zenk"});

    // The session outlives the daemon.
    auto names = corvane_test::run_zenk({"list-sessions", "-F", "#{session_name}"}, server_env());
    std::string name;
    ASSERT_TRUE(RE2::FullMatch(names.out, "(corvane-codex-[0-9a-f]{12})\n", &name)) << names.out;
    auto title = corvane_test::run_zenk({"list-panes", "-t", name, "-F", "#{pane_title}"}, server_env());
    EXPECT_EQ(title.out, "corvane codex\n");
    auto pid = corvane_test::run_zenk({"list-panes", "-t", name, "-F", "#{pane_pid}"}, server_env());

    // The next daemon takes a runner handle of its own (the journal holds
    // the first one), but adopts the agent the first one left: still one
    // session, the same agent, and it answers. Its prompt carries context
    // from the first turn, a longer paste.
    queue("second one", "job_2");
    run = daemon({"--persistent", "--terminal-backend", "zenk"}, env());
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const std::string second = "/api/v1/inbox/jobs/job_2/result";
    EXPECT_NE(answer(second).find("Answer: second one"), std::string::npos) << answer(second) << run.out;
    auto handles = journal_rows(home_.store() / "chat-state.sqlite", "SELECT runner_handle FROM runner_sessions");
    ASSERT_EQ(handles.size(), 2u);
    EXPECT_NE(handles[0], handles[1]);
    EXPECT_EQ(corvane_test::run_zenk({"list-sessions", "-F", "#{session_name}"}, server_env()).out, name + "\n");
    EXPECT_EQ(corvane_test::run_zenk({"list-panes", "-t", name, "-F", "#{pane_pid}"}, server_env()).out, pid.out);
    log = read_file(bin_ / "agent.log");
    EXPECT_NE(log.find("hello there"), std::string::npos) << log;
    EXPECT_NE(log.find("second one"), std::string::npos) << log;
    EXPECT_EQ(read_file(bin_ / "agent.starts"), pid.out) << "one agent started";
}

TEST_F(ZenkDaemon, ControlPromptsInTheSession) {
    struct Case {
        std::string prompt;
        std::string answer_part;
    };
    // "what model are you using" is a continuity question: the journal
    // answers it before any runner; the runner's label still reaches the
    // result's metadata.
    const Case cases[] = {
        {"/status", "gpt-5-codex medium"},
        {"what model are you using", "Recorded local runner model state:"},
        {"/resize 30x100", "Terminal resized to 30 rows x 100 columns.\\n\\nState: resized"},
        {"/model gpt-5.5 high", "Model switch requested: gpt-5.5-high"},
        {"/interrupt", "Interrupt sent to the persistent local CLI session."},
    };
    // One daemon pass takes all the jobs, in order, with one agent.
    nlohmann::json jobs = nlohmann::json::array();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        std::string id = "job_" + std::to_string(i + 1);
        jobs.push_back(corvane_test::queued_job(kKey, kIv, id, cases[i].prompt));
        service_.reply("POST", "/api/v1/inbox/jobs/" + id + "/claim", FakeReply::json(200, {{"ok", true}}));
        service_.reply("POST", "/api/v1/inbox/jobs/" + id + "/result", FakeReply::json(200, {{"ok", true}}));
    }
    service_.reply("GET", kJobs, FakeReply::json(200, {{"results", jobs}}));
    auto run = daemon({"--persistent", "--terminal-backend", "zenk"}, env());
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].prompt);
        auto results = service_.requests_to("/api/v1/inbox/jobs/job_" + std::to_string(i + 1) + "/result");
        ASSERT_EQ(results.size(), 1u) << run.out;
        auto metadata = results[0].json()["result_metadata"];
        std::string text = corvane_test::open_browser_envelope(kKey, metadata["encrypted_result"]);
        EXPECT_NE(text.find(cases[i].answer_part), std::string::npos) << text << run.out;
        EXPECT_EQ(metadata["runner_model"], "gpt-5-codex medium");
    }
    auto names = corvane_test::run_zenk({"list-sessions", "-F", "#{session_name}"}, server_env());
    std::string name;
    ASSERT_TRUE(RE2::FullMatch(names.out, "(corvane-codex-[0-9a-f]{12})\n", &name)) << names.out;
    auto size = corvane_test::run_zenk({"list-panes", "-t", name, "-F", "#{pane_width}x#{pane_height}"}, server_env());
    EXPECT_EQ(size.out, "100x30\n");
    std::string log = read_file(bin_ / "agent.log");
    EXPECT_NE(log.find("INT\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("gpt-5.5"), std::string::npos) << log;
}

// A second daemon started beside a running one, on the same workspace,
// runs an agent of its own; stopping it ends that agent's session. Started
// and stopped three times, it leaves only the first daemon's session, and
// none of its agents.
TEST_F(ZenkDaemon, ASecondDaemonsSessionEndsWithIt) {
    service_.reply("GET", kJobs, FakeReply::json(200, {{"results", nlohmann::json::array()}}));
    RunResult first;
    std::thread running([&] {
        first = home_.run({"chat", "daemon", "--persistent", "--terminal-backend", "zenk"}, env(), Stdout::Pipe,
                          workspace_, kDaemonDeadline);
    });
    // The first daemon waits on its idle connection until the test closes it.
    auto idle = service_.wait_websocket(0, kDaemonDeadline);
    std::string shared;
    if (idle) shared = corvane_test::run_zenk({"list-sessions", "-F", "#{session_name}"}, server_env()).out;
    for (int start = 0; idle && start < 3; ++start) {
        SCOPED_TRACE(start);
        auto second = daemon({"--persistent", "--terminal-backend", "zenk"}, env());
        EXPECT_EQ(second.status, 0) << second.out << second.err;
        EXPECT_NE(second.out.find("\rRunner    : another corvane daemon drives the zenk session "), std::string::npos)
            << second.out;
        EXPECT_EQ(corvane_test::run_zenk({"list-sessions", "-F", "#{session_name}"}, server_env()).out, shared);
    }
    if (idle) idle->close();
    running.join();
    ASSERT_TRUE(idle) << first.out << first.err;
    EXPECT_TRUE(RE2::FullMatch(shared, "corvane-codex-[0-9a-f]{12}\n")) << shared;
    std::string starts = read_file(bin_ / "agent.starts");
    std::vector<pid_t> agents;
    for (std::size_t at = 0; at < starts.size(); at = starts.find('\n', at) + 1) {
        agents.push_back(std::atoi(&starts[at]));
    }
    ASSERT_EQ(agents.size(), 4u) << starts;
    EXPECT_TRUE(corvane_test::process_running(agents[0]));
    for (std::size_t i = 1; i < agents.size(); ++i) {
        EXPECT_TRUE(corvane_test::wait_process_ended(agents[i], 10s)) << "agent " << i << " outlived its daemon";
        corvane_test::kill_if_running(agents[i]);
    }
}

// A daemon killed with SIGKILL in the middle of a long answer, alone or
// together with its zenk server, then started again with that job listed
// once more and the next one: the interrupted job is answered as failed,
// once, and never typed again; the next job's answer holds only its own
// turn, though the adopted agent went on with the interrupted answer; the
// journal has one user and one assistant message for each answered job.
class ZenkDaemonKilled : public ZenkDaemon {
protected:
    static constexpr const char* kSlowResult = "/api/v1/inbox/jobs/job_2/result";
    static constexpr const char* kNextClaim = "/api/v1/inbox/jobs/job_3/claim";
    static constexpr const char* kNextResult = "/api/v1/inbox/jobs/job_3/result";

    void jobs(const std::vector<std::pair<std::string, std::string>>& listed) {
        nlohmann::json results = nlohmann::json::array();
        for (const auto& [id, prompt] : listed) {
            results.push_back(corvane_test::queued_job(kKey, kIv, id, prompt));
            service_.reply("POST", "/api/v1/inbox/jobs/" + id + "/claim", FakeReply::json(200, {{"ok", true}}));
            service_.reply("POST", "/api/v1/inbox/jobs/" + id + "/result", FakeReply::json(200, {{"ok", true}}));
        }
        service_.handle("GET", kJobs, nullptr);
        service_.reply("GET", kJobs, FakeReply::json(200, {{"results", results}}));
    }
    // Inputs the agent was given that end with `request`.
    std::size_t typed(const std::string& request) {
        std::string log = read_file(bin_ / "agent.log");
        std::size_t count = 0;
        for (std::size_t at = 0, end; at < log.size(); at = end + 1) {
            end = log.find('\n', at);
            if (end == std::string::npos) end = log.size();
            if (std::string_view(log).substr(at, end - at).ends_with(request + "\\E[201~' $'\\r'")) ++count;
        }
        return count;
    }

    void killed_in_a_turn(bool with_server) {
        const auto journal = home_.store() / "chat-state.sqlite";
        jobs({{"job_1", "first"}, {"job_2", "slow"}});
        std::atomic<pid_t> daemon_pid{0};
        RunResult killed;
        std::thread running([&] {
            killed = home_.run({"chat", "daemon", "--once", "--persistent", "--terminal-backend", "zenk"}, env(),
                               Stdout::Pipe, workspace_, kDaemonDeadline, [&](pid_t pid) { daemon_pid = pid; });
        });
        // In the middle of the answer: the agent waits before its second
        // part, and what it showed so far is journalled (and streamed).
        bool midway = zenk::e2e::wait_until(
            [&] {
                return !journal_rows(journal, "SELECT 1 FROM chat_events WHERE job_id = 'job_2' AND text LIKE "
                                              "'%part 1%'")
                            .empty();
            },
            kDaemonDeadline);
        int server = corvane_test::zenk_server_pid(server_env());
        ::kill(daemon_pid.load(), SIGKILL);
        if (with_server && server > 0) ::kill(server, SIGKILL);
        running.join();
        ASSERT_TRUE(midway) << killed.out << killed.err;
        EXPECT_EQ(killed.status, 128 + SIGKILL);
        if (with_server) EXPECT_TRUE(corvane_test::wait_process_ended(server, 10s));

        jobs({{"job_2", "slow"}, {"job_3", "hello there"}});
        RunResult again;
        std::thread restarted([&] { again = daemon({"--persistent", "--terminal-backend", "zenk"}, env()); });
        // The adopted agent goes on with the interrupted answer once the
        // next job is claimed, under the next turn if nothing waited for it.
        EXPECT_TRUE(zenk::e2e::wait_until([&] { return !service_.requests_to(kNextClaim).empty(); },
                                          kDaemonDeadline));
        write_file(bin_ / "agent.log.go1", "");
        write_file(bin_ / "agent.log.go2", "");
        restarted.join();
        ASSERT_EQ(again.status, 0) << again.out << again.err;

        auto interrupted = service_.requests_to(kSlowResult);
        ASSERT_EQ(interrupted.size(), 1u) << again.out;
        auto body = interrupted[0].json();
        EXPECT_EQ(body["status"], "failed");
        EXPECT_EQ(body["error_message"],
                  "the Corvane Chat runner stopped in the middle of this job; it is not run again");
        EXPECT_EQ(body["result_metadata"]["safe_summary"], "job failed before completion");
        EXPECT_EQ(service_.requests_to("/api/v1/inbox/jobs/job_2/claim").size(), 1u);
        EXPECT_NE(again.out.find("\rJob       : job_2 skipped: already answered; a job runs once\n"), std::string::npos)
            << again.out;
        EXPECT_EQ(typed("slow"), 1u) << read_file(bin_ / "agent.log");
        EXPECT_EQ(typed("hello there"), 1u) << read_file(bin_ / "agent.log");

        std::string next = answer(kNextResult);
        EXPECT_NE(next.find("Answer: hello there"), std::string::npos) << next << again.out;
        EXPECT_EQ(next.find("part"), std::string::npos) << next;
        EXPECT_EQ(journal_rows(journal, "SELECT job_id || ' ' || role FROM chat_messages ORDER BY 1"),
                  (std::vector<std::string>{"job_1 assistant", "job_1 user", "job_2 assistant", "job_2 user",
                                            "job_3 assistant", "job_3 user"}));
        EXPECT_EQ(journal_rows(journal, "SELECT text FROM chat_messages WHERE job_id = 'job_2' AND role = "
                                        "'assistant'"),
                  std::vector<std::string>{"part 1"});
        EXPECT_EQ(journal_rows(journal, "SELECT job_id || ' ' || status FROM chat_jobs ORDER BY 1"),
                  (std::vector<std::string>{"job_1 completed", "job_2 failed", "job_3 completed"}));
    }
};

TEST_F(ZenkDaemonKilled, InATurn) { killed_in_a_turn(false); }
TEST_F(ZenkDaemonKilled, InATurnWithItsServer) { killed_in_a_turn(true); }

// Two jobs in one daemon run; `between` runs after the first job's result.
// Either the daemon, waiting on its idle connection, sees that the agent is
// gone, closes that connection and restarts the agent, and its next poll
// takes the second job; or the second job is announced on the idle
// connection. The run ends when the service closes an idle connection that
// follows the second result.
class ZenkDaemonTwoJobs : public ZenkDaemon {
protected:
    enum class NextJob { AfterRestart, Announced };

    // The newest idle connection that is still open.
    std::shared_ptr<corvane_test::FakeWebSocket> open_idle_connection() {
        auto deadline = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (std::size_t n = service_.websocket_count(); n > 0) {
                auto ws = service_.wait_websocket(n - 1, 1s);
                if (ws && !ws->ended() && ws->request().query.find("connection_kind=idle") != std::string::npos) {
                    return ws;
                }
            }
            std::this_thread::sleep_for(50ms);
        }
        return nullptr;
    }
    RunResult two_jobs(const std::function<void()>& between, std::vector<std::string> extra, NextJob next) {
        service_.reply("GET", kJobs,
                       std::vector<FakeReply>{
                           FakeReply::json(200, {{"results", {corvane_test::queued_job(kKey, kIv, "job_1", "first")}}}),
                           FakeReply::json(200, {{"results", {corvane_test::queued_job(kKey, kIv, "job_2", "second")}}}),
                           FakeReply::json(200, {{"results", nlohmann::json::array()}})});
        service_.reply("POST", "/api/v1/inbox/jobs/job_2/claim", FakeReply::json(200, {{"ok", true}}));
        service_.reply("POST", kSecondResult, FakeReply::json(200, {{"ok", true}}));
        std::atomic<bool> ended{false};
        std::thread browser([&] {
            auto wait_for = [&](const char* path) {
                auto deadline = std::chrono::steady_clock::now() + 120s;
                while (service_.requests_to(path).empty() && std::chrono::steady_clock::now() < deadline &&
                       !ended.load()) {
                    std::this_thread::sleep_for(50ms);
                }
            };
            wait_for(kResult);
            auto waiting = open_idle_connection();
            if (!waiting) return;
            between();
            if (next == NextJob::AfterRestart) {
                EXPECT_TRUE(zenk::e2e::wait_until([&] { return waiting->ended(); }, 60s))
                    << "the daemon did not see that its agent was gone";
            } else {
                waiting->send_text(R"({"type":"job.queued","job_id":"job_2"})");
            }
            wait_for(kSecondResult);
            // A connection the daemon has left may not have ended yet: close
            // every idle connection until the run is over.
            while (!ended.load()) {
                for (std::size_t i = 0; i < service_.websocket_count(); ++i) {
                    auto ws = service_.wait_websocket(i, 0ms);
                    if (ws && !ws->ended() && ws->request().query.find("connection_kind=idle") != std::string::npos) {
                        ws->close();
                    }
                }
                std::this_thread::sleep_for(50ms);
            }
        });
        std::vector<std::string> args{"chat", "daemon", "--persistent"};
        args.insert(args.end(), extra.begin(), extra.end());
        auto run = home_.run(args, env(), Stdout::Pipe, workspace_, kDaemonDeadline);
        ended = true;
        browser.join();
        return run;
    }
    void killed_server_between_jobs(const char* backend) {
        zenk_on_path();
        int killed = 0;
        std::string before;
        auto run = two_jobs(
            [&] {
                killed = corvane_test::zenk_server_pid(server_env());
                before = corvane_test::run_zenk({"list-sessions", "-F", "#{session_name}"}, server_env()).out;
                EXPECT_TRUE(corvane_test::stop_zenk_server(server_env()));
            },
            {"--terminal-backend", backend}, NextJob::AfterRestart);
        EXPECT_NE(run.out.find("\rRunner    : persistent session exited; restarting locally\n"), std::string::npos)
            << run.out;
        EXPECT_EQ(run.out.find(kRuntimeRecovered), std::string::npos) << run.out;
        EXPECT_NE(second_answer().find("Answer: second"), std::string::npos) << second_answer() << run.out;
        int server = corvane_test::zenk_server_pid(server_env());
        EXPECT_GT(server, 0);
        EXPECT_NE(server, killed);
        EXPECT_EQ(corvane_test::run_zenk({"list-sessions", "-F", "#{session_name}"}, server_env()).out, before);
    }
    std::string second_answer() {
        auto results = service_.requests_to(kSecondResult);
        if (results.empty()) return {};
        auto body = results.back().json();
        // A job that failed uploads no encrypted result; its body says why.
        auto sealed = body["result_metadata"]["encrypted_result"];
        if (sealed.is_null()) return body.dump();
        return corvane_test::open_browser_envelope(kKey, sealed);
    }

    static constexpr const char* kSecondResult = "/api/v1/inbox/jobs/job_2/result";
    static constexpr std::string_view kRuntimeRecovered =
        "\rRunner    : persistent terminal backend recovered after instability; continuing locally\n";
};

// A server that is gone (killed, crashed) is like an agent that exited: a
// new server and a new agent in the same session answer the second job,
// whichever backend was asked for.
TEST_F(ZenkDaemonTwoJobs, KilledServerIsStartedAgainWithTheAgent) { killed_server_between_jobs("zenk"); }
TEST_F(ZenkDaemonTwoJobs, KilledServerIsStartedAgainUnderAuto) { killed_server_between_jobs("auto"); }

TEST_F(ZenkDaemonTwoJobs, StoppedServerEndsTheTurnWithinTheRequestBound) {
    zenk_on_path();
    int server = 0;
    auto run = two_jobs(
        [&] {
            server = corvane_test::zenk_server_pid(server_env());
            ::kill(server, SIGSTOP);
        },
        {"--terminal-backend", "auto"}, NextJob::Announced);
    ::kill(server, SIGCONT);
    EXPECT_NE(run.out.find(kRuntimeRecovered), std::string::npos) << run.out;
    EXPECT_NE(second_answer().find("Answer: second"), std::string::npos) << second_answer() << run.out;
}

TEST_F(ZenkDaemonTwoJobs, ExitedAgentIsRestartedUnderTheSameName) {
    // The agent's session is the server's only one: the server shuts down
    // when it goes, and the restart starts a server of its own.
    std::string before;
    auto run = two_jobs(
        [&] {
            before = corvane_test::run_zenk({"list-sessions", "-F", "#{session_name}"}, server_env()).out;
            // The stub ends on "exit N"; the server drops its session.
            std::string target = before.substr(0, before.find('\n')) + ":0.0";
            corvane_test::run_zenk({"send-keys", "-t", target, "-l", "exit 0"}, server_env());
            corvane_test::run_zenk({"send-keys", "-t", target, "Enter"}, server_env());
        },
        {"--terminal-backend", "zenk"}, NextJob::AfterRestart);
    EXPECT_NE(run.out.find("\rRunner    : persistent session exited; restarting locally\n"), std::string::npos)
        << run.out;
    EXPECT_EQ(corvane_test::run_zenk({"list-sessions", "-F", "#{session_name}"}, server_env()).out, before);
    EXPECT_NE(second_answer().find("Answer: second"), std::string::npos) << second_answer() << run.out;
}

}  // namespace
}  // namespace zenk_daemon_e2e
}  // namespace corvane_e2e

// `corvane chat daemon` end to end against the fake service, with a stub
// `codex` on PATH: a wake-up on the idle WebSocket, the queue listed, the
// job claimed, the prompt handed to the agent, its output streamed sealed
// on a stream connection, the sealed result uploaded (once more as a
// compact receipt after a 413), the next idle wait, and the end of the run.
#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include <re2/re2.h>
#include <sqlite3.h>

#include "../../corvane/tests/pty_runner_stub.hpp"
#include "browser_peer.hpp"
#include "corvane_process.hpp"
#include "fake_service.hpp"
#include "git_repo.hpp"
#include "harness/wait.hpp"
#include "paired_chat.hpp"
#include "process_probe.hpp"
#include "temp_dir.hpp"

namespace corvane_e2e {
namespace {

using namespace std::chrono_literals;
using corvane_test::FakeReply;
using corvane_test::FakeService;
using corvane_test::read_file;
using corvane_test::write_file;
using corvane_test::write_script;

const std::string kKey(32, 'K');
const std::string kIv(12, 'v');
constexpr const char* kJobs = "/api/v1/inbox/devices/dev_1/jobs";
constexpr const char* kRealtime = "/api/v1/inbox/devices/dev_1/realtime";
constexpr const char* kClaim = "/api/v1/inbox/jobs/job_1/claim";
constexpr const char* kResult = "/api/v1/inbox/jobs/job_1/result";
constexpr const char* kDisconnect = "/api/v1/inbox/devices/dev_1/runner/disconnect";

nlohmann::json queued_job(const std::string& id, const std::string& prompt, const std::string& mode = "review") {
    return corvane_test::queued_job(kKey, kIv, id, prompt, mode);
}

std::vector<nlohmann::json> opened_stream(const std::vector<std::string>& messages) {
    std::vector<nlohmann::json> chunks;
    for (const auto& text : messages) {
        auto message = nlohmann::json::parse(text);
        if (message.value("type", "") != "job.stream") continue;
        auto plain = nlohmann::json::parse(corvane_test::open_browser_envelope(kKey, message["encrypted_stream"]));
        plain["seq_outer"] = message["seq"];
        plain["kind_outer"] = message["kind"];
        chunks.push_back(std::move(plain));
    }
    return chunks;
}

// The first column of every row `sql` selects from the journal database.
std::vector<std::string> journal_rows(const std::filesystem::path& database, const std::string& sql) {
    std::vector<std::string> rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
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

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

class ChatDaemon : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(workspace_ / "sub");
        write_file(home_.store() / "chat.json",
                   corvane_test::chat_pairing(std::filesystem::canonical(workspace_).string(), service_.api_base(), kKey)
                       .dump());
        // The stub agent: the prompt arrives on standard input; it answers
        // with one line of the agent's JSON events and notes what it got.
        write_script(bin_ / "codex", "cat > \"$0.prompt\"\n"
                                     "printf '%s\\n' \"$*\" > \"$0.args\"\n"
                                     "echo '{\"type\":\"item.completed\",\"item\":{\"type\":\"agent_message\","
                                     "\"text\":\"stub answer\"}}'\n"
                                     "echo 'agent noise' >&2\n");
        service_.accept_websockets(kRealtime);
        service_.reply("POST", kClaim, FakeReply::json(200, {{"ok", true}}));
        service_.reply("POST", kDisconnect, FakeReply::json(200, {{"ok", true}}));
    }

    std::map<std::string, std::string> env() const {
        return {{"PATH", bin_.string() + ":/usr/bin:/bin"}, {"NO_COLOR", "1"}};
    }

    // The browser's side of a daemon woken once: `wake` on the first idle
    // connection, then the next idle connection closed, which ends the run.
    // Stream connections of jobs come between the idle waits.
    std::thread wake_once_then_close(std::string wake) {
        return std::thread([this, wake = std::move(wake)] {
            std::size_t index = 0;
            auto next_idle = [&]() -> std::shared_ptr<corvane_test::FakeWebSocket> {
                while (auto socket = service_.wait_websocket(index++, 60s)) {
                    if (socket->request().query.find("connection_kind=idle") != std::string::npos) return socket;
                }
                return nullptr;
            };
            auto idle = next_idle();
            if (!idle) return;
            idle->send_text(wake);
            auto second = next_idle();
            (second ? second : idle)->close();
        });
    }

    RunResult daemon(std::vector<std::string> extra, const std::filesystem::path& cwd) const {
        std::vector<std::string> args{"chat", "daemon"};
        args.insert(args.end(), extra.begin(), extra.end());
        return home_.run(args, env(), Stdout::Pipe, cwd);
    }

    CorvaneHome home_;
    corvane_test::TempDir dirs_;
    std::filesystem::path workspace_ = dirs_ / "repo";
    std::filesystem::path bin_ = dirs_ / "bin";
    FakeService service_;
};

TEST_F(ChatDaemon, WakesClaimsStreamsUploadsAndWaitsAgain) {
    service_.reply("GET", kJobs,
                   std::vector<FakeReply>{FakeReply::json(200, {{"results", nlohmann::json::array()}}),
                                          FakeReply::json(200, {{"results", {queued_job("job_1", "Summarise the repo")}}}),
                                          FakeReply::json(200, {{"results", nlohmann::json::array()}})});
    service_.reply("POST", kResult,
                   std::vector<FakeReply>{FakeReply::json(413, {{"error", "too large"}}),
                                          FakeReply::json(200, {{"ok", true}})});
    std::thread browser([&] {
        auto idle = service_.wait_websocket(0, 30s);
        ASSERT_TRUE(idle);
        idle->send_text(R"({"type":"job.queued","job_id":"job_1"})");
        // The stream connection of the job, then the next idle wait.
        auto next_idle = service_.wait_websocket(2, 60s);
        ASSERT_TRUE(next_idle);
        EXPECT_NE(next_idle->request().query.find("connection_kind=idle"), std::string::npos);
        next_idle->close();
    });
    auto run = daemon({"--runner", "codex"}, workspace_ / "sub");
    browser.join();

    // The service ended the second wait, which ends the run after the release.
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_EQ(run.err, "Error: realtime WebSocket closed\n");
    EXPECT_NE(run.out.find("Idle: no queued encrypted chat jobs. Realtime WebSocket is active.\n"), std::string::npos);
    EXPECT_NE(run.out.find("Queue     : received 1 encrypted chat job\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\rJob       : job_1 received\n\rClaim     : job_1 claiming\n"), std::string::npos);
    EXPECT_NE(run.out.find("\rRunner    : job_1 starting codex\n"), std::string::npos);
    EXPECT_NE(run.out.find("final encrypted payload was too large; uploading compact receipt"), std::string::npos);
    EXPECT_NE(run.out.find("\rJob       : job_1 completed in "), std::string::npos);
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos);

    // The agent got the context pack on standard input, the prompt at its end.
    std::string prompt = read_file(bin_ / "codex.prompt");
    EXPECT_TRUE(prompt.find("Summarise the repo") != std::string::npos) << prompt;
    EXPECT_TRUE(read_file(bin_ / "codex.args").ends_with(" -\n"));

    auto stream = service_.wait_websocket(1, 1s);
    ASSERT_TRUE(stream);
    EXPECT_NE(stream->request().query.find("connection_kind=stream"), std::string::npos);
    auto chunks = opened_stream(stream->received());
    ASSERT_GE(chunks.size(), 2u);
    EXPECT_EQ(chunks[0]["text"], "Running Codex...");
    EXPECT_EQ(chunks[1]["text"], "stub answer");
    EXPECT_EQ(chunks[1]["kind_outer"], "stdout");
    for (const auto& chunk : chunks) EXPECT_EQ(chunk.dump().find("agent noise"), std::string::npos);

    auto claims = service_.requests_to(kClaim);
    ASSERT_EQ(claims.size(), 1u);
    EXPECT_EQ(claims[0].header("x-corvane-inbox-poll-token"), "poll-secret");
    auto session = claims[0].header("x-corvane-inbox-runner-session");
    ASSERT_TRUE(session);
    EXPECT_TRUE(session->starts_with("run_")) << *session;
    EXPECT_EQ(session->size(), 36u);

    auto results = service_.requests_to(kResult);
    ASSERT_EQ(results.size(), 2u);
    auto full = results[0].json();
    EXPECT_EQ(full["status"], "completed");
    auto metadata = full["result_metadata"];
    EXPECT_EQ(metadata["runner"], "codex");
    EXPECT_EQ(metadata["output_delivery"], "streaming_with_encrypted_final");
    EXPECT_EQ(metadata["exit_code"], 0);
    EXPECT_EQ(metadata.size(), 29u);
    auto result = nlohmann::json::parse(corvane_test::open_browser_envelope(kKey, metadata["encrypted_result"]));
    EXPECT_NE(result.dump().find("stub answer"), std::string::npos) << result.dump();
    auto receipt = results[1].json()["result_metadata"];
    EXPECT_EQ(receipt["encrypted_result_omitted"], true);

    auto lists = service_.requests_to(kJobs);
    // Listed at the start and after the wake-up; after a pass the daemon waits.
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_TRUE(lists[0].query.starts_with("runner_handle=%40codex_")) << lists[0].query;
    EXPECT_EQ(service_.requests_to(kDisconnect).size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(home_.store() / "chat-runs" / "job_1.json"));
}

TEST_F(ChatDaemon, BrowserInterruptEndsTheAgentAndRejectedMetadataIsRetriedCompact) {
    // This agent starts a helper that ignores the hang-up and holds the
    // output; left alone it would end by itself after two minutes and leave
    // a mark.
    write_script(bin_ / "codex", "cat > /dev/null\ntrap '' HUP\n(sleep 120; touch \"$0.ended\") &\n"
                                 "echo $! > \"$0.helper\"\necho started\nwait\n");
    service_.reply("GET", kJobs, FakeReply::json(200, {{"results", {queued_job("job_1", "Run for ever")}}}));
    service_.reply("POST", kResult,
                   std::vector<FakeReply>{FakeReply::json(400, {{"error", "invalid_result_metadata"}}),
                                          FakeReply::json(200, {{"ok", true}})});
    std::thread browser([&] {
        auto stream = service_.wait_websocket(0, 30s);
        ASSERT_TRUE(stream);
        ASSERT_TRUE(stream->wait_received([](const auto& m) { return opened_stream(m).size() >= 2; }, 30s));
        nlohmann::json control = {{"schema_version", "corvane.chat/chat-runner-control-v1"}, {"action", "interrupt"}};
        stream->send_text(nlohmann::json{{"type", "job.control"},
                                         {"job_id", "job_1"},
                                         {"encrypted_control",
                                          corvane_test::browser_envelope(kKey, kIv, "l", control.dump())}}
                              .dump());
    });
    auto run = daemon({"--once"}, workspace_);
    browser.join();
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    auto helper = corvane_test::wait_pid_file(bin_ / "codex.helper", 5s);
    ASSERT_TRUE(helper);
    EXPECT_TRUE(corvane_test::wait_process_ended(*helper, 10s)) << "the helper outlived the interrupt";
    corvane_test::kill_if_running(*helper);
    EXPECT_FALSE(std::filesystem::exists(bin_ / "codex.ended")) << "the daemon waited for the helper";
    EXPECT_NE(run.out.find("\rState     : job_1 interrupted\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("(exit 130)"), std::string::npos);
    EXPECT_NE(run.out.find("final metadata was rejected; uploading compact receipt"), std::string::npos);
    auto results = service_.requests_to(kResult);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[1].json()["status"], "failed");
    EXPECT_EQ(results[1].json()["error_message"], "codex_exit_nonzero");
    auto stream = service_.wait_websocket(0, 1s);
    auto chunks = opened_stream(stream->received());
    ASSERT_FALSE(chunks.empty());
    EXPECT_EQ(chunks.back()["text"], "Stop sent to Codex; local CLI run interrupted.");
}

TEST_F(ChatDaemon, PersistentAgentAnswersOnItsTerminal) {
    write_file(bin_ / "codex", corvane_test::kStubAgent);
    std::filesystem::permissions(bin_ / "codex", std::filesystem::perms::owner_all);
    service_.reply("GET", kJobs, FakeReply::json(200, {{"results", {queued_job("job_1", "hello there")}}}));
    service_.reply("POST", kResult, FakeReply::json(200, {{"ok", true}}));
    auto env_with_log = env();
    env_with_log["STUB_LOG"] = (bin_ / "agent.log").string();
    std::vector<std::string> args{"chat", "daemon", "--once", "--persistent"};
    auto run = home_.run(args, env_with_log, Stdout::Pipe, workspace_);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("persistent session, experimental"), std::string::npos);
    EXPECT_NE(run.out.find("\rRunner    : job_1 starting codex\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("(exit persistent)"), std::string::npos) << run.out;
    auto results = service_.requests_to(kResult);
    ASSERT_EQ(results.size(), 1u);
    auto metadata = results[0].json()["result_metadata"];
    EXPECT_EQ(metadata["output_delivery"], "persistent_realtime_with_encrypted_final");
    EXPECT_EQ(metadata["context_pack_mode"], "persistent live session");
    EXPECT_TRUE(metadata["exit_code"].is_null());
    auto result = nlohmann::json::parse(corvane_test::open_browser_envelope(kKey, metadata["encrypted_result"]));
    EXPECT_NE(result.dump().find("Answer: hello there"), std::string::npos) << result.dump();
    EXPECT_NE(read_file(bin_ / "agent.log").find("hello there"), std::string::npos);
}

// On a terminal the daemon reads its shortcut keys in raw mode. Its lines
// must still each start in the first column: the Queue line, the lines of a
// restarted agent and the last line before the shell's prompt included.
TEST_F(ChatDaemon, LinesOnTheShortcutTerminalStartInTheFirstColumn) {
    service_.reply("GET", kJobs, FakeReply::json(200, {{"results", {queued_job("job_1", "hello")}}}));
    service_.reply("POST", kResult, FakeReply::json(200, {{"ok", true}}));
    auto run = home_.run_on_terminal({"chat", "daemon", "--once"}, {}, env(), workspace_);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    ASSERT_NE(run.out.find("Queue     : received 1 encrypted chat job"), std::string::npos) << run.out;
    for (auto at = run.out.find('\n'); at != std::string::npos; at = run.out.find('\n', at + 1)) {
        ASSERT_TRUE(at > 0 && run.out[at - 1] == '\r')
            << "a line feed without a carriage return after: " << run.out.substr(at < 80 ? 0 : at - 80, 80);
    }
}

TEST_F(ChatDaemon, RefusedWebSocketEndsWithTheRealtimeError) {
    service_.reply("GET", kJobs, FakeReply::json(200, {{"results", nlohmann::json::array()}}));
    service_.reply("GET", kRealtime, FakeReply::json(409, {{"error", "busy"}}));
    auto run = daemon({}, workspace_);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "Error: realtime WebSocket unavailable: another Corvane Chat runner is already active for this paired "
              "workspace. Stop the hidden runner or start the extra runner with --write-authority review-only until "
              "isolated worktree mode is enabled\n");
    EXPECT_EQ(service_.requests_to(kDisconnect).size(), 1u);
}

// A message over the limit on the idle connection drops that connection
// and not the daemon: it lists the queue again and waits on a new one. The
// message is refused from its frame header: the daemon's peak stays within
// less than the message itself of a run woken by a few bytes.
TEST_F(ChatDaemon, AnOversizedRealtimeMessageLeadsToAReconnect) {
    service_.reply("GET", kJobs, FakeReply::json(200, {{"results", nlohmann::json::array()}}));
    // The service sends `first` on the idle connection, then ends the next one.
    auto run_after = [&](std::string first) {
        std::size_t sockets = service_.websocket_count();
        std::thread browser([&] {
            auto idle = service_.wait_websocket(sockets, 30s);
            ASSERT_TRUE(idle);
            idle->send_text(std::move(first));
            auto again = service_.wait_websocket(sockets + 1, 30s);
            ASSERT_TRUE(again);
            EXPECT_NE(again->request().query.find("connection_kind=idle"), std::string::npos);
            again->close();
        });
        auto run = daemon({}, workspace_);
        browser.join();
        EXPECT_EQ(run.err, "Error: realtime WebSocket closed\n") << run.out;
        return run;
    };
    auto woken = run_after(R"({"type":"job.queued","job_id":"job_1"})");
    auto run = run_after(R"({"type":"job.queued","pad":")" + std::string(60 << 20, 'x') + R"("})");
    EXPECT_NE(run.out.find("\rRealtime  : connection dropped: realtime message exceeds the 8 MiB limit; "
                           "reconnecting\n"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(service_.requests_to(kJobs).size(), 4u);
    EXPECT_LT(run.peak_rss_kib, woken.peak_rss_kib + 48 * 1024)
        << "peak " << run.peak_rss_kib << " KiB against " << woken.peak_rss_kib << " KiB";
}

TEST_F(ChatDaemon, OnceRunsOnePassAndFailedJobsAreReported) {
    // A blocked mode is answered as failed by the job itself; a job for
    // another workspace fails before completion and the next one still runs.
    auto other = queued_job("job_2", "hi");
    other["workspace_id"] = "ws_other";
    service_.reply("GET", kJobs,
                   FakeReply::json(200, {{"results", {queued_job("job_1", "x", "write"), other,
                                                      queued_job("../evil", "x")}}}));
    service_.reply("POST", kResult, FakeReply::json(200, {{"ok", true}}));
    service_.reply("POST", "/api/v1/inbox/jobs/job_2/claim", FakeReply::json(200, {{"ok", true}}));
    service_.reply("POST", "/api/v1/inbox/jobs/job_2/result", FakeReply::json(200, {{"ok", true}}));
    auto run = daemon({"--once"}, workspace_);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("Queue     : received 3 encrypted chat jobs\n"), std::string::npos);
    EXPECT_NE(run.out.find("\rPolicy    : job_1 blocked mode write\n"), std::string::npos);
    EXPECT_NE(run.out.find("\rJob       : job_2 failed after "), std::string::npos);
    EXPECT_NE(run.out.find(": workspace mismatch: job=ws_other local=ws_repo\n"), std::string::npos);
    EXPECT_NE(run.out.find("skipped: invalid job id \"../evil\""), std::string::npos) << run.out;
    auto blocked = service_.requests_to(kResult)[0].json();
    EXPECT_EQ(blocked["error_message"], "mode_requires_future_policy");
    auto failed = service_.requests_to("/api/v1/inbox/jobs/job_2/result")[0].json();
    EXPECT_EQ(failed["status"], "failed");
    EXPECT_EQ(failed["result_metadata"]["safe_summary"], "job failed before completion");
    EXPECT_EQ(service_.websocket_count(), 0u);
    EXPECT_EQ(service_.requests_to(kDisconnect).size(), 1u);

    // The run's session is what the local runner screens show and change.
    auto listed = home_.run({"chat", "runners"}, env(), Stdout::Pipe, workspace_);
    ASSERT_EQ(listed.status, 0) << listed.err;
    std::string handle;
    ASSERT_TRUE(RE2::PartialMatch(listed.out, "│ (@codex_[0-9]{5}) ┆ codex ┆ fresh ┆ CLI default ┆ direct ┆", &handle))
        << listed.out;
    EXPECT_NE(listed.out.find("╞"), std::string::npos);
    auto renamed = home_.run({"chat", "runner", "rename", handle, "Night Owl"}, env(), Stdout::Pipe, workspace_);
    ASSERT_EQ(renamed.status, 0) << renamed.err;
    EXPECT_TRUE(RE2::FullMatch(renamed.out, "Runner renamed: @codex_[0-9]{5} -> @nightowl_[0-9]{5}\n"))
        << renamed.out;
    auto revoked = home_.run({"chat", "runner", "revoke", renamed.out.substr(renamed.out.find("-> ") + 3, 15)}, env(),
                             Stdout::Pipe, workspace_);
    EXPECT_EQ(revoked.status, 0) << revoked.err;
    EXPECT_NE(revoked.out.find("Restarting that runner will create a new local runner session."), std::string::npos);
}

// The job's repository snapshot keeps the whole path of an unstaged edit,
// and the agent's test hints name the real file.
TEST_F(ChatDaemon, SnapshotKeepsTheWholePathOfAnUnstagedEdit) {
    corvane_test::GitRepo repo;
    repo.write("app.py", "def run():\n    pass\n");
    repo.commit_all();
    repo.write("app.py", "def run():\n    pass\n# one more line\n");
    write_file(home_.store() / "chat.json",
               corvane_test::chat_pairing(std::filesystem::canonical(repo.path()).string(), service_.api_base(), kKey)
                   .dump());
    service_.reply("GET", kJobs, FakeReply::json(200, {{"results", {queued_job("job_1", "Please fix app.py")}}}));
    service_.reply("POST", kResult, FakeReply::json(200, {{"ok", true}}));
    auto run = daemon({"--once"}, repo.path());
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(journal_rows(home_.store() / "chat-state.sqlite", "SELECT path || '|' || status FROM repo_files"),
              (std::vector<std::string>{"app.py|M"}));
    std::string prompt = read_file(bin_ / "codex.prompt");
    EXPECT_NE(prompt.find("app.py -> tests/test_app.py"), std::string::npos) << prompt;
    EXPECT_EQ(prompt.find("tests/test_pp.py"), std::string::npos) << prompt;
}

// A helper the persistent agent started, which ignores the hang-up, ends
// with the agent: when the agent exits and is restarted, and when the
// daemon stops.
TEST_F(ChatDaemon, PersistentAgentHelpersEndWithTheAgent) {
    write_script(bin_ / "agent",
                 "n=$(cat \"$0.starts\" 2>/dev/null || echo 0); n=$((n + 1)); echo $n > \"$0.starts\"\n"
                 // The helper names itself once it ignores the hang-up.
                 "sh -c 'trap \"\" TERM HUP INT; echo $$ > \"$0.new\"; mv \"$0.new\" \"$0\"; exec sleep 300' "
                 "\"$0.helper$n\" &\n"
                 "until [ -e \"$0.helper$n\" ]; do sleep 0.05; done\n"
                 // Past the two-second start-up window, into the first idle wait.
                 "if [ $n = 1 ]; then sleep 4; exit 3; fi\n"
                 "exec sleep 300\n");
    service_.reply("GET", kJobs, FakeReply::json(200, {{"results", nlohmann::json::array()}}));
    std::optional<pid_t> first, second;
    bool first_ended = false;
    std::thread browser([&] {
        // The first agent exits during the first idle wait; the daemon
        // restarts it, lists the queue and waits again.
        auto again = service_.wait_websocket(1, 60s);
        first = corvane_test::wait_pid_file(bin_ / "agent.helper1", 1s);
        second = corvane_test::wait_pid_file(bin_ / "agent.helper2", 10s);
        if (first) first_ended = corvane_test::wait_process_ended(*first, 10s);
        if (!again) again = service_.wait_websocket(0, 1s);
        if (again) again->close();
    });
    auto run = daemon({"--runner-command", (bin_ / "agent").string()}, workspace_);
    browser.join();
    EXPECT_EQ(run.err, "Error: realtime WebSocket closed\n") << run.out;
    EXPECT_NE(run.out.find("\rRunner    : persistent session exited with code 3; restarting locally\n"),
              std::string::npos)
        << run.out;
    ASSERT_TRUE(first && second) << run.out;
    EXPECT_TRUE(first_ended) << "the first agent's helper outlived the restart";
    EXPECT_TRUE(corvane_test::wait_process_ended(*second, 10s)) << "the second agent's helper outlived the daemon";
    corvane_test::kill_if_running(*first);
    corvane_test::kill_if_running(*second);
}

// Any id that is one plain file name runs; one that is not is answered as
// failed once however often it is listed (the id one encoded segment of the
// result path), and is never claimed nor used for a file.
TEST_F(ChatDaemon, JobIdsArePlainFileNames) {
    constexpr const char* kDottedClaim = "/api/v1/inbox/jobs/job.1/claim";
    constexpr const char* kDottedResult = "/api/v1/inbox/jobs/job.1/result";
    struct Refused {
        std::string id;
        std::string segment;  // in the result path
    };
    const Refused refused[] = {
        {"../x", "..%2Fx"},
        {"..", "%2E%2E"},
        {"/abs", "%2Fabs"},
        {"job\x1b[2J", "job%1B%5B2J"},
        {"", ""},
        {std::string(201, 'j'), std::string(201, 'j')},
    };
    nlohmann::json first = nlohmann::json::array();
    nlohmann::json again = nlohmann::json::array();
    for (const auto& r : refused) {
        first.push_back(queued_job(r.id, "x"));
        again.push_back(queued_job(r.id, "x"));
        service_.reply("POST", "/api/v1/inbox/jobs/" + r.segment + "/result", FakeReply::json(200, {{"ok", true}}));
    }
    first.push_back(queued_job("job.1", "Summarise"));
    service_.reply("GET", kJobs,
                   std::vector<FakeReply>{FakeReply::json(200, {{"results", first}}),
                                          FakeReply::json(200, {{"results", again}})});
    service_.reply("POST", kDottedClaim, FakeReply::json(200, {{"ok", true}}));
    service_.reply("POST", kDottedResult, FakeReply::json(200, {{"ok", true}}));
    std::thread browser = wake_once_then_close(R"({"type":"job.queued","job_id":"../x"})");
    auto run = daemon({}, workspace_);
    browser.join();
    EXPECT_EQ(run.err, "Error: realtime WebSocket closed\n") << run.out;
    EXPECT_EQ(occurrences(run.out, "\rJob       : skipped: invalid job id \"../x\""), 1u) << run.out;
    EXPECT_EQ(occurrences(run.out, "\rJob       : skipped: invalid job id "), std::size(refused)) << run.out;
    EXPECT_NE(run.out.find("\rJob       : job.1 completed in "), std::string::npos) << run.out;
    EXPECT_EQ(service_.requests_to(kJobs).size(), 2u);
    EXPECT_EQ(service_.requests_to(kDottedClaim).size(), 1u);
    auto results = service_.requests_to(kDottedResult);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].json()["status"], "completed");
    for (const auto& r : refused) {
        SCOPED_TRACE(r.segment);
        auto answers = service_.requests_to("/api/v1/inbox/jobs/" + r.segment + "/result");
        ASSERT_EQ(answers.size(), 1u) << run.out;
        auto body = answers[0].json();
        EXPECT_EQ(body["status"], "failed");
        EXPECT_TRUE(body["error_message"].get<std::string>().starts_with("invalid job id ")) << body.dump();
        EXPECT_EQ(body["result_metadata"]["safe_summary"], "job failed before completion");
    }
    for (const auto& request : service_.requests()) {
        if (!request.path.starts_with("/api/v1/inbox/jobs/")) continue;
        EXPECT_TRUE(request.path.starts_with("/api/v1/inbox/jobs/job.1/") || request.path.ends_with("/result"))
            << request.path;
    }
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home_.store())) {
        if (entry.path().parent_path() == home_.store() / "chat-runs") {
            EXPECT_TRUE(entry.path().filename().string().starts_with("job.1.")) << entry.path();
        }
        EXPECT_FALSE(entry.path().filename().string().starts_with("x.")) << entry.path();
    }
    EXPECT_TRUE(std::filesystem::exists(home_.store() / "chat-runs" / "job.1.json"));
}

// An entry of the job list that is not a job is refused alone: it is
// answered as failed where it has an id and reported once however often it
// is listed, the good job beside it runs, and the daemon goes on serving
// until the realtime channel ends.
TEST_F(ChatDaemon, AMalformedJobEntryIsRefusedAndTheOthersRun) {
    constexpr const char* kNumberResult = "/api/v1/inbox/jobs/12345/result";
    nlohmann::json numbered = queued_job("12345", "x");
    numbered["id"] = 12345;
    const nlohmann::json nameless = {{"mode", "review"}};
    service_.reply("GET", kJobs,
                   std::vector<FakeReply>{
                       FakeReply::json(200, {{"results", {numbered, nameless, queued_job("job_1", "Summarise")}}}),
                       FakeReply::json(200, {{"results", {numbered, nameless}}})});
    service_.reply("POST", kNumberResult, FakeReply::json(200, {{"ok", true}}));
    service_.reply("POST", kResult, FakeReply::json(200, {{"ok", true}}));
    std::thread browser = wake_once_then_close(R"({"type":"job.queued","job_id":"job_2"})");
    auto run = daemon({}, workspace_);
    browser.join();
    EXPECT_EQ(run.err, "Error: realtime WebSocket closed\n") << run.out;
    EXPECT_EQ(service_.requests_to(kJobs).size(), 2u) << run.out;
    const std::string numbered_reason = "results[0]: invalid type for `id`: number, expected a string";
    EXPECT_EQ(occurrences(run.out, "\rJob       : skipped: " + numbered_reason + "\n"), 1u) << run.out;
    EXPECT_EQ(occurrences(run.out, "\rJob       : skipped: results[1]: missing field `id`\n"), 1u) << run.out;
    EXPECT_NE(run.out.find("\rJob       : job_1 completed in "), std::string::npos) << run.out;
    auto answers = service_.requests_to(kNumberResult);
    ASSERT_EQ(answers.size(), 1u) << run.out;
    EXPECT_EQ(answers[0].json()["status"], "failed");
    EXPECT_EQ(answers[0].json()["error_message"], numbered_reason);
    auto results = service_.requests_to(kResult);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].json()["status"], "completed");
    EXPECT_TRUE(service_.requests_to("/api/v1/inbox/jobs/12345/claim").empty());
}

// A job runs at most once: listed twice in one pass, or again to the next
// daemon, it is claimed, run and answered once, and the repeats are
// reported once per daemon. So is a job that failed before the journal
// received it, and one whose answer the journal could not keep (a full
// disk, here a trigger that refuses the final status).
TEST_F(ChatDaemon, AJobListedAgainRunsOnce) {
    write_script(bin_ / "codex", "cat > /dev/null\necho run >> \"$0.runs\"\n"
                                 "echo '{\"type\":\"item.completed\",\"item\":{\"type\":\"agent_message\","
                                 "\"text\":\"stub answer\"}}'\n");
    const auto journal = home_.store() / "chat-state.sqlite";
    struct Case {
        std::string id;
        std::string workspace;  // the job's
        std::string status;     // of its one answer
        std::size_t runs;       // of the agent
        const char* before;     // SQL run on the journal first
    };
    const Case cases[] = {
        {"job_1", "ws_repo", "completed", 1, nullptr},
        {"job_2", "ws_other", "failed", 0, nullptr},
        {"job_3", "ws_repo", "failed", 1,
         "CREATE TRIGGER full_disk BEFORE UPDATE OF status ON chat_jobs WHEN NEW.status IN ('completed', 'failed') "
         "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        std::filesystem::remove(bin_ / "codex.runs");
        if (c.before != nullptr) journal_rows(journal, c.before);
        auto job = queued_job(c.id, "Summarise");
        job["workspace_id"] = c.workspace;
        service_.handle("GET", kJobs, nullptr);
        service_.reply("GET", kJobs, FakeReply::json(200, {{"results", {job, job}}}));
        const std::string claim = "/api/v1/inbox/jobs/" + c.id + "/claim";
        const std::string result = "/api/v1/inbox/jobs/" + c.id + "/result";
        service_.reply("POST", claim, FakeReply::json(200, {{"ok", true}}));
        service_.reply("POST", result, FakeReply::json(200, {{"ok", true}}));
        auto run = daemon({"--once"}, workspace_);
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        auto again = daemon({"--once"}, workspace_);
        ASSERT_EQ(again.status, 0) << again.out << again.err;
        const std::string skipped = "\rJob       : " + c.id + " skipped: already answered; a job runs once\n";
        EXPECT_EQ(occurrences(run.out, "\rJob       : " + c.id + " received\n"), 1u) << run.out;
        EXPECT_EQ(occurrences(run.out, skipped), 1u) << run.out;
        EXPECT_EQ(occurrences(again.out, skipped), 1u) << again.out;
        EXPECT_EQ(service_.requests_to(claim).size(), 1u);
        auto answers = service_.requests_to(result);
        EXPECT_EQ(answers.size(), 1u) << run.out << again.out;
        if (!answers.empty()) EXPECT_EQ(answers[0].json()["status"], c.status);
        std::error_code ec;
        std::size_t runs = std::filesystem::exists(bin_ / "codex.runs", ec)
                               ? occurrences(read_file(bin_ / "codex.runs"), "run")
                               : 0;
        EXPECT_EQ(runs, c.runs);
    }
}

// Two daemons on one store and workspace are listed the same job while the
// first runs it (the service would take both claims): the second leaves
// it, and the job runs once.
TEST_F(ChatDaemon, AJobListedToTwoDaemonsOfOneStoreRunsOnce) {
    // The agent holds its run open until the test lets it end.
    write_script(bin_ / "codex", "echo run >> \"$0.runs\"\nuntil [ -e \"$0.go\" ]; do sleep 0.05; done\n"
                                 "cat > /dev/null\n"
                                 "echo '{\"type\":\"item.completed\",\"item\":{\"type\":\"agent_message\","
                                 "\"text\":\"stub answer\"}}'\n");
    service_.reply("GET", kJobs, FakeReply::json(200, {{"results", {queued_job("job_1", "Summarise")}}}));
    service_.reply("POST", kResult, FakeReply::json(200, {{"ok", true}}));
    auto runs = [&] {
        std::error_code ec;
        return std::filesystem::exists(bin_ / "codex.runs", ec) ? occurrences(read_file(bin_ / "codex.runs"), "run")
                                                                 : 0;
    };
    auto once = [&] { return home_.run({"chat", "daemon", "--once"}, env(), Stdout::Pipe, workspace_, 120s); };
    RunResult first, second;
    std::atomic<bool> second_done{false};
    std::thread running([&] { first = once(); });
    bool started = zenk::e2e::wait_until([&] { return runs() >= 1; }, 60s);
    std::thread beside([&] {
        second = once();
        second_done = true;
    });
    // Without the guard, the second daemon runs the agent as well.
    zenk::e2e::wait_until([&] { return second_done.load() || runs() >= 2; }, 60s);
    write_file(bin_ / "codex.go", "");
    running.join();
    beside.join();
    ASSERT_TRUE(started) << first.out << first.err;
    EXPECT_EQ(first.status, 0) << first.out << first.err;
    EXPECT_EQ(second.status, 0) << second.out << second.err;
    EXPECT_EQ(runs(), 1u);
    EXPECT_NE(second.out.find("\rJob       : job_1 skipped: already taken by a runner of this computer; a job runs "
                              "once\n"),
              std::string::npos)
        << second.out;
    EXPECT_EQ(service_.requests_to(kClaim).size(), 1u);
    auto answers = service_.requests_to(kResult);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].json()["status"], "completed");
}

// A link in the workspace to a file of another project, tracked or not, is
// not read: the other file's symbols reach neither the journal nor the
// agent's prompt.
TEST_F(ChatDaemon, LinksOutOfTheRepositoryAreNotRead) {
    write_file(dirs_ / "other" / "secret.py", "def leaked_secret_symbol():\n    pass\n");
    corvane_test::GitRepo repo;
    repo.write("app.py", "def run():\n    pass\n");
    std::filesystem::create_symlink(dirs_ / "other" / "secret.py", repo.path() / "tracked.py");
    repo.commit_all();
    std::filesystem::create_symlink(dirs_ / "other" / "secret.py", repo.path() / "untracked.py");
    write_file(home_.store() / "chat.json",
               corvane_test::chat_pairing(std::filesystem::canonical(repo.path()).string(), service_.api_base(), kKey)
                   .dump());
    service_.reply("GET", kJobs, FakeReply::json(200, {{"results", {queued_job("job_1", "What does tracked.py do?")}}}));
    service_.reply("POST", kResult, FakeReply::json(200, {{"ok", true}}));
    auto run = daemon({"--once"}, repo.path());
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    auto journal = home_.store() / "chat-state.sqlite";
    EXPECT_EQ(journal_rows(journal, "SELECT path FROM repo_files ORDER BY path"),
              (std::vector<std::string>{"app.py", "tracked.py", "untracked.py"}));
    EXPECT_EQ(journal_rows(journal, "SELECT path || '|' || name FROM repo_symbols"),
              std::vector<std::string>{"app.py|run"});
    std::string prompt = read_file(bin_ / "codex.prompt");
    EXPECT_NE(prompt.find("run"), std::string::npos) << prompt;
    EXPECT_EQ(prompt.find("leaked_secret_symbol"), std::string::npos) << prompt;
}

// A job list far larger than any real one (64 MB, its length not announced)
// ends the daemon with the clear error, and the daemon never holds it: its
// peak memory stays within a fraction of the list's size of a run that
// lists nothing (the sanitizers keep what the reply's growing text let go).
TEST_F(ChatDaemon, AHugeJobListFailsInBoundedMemory) {
    nlohmann::json job = queued_job("job_1", "x");
    job["ciphertext"] = std::string(1 << 20, 'A');
    std::string one = job.dump();
    std::string huge = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n{\"results\":[";
    for (int i = 0; i < 64; ++i) huge += (i == 0 ? "" : ",") + one;
    huge += "]}";
    service_.reply("GET", kJobs,
                   std::vector<FakeReply>{FakeReply::json(200, {{"results", nlohmann::json::array()}}),
                                          FakeReply::raw_bytes(std::move(huge))});
    auto empty = daemon({"--once"}, workspace_);
    ASSERT_EQ(empty.status, 0) << empty.out << empty.err;
    auto run = daemon({"--once"}, workspace_);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.err.starts_with("Error: request_failed: response body exceeds the 8 MiB limit\n")) << run.err;
    EXPECT_TRUE(service_.requests_to(kClaim).empty());
    EXPECT_LT(run.peak_rss_kib, empty.peak_rss_kib + 48 * 1024)
        << "peak " << run.peak_rss_kib << " KiB against " << empty.peak_rss_kib << " KiB";
}

TEST_F(ChatDaemon, StartUpChecks) {
    auto sibling = dirs_ / "other";
    std::filesystem::create_directories(sibling);
    auto run = daemon({}, sibling);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("this Corvane Chat pairing is for `"), std::string::npos) << run.err;

    auto dry = daemon({"--dry-run"}, workspace_);
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_NE(dry.out.find("dry run, list only"), std::string::npos);
    EXPECT_EQ(service_.request_count(), 0u);

    auto refused = daemon({"--no-realtime"}, workspace_);
    EXPECT_EQ(refused.err,
              "Error: --no-realtime is no longer supported for Corvane Chat. WebSocket realtime is required.\n");
}

}  // namespace
}  // namespace corvane_e2e

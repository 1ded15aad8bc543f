/*
 * Runs real commands through run_command_review_streaming against a fake service and checks both
 * ends: the output returned to the caller and the encrypted chunks sent over the WebSocket.
 * FreshRunFixture owns the service, client, config and shutdown flag, and a run reaches them
 * through context(). The command call blocks until the run ends, so tests that must act during a
 * run do so from a second thread, which first waits for streamed messages. Chunks are opened with
 * the same key the config carries.
 */
#include "corvane/inbox/fresh_run.hpp"

#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "browser_peer.hpp"
#include "process_probe.hpp"
#include "temp_dir.hpp"
#include "corvane/api/client.hpp"
#include "corvane/inbox/config.hpp"
#include "corvane/inbox/runner_identity.hpp"
#include "fake_service.hpp"
#include "realtime_path.hpp"
#include "run_task.hpp"

namespace corvane::inbox {
namespace {

using namespace std::chrono_literals;
using corvane_test::FakeService;

const std::string kFreshKey(32, 'F');
const std::string kFreshIv(12, 'i');
using corvane_test::kRealtimePath;

InboxConfig fresh_config() {
    InboxConfig config;
    config.device_id = "dev_1";
    config.poll_token = "poll-secret";
    config.workspace_id = "ws_repo";
    // The run gets the key only in base64; the tests keep the raw bytes to open its chunks and to
    // seal control messages.
    config.key_b64 = corvane_test::b64(kFreshKey);
    return config;
}

struct Chunk {
    std::uint64_t seq;
    std::string kind;
    std::string text;
};

std::vector<Chunk> opened_chunks(const std::vector<std::string>& messages) {
    std::vector<Chunk> chunks;
    for (const auto& text : messages) {
        auto message = nlohmann::json::parse(text);
        if (message.value("type", "") != "job.stream") continue;
        auto plain = nlohmann::json::parse(corvane_test::open_browser_envelope(kFreshKey, message["encrypted_stream"]));
        chunks.push_back({message["seq"].get<std::uint64_t>(), message["kind"], plain["text"]});
    }
    return chunks;
}

std::string fresh_control_message(const nlohmann::json& document) {
    return nlohmann::json{{"type", "job.control"},
                          {"job_id", "job_1"},
                          {"encrypted_control", corvane_test::browser_envelope(kFreshKey, kFreshIv, "l", document.dump())}}
        .dump();
}

struct FreshRunFixture {
    FakeService service;
    // Declared after the service because its address is needed here; members are initialised in
    // declaration order.
    api::ApiClient client = *api::ApiClient::create(service.api_base(), std::nullopt, std::nullopt, 5s);
    InboxConfig config = fresh_config();
    RunnerRealtimeInfo runner{"bot", "codex", "fresh", "direct"};
    ShutdownFlag shutdown = std::make_shared<std::atomic<bool>>(false);

    FreshRunFixture() { service.accept_websockets(std::string(kRealtimePath)); }

    // The context points to the fixture's client, config and runner, so the fixture must outlive
    // the run. The shutdown flag is a shared pointer, so a store made by the test reaches a run
    // already started.
    FreshRunContext context() {
        FreshRunContext c;
        c.client = &client;
        c.config = &config;
        c.runner = &runner;
        c.runner_session_id = "run_1";
        c.job_id = "job_1";
        c.shutdown = shutdown;
        c.limits.stop_grace = 200ms;
        c.limits.reader_bound = 500ms;
        return c;
    }
    Result<LocalRunnerOutput> command(std::vector<std::string> words, std::string prompt = "the prompt") {
        return corvane_test::run_task(run_command_review_streaming(std::move(words), "/", std::move(prompt), context()));
    }
};

TEST(FreshRun, StreamsOutputKeepsStderrLocalAndReportsTheExit) {
    FreshRunFixture run;
    // The shell's read takes the prompt from standard input, which is how "the prompt" comes back
    // as "got the prompt".
    auto output = run.command({"sh", "-c", "read line; echo \"got $line\"; echo oops >&2; exit 3"});
    ASSERT_TRUE(output) << output.error().message();
    EXPECT_EQ(output->stdout_text, "got the prompt\n");
    EXPECT_EQ(output->stderr_text, "oops\n");
    EXPECT_EQ(output->exit_code, 3);
    EXPECT_FALSE(output->success);

    auto socket = run.service.wait_websocket(0, 1s);
    ASSERT_TRUE(socket);
    EXPECT_NE(socket->request().query.find("connection_kind=stream"), std::string::npos);
    ASSERT_TRUE(socket->wait_received([](const auto& m) { return m.size() >= 2; }, 5s));
    auto chunks = opened_chunks(socket->received());
    // Exactly two chunks: the status line and stdout. The "oops" on stderr is in the returned
    // output but is not streamed.
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0].seq, 0u);
    EXPECT_EQ(chunks[0].kind, "status");
    EXPECT_EQ(chunks[0].text, "Running sh...");
    EXPECT_EQ(chunks[1].seq, 1u);
    EXPECT_EQ(chunks[1].kind, "stdout");
    EXPECT_EQ(chunks[1].text, "got the prompt\n");
}

TEST(FreshRun, SignalledChildHasNoExitCodeAndEmptyRunSucceeds) {
    FreshRunFixture run;
    // $$ is the shell's own process id, so the child dies from SIGTERM and never exits with a
    // code; the result is nullopt and not a number such as 143.
    auto killed = run.command({"sh", "-c", "kill -TERM $$"});
    ASSERT_TRUE(killed) << killed.error().message();
    EXPECT_EQ(killed->exit_code, std::nullopt);
    EXPECT_FALSE(killed->success);

    FreshRunFixture quiet;
    auto empty = quiet.command({"true"});
    ASSERT_TRUE(empty) << empty.error().message();
    EXPECT_EQ(empty->stdout_text, "");
    EXPECT_EQ(empty->exit_code, 0);
    EXPECT_TRUE(empty->success);
}

TEST(FreshRun, InterruptEndsTheGroupEvenWhenAHelperHoldsTheOutput) {
    FreshRunFixture run;
    // command() blocks this thread, so the controls come from another one. It waits for "working"
    // in the opened chunks, since by then the shell has started the helper and written its pid.
    std::thread browser([&] {
        auto socket = run.service.wait_websocket(0, 10s);
        ASSERT_TRUE(socket);
        ASSERT_TRUE(socket->wait_received(
            [](const auto& m) {
                for (const auto& c : opened_chunks(m)) {
                    if (c.text.find("working") != std::string::npos) return true;
                }
                return false;
            },
            10s));
        // The steering prompt goes before the interrupt, as its refusal has to be streamed while
        // the run is still alive.
        socket->send_text(fresh_control_message({{"schema_version", "corvane.chat/chat-runner-control-v1"},
                                           {"prompt", "/queue also this"}}));
        socket->send_text(fresh_control_message(
            {{"schema_version", "corvane.chat/chat-runner-control-v1"}, {"action", "interrupt"}}));
    });
    // The helper ignores the hang-up and keeps the output pipe open; left
    // alone it would end by itself after a minute and leave a mark.
    corvane_test::TempDir dir;
    const auto helper_pid = dir / "helper.pid";
    const auto ended_by_itself = dir / "ended-by-itself";
    // A signal ignored by the shell stays ignored in its background subshell, so the helper
    // inherits the HUP trap. The final wait keeps the shell itself alive until it is stopped.
    auto output = run.command({"sh", "-c",
                               "trap '' HUP; (sleep 60; touch '" + ended_by_itself.string() + "') & echo $! > '" +
                                   helper_pid.string() + "'; echo working; wait"});
    // Joined before the first ASSERT: an early return with the thread still joinable would end the
    // whole test program through std::terminate.
    browser.join();
    ASSERT_TRUE(output) << output.error().message();
    auto helper = corvane_test::wait_pid_file(helper_pid, 5s);
    ASSERT_TRUE(helper);
    EXPECT_TRUE(corvane_test::wait_process_ended(*helper, 10s)) << "the helper outlived the interrupt";
    corvane_test::kill_if_running(*helper);
    EXPECT_FALSE(std::filesystem::exists(ended_by_itself)) << "the run waited for the helper";
    // The notice replaces the captured text, so "working" is absent here although it was streamed.
    // The 130 below is the shell convention for an interrupt, 128 plus signal 2.
    EXPECT_EQ(output->stdout_text, "Stop sent to sh; local CLI run interrupted.");
    EXPECT_EQ(output->exit_code, 130);
    EXPECT_FALSE(output->success);

    auto socket = run.service.wait_websocket(0, 1s);
    ASSERT_TRUE(socket->wait_received(
        [](const auto& m) {
            auto chunks = opened_chunks(m);
            return !chunks.empty() && chunks.back().text.starts_with("Stop sent");
        },
        5s));
    auto chunks = opened_chunks(socket->received());
    bool steered = false;
    for (const auto& c : chunks) {
        steered = steered || c.text == "Steering is only available in persistent mode. This sh run is a one-shot "
                                       "fresh process.";
    }
    EXPECT_TRUE(steered);
    for (std::size_t i = 0; i < chunks.size(); ++i) EXPECT_EQ(chunks[i].seq, i);
}

TEST(FreshRun, ShutdownStopsTheRunWithoutExitCode) {
    FreshRunFixture run;
    std::thread flag([&] {
        auto socket = run.service.wait_websocket(0, 10s);
        ASSERT_TRUE(socket);
        // Waits for a first message so that the flag is set during the run and not before it.
        socket->wait_received([](const auto& m) { return !m.empty(); }, 10s);
        run.shutdown->store(true);
    });
    auto output = run.command({"sleep", "60"});
    flag.join();
    ASSERT_TRUE(output) << output.error().message();
    EXPECT_EQ(output->stdout_text, "Runner shutdown requested before this job completed.");
    EXPECT_EQ(output->exit_code, std::nullopt);
    EXPECT_FALSE(output->success);
}

TEST(FreshRun, FailuresBeforeTheAgentRuns) {
    FreshRunFixture run;
    auto empty = run.command({});
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().message(), "--runner-command requires at least one command token");
    auto missing = run.command({"corvane-no-such-agent"});
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().message().find("No such file"), std::string::npos);

    // The upgrade request is answered with 426 instead of a WebSocket. context() takes the address
    // of the client member, so assigning a new client below redirects the run to this service.
    FakeService refusing;
    refusing.reply("GET", std::string(kRealtimePath), corvane_test::FakeReply::json(426, {{"error", "no"}}));
    FreshRunFixture other;
    other.client = *api::ApiClient::create(refusing.api_base(), std::nullopt, std::nullopt, 5s);
    auto refused = other.command({"true"});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(),
              "realtime WebSocket unavailable: the backend requires WebSocket realtime; polling fallback is disabled");
}

}  // namespace
}  // namespace corvane::inbox

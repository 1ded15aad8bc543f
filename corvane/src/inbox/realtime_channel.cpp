/*
 * Runs the idle runner's wait for work over the realtime connection, and opens and polls the
 * connection used for a running job's control prompts. The wait is one loop: heartbeat, shutdown
 * flag, shortcuts and runner check each have a due time, and the loop sleeps in the socket's
 * next_message until the nearest of them or a message. A RealtimeWake tells the caller why the
 * wait ended in an expected way, while an error means the connection or one of the steps failed.
 * For control prompts the caller keeps the socket and passes it to each poll.
 */
#include "corvane/inbox/realtime_channel.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "corvane/api/client.hpp"
#include "corvane/inbox/approval_pin.hpp"
#include "corvane/inbox/config.hpp"
#include "corvane/runner/persistent_runner.hpp"
#include "corvane/inbox/runner_identity.hpp"
#include "corvane/inbox/time_labels.hpp"
#include "corvane/output/console.hpp"

namespace corvane::inbox {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A lower bound, not an exact rate: the check is made on the first pass at or after its due time.
constexpr auto kShortcutPeriod = milliseconds(200);
constexpr auto kRunnerCheckPeriod = std::chrono::seconds(1);
// The shutdown flag is looked at this often, and no wait for a message is longer.
constexpr auto kShutdownPeriod = milliseconds(100);

// How long a failed send waits to learn whether the service ended the connection.
constexpr auto kEndGrace = milliseconds(500);

// The carriage return puts the notice at the start of the line, over whatever the terminal shows
// there.
constexpr std::string_view kChannelQuitNotice = "\rQuit     : shutting down Corvane Chat runner\n";

// An oversized message ends the connection, not the daemon: it is a
// connection to be opened again.
bool oversized(const Error& error) { return error.message() == kRealtimeOversizedMessage; }

}  // namespace

// A ping still goes out when the time can't be had, with "unknown" in its place, so a clock
// failure does not stop the heartbeats.
std::string realtime_heartbeat_message() {
    auto now = now_iso();
    nlohmann::json message = {{"type", "ping"}, {"updated_at", now ? *now : std::string("unknown")}};
    return message.dump();
}

// The config reference and the three raw pointers are used across suspensions, so what they point
// to must outlive the task. A null shortcuts or persistent switches off its check and its due
// time.
Task<Result<RealtimeWake>> wait_for_realtime_wake(std::string api_base, const InboxConfig& config,
                                                  const RunnerRealtimeInfo* runner, std::string runner_session_id,
                                                  const DaemonShortcuts* shortcuts, PersistentRunner* persistent,
                                                  ShutdownFlag shutdown) {
    auto request = realtime_request(api_base, config, runner_session_id, runner, kIdleConnection);
    if (!request) co_return std::unexpected(std::move(request.error()));
    auto connected = co_await RealtimeSocket::connect(std::move(*request), kRealtimeIdleConnectLimit);
    if (!connected) co_return std::unexpected(std::move(connected.error()));
    // The frame owns the socket, so each co_return below destroys it and the destructor drops the
    // connection, also on the paths that never call close().
    std::unique_ptr<RealtimeSocket> owner = std::move(*connected);
    RealtimeSocket& socket = *owner;

    // The first heartbeat is due at once, so the service gets a ping right after the connection
    // opens; the other two checks wait one full period.
    auto next_heartbeat = Clock::now();
    auto next_shortcut = Clock::now() + kShortcutPeriod;
    auto next_runner_check = Clock::now() + kRunnerCheckPeriod;
    for (;;) {
        auto now = Clock::now();
        if (now >= next_heartbeat) {
            if (auto sent = co_await socket.send_text(realtime_heartbeat_message()); !sent) {
                // The reader takes frames as they come, so a close from the
                // service can abort this send before the close is reported:
                // the close is what ended the wait.
                auto ended = co_await socket.end_reason(kEndGrace);
                if (ended && oversized(*ended)) co_return RealtimeWake{RealtimeWake::Kind::Dropped, {}};
                if (ended) co_return std::unexpected(std::move(*ended));
                // Reached only when no end was reported within kEndGrace, so the send's own error
                // is the best reason left.
                co_return fail("realtime heartbeat failed: " + sent.error().message());
            }
            // A fixed period, whatever else the wait did meanwhile.
            while (next_heartbeat <= now) next_heartbeat += kRealtimeHeartbeatPeriod;
        }
        bool quit = shutdown->load(std::memory_order_acquire);
        if (!quit && shortcuts != nullptr && now >= next_shortcut) {
            next_shortcut = now + kShortcutPeriod;
            // The exchange takes the shortcut and clears it in one step, so one press is acted on
            // once, and a press that comes while this one is handled stays for the next look.
            switch (shortcuts->state->exchange(kShortcutNone, std::memory_order_acq_rel)) {
            case kShortcutPin:
                if (auto published = co_await publish_approval_pin(socket, config); !published) {
                    co_return std::unexpected(std::move(published.error()));
                }
                break;
            case kShortcutQuit:
                quit = true;
                break;
            default:
                break;
            }
        }
        // The shutdown flag and the quit shortcut both end here, with a close frame sent before
        // the wait returns.
        if (quit) {
            output::print(kChannelQuitNotice);
            co_await socket.close();
            co_return RealtimeWake{RealtimeWake::Kind::Shutdown, {}};
        }
        if (persistent != nullptr && now >= next_runner_check) {
            next_runner_check = now + kRunnerCheckPeriod;
            auto reason = co_await persistent->exit_reason();
            if (!reason) co_return std::unexpected(std::move(reason.error()));
            // An empty optional means there is no exit reason yet and the loop goes on; a value
            // ends the wait and is handed to the caller.
            if (*reason) {
                co_await socket.close();
                co_return RealtimeWake{RealtimeWake::Kind::RunnerExited, std::move(**reason)};
            }
        }

        auto due = next_heartbeat;
        if (shortcuts != nullptr) due = std::min(due, next_shortcut);
        if (persistent != nullptr) due = std::min(due, next_runner_check);
        // With the nearest task 140 ms away the wait is cut to 100 ms, so the shutdown flag is
        // read in time. A task that is overdue, or less than 1 ms away, gives zero or less after
        // the cast and is raised to 1 ms.
        auto wait = std::clamp(std::chrono::duration_cast<milliseconds>(due - Clock::now()), milliseconds(1),
                               std::chrono::duration_cast<milliseconds>(kShutdownPeriod));
        // An empty optional means the time ran out. That, and a message that is not a wake event,
        // just starts the next pass.
        auto message = co_await socket.next_message(wait);
        if (!message && oversized(message.error())) co_return RealtimeWake{RealtimeWake::Kind::Dropped, {}};
        if (!message) co_return std::unexpected(std::move(message.error()));
        // The connection is dropped without a close frame once a job is announced.
        if (*message && is_realtime_wake_event(**message)) co_return RealtimeWake{RealtimeWake::Kind::Queued, {}};
    }
}

Task<Result<std::unique_ptr<RealtimeSocket>>> connect_realtime_stream(std::string runner_session_id,
                                                                      const RunnerRealtimeInfo* runner,
                                                                      const api::ApiClient& client,
                                                                      const InboxConfig& config) {
    auto request = realtime_request(client.base_url(), config, runner_session_id, runner, kStreamConnection);
    if (!request) co_return std::unexpected(std::move(request.error()));
    // Destroying the returned socket drops the connection, so the caller holds it for as long as
    // the stream is needed.
    co_return co_await RealtimeSocket::connect(std::move(*request), kRealtimeStreamConnectLimit);
}

Task<Result<std::optional<RunnerControlPrompt>>> poll_runner_realtime_control(RealtimeSocket& socket,
                                                                              const InboxConfig& config,
                                                                              std::string job_id) {
    // A message already queued comes back without waiting, otherwise this costs about 1 ms. One
    // call takes one message, so a backlog needs repeated calls.
    auto message = co_await socket.next_message(milliseconds(1));
    if (!message) co_return std::unexpected(std::move(message.error()));
    if (!*message) co_return std::optional<RunnerControlPrompt>{};
    co_return parse_runner_realtime_control(config, **message, job_id);
}

}  // namespace corvane::inbox

// The cost of the attached-input routing over a raw write to the pane:
//   - 1 MiB of printable ASCII and 1 MiB of UTF-8 text typed as 4 KiB
//     input messages through handle_attached_live_input, against
//     write_attached_bytes of the same messages (target: at least 0.8 of
//     its throughput);
//   - 10,000 unbound arrow keys, one message each, through the whole road
//     (owners, copy-mode offer, key tables, encoding, write), against
//     write_attached_bytes of their encoded bytes (target: at most 3 times
//     its time).
// The pane's program discards its input. Rounds alternate between the two
// sides; the best of each is kept. Prints the times and the ratios of the
// same run.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "zenk/core/events/subscription_registry.hpp"
#include "zenk/proto/request_payload.hpp"
#include "zenk/proto/response_payload.hpp"
#include "clients/client_registries.hpp"
#include "handling/commands.hpp"
#include "handling/handle_outcome.hpp"
#include "context/async_guarded.hpp"
#include "context/server_context.hpp"
#include "panes/pane_runtime.hpp"
#include "panes/pane_terminal_reaper.hpp"
#include "state/pane_spawning.hpp"
#include "state/server_state.hpp"
#include "attach/attached_input.hpp"
#include "attach/input_services.hpp"

namespace {

using namespace zenk;
namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

// At 4096 bytes a message, 1 MiB makes 256 messages, so a text round costs 256 calls and an arrow
// round 10,000.
constexpr std::size_t kTextBytes = 1 << 20;
constexpr std::size_t kMessageBytes = 4096;
constexpr int kArrowKeys = 10000;
constexpr int kRounds = 5;
// The id main registers in attached_clients. route_all and write_all pass the same one, so both
// sides of a comparison go through one client and one pane.
constexpr std::uint32_t kClient = 4242;

// Drives the io_context on the calling thread until the task has produced its value. The spawned
// coroutine refers to task and result in this frame, which is sound because the loop does not
// leave before result is filled.
template <typename T>
T run_on(asio::io_context& io, asio::awaitable<T> task) {
    // Doubles as the completion flag, and spares T a default constructor.
    std::optional<T> result;
    asio::co_spawn(
        io, [&]() -> asio::awaitable<void> { result.emplace(co_await std::move(task)); }, asio::detached);
    while (!result) {
        // An io_context that ran out of work stays stopped, and run_one_for would then return at
        // once without running anything. The restart makes each turn able to pick up new handlers.
        io.restart();
        // Returns as soon as one handler has run. The 50 ms only bound an idle wait, so they are
        // not a step in the measured times.
        io.run_one_for(std::chrono::milliseconds(50));
    }
    return std::move(*result);
}

// Cuts at byte offsets without looking at characters. The last piece may be shorter than
// kMessageBytes, and an empty text gives no messages.
std::vector<std::string> messages_of(const std::string& text) {
    std::vector<std::string> out;
    for (std::size_t at = 0; at < text.size(); at += kMessageBytes) out.push_back(text.substr(at, kMessageBytes));
    return out;
}

std::string ascii_text() {
    std::string out;
    // Cycles through 0x20 (space) to 0x7e (32 + 94 = 126, the tilde), so no control byte or escape
    // ever enters the text.
    for (std::size_t i = 0; out.size() < kTextBytes; ++i) out += static_cast<char>(' ' + i % 95);
    out.resize(kTextBytes);
    return out;
}

// Two-, three- and four-byte characters with ASCII between them; each
// 4 KiB message ends on a character boundary.
std::string utf8_text() {
    // One cycle of the six pieces is 1 + 2 + 3 + 4 + 1 + 2 = 13 bytes.
    static const std::string kPieces[] = {"a", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", " ", "\xce\xbb"};
    std::string out;
    std::string message;
    for (std::size_t i = 0; out.size() < kTextBytes; ++i) {
        const std::string& piece = kPieces[i % std::size(kPieces)];
        // A piece that would cross the boundary opens the next message instead. In the first
        // message, 315 cycles give 4095 bytes and "a" fills it exactly. The second starts at the
        // two-byte piece, reaches 4095 bytes after 315 cycles, and gets one 'x' because two more
        // bytes do not fit. Since out grows by exactly 4096 each time, messages_of later cuts at
        // these same boundaries.
        if (message.size() + piece.size() > kMessageBytes) {
            message.resize(kMessageBytes, 'x');
            out += message;
            message.clear();
        }
        message += piece;
    }
    out.resize(kTextBytes);
    return out;
}

// Takes the messages by value because each string is moved into its call, while measure needs its
// own vector again for the next round. That copy is made inside the timed span, on this side and
// in write_all alike.
asio::awaitable<bool> route_all(const server::ServerContext& handler, std::vector<std::string> messages) {
    // One buffer for the whole round, handed to every call in turn, as input from a single client
    // would be.
    std::string pending;
    for (auto& message : messages) {
        auto routed =
            co_await server::attached_input::handle_attached_live_input(handler, kClient, pending, std::move(message));
        if (!routed) {
            std::printf("routing failed: %s\n", routed.error().message().c_str());
            co_return false;
        }
    }
    co_return true;
}

// The baseline: the same loop and the same client id as route_all, without the routing, so the
// difference between the two times is the routing's cost.
asio::awaitable<bool> write_all(const server::ServerContext& handler, std::vector<std::string> messages) {
    for (auto& message : messages) {
        auto written = co_await server::attached_input::write_attached_bytes(handler, kClient, std::move(message));
        if (!written) {
            std::printf("write failed: %s\n", written.error().message().c_str());
            co_return false;
        }
    }
    co_return true;
}

// Starts far above any real time so that the first completed round replaces it through std::min.
struct Pair {
    double routed_ms = 1e300;
    double written_ms = 1e300;
};

// Keeps the minimum of each side separately, so the two figures may come from different rounds. A
// failed side ends the measurement with what was gathered so far.
Pair measure(asio::io_context& io, const server::ServerContext& handler, const std::vector<std::string>& routed,
             const std::vector<std::string>& written) {
    Pair best;
    for (int round = 0; round < kRounds; ++round) {
        auto start = Clock::now();
        if (!run_on(io, route_all(handler, routed))) return best;
        best.routed_ms = std::min(best.routed_ms, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        start = Clock::now();
        if (!run_on(io, write_all(handler, written))) return best;
        best.written_ms =
            std::min(best.written_ms, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return best;
}

}  // namespace

int main() {
    asio::io_context io;
    // A fixed environment, so the pane's shell does not depend on that of whoever starts the
    // bench.
    auto handler = server::ServerContext::with_owner_uid_and_environment(
        ::getuid(), server::ServerContext::Environment{{"PATH", "/usr/bin:/bin"}, {"HOME", "/tmp"}, {"SHELL", "/bin/sh"}},
        core::events::SubscriptionLimits{});
    auto reaper = server::PaneTerminalReaper::create(io.get_executor(),
                                                     {std::chrono::milliseconds(20), std::chrono::milliseconds(200)});
    {
        // The block drops the lock before the session is created. The runtime has to be in place
        // by then, and it shares io and reaper with the rest of main, so run_on also drives the
        // pane's work.
        auto state = handler.state().try_lock();
        (**state).spawn_runtime =
            std::make_shared<const server::PaneSpawnRuntime>(server::PaneSpawnRuntime{io.get_executor(), reaper});
    }
    const auto session = *proto::SessionName::make("bench");
    proto::NewSessionExtRequest request;
    request.session_name = session;
    request.detached = true;
    // Raw mode without echo keeps the terminal from sending the typed bytes back as pane output or
    // acting on control characters. With cat writing to /dev/null, the input produces no output to
    // process.
    request.process_command = proto::ProcessCommand{proto::ProcessCommand::Shell{"stty raw -echo; exec cat >/dev/null"}};
    // The coroutine reads handler and request through the lambda object, a temporary that lives
    // until this full expression ends, which is after run_on has returned. Storing the awaitable
    // first and running it in a later statement would leave it with a dead closure.
    auto made = run_on(io, [&]() -> asio::awaitable<server::HandleOutcome> {
        co_return co_await server::commands::new_session_ext(handler, std::move(request), server::RequestOrigin{});
    }());
    if (made.response.kind() != proto::ResponseKind::NewSession) {
        std::printf("new-session failed\n");
        return 1;
    }
    {
        auto [sender, receiver] = async::unbounded_channel<server::AttachControl>();
        // Ties kClient to the bench session, with read-write access and the same uid the context
        // was made with.
        server::ActiveAttach record{session, kClient, ::getuid(), server::AccessMode::ReadWrite,
                                    server::ClientFlags{}, server::ClientSize{}, render::OuterTerminalContext{},
                                    std::move(sender), server::AttachSharedCells{}, 0, std::nullopt};
        auto registry = handler.attached_clients().try_lock();
        (**registry).register_client(kClient, std::move(record));
        // The receiver goes; nothing is sent to the client here.
    }

    const auto ascii = messages_of(ascii_text());
    const Pair ascii_pair = measure(io, handler, ascii, ascii);
    // Throughput is the inverse of time, hence written over routed: 10 ms routed against 9 ms
    // written gives 0.90, which meets the target.
    std::printf("1 MiB ASCII as 4 KiB messages: routed %.2f ms, written %.2f ms, ratio %.2f (throughput, target at least 0.8)\n",
                ascii_pair.routed_ms, ascii_pair.written_ms, ascii_pair.written_ms / ascii_pair.routed_ms);

    const auto utf8 = messages_of(utf8_text());
    const Pair utf8_pair = measure(io, handler, utf8, utf8);
    std::printf("1 MiB UTF-8 as 4 KiB messages: routed %.2f ms, written %.2f ms, ratio %.2f (throughput, target at least 0.8)\n",
                utf8_pair.routed_ms, utf8_pair.written_ms, utf8_pair.written_ms / utf8_pair.routed_ms);

    // Each message is a single three-byte up-arrow sequence, so the cost per message dominates
    // rather than the cost per byte.
    const std::vector<std::string> arrows(kArrowKeys, "\x1b[A");
    const Pair arrow_pair = measure(io, handler, arrows, arrows);
    // Here the ratio is of times, routed over written, and lower is better: 30 ms against 12 ms
    // gives 2.50.
    std::printf("%d unbound arrow keys: routed %.2f ms, written %.2f ms, ratio %.2f (time, target at most 3)\n",
                kArrowKeys, arrow_pair.routed_ms, arrow_pair.written_ms, arrow_pair.routed_ms / arrow_pair.written_ms);

    {
        // Teardown starts with the client's record, then the pane terminals, each under its own
        // short lock that is released before the loop below runs handlers.
        auto registry = handler.attached_clients().try_lock();
        **registry = server::ActiveAttachState{};
    }
    {
        auto state = handler.state().try_lock();
        (**state).pane_terminals = server::PaneTerminalStore{};
    }
    // Keeps running the loop while the reaper still has terminals pending, since its work is done
    // on this io_context. It gives up after five seconds so that a stuck pane process cannot hang
    // the bench.
    for (auto deadline = Clock::now() + std::chrono::seconds(5); reaper->pending() != 0 && Clock::now() < deadline;) {
        io.restart();
        io.run_for(std::chrono::milliseconds(20));
    }
    return 0;
}

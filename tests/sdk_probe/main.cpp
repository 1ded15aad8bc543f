// zenk-sdk-probe: drives a zenk server through the client library as a
// process of its own, for the end-to-end tests (starters racing each other,
// a caller that is not a child subreaper, a server stopped under it).
//
//   zenk-sdk-probe start        connect or start, require sdk.pane.by_id and
//                               print the server's capabilities, one a line
//   zenk-sdk-probe reap         connect or start, kill the server, wait for
//                               its process to end, then report whether this
//                               process has a child left: "server PID" and
//                               "no child" (or "child PID")
//   zenk-sdk-probe stalled MS   connect with a time-out of MS milliseconds,
//                               stop the server (SIGSTOP), ask for a pane
//                               snapshot, continue it (SIGCONT), ask again;
//                               prints "first: TEXT" and "second: TEXT"
//
// and on session and pane handles (handle_commands.cpp), pane 0.0 of the
// session NAME unless said otherwise:
//   ensure NAME DIR COLS ROWS ARGV...  ensure the session as the persistent
//                               runner does (that directory, size and
//                               program, SECRET_TOKEN=abcd1234, tags corvane
//                               and persistent-runner); prints "name N",
//                               "created true|false" and "tags a,b"
//   reuse-only [NAME]           ensure with the ReuseOnly policy
//   type NAME TEXT              send_text TEXT, then send_key Enter
//   wait-line NAME LINE         poll snapshots until a row reads LINE
//   title NAME TITLE            set_title
//   info NAME                   "records S W P", then per pane its state
//                               number, pid, start command (joined by "|"),
//                               start path and size
//   kill NAME                   kill the session
//   gone NAME                   id, info, snapshot and send_text of a pane
//                               that is gone
//   resize NAME W P COLS ROWS   resize_to_size of pane W.P
//   big NAME                    snapshot, then send_text on the same handle
//
// The environment decides the rest (ZENK_TMPDIR, ZENK_SDK_DAEMON_BINARY).
// Exits 1 with the library's error on standard error when a step fails.
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "sdk_probe/handle_commands.hpp"
#include "zenk/ipc/peer.hpp"
#include "zenk/ipc/stream.hpp"
#include "zenk/proto/request_payload.hpp"
#include "zenk/sdk/transport.hpp"
#include "zenk/sdk/zenk.hpp"
#include "zenk/text/number.hpp"

namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using zenk::sdk::Zenk;

struct Failure {
    std::string text;
};

Zenk connected(zenk::sdk::Result<Zenk> zenk) {
    if (!zenk) throw Failure{zenk.error().message()};
    return std::move(*zenk);
}

// The pid of the server answering on the handle's socket.
pid_t server_pid(const Zenk& zenk) {
    auto endpoint = zenk.resolved_endpoint();
    if (!endpoint) throw Failure{endpoint.error().message()};
    auto stream = zenk::ipc::connect_blocking(*endpoint->socket_path(), 5s);
    if (!stream) throw Failure{stream.error().message()};
    auto peer = zenk::ipc::PeerIdentity::from_fd(stream->get());
    if (!peer) throw Failure{peer.error().message()};
    return static_cast<pid_t>(peer->pid);
}

// The process state letter from /proc (R, S, T, Z, ...), or nothing once
// the process is gone.
std::optional<char> process_state(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return std::nullopt;
    auto close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size()) return std::nullopt;
    return line[close + 2];
}

template <typename Done>
bool wait_for(Done done) {
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

asio::awaitable<void> start() {
    auto zenk = connected(co_await zenk::sdk::ZenkBuilder().connect_or_start());
    std::vector<std::string> by_id{"sdk.pane.by_id"};
    auto required = co_await zenk::sdk::capabilities::require(*zenk.transport(), by_id);
    if (!required) throw Failure{required.error().message()};
    auto capabilities = co_await zenk::sdk::capabilities::negotiated_capabilities(*zenk.transport());
    if (!capabilities) throw Failure{capabilities.error().message()};
    for (const auto& name : **capabilities) std::cout << name << "\n";
}

asio::awaitable<void> reap() {
    auto zenk = connected(co_await zenk::sdk::ZenkBuilder().connect_or_start());
    pid_t pid = server_pid(zenk);
    std::cout << "server " << pid << "\n";
    auto kill = zenk::proto::Request::make<zenk::proto::RequestKind::KillServer>(zenk::proto::NoPayload{});
    auto answer = co_await zenk.transport()->request(std::move(kill));
    if (!answer) throw Failure{answer.error().message()};
    // Gone, or a zombie of whoever adopted it: either way it has ended.
    if (!wait_for([pid] { return process_state(pid).value_or('Z') == 'Z'; })) throw Failure{"server did not end"};
    int status = 0;
    pid_t child = ::waitpid(-1, &status, WNOHANG);
    if (child < 0 && errno == ECHILD) {
        std::cout << "no child\n";
    } else {
        std::cout << "child " << child << "\n";
    }
}

asio::awaitable<void> stalled(std::chrono::milliseconds timeout) {
    auto zenk = connected(co_await zenk::sdk::ZenkBuilder().timeout(timeout).connect_or_start());
    pid_t pid = server_pid(zenk);
    ::kill(pid, SIGSTOP);
    if (!wait_for([pid] { return process_state(pid) == 'T'; })) throw Failure{"server did not stop"};
    auto snapshot = [] {
        return zenk::proto::Request::make<zenk::proto::RequestKind::PaneSnapshot>(
            zenk::proto::PaneTarget{*zenk::proto::SessionName::make("w"), 0, 0});
    };
    auto first = co_await zenk.transport()->request(snapshot());
    ::kill(pid, SIGCONT);
    auto second = co_await zenk.transport()->request(snapshot());
    std::cout << "first: " << (first ? "answered" : first.error().message()) << "\n";
    std::cout << "second: " << (second ? "answered" : second.error().message()) << "\n";
}

asio::awaitable<void> command(std::vector<std::string> args) {
    if (auto handles = zenk::sdk_probe::handle_command(args)) co_return co_await std::move(*handles);
    if (args.size() == 1 && args[0] == "start") co_return co_await start();
    if (args.size() == 1 && args[0] == "reap") co_return co_await reap();
    if (args.size() == 2 && args[0] == "stalled") {
        auto millis = zenk::text::parse_int<std::int64_t>(args[1]);
        if (millis) co_return co_await stalled(std::chrono::milliseconds(*millis));
    }
    throw Failure{"usage: zenk-sdk-probe start | reap | stalled MS | a handle command (see main.cpp)"};
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    asio::io_context context;
    std::string failure;
    asio::co_spawn(context, command(std::move(args)), [&](std::exception_ptr error) {
        if (!error) return;
        try {
            std::rethrow_exception(error);
        } catch (const Failure& f) {
            failure = f.text;
        } catch (const zenk::sdk_probe::ProbeFailure& f) {
            failure = f.text;
        } catch (const std::exception& e) {
            failure = e.what();
        }
    });
    context.run();
    if (!failure.empty()) {
        std::cerr << failure << "\n";
        return 1;
    }
    return 0;
}

// The command queue's cost over the central dispatch, and the cost of
// loading a command file over parsing its text:
//   - 10,000 `has-session -t a` run as one parsed list through the queue,
//     against the same 10,000 requests sent straight to the dispatch;
//   - a 10,000-line file of that command read and parsed by source-file
//     (and, for scale, read, parsed and run), against the command parser
//     alone on the same text.
// Prints the times and the ratios of the same run.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "../common/bench_timing.hpp"
#include "zenk/core/command_parser/command_parser.hpp"
#include "zenk/proto/request_payload.hpp"
#include "zenk/server/daemon_config.hpp"
#include "handling/dispatch.hpp"
#include "handling/handle_outcome.hpp"
#include "context/async_guarded.hpp"
#include "queue/command_queue_executor.hpp"
#include "queue/source_runtime.hpp"
#include "state/server_state.hpp"

namespace {

using namespace zenk;
namespace asio = boost::asio;

// Sets the lines in the text, the requests per dispatch round and the divisor of the per-command
// figures, so both sides of each ratio stay equal in size.
constexpr int kCommands = 10000;

// Drives one coroutine to its end on the calling thread and hands back its value. The wrapper
// captures the locals by reference, which works because run() returns only once the spawned work
// is done. The optional spares T a default constructor.
template <typename T>
T run_on(asio::io_context& io, asio::awaitable<T> task) {
    std::optional<T> result;
    asio::co_spawn(
        io, [&]() -> asio::awaitable<void> { result.emplace(co_await std::move(task)); }, asio::detached);
    // An io_context that ran out of work stays stopped. Without the restart, the second call on
    // the same io would return from run() at once, with no result set.
    io.restart();
    io.run();
    return std::move(*result);
}

// Sends the requests strictly one after another, each awaited before the next is built, and
// returns how many got a HasSession response. The caller compares that with kCommands, so a single
// response of another kind (9,999 of 10,000) is reported.
asio::awaitable<int> dispatch_all(server::ServerContext handler, std::uint32_t pid) {
    int ok = 0;
    const auto session = *proto::SessionName::make("a");
    const server::HookRuntime hooks;
    for (int i = 0; i < kCommands; ++i) {
        auto request = proto::Request::make<proto::RequestKind::HasSession>(session);
        server::HandleOutcome outcome = co_await server::dispatch_request(handler, std::move(request), pid, 0, hooks);
        ok += outcome.response.kind() == proto::ResponseKind::HasSession;
    }
    co_return ok;
}

}  // namespace

int main() {
    auto handler = server::ServerContext::with_owner_uid_and_environment(
        ::getuid(), server::ServerContext::Environment{}, server::SubscriptionLimits{});
    {
        // The session that each has-session below names. The enclosing block ends the lock guard's
        // life before any coroutine needs the state.
        auto state = handler.state().try_lock();
        (void)(**state).sessions.create_session_with_base_index(*proto::SessionName::make("a"), {80, 24}, 0);
    }
    const auto pid = static_cast<std::uint32_t>(::getpid());
    asio::io_context io;

    std::string text;
    // 17 bytes a line, so 170,000 bytes in all.
    for (int i = 0; i < kCommands; ++i) text += "has-session -t a\n";
    // Parsed once outside the timings, so the queue figures hold no parsing.
    const auto parsed = *core::command_parser::CommandParser().parse(text);

    // Takes the list by value, so the call site decides whether a copy is timed: a moved list
    // costs none, passing parsed copies it inside the measurement.
    const auto run_queue = [&](core::command_parser::ParsedCommands commands) {
        const server::queue::QueueExecutionContext context;
        const server::HookRuntime hooks;
        auto ran = run_on(io, server::queue::execute_parsed_commands(handler, pid, std::move(commands), context, hooks));
        if (!ran) std::printf("queue failed: %s\n", ran.error().message().c_str());
    };
    // Each round's list is copied before the timing: the copy is the
    // caller's, not the queue's.
    constexpr int kRounds = 5;
    // One copy per round: each timed call takes the last one and pops it, so the rounds must not
    // outnumber the copies.
    std::vector<core::command_parser::ParsedCommands> copies(kRounds, parsed);
    const double queue_ms = zenk::bench::best_of(kRounds, [&] {
        auto commands = std::move(copies.back());
        copies.pop_back();
        run_queue(std::move(commands));
    });
    // For scale: the same with the copy timed too.
    const double copied_queue_ms = zenk::bench::best_of(kRounds, [&] { run_queue(parsed); });
    // Building the requests is part of this time too.
    const double dispatch_ms = zenk::bench::best_of(5, [&] {
        if (run_on(io, dispatch_all(handler, pid)) != kCommands) std::printf("dispatch failed\n");
    });
    // Milliseconds times 1000 over the count: 20 ms for 10,000 commands is 2 us each.
    std::printf("%d commands through the queue: %.2f ms (%.2f us each)\n", kCommands, queue_ms,
                queue_ms * 1000 / kCommands);
    std::printf("%d requests through the dispatch: %.2f ms (%.2f us each)\n", kCommands, dispatch_ms,
                dispatch_ms * 1000 / kCommands);
    std::printf("queue / dispatch: %.2f (target at most 2)\n", queue_ms / dispatch_ms);
    std::printf("with the list copied in the timing: %.2f ms, queue / dispatch %.2f\n", copied_queue_ms,
                copied_queue_ms / dispatch_ms);

    // The process id keeps benchmarks running at the same time off each other's file.
    const auto file = std::filesystem::temp_directory_path() / ("zenk-queue-bench-" + std::to_string(pid) + ".conf");
    // The temporary stream closes at the end of this statement, which flushes the text before the
    // first load reads it.
    std::ofstream(file) << text;
    const double parse_ms = zenk::bench::best_of(5, [&] {
        if (!core::command_parser::CommandParser().parse(text)) std::printf("parse failed\n");
    });
    const double load_ms = zenk::bench::best_of(5, [&] {
        // Built anew each round, since the load consumes it by move.
        server::queue::ParsedSourceFileCommand command;
        command.paths = {file.string()};
        const std::uint64_t depth = 1;
        auto loaded = run_on(io, server::queue::load_source_file_command(handler, std::move(command), depth));
        if (!loaded || loaded->files.size() != 1) std::printf("load failed\n");
    });
    const double source_ms = zenk::bench::best_of(5, [&] {
        proto::SourceFileRequest request;
        request.paths = {file.string()};
        const server::HookRuntime hooks;
        auto response = run_on(io, server::queue::handle_source_file(handler, std::move(request), pid, hooks));
        if (response.kind() != proto::ResponseKind::SourceFile) std::printf("source-file failed\n");
    });
    // Removed only now, because both the load and the request rounds are given its path.
    std::filesystem::remove(file);
    std::printf("parse %d lines: %.2f ms\n", kCommands, parse_ms);
    std::printf("source-file load (read and parse): %.2f ms, ratio to parse %.2f\n", load_ms, load_ms / parse_ms);
    std::printf("source-file request (load and run): %.2f ms, ratio to parse %.2f\n", source_ms,
                source_ms / parse_ms);
    return 0;
}

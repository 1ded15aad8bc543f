// corvane: securely connect local coding agents to Corvane Chat.
//
// The command runs as the root task of the program's own io_context, served
// by a small thread pool; the main thread takes part and waits for the root
// task, then the runtime stops before the process exits.
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "corvane/cli/cli.hpp"
#include "corvane/cli/run.hpp"
#include "corvane/output/console.hpp"
#include "corvane/output/tracing.hpp"

namespace {

using corvane::Task;
namespace output = corvane::output;

std::optional<std::string> process_env(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

Task<int> main_body(std::vector<std::string> args) {
    output::init_tracing();
    auto cli = corvane::cli::parse_cli(args, process_env);
    if (!cli) {
        const auto& exit = cli.error();
        output::write(exit.to_stderr ? output::Stream::Stderr : output::Stream::Stdout, exit.text);
        co_return exit.status;
    }
    auto result = co_await corvane::cli::run(std::move(*cli));
    if (!result) {
        output::eprint(result.error().report());
        co_return 1;
    }
    co_return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // A reader that goes away is no error: writes see EPIPE and are dropped.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> args(argv, argv + argc);

    // Commands mostly wait on the network or on child processes; a few
    // threads are plenty.
    unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    std::optional<boost::asio::io_context> runtime;
    try {
        runtime.emplace(static_cast<int>(threads));
    } catch (const std::exception& e) {
        output::eprint(std::string("Failed building the Runtime: ") + e.what() + "\n");
        return 1;
    }

    int status = 1;
    boost::asio::co_spawn(*runtime, main_body(std::move(args)), [&](std::exception_ptr failure, int code) {
        if (failure) {
            try {
                std::rethrow_exception(failure);
            } catch (const std::exception& e) {
                output::eprint(std::string("Error: ") + e.what() + "\n");
            }
            code = 1;
        }
        status = code;
        runtime->stop();
    });

    std::vector<std::thread> pool;
    for (unsigned i = 1; i < threads; ++i) pool.emplace_back([&] { runtime->run(); });
    runtime->run();
    for (auto& t : pool) t.join();
    return status;
}

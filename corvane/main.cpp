// corvane: securely connect local coding agents to Corvane Chat.
//
// The command runs as the root task of the program's runtime (see
// corvane/runtime.hpp); the main thread takes part and waits for it.
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <variant>
#include <vector>

#include "corvane/cli/cli.hpp"
#include "corvane/cli/run.hpp"
#include "corvane/inbox/args.hpp"
#include "corvane/output/console.hpp"
#include "corvane/output/tracing.hpp"
#include "corvane/runtime.hpp"

namespace {

using corvane::Task;
namespace output = corvane::output;

std::optional<std::string> process_env(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

Task<int> main_body(corvane::cli::Cli cli) {
    auto result = co_await corvane::cli::run(std::move(cli));
    if (!result) {
        output::eprint(result.error().report());
        co_return 1;
    }
    co_return 0;
}

// The memory commands work on the local journal alone, one statement after
// another: they wait on nothing that another thread would serve, so they run
// on the main thread only, without starting (and then stopping) a pool.
bool runs_on_one_thread(const corvane::cli::Cli& cli) {
    const auto* inbox = std::get_if<corvane::inbox::InboxCommand>(&cli.command);
    return inbox != nullptr && std::holds_alternative<corvane::inbox::MemoryCommand>(inbox->command);
}

}  // namespace

int main(int argc, char** argv) {
    // A reader that goes away is no error: writes see EPIPE and are dropped.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> args(argv, argv + argc);

    // Help, the version and usage errors end here, before any thread starts.
    output::init_tracing();
    auto cli = corvane::cli::parse_cli(args, process_env);
    if (!cli) {
        const auto& exit = cli.error();
        output::write(exit.to_stderr ? output::Stream::Stderr : output::Stream::Stdout, exit.text);
        return exit.status;
    }

    // Commands mostly wait on the network or on child processes; a few
    // threads are plenty.
    unsigned threads = runs_on_one_thread(*cli) ? 1u : std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    auto report = [](std::exception_ptr failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            output::eprint(std::string("Error: ") + e.what() + "\n");
        } catch (...) {
            output::eprint("Error: unknown exception\n");
        }
    };
    try {
        return corvane::run_root_task(main_body(std::move(*cli)), threads, report);
    } catch (const std::system_error& e) {
        output::eprint(std::string("Failed building the Runtime: ") + e.what() + "\n");
        return 1;
    }
}

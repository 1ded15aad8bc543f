// zenk: terminal multiplexer entry point.
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "hidden_daemon.hpp"
#include "zenk/cli/top_level.hpp"
#include "process_locale.hpp"

int main(int argc, char** argv) {
    zenk::LibcLocaleBackend locale;
    if (auto ready = zenk::initialize_process_locale(locale); !ready) {
        std::fprintf(stderr, "%s\n", ready.error().c_str());
        return 1;
    }
    // A peer or a pipe that goes away is an error to handle where the write
    // fails, never a reason for the process to die.
    ::signal(SIGPIPE, SIG_IGN);

    if (argc >= 2 && std::strcmp(argv[1], "--__internal-daemon") == 0) {
        std::vector<std::string> args(argv + 2, argv + argc);
        return zenk::run_hidden_daemon_mode(args);
    }

    std::vector<std::string> args(argv, argv + argc);
    auto outcome = zenk::cli::run(args);
    if (outcome) return *outcome;
    const auto& failure = outcome.error();
    if (!failure.message.empty()) {
        // A stream that cannot take the message changes nothing about the exit code.
        std::FILE* stream = failure.to_stderr ? stderr : stdout;
        std::fwrite(failure.message.data(), 1, failure.message.size(), stream);
        std::fputc('\n', stream);
        std::fflush(stream);
    }
    return failure.code;
}

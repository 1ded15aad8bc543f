// zenk: terminal multiplexer entry point.
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "hidden_daemon.hpp"
#include "zenk/cli/top_level.hpp"
#include "process_locale.hpp"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZENK_LEAK_CHECKED 1
#endif
#endif

#if defined(ZENK_LEAK_CHECKED)
// The sanitized build (tests only) checks a server's memory for leaks when it
// exits, not that of each short-lived command-line or attach client: the
// end-to-end tests start clients thousands of times, and the leak scan at
// every exit cost more than the commands did. The client's code keeps its
// leak checks in the unit tests of the libraries it is made of.
namespace {

bool zenk_process_serves = false;

// The hidden daemon, or -D among the leading flags (the server in the
// foreground). A flag's value that holds a D counts too: a check too many
// costs only time.
bool starts_a_server(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--__internal-daemon") == 0) return true;
    for (int i = 1; i < argc && argv[i][0] == '-' && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strchr(argv[i] + 1, 'D') != nullptr) return true;
    }
    return false;
}

}  // namespace

extern "C" int __lsan_is_turned_off() { return zenk_process_serves ? 0 : 1; }
#endif

int main(int argc, char** argv) {
    zenk::LibcLocaleBackend locale;
    if (auto ready = zenk::initialize_process_locale(locale); !ready) {
        std::fprintf(stderr, "%s\n", ready.error().c_str());
        return 1;
    }
    // A peer or a pipe that goes away is an error to handle where the write
    // fails, never a reason for the process to die.
    ::signal(SIGPIPE, SIG_IGN);

#if defined(ZENK_LEAK_CHECKED)
    zenk_process_serves = starts_a_server(argc, argv);
#endif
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

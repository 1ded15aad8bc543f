// zenk: terminal multiplexer entry point.
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "hidden_daemon.hpp"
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

    if (argc > 1 && (std::strcmp(argv[1], "-V") == 0 || std::strcmp(argv[1], "--version") == 0)) {
        std::puts("zenk 0.2.0");
        return 0;
    }
    std::puts("zenk 0.2.0: the command-line client is not built yet");
    return 0;
}

// Which zenk runs a short-lived command-line client of an end-to-end test.
//
// Most of the suite's time went into starting and ending sanitized clients
// (loading the large binary, the sanitizers' start-up), not into the code
// under test. When the build names an optimized zenk (ZENK_E2E_CLIENT_ZENK,
// set by tests/CMakeLists.txt from ZENK_RELEASE_ZENK), a command whose
// server already listens runs through it; the server keeps every sanitizer
// check, and the client's code keeps its own in the unit tests of the
// libraries it is made of.
//
// A client that finds no server starts one from its own executable, so a
// command runs through the optimized zenk only when it cannot become a
// server: its socket answers a connect (or -N forbids a start) and it is no
// foreground server (-D). Anything the choice cannot read (an unknown
// leading flag) runs the sanitized zenk, as every client did before.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zenk::e2e {

// The optimized zenk ZENK_E2E_CLIENT_ZENK names, or null.
const char* optimized_client_zenk();

// The socket a command line `zenk args...` talks to in the environment
// `env` ("NAME=VALUE" entries), as the client resolves it (-S, -L,
// ZENK, ZENK_TMPDIR); nothing when the command may serve itself (-D) or
// its leading flags are not all known. `no_start` tells whether -N was
// given.
struct ClientTarget {
    std::string socket;
    bool no_start = false;
};
std::optional<ClientTarget> client_target(const std::vector<std::string>& args, const std::vector<std::string>& env);

// Whether `zenk args...` may start a server if it finds none: no command
// (the default one makes a session), or any word that names or begins a
// command that starts one (new-session, start-server, attach-session,
// source-file, or their aliases). Read loosely on purpose: a word that only
// looks like one costs a sanitized start, never an optimized server.
bool may_start_server(const std::vector<std::string>& args);

// The zenk to run `zenk args...` with: the optimized one when it cannot
// start a server (see above), else `sanitized`. A server that is going
// away while the check runs cannot leave an optimized one in its place:
// commands that could start one always run sanitized.
const char* client_zenk_for(const std::vector<std::string>& args, const std::vector<std::string>& env,
                            const char* sanitized);

}  // namespace zenk::e2e

// The built zenk for corvane's tests: running its command line with a
// test's environment, and ending the private server a test started (through
// the client library or the command line) under its ZENK_TMPDIR.
//
// Safe from any thread; blocks until the command ends.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace corvane_test {

// The zenk executable the build made.
const char* zenk_test_binary();

struct ZenkRun {
    int status = -1;  // exit status; 128 + signal when killed
    std::string out;
    std::string err;
};

// Runs `zenk args...` with exactly `env` as its environment.
ZenkRun run_zenk(const std::vector<std::string>& args, const std::map<std::string, std::string>& env);

// The server's process id (`#{pid}` of its first session), or 0 when none answers
// or it has no session.
int zenk_server_pid(const std::map<std::string, std::string>& env);

// `kill-server`, then waits (up to `deadline`) until the server's process
// has gone; true when it went, or when no server was running.
bool stop_zenk_server(const std::map<std::string, std::string>& env,
                      std::chrono::milliseconds deadline = std::chrono::seconds(10));

}  // namespace corvane_test

// ZenkTest: the fixture of every end-to-end test (see tests/README.md).
//
// Each test gets a private directory that is also ZENK_TMPDIR and HOME, an
// environment of only PATH, TERM, those two and what the test sets, and
// clean-up of every server it started, whatever the outcome of the test.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/pty_client.hpp"
#include "harness/raw_client.hpp"
#include "harness/wait.hpp"

namespace zenk::e2e {

// The zenk executable under test: the one this configuration built, or the
// one ZENK_E2E_ZENK names (the optimized build's, for the tests that run
// against what users run: tests/CMakeLists.txt).
const char* zenk_binary();
// Whether that is the zenk this configuration built (in the test
// configuration the sanitized one, whose memory is the sanitizers'
// allocator's) rather than the one ZENK_E2E_ZENK names.
bool zenk_is_this_build();

struct RunResult {
    int exit_code = -1;  // -1 when ended by a signal
    int signal = 0;      // the signal that ended it, or 0
    std::string out;
    std::string err;
};

struct RunOptions {
    std::string stdin_bytes;  // standard input (then end of file)
    std::chrono::milliseconds timeout = 60s;
    // Overrides of the test's environment for this run (nullopt: unset).
    std::map<std::string, std::optional<std::string>> env;
};

// A server process started by the test (its own process group).
class ServerProcess {
public:
    ServerProcess(pid_t pid, std::string socket_path, std::string stderr_path)
        : pid_(pid), socket_path_(std::move(socket_path)), stderr_path_(std::move(stderr_path)) {}
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    pid_t pid() const { return pid_; }
    const std::string& socket_path() const { return socket_path_; }
    // What the server wrote on standard error so far.
    std::string stderr_text() const;

    // Still running (an exit is collected here).
    bool running();
    // The raw wait status once it has exited within `limit`.
    std::optional<int> wait_exit(std::chrono::milliseconds limit = kDefaultWait);
    // The exit status collected so far.
    std::optional<int> status() const { return status_; }

    void signal(int sig) const;

    // kill-server over the socket, then SIGTERM, then SIGKILL of the process
    // group, each after a deadline; true when it ended before SIGKILL.
    bool stop();

private:
    pid_t pid_;
    std::string socket_path_;
    std::string stderr_path_;
    std::optional<int> status_;
};

class ZenkTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The private directory (ZENK_TMPDIR and HOME).
    const std::string& dir() const { return dir_; }
    // dir()/zenk-<uid>: the socket directory of the default endpoint.
    std::string socket_dir() const;
    std::string default_socket() const { return socket_dir() + "/default"; }

    void set_env(const std::string& name, const std::string& value) { env_[name] = value; }
    void unset_env(const std::string& name) { env_.erase(name); }

    // Runs `zenk args...` and collects what it printed.
    RunResult run(const std::vector<std::string>& args, const RunOptions& options = {});
    // The same for another program (a helper the tests build).
    RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                          const RunOptions& options = {});

    // Starts `zenk --__internal-daemon args...` and waits until the server
    // answers a handshake on its socket (the first argument when it is not a
    // flag, else the default socket), so its signal handling and accept loop
    // run; fails the test when it does not.
    ServerProcess& start_server(const std::vector<std::string>& daemon_args = {});
    // The same without waiting.
    ServerProcess& spawn_server(const std::vector<std::string>& daemon_args = {});

    // A raw client on `socket_path`; fails the test when it cannot connect.
    RawClient connect(const std::string& socket_path);

    // Runs `zenk args...` on a pseudo-terminal of its own (see
    // pty_client.hpp), with the test's environment and the options' TERM.
    // Killed at the end of the test if still running.
    PtyClient& start_pty(const std::vector<std::string>& args, const PtyOptions& options = {},
                         const std::map<std::string, std::optional<std::string>>& env = {});
    // The same for any program: `argv` whole, argv[0] its path (zenk run
    // through another program, such as setpriv for another user).
    PtyClient& start_pty_program(const std::vector<std::string>& argv, const PtyOptions& options = {});

private:
    std::vector<std::string> environment(const std::map<std::string, std::optional<std::string>>& overrides) const;
    void stop_servers_in_dir();

    std::string dir_;
    std::map<std::string, std::string> env_;
    std::list<ServerProcess> servers_;
    std::list<std::unique_ptr<PtyClient>> ptys_;
};

}  // namespace zenk::e2e

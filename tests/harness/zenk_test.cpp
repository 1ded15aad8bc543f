#include "harness/zenk_test.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "harness/client_zenk.hpp"
#include "zenk/proto/request_payload.hpp"
#include "zenk/proto/response_payload.hpp"

namespace zenk::e2e {

namespace fs = std::filesystem;

const char* zenk_binary() {
    static const char* const binary = [] {
        const char* chosen = std::getenv("ZENK_E2E_ZENK");
        return chosen != nullptr && *chosen != '\0' ? chosen : ZENK_BINARY_PATH;
    }();
    return binary;
}

bool zenk_is_this_build() { return std::string_view(zenk_binary()) == ZENK_BINARY_PATH; }

namespace {

constexpr auto kStopStep = 5s;

// Sanitizer settings pass through to the programs under test.
constexpr const char* kPassThrough[] = {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"};

struct ChildSpec {
    std::vector<std::string> argv;
    std::vector<std::string> env;
    int stdin_fd = -1;
    int stdout_fd = -1;
    int stderr_fd = -1;
};

// The child of spawn(), between vfork and exec: it borrows the test
// process's memory, so it makes only async-signal-safe calls, writes
// nothing but its own frames and leaves by exec or _exit. It dies with the
// test (parent-death signal) and leads its own process group.
[[noreturn]] void run_spawned(char* const* argv, char* const* envp, const ChildSpec& spec, pid_t parent) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    ::setpgid(0, 0);
    ::signal(SIGPIPE, SIG_DFL);
    if (::dup2(spec.stdin_fd, 0) < 0 || ::dup2(spec.stdout_fd, 1) < 0 || ::dup2(spec.stderr_fd, 2) < 0) ::_exit(127);
    sigset_t empty;
    sigemptyset(&empty);
    ::sigprocmask(SIG_SETMASK, &empty, nullptr);
    ::execve(argv[0], argv, envp);
    ::_exit(127);
}

// Kept apart so that no local of the caller lives across the vfork.
[[gnu::noinline]] pid_t start_spawned(char* const* argv, char* const* envp, const ChildSpec& spec,
                                      pid_t parent) noexcept {
    const pid_t pid = ::vfork();
    if (pid == 0) run_spawned(argv, envp, spec, parent);
    return pid;
}

// vfork/exec with everything prepared before the vfork. A fork would copy
// the page tables of the sanitized test process (its shadow memory is
// large) at every command a test runs, and the copy-on-write faults that
// follow in the test process cost as much again; vfork copies nothing.
// Every signal stays blocked across the call, so no handler of the test
// process runs on the borrowed memory; the child unblocks them right
// before exec.
[[gnu::noinline]] pid_t spawn(const ChildSpec& spec) {
    std::vector<char*> argv;
    for (const auto& a : spec.argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& e : spec.env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const pid_t parent = ::getpid();
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &before);
    const pid_t pid = start_spawned(argv.data(), envp.data(), spec, parent);
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return pid;
}

int open_or_die(const char* path, int flags, mode_t mode = 0600) {
    int fd = ::open(path, flags | O_CLOEXEC, mode);
    if (fd < 0) {
        ADD_FAILURE() << "open " << path << ": " << std::strerror(errno);
    }
    return fd;
}

// Collects an exit of `pid` when there is one (it may be ours as a child,
// or ours as the subreaper of a detached daemon).
bool reaped(pid_t pid) {
    int status = 0;
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return true;
    if (r < 0 && errno == ECHILD) return ::kill(pid, 0) != 0;  // not ours: gone when it cannot be signalled
    return false;
}

// Whether the process runs the optimized zenk of the command-line clients
// while the tests run another: no server may (client_zenk.hpp).
bool runs_optimized_zenk(pid_t pid) {
    const char* optimized = optimized_client_zenk();
    if (optimized == nullptr) return false;
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
    if (ec) return false;
    return fs::equivalent(exe, optimized, ec) && !fs::equivalent(exe, zenk_binary(), ec);
}

}  // namespace

std::string ServerProcess::stderr_text() const { return read_file(stderr_path_).value_or(""); }

bool ServerProcess::running() {
    if (status_) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = status;
        return false;
    }
    return true;
}

std::optional<int> ServerProcess::wait_exit(std::chrono::milliseconds limit) {
    wait_until([this] { return !running(); }, limit);
    return status_;
}

void ServerProcess::signal(int sig) const {
    if (!status_) ::kill(pid_, sig);
}

bool ServerProcess::stop() {
    if (!running()) return true;
    if (auto client = RawClient::connect(socket_path_); client && client->peer().pid == pid_) {
        client->send(proto::Request::make<proto::RequestKind::KillServer>(proto::NoPayload{}));
        if (wait_exit(kStopStep)) return true;
    }
    signal(SIGTERM);
    if (wait_exit(kStopStep)) return true;
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    int status = 0;
    if (::waitpid(pid_, &status, 0) == pid_) status_ = status;
    return false;
}

void ZenkTest::SetUp() {
    // Daemons that detach from the programs under test become ours, so they
    // can be found and reaped.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    std::string base = fs::temp_directory_path().string() + "/zenk-e2e-XXXXXX";
    ASSERT_NE(::mkdtemp(base.data()), nullptr) << std::strerror(errno);
    char* canonical = ::realpath(base.c_str(), nullptr);
    dir_ = canonical;
    std::free(canonical);
    env_.clear();
    for (const char* name : {"PATH", "TERM"}) {
        if (const char* value = std::getenv(name)) env_[name] = value;
    }
    if (!env_.contains("TERM")) env_["TERM"] = "xterm-256color";
    for (const char* name : kPassThrough) {
        if (const char* value = std::getenv(name)) env_[name] = value;
    }
    env_["ZENK_TMPDIR"] = dir_;
    env_["HOME"] = dir_;
}

void ZenkTest::TearDown() {
    ptys_.clear();
    for (ServerProcess& server : servers_) {
        if (!server.stop()) {
            ADD_FAILURE() << "server " << server.pid() << " had to be killed; its stderr:\n" << server.stderr_text();
        }
    }
    servers_.clear();
    stop_servers_in_dir();
    if (!dir_.empty()) {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
}

// Servers the test did not start itself (auto-started by a command) still
// answer on sockets inside the private directory: stop them by the pid
// their socket reports.
void ZenkTest::stop_servers_in_dir() {
    if (dir_.empty()) return;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (!it->is_socket(ec)) continue;
        auto client = RawClient::connect(it->path().string());
        if (!client) continue;
        pid_t pid = client->peer().pid;
        if (pid <= 0 || pid == ::getpid()) continue;
        EXPECT_FALSE(runs_optimized_zenk(pid))
            << "the server on " << it->path() << " runs the optimized zenk: a client of it started a server";
        client->send(proto::Request::make<proto::RequestKind::KillServer>(proto::NoPayload{}));
        if (wait_until([pid] { return reaped(pid); }, kStopStep)) continue;
        ::kill(pid, SIGTERM);
        if (wait_until([pid] { return reaped(pid); }, kStopStep)) continue;
        ::kill(pid, SIGKILL);
        wait_until([pid] { return reaped(pid); }, kStopStep);
        ADD_FAILURE() << "a server on " << it->path() << " had to be killed";
    }
}

std::string ZenkTest::socket_dir() const { return dir_ + "/zenk-" + std::to_string(::getuid()); }

std::vector<std::string> ZenkTest::environment(const std::map<std::string, std::optional<std::string>>& overrides) const {
    std::map<std::string, std::string> merged = env_;
    for (const auto& [name, value] : overrides) {
        if (value) {
            merged[name] = *value;
        } else {
            merged.erase(name);
        }
    }
    std::vector<std::string> out;
    for (const auto& [name, value] : merged) out.push_back(name + "=" + value);
    return out;
}

RunResult ZenkTest::run(const std::vector<std::string>& args, const RunOptions& options) {
    // A client that cannot become a server may run optimized (client_zenk.hpp).
    return run_program(client_zenk_for(args, environment(options.env), zenk_binary()), args, options);
}

RunResult ZenkTest::run_program(const std::string& program, const std::vector<std::string>& args,
                                const RunOptions& options) {
    RunResult result;
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return result;
    }
    ChildSpec spec;
    spec.argv.push_back(program);
    spec.argv.insert(spec.argv.end(), args.begin(), args.end());
    spec.env = environment(options.env);
    spec.stdin_fd = in[0];
    spec.stdout_fd = out[1];
    spec.stderr_fd = err[1];
    pid_t pid = spawn(spec);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);

    std::string_view input = options.stdin_bytes;
    int stdin_fd = in[1];
    if (input.empty()) {
        ::close(stdin_fd);
        stdin_fd = -1;
    } else {
        ::fcntl(stdin_fd, F_SETFL, O_NONBLOCK);
    }
    int out_fd = out[0];
    int err_fd = err[0];
    const auto deadline = std::chrono::steady_clock::now() + options.timeout;
    bool timed_out = false;
    while (out_fd >= 0 || err_fd >= 0) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timed_out = true;
            break;
        }
        pollfd fds[3] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}, {stdin_fd, POLLOUT, 0}};
        if (::poll(fds, 3, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            int& fd = i == 0 ? out_fd : err_fd;
            if (fd < 0 || fds[i].revents == 0) continue;
            char buf[8192];
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0) {
                (i == 0 ? result.out : result.err).append(buf, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fd);
                fd = -1;
            }
        }
        if (stdin_fd >= 0 && fds[2].revents != 0) {
            ssize_t n = ::write(stdin_fd, input.data(), input.size());
            if (n > 0) input.remove_prefix(static_cast<std::size_t>(n));
            if (input.empty() || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                ::close(stdin_fd);
                stdin_fd = -1;
            }
        }
    }
    for (int fd : {out_fd, err_fd, stdin_fd}) {
        if (fd >= 0) ::close(fd);
    }
    if (timed_out) {
        ::kill(-pid, SIGKILL);
        ADD_FAILURE() << program << " did not finish within " << options.timeout.count() << " ms";
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) {
        result.exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}

ServerProcess& ZenkTest::spawn_server(const std::vector<std::string>& daemon_args) {
    std::string socket = !daemon_args.empty() && !daemon_args.front().starts_with("--") ? daemon_args.front()
                                                                                          : default_socket();
    std::string stderr_path = dir_ + "/server-" + std::to_string(servers_.size()) + ".stderr";
    ChildSpec spec;
    spec.argv = {zenk_binary(), "--__internal-daemon"};
    spec.argv.insert(spec.argv.end(), daemon_args.begin(), daemon_args.end());
    spec.env = environment({});
    spec.stdin_fd = open_or_die("/dev/null", O_RDONLY);
    spec.stdout_fd = open_or_die("/dev/null", O_WRONLY);
    spec.stderr_fd = open_or_die(stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC);
    pid_t pid = spawn(spec);
    for (int fd : {spec.stdin_fd, spec.stdout_fd, spec.stderr_fd}) ::close(fd);
    return servers_.emplace_back(pid, std::move(socket), std::move(stderr_path));
}

ServerProcess& ZenkTest::start_server(const std::vector<std::string>& daemon_args) {
    ServerProcess& server = spawn_server(daemon_args);
    bool answering = wait_until([&] {
        if (!server.running()) return true;
        auto client = RawClient::connect(server.socket_path());
        if (!client || client->peer().pid != server.pid()) return false;
        // A connect alone succeeds as soon as the socket listens, before the
        // server handles its signals; an answer comes from the accept loop.
        auto answer = client->request(proto::Request::from(proto::HandshakeRequest{1, 1, {}}));
        return answer && answer->kind() == proto::ResponseKind::Handshake;
    });
    EXPECT_TRUE(answering && server.running())
        << "server did not start on " << server.socket_path() << "; its stderr:\n" << server.stderr_text();
    return server;
}

PtyClient& ZenkTest::start_pty(const std::vector<std::string>& args, const PtyOptions& options,
                               const std::map<std::string, std::optional<std::string>>& env) {
    std::vector<std::string> argv{zenk_binary()};
    argv.insert(argv.end(), args.begin(), args.end());
    return *ptys_.emplace_back(std::make_unique<PtyClient>(argv, environment(env), options));
}

PtyClient& ZenkTest::start_pty_program(const std::vector<std::string>& argv, const PtyOptions& options) {
    return *ptys_.emplace_back(std::make_unique<PtyClient>(argv, environment({}), options));
}

RawClient ZenkTest::connect(const std::string& socket_path) {
    auto client = RawClient::connect(socket_path);
    if (!client) {
        ADD_FAILURE() << client.error();
        return RawClient::disconnected();
    }
    return std::move(*client);
}

}  // namespace zenk::e2e

/*
 * Spawns the binary named by CORVANE_BIN with an environment, standard streams and working
 * directory chosen by the test, and gathers its output, exit status and peak memory. Both ways of
 * running it build the argument and environment arrays, set up the descriptors, spawn, and drop
 * the parent's copies of the child's ends. They then hand the reading ends to one shared loop,
 * which reads until both streams end or time runs out and then reaps the child. Dropping those
 * copies must come before the loop, because a stream ends only when its last writer is closed.
 * Failed system calls in the set-up are thrown as exceptions carrying the errno text.
 */
#include "corvane_process.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace corvane_e2e {

namespace {

// Limits terminal runs only; `run` takes its limit from the caller.
constexpr auto kDeadline = std::chrono::seconds(20);

// Reads errno, so it must be called before anything else can overwrite it.
[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Sole owner of a descriptor: it can be moved but not copied, and -1 means it holds none. The
// collecting loop also relies on -1 as its mark for a stream that has ended.
struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(Fd&& o) noexcept : fd(o.fd) { o.fd = -1; }
    Fd& operator=(Fd&& o) noexcept {
        reset();
        fd = o.fd;
        o.fd = -1;
        return *this;
    }
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

// Close-on-exec keeps both ends out of spawned programs. A child that inherited a spare write end
// would hold the stream open after the intended writer had gone.
void make_pipe(Fd& read_end, Fd& write_end) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) fail("pipe2");
    read_end = Fd(fds[0]);
    write_end = Fd(fds[1]);
}

// How often a run looks at the child's memory.
constexpr long long kPeakSampleMs = 20;

// The child's largest resident set so far (VmHWM), kept when larger than
// `peak`. Read from /proc while the child runs: the peak that wait4 reports
// also counts the test process, whose memory the child shared until exec.
void sample_peak_rss(pid_t pid, long& peak) {
    std::FILE* status = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    // With no status file to read, the peak found so far stands.
    if (status == nullptr) return;
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr) {
        long kib = 0;
        // The blank in the format matches any run of white space, so "VmHWM:     5120 kB" yields
        // 5120. Other lines fail to match and change nothing.
        if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1) peak = std::max(peak, kib);
    }
    std::fclose(status);
}

// Reads the child's output and error streams into `result` until both have
// ended, or kills it once `limit` has passed; then reaps it. `before_wait`
// runs ahead of every wait for more (a dialogue answers what came so far).
void collect_until_exit(pid_t pid, Fd& out, Fd& err, std::chrono::steady_clock::duration limit, RunResult& result,
                        const std::function<void()>& before_wait = {}) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool killed = false;
    while (out.fd >= 0 || err.fd >= 0) {
        if (before_wait) before_wait();
        // poll skips a negative descriptor and reports no events for it, so a stream that has
        // ended, or was never opened for reading, needs no special case.
        pollfd fds[2] = {{out.fd, POLLIN, 0}, {err.fd, POLLIN, 0}};
        // The cast rounds down: with 0.7 ms left the count is 0 and the deadline has passed.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            ::kill(pid, SIGKILL);
            killed = true;
            break;
        }
        // Woken often enough to follow the child's memory as it runs.
        int wait_ms = static_cast<int>(std::min<long long>(left.count(), kPeakSampleMs));
        // After an interrupted wait the events are still 0 from the set-up above, so this pass
        // reads nothing and the loop tries again.
        if (::poll(fds, 2, wait_ms) < 0 && errno != EINTR) fail("poll");
        sample_peak_rss(pid, result.peak_rss_kib);
        Fd* ends[2] = {&out, &err};
        std::string* sinks[2] = {&result.out, &result.err};
        for (int i = 0; i < 2; ++i) {
            // Any event leads to a read, not just POLLIN: a pipe whose writer has gone may report
            // only POLLHUP, and the read is what finds the end and closes it.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            // One read per reported event cannot stall the other stream; whatever exceeds the
            // buffer is picked up on the next pass.
            ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                // End of file, or EIO once the terminal's last writer is gone.
                ends[i]->reset();
            }
        }
    }
    // Must come before the reaping below, after which the process id may belong to another
    // process.
    sample_peak_rss(pid, result.peak_rss_kib);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // An exit code is kept as it is, while death by signal is offset: SIGKILL, number 9, gives
    // 137.
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status)) result.status = 128 + WTERMSIG(status);
    if (killed) result.err += "\n[killed after the deadline]";
}

}  // namespace

CorvaneHome::CorvaneHome() {
    std::string templ = (std::filesystem::temp_directory_path() / "corvane-e2e-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so `templ` holds the real path only after this
    // call.
    if (::mkdtemp(templ.data()) == nullptr) fail("mkdtemp");
    root_ = templ;
    home_ = root_ / "home";
    store_ = root_ / "store";
    std::filesystem::create_directories(home_);
}

CorvaneHome::~CorvaneHome() {
    // The overload taking an error code reports failure without throwing, which a destructor must
    // not do.
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

// Builds the variables from nothing instead of inheriting the test's own. Later assignments win,
// so a PATH in `env` replaces the default one outright.
std::vector<std::string> CorvaneHome::environment(const std::map<std::string, std::string>& env) const {
    std::map<std::string, std::string> vars{
        {"PATH", "/usr/bin:/bin"}, {"HOME", home_.string()}, {"CORVANE_HOME", store_.string()}};
    for (const char* passed : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        if (const char* value = std::getenv(passed)) vars[passed] = value;
    }
    for (const auto& [k, v] : env) vars[k] = v;
    std::vector<std::string> env_strings;
    for (const auto& [k, v] : vars) env_strings.push_back(k + "=" + v);
    return env_strings;
}

RunResult CorvaneHome::run(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                           Stdout where, const std::filesystem::path& cwd, std::chrono::milliseconds limit,
                           const std::function<void(pid_t)>& started) const {
    std::vector<std::string> env_strings = environment(env);
    std::vector<char*> envp;
    // These pointers lead into the strings of `env_strings`, which must stay alive and unchanged
    // until the spawn has returned.
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);

    std::vector<std::string> argv_strings{CORVANE_BIN};
    // All arguments go in before any pointer is taken, since growing the vector may move the
    // strings.
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argv_strings) argv.push_back(s.data());
    argv.push_back(nullptr);

    Fd out_read, out_write, err_read, err_write;
    make_pipe(err_read, err_write);
    switch (where) {
        case Stdout::Pipe: make_pipe(out_read, out_write); break;
        case Stdout::ClosedPipe: {
            // Closes the read end on leaving this block, before the child starts. `out_read` stays
            // empty, so only the error stream is collected.
            Fd unused;
            make_pipe(unused, out_write);
            break;
        }
        case Stdout::Full:
            out_write = Fd(::open("/dev/full", O_WRONLY | O_CLOEXEC));
            if (out_write.fd < 0) fail("open /dev/full");
            break;
        case Stdout::Terminal: {
            int master = -1, slave = -1;
            termios raw{};
            // Raw mode turns off output processing, so a "\n" from the child arrives without an
            // added "\r".
            cfmakeraw(&raw);
            if (::openpty(&master, &slave, nullptr, &raw, nullptr) != 0) fail("openpty");
            ::fcntl(master, F_SETFD, FD_CLOEXEC);
            ::fcntl(slave, F_SETFD, FD_CLOEXEC);
            out_read = Fd(master);
            out_write = Fd(slave);
            break;
        }
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The actions run in the child in the order added. The copies made by dup2 lack close-on-exec,
    // so they survive while the originals close.
    posix_spawn_file_actions_adddup2(&actions, out_write.fd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err_write.fd, STDERR_FILENO);
    // Changes the directory in the child only; the test process stays where it is.
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    // An ignored signal stays ignored across exec. Resetting SIGPIPE gives the child the default
    // action whatever the test process has set.
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        // posix_spawn returns its error number instead of setting errno, which is where `fail`
        // looks.
        errno = rc;
        fail("posix_spawn");
    }
    out_write.reset();
    err_write.reset();
    // Runs on this thread before any output is read, and the time limit starts counting only once
    // it returns.
    if (started) started(pid);

    RunResult result;
    collect_until_exit(pid, out_read, err_read, limit, result);
    return result;
}

RunResult CorvaneHome::run_on_terminal(const std::vector<std::string>& args, const std::vector<Step>& dialogue,
                                       const std::map<std::string, std::string>& env,
                                       const std::filesystem::path& cwd) const {
    std::vector<std::string> env_strings = environment(env);
    std::vector<char*> envp;
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_strings{CORVANE_BIN};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argv_strings) argv.push_back(s.data());
    argv.push_back(nullptr);

    int master_fd = -1, slave_fd = -1;
    // Null settings leave the terminal's defaults in place, unlike the raw one in `run`.
    if (::openpty(&master_fd, &slave_fd, nullptr, nullptr, nullptr) != 0) fail("openpty");
    Fd master(master_fd), slave(slave_fd);
    ::fcntl(master.fd, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave.fd, F_SETFD, FD_CLOEXEC);
    // ptsname returns a static buffer that a later call may overwrite, hence the copy.
    std::string slave_path = ::ptsname(master.fd);
    Fd err_read, err_write;
    make_pipe(err_read, err_write);

    // A new session opens the terminal first, so it becomes the controlling one.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, slave_path.c_str(), O_RDWR, 0);
    posix_spawn_file_actions_adddup2(&actions, STDIN_FILENO, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err_write.fd, STDERR_FILENO);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    // The new session is made before the file actions run, as the open of the terminal above
    // requires.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        errno = rc;
        fail("posix_spawn");
    }
    // Reading the master reports the end only when no slave descriptor remains open, this one
    // included.
    slave.reset();
    err_write.reset();

    RunResult result;
    std::size_t step = 0;
    std::size_t seen_from = 0;  // where the current step starts looking
    // The collecting loop resets this same `master`, so the callback sees -1 once the terminal has
    // ended.
    collect_until_exit(pid, master, err_read, kDeadline, result, [&] {
        // A loop, because one read may bring the text for several steps. The search covers all
        // output gathered, so a match may also span two reads.
        while (step < dialogue.size()) {
            auto found = result.out.find(dialogue[step].expect, seen_from);
            if (found == std::string::npos) break;
            // Moves past the match so that one prompt cannot satisfy two steps: "Name?" found at 0
            // makes the next search start at 5.
            seen_from = found + dialogue[step].expect.size();
            const std::string& send = dialogue[step].send;
            if (master.fd >= 0 && ::write(master.fd, send.data(), send.size()) < 0) fail("write to the terminal");
            ++step;
        }
    });
    return result;
}

}  // namespace corvane_e2e

#include "harness/pty_client.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include "zenk/core/input/terminal_screen.hpp"

namespace zenk::e2e {

namespace {

void set_size(int fd, std::uint16_t cols, std::uint16_t rows) {
    winsize size{};
    size.ws_col = cols;
    size.ws_row = rows;
    ::ioctl(fd, TIOCSWINSZ, &size);
}

// The child between vfork and exec: it borrows the test process's memory,
// so it makes only async-signal-safe calls and leaves by exec or _exit.
[[noreturn]] void run_on_terminal(char* const* argv, char* const* envp, int slave, pid_t parent) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    // A session of its own with this terminal as the controlling one, like
    // a shell's foreground job.
    ::setsid();
    if (::ioctl(slave, TIOCSCTTY, 0) != 0) ::_exit(126);
    for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGWINCH, SIGTSTP}) ::signal(sig, SIG_DFL);
    for (int fd = 0; fd < 3; ++fd) {
        if (::dup2(slave, fd) < 0) ::_exit(127);
    }
    sigset_t empty;
    sigemptyset(&empty);
    ::sigprocmask(SIG_SETMASK, &empty, nullptr);
    ::execve(argv[0], argv, envp);
    ::_exit(127);
}

// vfork, not fork: a fork would copy the page tables of the sanitized test
// process and cost copy-on-write faults after it. The caller blocks every
// signal across the call, so no handler runs on the borrowed memory. Kept
// apart so that no local of the caller lives across the vfork.
[[gnu::noinline]] pid_t start_on_terminal(char* const* argv, char* const* envp, int slave, pid_t parent) noexcept {
    const pid_t pid = ::vfork();
    if (pid == 0) run_on_terminal(argv, envp, slave, parent);
    return pid;
}

}  // namespace

PtyClient::PtyClient(const std::vector<std::string>& argv, std::vector<std::string> env, const PtyOptions& options)
    : screen_(std::make_unique<core::TerminalScreen>(options.cols, options.rows, 0)) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        ADD_FAILURE() << "posix_openpt: " << std::strerror(errno);
        return;
    }
    const std::string slave_path = ::ptsname(master_);
    slave_ = ::open(slave_path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) {
        ADD_FAILURE() << "open " << slave_path << ": " << std::strerror(errno);
        return;
    }
    set_size(master_, options.cols, options.rows);
    ::fcntl(master_, F_SETFL, O_NONBLOCK);

    std::erase_if(env, [](const std::string& entry) { return entry.starts_with("TERM="); });
    env.push_back("TERM=" + options.term);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &before);
    pid_ = start_on_terminal(args.data(), envp.data(), slave_, ::getpid());
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (pid_ < 0) ADD_FAILURE() << "vfork: " << std::strerror(errno);
}

PtyClient::~PtyClient() {
    if (pid_ > 0 && !status_) {
        ::kill(-pid_, SIGKILL);
        ::kill(pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
}

void PtyClient::type(std::string_view keys) {
    // Far beyond any client's pace: a client that stops reading its terminal
    // fails the test that typed instead of holding up the tests after it.
    constexpr std::chrono::milliseconds kStuck = std::chrono::seconds(60);
    if (!type_within(keys, kStuck) && running()) ADD_FAILURE() << "the client had not taken the keys after a minute";
}

bool PtyClient::type_within(std::string_view keys, std::chrono::milliseconds limit) {
    const auto start = std::chrono::steady_clock::now();
    while (!keys.empty()) {
        const ssize_t n = ::write(master_, keys.data(), keys.size());
        if (n > 0) {
            keys.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            ADD_FAILURE() << "typing: " << std::strerror(errno);
            return false;
        }
        if (std::chrono::steady_clock::now() - start > limit) return false;
        // The harness holds the terminal's other end open, so once the
        // client has ended what it did not read fills the terminal and no
        // write ever goes through again.
        if (!running()) return false;
        pump();
    }
    return true;
}

bool PtyClient::wait_taken(std::chrono::milliseconds limit) {
    return wait_for([&] {
        int unread = 0;
        return ::ioctl(slave_, FIONREAD, &unread) == 0 && unread == 0;
    }, limit);
}

void PtyClient::resize(std::uint16_t cols, std::uint16_t rows) {
    set_size(master_, cols, rows);
    screen_->resize(cols, rows);
}

void PtyClient::pump() {
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n <= 0) return;
        output_.append(buffer, static_cast<std::size_t>(n));
        screen_->feed(std::string_view(buffer, static_cast<std::size_t>(n)));
        (void)screen_->take_replies();
    }
}

bool PtyClient::wait_for(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        pump();
        const auto began = std::chrono::steady_clock::now();
        if (condition()) return true;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        // New output wakes a cheap condition at once. One that runs a
        // program is polled no more often than it takes (see wait_until),
        // the output read meanwhile so the client never blocks on it.
        const auto took = now - began;
        const auto earliest = std::min(now + (took > 20ms ? took : 0ms), deadline);
        const std::size_t seen = output_.size();
        for (auto at = now; at < earliest; at = std::chrono::steady_clock::now()) {
            pollfd readable{master_, POLLIN, 0};
            ::poll(&readable, 1, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(earliest - at).count()));
            pump();
        }
        if (output_.size() != seen) continue;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) continue;
        pollfd readable{master_, POLLIN, 0};
        ::poll(&readable, 1, static_cast<int>(std::min<long>(left.count(), 50)));
    }
}

bool PtyClient::wait_for_text(std::string_view text, std::chrono::milliseconds limit) {
    return wait_for([&] { return screen_text().find(text) != std::string::npos; }, limit);
}

bool PtyClient::running() {
    if (status_ || pid_ <= 0) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = status;
        return false;
    }
    return true;
}

std::optional<int> PtyClient::wait_exit(std::chrono::milliseconds limit) {
    wait_for([this] { return !running(); }, limit);
    pump();
    return status_;
}

std::vector<std::string> PtyClient::rows() const {
    std::vector<std::string> lines;
    const std::string text = screen_->screen().capture_transcript({}, {});
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

std::string PtyClient::screen_text() const { return screen_->screen().capture_transcript({}, {}); }

std::pair<std::uint32_t, std::uint32_t> PtyClient::cursor() const {
    return {screen_->screen().cursor_x(), screen_->screen().cursor_y()};
}

std::string PtyClient::picture() const {
    const core::Screen& screen = screen_->screen();
    const core::Grid& grid = screen.grid();
    std::string out;
    std::vector<core::GridCell> cells;
    for (std::uint32_t row = 0; row < grid.height(); ++row) {
        grid.read_line(grid.history_size() + row, cells, false);
        while (!cells.empty() && cells.back().style() == core::Pen{} && cells.back().text() == " " &&
               !cells.back().is_padding()) {
            cells.pop_back();
        }
        for (const core::GridCell& cell : cells) {
            if (cell.is_padding()) {
                out += "[+]";
                continue;
            }
            out += "[" + std::string(cell.text()) + " " + std::to_string(cell.fg) + "/" + std::to_string(cell.bg) +
                   "/" + std::to_string(cell.us) + "/" + std::to_string(cell.attributes) +
                   (cell.link != 0 ? "/link" : "") + "]";
        }
        out += '\n';
    }
    const bool shown = (screen.mode() & core::mode::kCursorVisible) != 0;
    return out + "cursor " + std::to_string(screen.cursor_x()) + "," + std::to_string(screen.cursor_y()) +
           (shown ? " shown" : " hidden");
}

std::int32_t PtyClient::background_at(std::uint32_t column, std::uint32_t row) const {
    const core::Grid& grid = screen_->screen().grid();
    if (row >= grid.height() || column >= grid.line(row).used()) return core::colour::default_colour;
    return grid.style(grid.line(row).cells[column].style).bg;
}

bool PtyClient::alternate_screen() const { return screen_->screen().alternate_active(); }

bool PtyClient::terminal_cooked() const {
    termios now{};
    if (::tcgetattr(slave_, &now) != 0) return false;
    return (now.c_lflag & ICANON) != 0 && (now.c_lflag & ECHO) != 0;
}

void PtyClient::signal(int sig) const {
    if (pid_ > 0 && !status_) ::kill(pid_, sig);
}

}  // namespace zenk::e2e

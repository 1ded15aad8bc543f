/*
 * Puts a terminal into raw mode through its own duplicate of the descriptor and gives the saved
 * settings back on destruction. The settings are read before anything changes, and each later
 * switch starts from that saved copy. Suspending and running a lock command share one course:
 * restore the settings, write the stop sequences, hand the terminal over, then enter raw mode
 * again. The free functions hold the parts that need no object, such as running the shell and
 * building the stop sequence.
 */
#include "zenk/client/raw_terminal.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "zenk/core/input/terminal_sequences.hpp"
#include "zenk/ipc/io_error.hpp"
#include "zenk/text/utf8.hpp"

// POSIX leaves this declaration to the program; the shell started below gets its environment
// through it.
extern char** environ;

namespace zenk::client {

namespace {

ClientError mode_error(int errnum) { return ClientError::attach(TerminalError{TerminalError::Kind::Mode, errnum, {}}); }

// Unlike a mode error, this one carries the system's text and leaves the number at 0. The number
// is an argument because write_whole and run_shell_on return it instead of leaving it in errno.
ClientError descriptor_error(int errnum) {
    return ClientError::attach(
        TerminalError{TerminalError::Kind::Descriptor, 0, ipc::IoError::from_errno(errnum).message()});
}

// Writes everything; an interrupted write is repeated. The error number on
// failure.
int write_whole(int fd, std::string_view bytes) {
    // A write may take only part of the bytes: if 4 of 6 go out, the view shrinks to the last 2
    // for the next round.
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // Zero sets no errno and would not shorten the view, so without this the loop could spin
        // forever.
        if (n == 0) return EIO;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

// While a command runs in the foreground of the terminal, the interrupt and
// quit keys are the command's: this process ignores them, as a shell's
// `system` does, so that they do not end the attach client too.
class IgnoreInterrupts {
public:
    // Dispositions belong to the whole process, so the old ones are kept here and come back when
    // the object goes out of scope.
    IgnoreInterrupts() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGINT, &ignore, &old_int_);
        ::sigaction(SIGQUIT, &ignore, &old_quit_);
    }
    ~IgnoreInterrupts() {
        ::sigaction(SIGINT, &old_int_, nullptr);
        ::sigaction(SIGQUIT, &old_quit_, nullptr);
    }
    // A copy would restore the old dispositions a second time, perhaps over newer ones.
    IgnoreInterrupts(const IgnoreInterrupts&) = delete;
    IgnoreInterrupts& operator=(const IgnoreInterrupts&) = delete;

private:
    struct sigaction old_int_ {};
    struct sigaction old_quit_ {};
};

// `sh -c command` with the terminal as its three standard streams; 0 or the
// error number of starting or waiting for it.
int run_shell_on(int fd, const std::string& command) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    // The posix_spawn family returns its error number and does not report through errno. From here
    // on the first failure stays in rc, skips the later steps and still reaches the two destroy
    // calls.
    if (int rc = posix_spawn_file_actions_init(&actions); rc != 0) return rc;
    if (int rc = posix_spawnattr_init(&attributes); rc != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return rc;
    }
    int rc = 0;
    // Descriptors made by dup2 lack close-on-exec, so the shell keeps these three, while an
    // original marked close-on-exec, as from_fd's duplicate is, closes at exec.
    for (int target : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (rc == 0) rc = posix_spawn_file_actions_adddup2(&actions, fd, target);
    }
    // The child gets default dispositions and an empty mask, whatever the
    // attach client is handling or ignoring.
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGWINCH, SIGTSTP, SIGTTIN, SIGTTOU}) {
        sigaddset(&defaults, sig);
    }
    sigset_t empty;
    sigemptyset(&empty);
    // An ignored signal stays ignored across exec: without this the command would inherit the
    // ignored SIGINT and SIGQUIT set up below, and the keys would do nothing to it.
    if (rc == 0) rc = posix_spawnattr_setsigdefault(&attributes, &defaults);
    if (rc == 0) rc = posix_spawnattr_setsigmask(&attributes, &empty);
    // The two sets above take effect only when these flags name them.
    if (rc == 0) rc = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    if (rc == 0) {
        // argv wants writable characters, so the arguments live in local strings that outlast the
        // spawn call.
        std::string sh = "sh";
        std::string dash_c = "-c";
        std::string text = command;
        char* argv[] = {sh.data(), dash_c.data(), text.data(), nullptr};
        // Set before the spawn, so no moment is left in which an interrupt key meant for the
        // command ends the client; it lasts until the wait is over.
        IgnoreInterrupts interrupts;
        pid_t pid = -1;
        rc = posix_spawnp(&pid, "sh", &actions, &attributes, argv, environ);
        if (rc == 0) {
            int status = 0;
            // A signal handler can cut the wait short, so EINTR waits again. The exit status does
            // not enter the result: a command that exits with 1 still yields 0.
            while (::waitpid(pid, &status, 0) < 0) {
                if (errno != EINTR) {
                    rc = errno;
                    break;
                }
            }
        }
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return rc;
}

}  // namespace

// Reading the settings comes first because it fails on a descriptor that is no terminal, before
// anything has been changed. If raw mode then fails, the destructor of the local object puts the
// settings back.
ClientResult<RawTerminal> RawTerminal::from_fd(int fd, std::string term) {
    termios saved{};
    if (::tcgetattr(fd, &saved) != 0) return std::unexpected(mode_error(errno));
    // The lower bound of 3 keeps the duplicate off the standard stream numbers, even when one of
    // those is closed.
    pty::UniqueFd duplicate(::fcntl(fd, F_DUPFD_CLOEXEC, 3));
    if (!duplicate) return std::unexpected(descriptor_error(errno));
    RawTerminal terminal(std::move(duplicate), saved, std::move(term));
    if (auto raw = terminal.enter_raw(); !raw) return std::unexpected(std::move(raw).error());
    return terminal;
}

// Restores the settings but writes no escape sequences, and a failure cannot be reported from
// here; leaving the screen is a separate call.
RawTerminal::~RawTerminal() {
    if (fd_) ::tcsetattr(fd_.get(), TCSANOW, &saved_);
}

ClientResult<void> RawTerminal::restore_saved() const {
    if (::tcsetattr(fd_.get(), TCSANOW, &saved_) != 0) return std::unexpected(mode_error(errno));
    return {};
}

// Built from the saved settings and not from the current ones, so it can be repeated after a shell
// or command has changed the terminal.
ClientResult<void> RawTerminal::enter_raw() const {
    termios raw = saved_;
    ::cfmakeraw(&raw);
    // A read waits without limit for the first byte and then returns with what is there.
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (::tcsetattr(fd_.get(), TCSANOW, &raw) != 0) return std::unexpected(mode_error(errno));
    return {};
}

// Drops bytes that were received but not yet read; pending output stays.
void RawTerminal::discard_input() const { ::tcflush(fd_.get(), TCIFLUSH); }

// The stop sequence shows the cursor before it leaves the alternate screen; the extra write shows
// it once more afterwards, on the screen the shell uses.
ClientResult<void> RawTerminal::leave_screen() const {
    if (auto restored = restore_attach_terminal_state(); !restored) return restored;
    pty::UniqueFd out(::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 3));
    if (!out) return std::unexpected(descriptor_error(errno));
    // A pane program may have hidden the cursor: the shell gets it back.
    if (int err = write_whole(out.get(), "\x1b[?25h"); err != 0) return std::unexpected(descriptor_error(err));
    return {};
}

// The saved settings return before the stop, so the shell finds its usual line mode. Raw mode
// comes back only in the last step, and nothing here redraws the screen.
ClientResult<void> RawTerminal::suspend_self() const {
    if (auto restored = restore_saved(); !restored) return restored;
    if (auto left = leave_screen(); !left) return left;
    auto pid = terminal::current_process_pid();
    if (!pid) return std::unexpected(std::move(pid).error());
    // Stops here until continued.
    if (::kill(*pid, SIGTSTP) != 0) return std::unexpected(mode_error(errno));
    return enter_raw();
}

ClientResult<void> RawTerminal::run_lock_command(const std::string& command) const {
    if (auto restored = restore_saved(); !restored) return restored;
    if (auto left = leave_screen(); !left) return left;
    // The result is held back so that raw mode returns even when the command failed; a failure to
    // enter raw mode is reported in its place.
    auto ran = terminal::run_lock_command_with_terminal(fd_.get(), command, term_);
    if (auto raw = enter_raw(); !raw) return raw;
    return ran;
}

ClientResult<void> RawTerminal::restore_attach_terminal_state() const {
    pty::UniqueFd out(::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 3));
    if (!out) return std::unexpected(descriptor_error(errno));
    if (int err = write_whole(out.get(), terminal::fallback_attach_stop_sequence(term_)); err != 0) {
        return std::unexpected(descriptor_error(err));
    }
    return {};
}

namespace terminal {

ClientResult<void> run_lock_command_with_terminal(int fd, const std::string& command, std::string_view term) {
    pty::UniqueFd sequences(::fcntl(fd, F_DUPFD_CLOEXEC, 3));
    if (!sequences) return std::unexpected(descriptor_error(errno));
    if (int err = write_whole(sequences.get(), core::terminal_sequences::alternate_screen_enter_sequence(term));
        err != 0) {
        return std::unexpected(descriptor_error(err));
    }
    const int ran = run_shell_on(fd, command);
    // The alternate screen is left before the shell's error is looked at, so a command that could
    // not start does not strand the terminal there.
    if (int err = write_whole(sequences.get(), core::terminal_sequences::alternate_screen_exit_sequence(term));
        err != 0) {
        return std::unexpected(descriptor_error(err));
    }
    if (ran != 0) return std::unexpected(descriptor_error(ran));
    return {};
}

// Callers hand the result to kill, where 0 or a negative number would address a group of
// processes. So 0 and -1 are refused, as is 2147483648, which would not survive the cast to int.
ClientResult<int> checked_process_pid(long long pid) {
    if (pid > INT_MAX) {
        return std::unexpected(ClientError::io(ipc::IoError::custom(ipc::IoErrorKind::Other, "process id does not fit in i32")));
    }
    if (pid <= 0) {
        return std::unexpected(ClientError::io(ipc::IoError::custom(ipc::IoErrorKind::Other, "process id must be positive")));
    }
    return static_cast<int>(pid);
}

ClientResult<int> current_process_pid() { return checked_process_pid(::getpid()); }

// Switches modes off without knowing which were on, since resetting an unset mode changes nothing.
// The clear precedes the alternate screen exit, so while that screen is up it is the one wiped.
std::string fallback_attach_stop_sequence(std::string_view term) {
    std::string bytes =
        "\x1b]112\x07"
        "\x1b[2 q"
        "\x1b[?1004l"
        "\x1b[>4m"
        "\x1b[?69l"
        "\x1b[?1000l"
        "\x1b[?1002l"
        "\x1b[?1003l"
        "\x1b[?1005l"
        "\x1b[?1006l"
        "\x1b[?2004l"
        "\x1b[?25h"
        "\x1b[0m"
        "\x1b[H"
        "\x1b[2J";
    bytes += core::terminal_sequences::alternate_screen_exit_sequence(term);
    return bytes;
}

// An unset TERM and one that is not valid UTF-8 both give an empty string.
std::string term_from_environment() {
    const char* value = std::getenv("TERM");
    if (value == nullptr || !text::is_valid_utf8(value)) return {};
    return value;
}

}  // namespace terminal

}  // namespace zenk::client

/*
 * Describes a raw status from the wait() family as text. wait_status_message() sorts the status
 * with the system's macros, and signal_text() adds the name that signal_name() finds for a signal
 * number. A status that fits no macro is shown as a decimal and a hex number.
 */
#include "zenk/text/wait_status.hpp"

#include <csignal>
#include <cstdio>
#include <sys/wait.h>

namespace zenk::text {

// Returns an empty view for a number it does not know, which signal_text() takes as a cue to print
// the number alone. The views point at string literals, so they stay valid.
std::string_view signal_name(int signal) {
    switch (signal) {
    case SIGHUP: return "SIGHUP";
    case SIGINT: return "SIGINT";
    case SIGQUIT: return "SIGQUIT";
    case SIGILL: return "SIGILL";
    case SIGTRAP: return "SIGTRAP";
    case SIGABRT: return "SIGABRT";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGKILL: return "SIGKILL";
    case SIGUSR1: return "SIGUSR1";
    case SIGSEGV: return "SIGSEGV";
    case SIGUSR2: return "SIGUSR2";
    case SIGPIPE: return "SIGPIPE";
    case SIGALRM: return "SIGALRM";
    case SIGTERM: return "SIGTERM";
#ifdef SIGSTKFLT
    // Not every platform defines this signal, hence the guard.
    case SIGSTKFLT: return "SIGSTKFLT";
#endif
    case SIGCHLD: return "SIGCHLD";
    case SIGCONT: return "SIGCONT";
    case SIGSTOP: return "SIGSTOP";
    case SIGTSTP: return "SIGTSTP";
    case SIGTTIN: return "SIGTTIN";
    case SIGTTOU: return "SIGTTOU";
    case SIGURG: return "SIGURG";
    case SIGXCPU: return "SIGXCPU";
    case SIGXFSZ: return "SIGXFSZ";
    case SIGVTALRM: return "SIGVTALRM";
    case SIGPROF: return "SIGPROF";
    case SIGWINCH: return "SIGWINCH";
    case SIGIO: return "SIGIO";
#ifdef SIGPWR
    case SIGPWR: return "SIGPWR";
#endif
    case SIGSYS: return "SIGSYS";
    default: return {};
    }
}

namespace {

std::string signal_text(int signal) {
    std::string out = std::to_string(signal);
    auto name = signal_name(signal);
    if (!name.empty()) {
        out += " (";
        out += name;
        out += ")";
    }
    return out;
}

}  // namespace

std::string wait_status_message(int status) {
    // WEXITSTATUS, WTERMSIG and WSTOPSIG mean something only after their matching test has
    // succeeded, so each is read inside its own branch.
    if (WIFEXITED(status)) return "exit status: " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) {
        std::string out = "signal: " + signal_text(WTERMSIG(status));
        if (WCOREDUMP(status)) out += " (core dumped)";
        return out;
    }
    if (WIFSTOPPED(status)) return "stopped (not terminated) by signal: " + signal_text(WSTOPSIG(status));
    if (WIFCONTINUED(status)) return "continued (WIFCONTINUED)";
    // A 32-bit value needs at most 10 characters, as in 0xffffffff, plus the terminator.
    char hex[16];
    std::snprintf(hex, sizeof hex, "%#x", static_cast<unsigned>(status));
    return "unrecognised wait status: " + std::to_string(status) + " " + hex;
}

}  // namespace zenk::text

// RawTerminal: the user's terminal while a session is attached: a duplicate
// of its descriptor and the attributes it had before raw mode, which it gets
// back when the RawTerminal goes (errors then are ignored).
//
// Also the terminal chores of the attach client: running a lock or detach
// command on the terminal between the alternate-screen sequences, stopping
// the own process for a suspension, and the fallback stop sequence written
// when an attach ends before the server's own stop sequence.
//
// A RawTerminal is used by one thread at a time (the attach client's main
// thread); the free functions are stateless.
#pragma once

#include <termios.h>

#include <string>
#include <string_view>

#include "zenk/client/client_error.hpp"
#include "zenk/pty/unique_fd.hpp"

namespace zenk::client {

class RawTerminal {
public:
    // Saves the attributes of the terminal on `fd` and sets raw mode
    // (cfmakeraw, at least one byte per read). `term` names the terminal
    // type for the alternate-screen sequences of commands run on it.
    static ClientResult<RawTerminal> from_fd(int fd, std::string term);

    RawTerminal(RawTerminal&&) noexcept = default;
    RawTerminal& operator=(RawTerminal&&) noexcept = default;
    ~RawTerminal();

    int fd() const { return fd_.get(); }
    const termios& saved() const { return saved_; }
    const std::string& term() const { return term_; }

    // The attributes from before raw mode, at once.
    ClientResult<void> restore_saved() const;
    ClientResult<void> enter_raw() const;
    // Discards input the terminal holds that nobody has read.
    void discard_input() const;

    // Saved attributes, the terminal's own screen back (leave_screen),
    // SIGTSTP to this process (which stops it until it is continued), raw
    // mode again. The server draws the attachment again after the unlock.
    ClientResult<void> suspend_self() const;
    // Saved attributes, the terminal's own screen back, the command on the
    // terminal, raw mode again; the command's failure is the result only
    // when raw mode came back.
    ClientResult<void> run_lock_command(const std::string& command) const;
    // Writes the fallback stop sequence for this terminal type.
    ClientResult<void> restore_attach_terminal_state() const;

private:
    // The fallback stop sequence and a visible cursor: the shell or the lock
    // command gets the terminal without the attachment's screen and modes.
    ClientResult<void> leave_screen() const;

    RawTerminal(pty::UniqueFd fd, const termios& saved, std::string term)
        : fd_(std::move(fd)), saved_(saved), term_(std::move(term)) {}

    pty::UniqueFd fd_;
    termios saved_{};
    std::string term_;
};

namespace terminal {

// `sh -c command` on the terminal `fd` (its standard input, output and
// error), between the alternate-screen enter and exit sequences of `term`.
// The command's exit status is not looked at; a command that cannot be run
// is a descriptor error, reported after the exit sequence was written.
ClientResult<void> run_lock_command_with_terminal(int fd, const std::string& command, std::string_view term);

// This process's id as a signed 32-bit number.
ClientResult<int> current_process_pid();
// The same checks on a given id (0 and values past the signed range fail).
ClientResult<int> checked_process_pid(long long pid);

// What undoes the modes an attached session may have left on: cursor
// colour and style, focus events, key modifiers, margins, every mouse mode,
// bracketed paste, attributes, then a cleared screen and the
// alternate-screen exit sequence of `term`.
std::string fallback_attach_stop_sequence(std::string_view term);

// The terminal type from TERM: empty when unset or not valid UTF-8.
std::string term_from_environment();

}  // namespace terminal

}  // namespace zenk::client

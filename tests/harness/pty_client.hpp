// PtyClient: a zenk client on a pseudo-terminal of its own, as a user's
// terminal would run it (`zenk new-session ...`, `zenk attach ...`).
//
// The client leads a new session with the pseudo-terminal as its
// controlling terminal, so resizing sends it SIGWINCH and typed keys reach
// it as they would from a keyboard. Everything it writes is kept as bytes
// (for the exact start and stop sequences) and fed into our own terminal
// emulator (for what a user would see: rows of text, the cursor).
//
// Waits poll with a deadline. The client is killed and reaped when the
// PtyClient goes, whatever the outcome of the test. Used from the test's
// thread only.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "harness/wait.hpp"

namespace zenk::core {
class TerminalScreen;
}

namespace zenk::e2e {

struct PtyOptions {
    std::uint16_t cols = 80;
    std::uint16_t rows = 24;
    std::string term = "xterm-256color";
};

class PtyClient {
public:
    // Starts `argv` (argv[0] the program) with `env` (TERM is set from
    // `options`) on a new pseudo-terminal.
    PtyClient(const std::vector<std::string>& argv, std::vector<std::string> env, const PtyOptions& options);
    ~PtyClient();
    PtyClient(const PtyClient&) = delete;
    PtyClient& operator=(const PtyClient&) = delete;

    pid_t pid() const { return pid_; }

    // Writes keystrokes as typed on the terminal; what the client has not
    // taken when it ends is dropped. A running client that has not taken them
    // all after a minute fails the test.
    void type(std::string_view keys);
    // The same, giving up (false) when the client has not taken them all
    // within `limit` or has ended.
    bool type_within(std::string_view keys, std::chrono::milliseconds limit = kDefaultWait);
    // Pumps until the client has read everything typed so far, so that what
    // is typed next comes to it in a read of its own.
    bool wait_taken(std::chrono::milliseconds limit = kDefaultWait);
    // Resizes the terminal (the client gets SIGWINCH) and the emulator.
    void resize(std::uint16_t cols, std::uint16_t rows);

    // Reads what the client wrote so far, without waiting.
    void pump();
    // Pumps until `condition` holds or the deadline passes.
    bool wait_for(const std::function<bool()>& condition, std::chrono::milliseconds limit = kDefaultWait);
    // Some visible row contains `text`.
    bool wait_for_text(std::string_view text, std::chrono::milliseconds limit = kDefaultWait);
    // The client's exit (raw wait status), reading its output until then.
    std::optional<int> wait_exit(std::chrono::milliseconds limit = kDefaultWait);
    bool running();

    // Every byte the client wrote, in order.
    const std::string& output() const { return output_; }
    // The visible rows as text, trailing blanks dropped.
    std::vector<std::string> rows() const;
    std::string screen_text() const;
    std::pair<std::uint32_t, std::uint32_t> cursor() const;  // column, row
    // Every visible cell with its colours, attributes and link, row by row
    // (a row's default blanks at its end left out), then the cursor and
    // whether it shows: what two terminals that look the same have alike.
    std::string picture() const;
    // The background colour of the visible cell at `column`, `row`: 0 to 7
    // the basic colours, 8 the default.
    std::int32_t background_at(std::uint32_t column, std::uint32_t row) const;
    bool alternate_screen() const;

    // The terminal's attributes as the client left them: canonical mode and
    // echo on.
    bool terminal_cooked() const;

    void signal(int sig) const;

private:
    pid_t pid_ = -1;
    int master_ = -1;
    int slave_ = -1;  // kept open so the master never reads a hang-up early
    std::optional<int> status_;
    std::string output_;
    std::unique_ptr<core::TerminalScreen> screen_;
};

}  // namespace zenk::e2e

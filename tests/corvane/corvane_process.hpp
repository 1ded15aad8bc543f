// Runs the built corvane binary for end-to-end tests.
//
// Each `CorvaneHome` is a fresh temporary directory holding the HOME and the
// store directory (CORVANE_HOME) of every run it makes; it is removed at the
// end of the test. Runs get an environment of their own: PATH, HOME,
// CORVANE_HOME, the sanitizer settings and what the test adds.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace corvane_e2e {

// Where the child's standard output goes.
enum class Stdout {
    Pipe,        // read by the test
    ClosedPipe,  // a pipe nobody reads: writes fail with EPIPE
    Full,        // /dev/full: writes fail with ENOSPC
    Terminal,    // a pseudo-terminal in raw mode, read by the test
};

struct RunResult {
    int status = -1;  // exit status; 128 + signal when killed
    std::string out;
    std::string err;
    long peak_rss_kib = 0;  // the largest resident set seen while it ran
};

class CorvaneHome {
public:
    CorvaneHome();
    ~CorvaneHome();
    CorvaneHome(const CorvaneHome&) = delete;
    CorvaneHome& operator=(const CorvaneHome&) = delete;

    // Runs corvane to its end, killing it after `deadline`; `cwd` empty
    // means the test's own directory. `started` is told the process id as
    // soon as it runs (a test that kills it from another thread).
    RunResult run(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {},
                  Stdout where = Stdout::Pipe, const std::filesystem::path& cwd = {},
                  std::chrono::milliseconds deadline = std::chrono::seconds(20),
                  const std::function<void(pid_t)>& started = {}) const;

    // Runs corvane as the session leader on a fresh pseudo-terminal (its
    // standard input, output and controlling terminal; standard error stays
    // a pipe). Each step waits until the terminal output since the previous
    // step contains `expect`, then types `send`. `out` is everything the
    // terminal showed, echo included, with the terminal's "\r\n" line ends.
    // `cwd` empty means the test's own directory.
    struct Step {
        std::string expect;
        std::string send;
    };
    RunResult run_on_terminal(const std::vector<std::string>& args, const std::vector<Step>& dialogue,
                              const std::map<std::string, std::string>& env = {},
                              const std::filesystem::path& cwd = {}) const;

    const std::filesystem::path& home() const { return home_; }
    const std::filesystem::path& store() const { return store_; }

private:
    std::vector<std::string> environment(const std::map<std::string, std::string>& env) const;

    std::filesystem::path root_;
    std::filesystem::path home_;
    std::filesystem::path store_;
};

}  // namespace corvane_e2e

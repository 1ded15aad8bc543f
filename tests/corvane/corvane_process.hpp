// Runs the built corvane binary for end-to-end tests.
//
// Each `CorvaneHome` is a fresh temporary directory holding the HOME and the
// store directory (CORVANE_HOME) of every run it makes; it is removed at the
// end of the test. Runs get an environment of their own: PATH, HOME,
// CORVANE_HOME, the sanitizer settings and what the test adds.
#pragma once

#include <filesystem>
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
};

class CorvaneHome {
public:
    CorvaneHome();
    ~CorvaneHome();
    CorvaneHome(const CorvaneHome&) = delete;
    CorvaneHome& operator=(const CorvaneHome&) = delete;

    RunResult run(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {},
                  Stdout where = Stdout::Pipe) const;

    const std::filesystem::path& home() const { return home_; }
    const std::filesystem::path& store() const { return store_; }

private:
    std::filesystem::path root_;
    std::filesystem::path home_;
    std::filesystem::path store_;
};

}  // namespace corvane_e2e

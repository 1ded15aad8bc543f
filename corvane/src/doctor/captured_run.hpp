// Running a short-lived program to completion with both output streams
// captured, for `doctor`'s probes of the agent CLI.
//
// The program is found through PATH, gets the null device as standard
// input, the caller's environment, default signal dispositions and an empty
// signal mask. The call blocks until the program has ended; there is no
// time-out.
//
// Internal to the doctor module; safe from any thread.
#pragma once

#include <expected>
#include <string>
#include <vector>

namespace corvane::doctor {

struct CapturedRun {
    int wait_status = 0;  // as waitpid reports it
    std::string out;
    std::string err;
};

// The errno of a failed start (ENOENT: no such program on PATH).
std::expected<CapturedRun, int> run_captured(const std::vector<std::string>& argv);

}  // namespace corvane::doctor

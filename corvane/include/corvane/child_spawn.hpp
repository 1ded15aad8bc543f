// Starting a child program with its standard streams on descriptors of the
// caller's choosing, and waiting for it: what the agent runs and `doctor`'s
// probes share.
//
// The program is found through corvane's own PATH. The child gets default
// dispositions for the signals corvane changes for itself (SIGPIPE, SIGINT,
// SIGTERM, SIGHUP, SIGQUIT; an ignored one would survive the exec) and an
// empty signal mask.
//
// Safe from any thread; the caller owns the child and must wait for it.
#pragma once

#include <sys/types.h>

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

struct ChildLaunch {
    std::vector<std::string> argv;                         // the first is the program
    std::optional<std::vector<std::string>> environment;  // "NAME=value"; nothing: corvane's own
    std::optional<std::string> working_directory;
    int stdio[3] = {-1, -1, -1};  // descriptors to become 0, 1 and 2 (all given)
    bool own_group = false;       // a process group of its own, led by the child
};

// The child's pid, or the errno of a start that failed (ENOENT: no such
// program on PATH).
std::expected<pid_t, int> spawn_child(const ChildLaunch& launch);

// Waits for the child to end (through interruptions): its raw wait status,
// or waitpid's errno.
std::expected<int, int> wait_for_child(pid_t pid);

}  // namespace corvane

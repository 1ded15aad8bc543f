// Starting a child program with its standard streams on descriptors of the
// caller's choosing, waiting for it, and ending the process group it leads:
// what the agent runs (fresh and on a pseudo-terminal) and `doctor`'s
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

#include <chrono>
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

// How long an agent's process group has after the hang-up before the kill.
inline constexpr std::chrono::milliseconds kChildStopGrace{500};

// Ends the process group that `leader` leads: a hang-up to the group, up to
// `grace` for the leader to end, then a kill to the group, so that members
// that ignore the hang-up or outlive the leader (helpers an agent started)
// go too. `reaped` is the leader's wait status when the caller has reaped
// it already; the group still gets the kill. Blocks for at most `grace`
// and the leader's end after the kill. The leader's raw wait status, or
// waitpid's errno.
std::expected<int, int> stop_child_group(pid_t leader, std::optional<int> reaped, std::chrono::milliseconds grace);

}  // namespace corvane

// Whether a process the test did not start (an agent's helper, re-parented
// once its parent went) is still running, for tests that check that
// nothing an agent started outlives it.
//
// Reads /proc; safe from any thread.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>

namespace corvane_test {

// True while the process exists and has not ended: a zombie waiting for
// its (new) parent to reap it counts as ended.
bool process_running(pid_t pid);

// Waits until the process has ended; false when the deadline passes first.
bool wait_process_ended(pid_t pid, std::chrono::milliseconds deadline);

// The process id written in `file` (a line such as "1234\n"), waiting until
// the file holds one; nothing when the deadline passes first.
std::optional<pid_t> wait_pid_file(const std::filesystem::path& file, std::chrono::milliseconds deadline);

// Kills a process that is still running (clean-up after a failed check).
void kill_if_running(pid_t pid);

}  // namespace corvane_test

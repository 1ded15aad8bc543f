// Bounded waits for end-to-end tests: a condition polled until it holds or
// a deadline passes. The deadline only bounds a failing test; a passing test
// goes on as soon as the condition holds.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace zenk::e2e {

using namespace std::chrono_literals;

// Long enough for a loaded, sanitized build; never waited out when the
// condition holds.
inline constexpr std::chrono::milliseconds kDefaultWait = 15s;

// Polls `condition` until it holds or `limit` passes. The pause between two
// polls grows from below a millisecond to 20 ms, and is never shorter than
// the last poll took: a condition that runs a program (a sanitized zenk
// costs a good part of a second of CPU to start and end) then takes at most
// half of the CPU the machine could give the programs it waits for.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit = kDefaultWait);

// The pause before the next poll, after `pause` and a poll that took `took`.
std::chrono::steady_clock::duration pause_after(std::chrono::steady_clock::duration pause,
                                                std::chrono::steady_clock::duration took);

// The file's whole contents, or nothing when it cannot be read.
std::optional<std::string> read_file(const std::string& path);

// Whether a file's contents end a line: a shell's `> file` makes the file
// before the command writes to it, so an empty file is not yet its output.
inline bool ends_a_line(const std::string& text) { return !text.empty() && text.back() == '\n'; }

// Waits until the file exists and `accept` holds for its contents; the
// contents at that moment, or nothing at the deadline.
std::optional<std::string> wait_for_file(const std::string& path,
                                         const std::function<bool(const std::string&)>& accept = nullptr,
                                         std::chrono::milliseconds limit = kDefaultWait);

}  // namespace zenk::e2e

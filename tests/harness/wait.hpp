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

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit = kDefaultWait);

// The file's whole contents, or nothing when it cannot be read.
std::optional<std::string> read_file(const std::string& path);

// Waits until the file exists and `accept` holds for its contents; the
// contents at that moment, or nothing at the deadline.
std::optional<std::string> wait_for_file(const std::string& path,
                                         const std::function<bool(const std::string&)>& accept = nullptr,
                                         std::chrono::milliseconds limit = kDefaultWait);

}  // namespace zenk::e2e

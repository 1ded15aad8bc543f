// What the browser can ask of a running turn: interrupt it, or queue a
// follow-up prompt as the next turn of a persistent session.
//
// Pure values and functions; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane::inbox {

struct RunnerControl {
    enum class Kind { Interrupt, Queue };
    Kind kind = Kind::Interrupt;
    std::string prompt;  // the queued prompt (Queue only)

    static RunnerControl interrupt() { return {Kind::Interrupt, {}}; }
    static RunnerControl queue(std::string prompt) { return {Kind::Queue, std::move(prompt)}; }

    friend bool operator==(const RunnerControl&, const RunnerControl&) = default;
};

// The prompt trimmed: "/interrupt", "/cancel" or "/ctrl-c" (exactly) is an
// interrupt; "/queue " followed by text that is not blank queues that text,
// trimmed; anything else asks for nothing. Never fails.
std::optional<RunnerControl> classify_runner_control_prompt(std::string_view prompt);

}  // namespace corvane::inbox

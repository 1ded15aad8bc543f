// What the browser is shown of an agent run with structured output: display
// events from each output line (answer text, and codex's command-execution
// lines), the final standard output of a run, and its standard error without
// the tools' known harmless noise.
//
// Pure functions; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/inbox/args.hpp"

namespace corvane::inbox {

struct RunnerDisplayEvent {
    std::string text;
    std::string_view stream;  // "stdout" or "command_event"
    friend bool operator==(const RunnerDisplayEvent&, const RunnerDisplayEvent&) = default;
};

// At most one event for a line of a run's output. `kind` absent: a user's
// runner command, whose output passes through unparsed.
std::vector<RunnerDisplayEvent> stdout_display_events(std::optional<RunnerKind> kind, std::string_view line);
// The answer texts of a whole output, read as one JSON value first and
// line by line when that gives nothing.
std::string browser_stdout_for_runner(std::optional<RunnerKind> kind, std::string_view output);
// A successful codex or gemini run's standard error without its noise lines;
// any other standard error unchanged, byte for byte.
std::string stderr_for_browser(std::optional<RunnerKind> kind, bool success, std::string_view error_output);

}  // namespace corvane::inbox

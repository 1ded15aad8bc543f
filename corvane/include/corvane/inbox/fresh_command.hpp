// The one-shot command line of a fresh agent run: program, arguments,
// working directory, environment changes and how the prompt reaches the
// agent (standard input for codex, an argument for the others).
//
// Pure functions; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "corvane/inbox/args.hpp"

namespace corvane::inbox {

struct PreparedCommand {
    std::string program;  // found through the search path
    std::vector<std::string> args;
    std::optional<std::string> working_directory;  // the daemon's own when absent
    std::vector<std::string> env_remove;
    std::vector<std::pair<std::string, std::string>> env_set;
    bool prompt_on_stdin = false;  // else standard input is closed at once
};

// The built-in command line of `kind`; a model blank after trimming is left out.
PreparedCommand build_builtin_review_command(RunnerKind kind, std::string_view workspace, std::string_view prompt,
                                             std::optional<std::string_view> model, bool allow_codex_mcp);

// "Codex", "Claude", "Gemini" or "opencode".
std::string_view builtin_runner_label(RunnerKind kind);

}  // namespace corvane::inbox

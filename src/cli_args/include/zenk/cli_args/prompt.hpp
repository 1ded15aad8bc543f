// Argument records of the prompt-history commands, which the server runs as
// command text.
//
// Plain values; safe to share read-only.
#pragma once

#include <optional>
#include <string>

#include "zenk/cli_args/record_fwd.hpp"

namespace zenk::cli_args {

// clear-prompt-history and show-prompt-history
struct PromptHistoryArgs {
    std::optional<std::string> prompt_type;  // -T
    std::string command_text;                // set by the translation, not an argument

    static const ArgRecord<PromptHistoryArgs>& record();
    friend bool operator==(const PromptHistoryArgs&, const PromptHistoryArgs&) = default;
};

}  // namespace zenk::cli_args

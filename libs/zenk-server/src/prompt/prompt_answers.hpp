// PromptAnswers: what a command prompt opened to hand its answers back to a
// caller that acts on them itself (copy-mode searches, the choosers'
// questions) gives.
//
// Thread-safety: a plain value.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zenk::server::prompt {

// The answers (none when there were none). A prompt that is cancelled
// closes the channel without a value.
struct PromptAnswers {
    std::optional<std::vector<std::string>> answers;
};

}  // namespace zenk::server::prompt

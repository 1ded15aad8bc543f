// The model and directory labels a persistent runner reads off its agent's
// screen, taken only from what the agent itself shows (its status line or
// header), never from the echo of what corvane typed into it.
//
// A contextual prompt quotes earlier turns, a model request that was never
// applied among them ("/model gpt-5.5 high"); when the agent echoes that
// text, a reader of the whole screen would take the quoted name for the
// running model and tell the browser and the journal so. `TypedText` keeps
// what was typed (the newest texts, up to a bound) so that such lines are
// passed over.
//
// Thread-safety: external synchronization required (the runner's owner).
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::inbox {

class TypedText {
public:
    // The newest texts are kept up to about this many bytes (a screen of the
    // runners' size holds less).
    static constexpr std::size_t kKeptBytes = 256 * 1024;

    void remember(std::string_view typed);
    // Whether a screen line is typed text shown back: its words, without the
    // prompt and box marks around them, appear in something typed.
    bool echoes(std::string_view line) const;

private:
    std::deque<std::string> texts_;  // normalised, oldest first
    std::size_t bytes_ = 0;
};

struct StatusLabels {
    std::optional<std::string> model;
    std::optional<std::string> directory;
};

// extract_model_label and extract_directory_label over the lines of
// `screen` that are not echoes of `typed`: the last model label, and the
// directory of the lowest status line that names a model.
StatusLabels agent_status_labels(std::string_view screen, const TypedText& typed);

}  // namespace corvane::inbox

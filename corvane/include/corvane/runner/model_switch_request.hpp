// ModelSwitchRequest: a "/model NAME [EFFORT]" prompt from the browser,
// parsed into the model and an optional reasoning level, and the texts the
// runners derive from it.
//
// Plain value; pure functions; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane::inbox {

enum class ReasoningEffort { Low, Medium, High, Xhigh };

// "low", "medium", "high", "xhigh".
std::string_view label(ReasoningEffort effort);

struct ModelSwitchRequest {
    std::string model;  // as typed, case kept
    std::optional<ReasoningEffort> effort;

    // "/model NAME" with an effort word after it ("low", "med", "medium",
    // "high", "xhigh", "extra-high", "extra_high" in any case) or an effort
    // suffix on the name ("-xhigh", "-high", "-medium", "-low"); nothing for
    // any other prompt, a bare "/model" included.
    static std::optional<ModelSwitchRequest> parse(std::string_view prompt);

    // "gpt-5.5" or "gpt-5.5-high".
    std::string display() const;
    // "gpt-5.5" or "gpt-5.5 high", as codex's status line shows it.
    std::string expected_model_label() const;
    // "haiku", "sonnet" or "opus" when the model names one, else the model.
    std::string claude_command_model() const;

    friend bool operator==(const ModelSwitchRequest&, const ModelSwitchRequest&) = default;
};

}  // namespace corvane::inbox

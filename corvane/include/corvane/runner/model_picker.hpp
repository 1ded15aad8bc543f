// Reading the agents' model pickers off a screen: the rows of codex's
// model and reasoning-level pickers and of a numbered picker (gemini), and
// choosing a numbered row for a request.
//
// Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/runner/model_switch_request.hpp"

namespace corvane::inbox {

struct ModelPickerOption {
    std::string name;  // begins with "gpt-"
    bool is_current = false;
    bool is_selected = false;
    friend bool operator==(const ModelPickerOption&, const ModelPickerOption&) = default;
};

struct EffortPickerOption {
    bool is_current = false;
    bool is_selected = false;
    ReasoningEffort level = ReasoningEffort::Medium;
    friend bool operator==(const EffortPickerOption&, const EffortPickerOption&) = default;
};

struct NumberedPickerOption {
    std::string label;  // "(current)" removed, trimmed, never empty
    std::uint64_t number = 0;
    friend bool operator==(const NumberedPickerOption&, const NumberedPickerOption&) = default;
};

// ASCII lower case, then only letters and digits: "Gemini 2.5 Pro" is
// "gemini25pro".
std::string normalize_model_match_text(std::string_view text);

// Rows "[›|>] N. gpt-NAME rest", in screen order.
std::vector<ModelPickerOption> parse_model_picker_options(std::string_view screen);
// Rows "[›|>] N. Low|Medium|High|Extra high …", in screen order.
std::vector<EffortPickerOption> parse_effort_picker_options(std::string_view screen);
// Rows "[›|>] N. label" or "N) label", in screen order.
std::vector<NumberedPickerOption> parse_numbered_picker_options(std::string_view screen);

// The first row whose label equals the request's model once normalised,
// else the first that contains it, else the first contained in it.
std::optional<NumberedPickerOption> match_numbered_picker_option(const ModelSwitchRequest& request,
                                                                 const std::vector<NumberedPickerOption>& rows);

}  // namespace corvane::inbox

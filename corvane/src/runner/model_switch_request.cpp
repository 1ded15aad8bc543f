/*
 * Turns a `/model` prompt into a model name with an optional reasoning effort, and writes that
 * pair out again with a dash, with a blank, or as a bare Claude family name. The effort may be the
 * second word or a suffix of the name, and the second word is tried first.
 */
#include "corvane/runner/model_switch_request.hpp"

#include "text_lines.hpp"
#include "zenk/text/whitespace.hpp"

namespace corvane::inbox {

std::string_view label(ReasoningEffort effort) {
    switch (effort) {
        case ReasoningEffort::Low: return "low";
        case ReasoningEffort::Medium: return "medium";
        case ReasoningEffort::High: return "high";
        case ReasoningEffort::Xhigh: return "xhigh";
    }
    return "medium";
}

// `/model gpt-5.5 med` and `/model gpt-5.5-medium` both give `gpt-5.5` with Medium. Words after
// the second are ignored, and the name keeps its case.
std::optional<ModelSwitchRequest> ModelSwitchRequest::parse(std::string_view prompt) {
    std::string_view t = zenk::text::trim(prompt);
    if (!t.starts_with("/model ")) return std::nullopt;
    std::string_view rest = zenk::text::trim(t.substr(7));
    if (rest.empty()) return std::nullopt;
    auto pieces = zenk::text::split_whitespace(rest);
    std::string_view token = pieces.front();
    if (pieces.size() > 1) {
        std::string word = detail::ascii_lower(pieces[1]);
        std::optional<ReasoningEffort> effort;
        if (word == "low") effort = ReasoningEffort::Low;
        if (word == "med" || word == "medium") effort = ReasoningEffort::Medium;
        if (word == "high") effort = ReasoningEffort::High;
        if (word == "xhigh" || word == "extra-high" || word == "extra_high") effort = ReasoningEffort::Xhigh;
        // A known effort word returns at once and leaves the name whole, suffix included. An
        // unknown word is skipped and the suffix decides.
        if (effort) return ModelSwitchRequest{std::string(token), effort};
    }
    // `-xhigh` does not end in `-high`, so no name can match two entries and their order has no
    // effect.
    static constexpr std::pair<std::string_view, ReasoningEffort> kSuffixes[] = {
        {"-xhigh", ReasoningEffort::Xhigh},
        {"-high", ReasoningEffort::High},
        {"-medium", ReasoningEffort::Medium},
        {"-low", ReasoningEffort::Low},
    };
    for (const auto& [suffix, effort] : kSuffixes) {
        if (token.ends_with(suffix)) {
            return ModelSwitchRequest{std::string(token.substr(0, token.size() - suffix.size())), effort};
        }
    }
    return ModelSwitchRequest{std::string(token), std::nullopt};
}

std::string ModelSwitchRequest::display() const {
    if (!effort) return model;
    return model + "-" + std::string(label(*effort));
}

std::string ModelSwitchRequest::expected_model_label() const {
    if (!effort) return model;
    return model + " " + std::string(label(*effort));
}

// Finds the family anywhere in the name, ignoring case, so `Claude-Sonnet-4` gives `sonnet`. Other
// names pass unchanged, and the effort is left out.
std::string ModelSwitchRequest::claude_command_model() const {
    std::string lower = detail::ascii_lower(model);
    for (std::string_view family : {"haiku", "sonnet", "opus"}) {
        if (detail::contains(lower, family)) return std::string(family);
    }
    return model;
}

}  // namespace corvane::inbox

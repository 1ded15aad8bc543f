/*
 * Decides what typed keys mean while pane labels are up. Each key goes through
 * `update_display_panes_state`, which edits the typed text and asks the matcher how it stands
 * against the labels, then answers with keep, cancel or pick. Nothing here ends a display or runs
 * a command; the caller acts on the outcome. The duration and template helpers are independent of
 * that state.
 */
#include "display_panes/display_panes_state.hpp"

#include <algorithm>

#include "options/option_values.hpp"
#include "prompt/prompt_state.hpp"

namespace zenk::server::display_panes {

using render::display_panes::DisplayPaneTarget;

namespace {

constexpr std::uint64_t kDefaultDurationMs = 1000;

bool starts_with(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

DisplayPanesOutcome cancel() { return DisplayPanesOutcome{DisplayPanesOutcome::Kind::Cancel}; }
DisplayPanesOutcome keep() { return DisplayPanesOutcome{DisplayPanesOutcome::Kind::Continue}; }
// The outcome holds its own label, so it stays valid after the display's state is dropped.
DisplayPanesOutcome pick(const DisplayPaneTarget& label) {
    return DisplayPanesOutcome{DisplayPanesOutcome::Kind::Pick, label};
}

}  // namespace

// The returned label points into `state.labels` and is good only while that list is unchanged.
LabelMatch match_display_panes_label(const DisplayPanesClientState& state) {
    const std::string_view typed = state.typed;
    if (typed.empty()) return LabelMatch{};
    const auto extends = [&](const DisplayPaneTarget& label) {
        return label.label.size() > typed.size() && starts_with(label.label, typed);
    };
    // Looked up before the exact match so that a match can be flagged ambiguous. With labels "1"
    // and "10", typing "1" finds the first label and also a longer one; typing "10" is
    // unambiguous.
    const bool longer = std::ranges::any_of(state.labels, extends);
    for (const DisplayPaneTarget& label : state.labels) {
        if (label.label == typed) return LabelMatch{LabelMatch::Kind::Found, &label, longer};
    }
    return LabelMatch{longer ? LabelMatch::Kind::Pending : LabelMatch::Kind::NoMatch};
}

DisplayPanesOutcome update_display_panes_state(DisplayPanesClientState& state, const PromptInputEvent& event) {
    using Kind = PromptInputEvent::Kind;
    switch (event.kind) {
        case Kind::Char: {
            // Only ASCII digits pass, which also makes the narrowing cast below lossless.
            if (event.character < U'0' || event.character > U'9') return cancel();
            state.typed += static_cast<char>(event.character);
            const LabelMatch match = match_display_panes_label(state);
            switch (match.kind) {
                case LabelMatch::Kind::Pending: return keep();
                case LabelMatch::Kind::NoMatch: return cancel();
                // An ambiguous match waits for another digit or Enter.
                case LabelMatch::Kind::Found: return match.ambiguous ? keep() : pick(*match.label);
            }
            return cancel();
        }
        case Kind::Enter: {
            const LabelMatch match = match_display_panes_label(state);
            // Enter settles an ambiguous "1" as pane label "1". With nothing typed, or only part
            // of a label, it cancels.
            return match.kind == LabelMatch::Kind::Found ? pick(*match.label) : cancel();
        }
        case Kind::BSpace:
            // Backspace on empty text leaves the display up.
            if (!state.typed.empty()) state.typed.pop_back();
            return keep();
        default: return cancel();
    }
}

std::uint64_t display_panes_duration_ms(std::optional<std::uint64_t> requested,
                                        std::optional<std::string_view> option_text) {
    std::uint64_t duration = kDefaultDurationMs;
    if (requested) {
        duration = *requested;
    } else if (option_text) {
        duration = options::parse_unsigned_u64(*option_text).value_or(kDefaultDurationMs);
    }
    // A requested 0 becomes 1, as does an option text of "0".
    return std::max<std::uint64_t>(duration, 1);
}

std::string substitute_display_panes_target(std::string_view command_template, std::string_view target) {
    // One answer: "%1" and the first "%%" become the target, a third "%" escapes it.
    return prompt::substitute_prompt_template(command_template, {std::string(target)});
}

}  // namespace zenk::server::display_panes

// DisplayPanesClientState: the pane labels shown on one attached client and
// what its typing has matched so far, kept in the client's registry entry
// while the labels are up; and the pure steps over it: matching the typed
// text against the labels and one typed key's outcome.
//
// Thread-safety: plain values; the state lives under the attach registry's
// lock like the rest of the entry.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zenk/proto/identity.hpp"
#include "zenk/render/renderer/display_panes.hpp"
#include "client_modes/prompt_input_event.hpp"

namespace zenk::server {

// Owns a display's time-out wait: dropping the last owner (the display ended
// by a pick, a cancel, a newer display or the client leaving) ends the wait,
// so no time-out task outlives its display (display_panes.cpp).
struct DisplayPanesTimeoutOwner;

struct DisplayPanesClientState {
    proto::SessionName session;
    // The session's current window when the labels were drawn.
    std::uint32_t window_index = 0;
    std::vector<render::display_panes::DisplayPaneTarget> labels;
    std::string typed;
    // The view without labels as it was when they were drawn: the fallback
    // when a fresh one cannot be rendered.
    std::string clear_frame;
    // What a pick runs ("%%" stands for the pane); none: nothing.
    std::optional<std::string> command_template;
    std::uint64_t generation = 0;
    std::shared_ptr<DisplayPanesTimeoutOwner> timeout{};
    // The user of a requester that could only read: a pick keeps its
    // rights, whoever types it.
    std::optional<std::uint32_t> read_only_user{};
};

namespace display_panes {

// What a pick runs when no template is given: the pane's target is inserted
// escaped inside double quotes, so a session name holding quotes, ";" or "$"
// still names exactly that pane.
inline constexpr std::string_view kDefaultTemplate = "select-pane -t \"%%%\"";

// How the typed text stands against the labels.
struct LabelMatch {
    enum class Kind : std::uint8_t { Pending, NoMatch, Found };
    Kind kind = Kind::Pending;
    // Found: the first label equal to the typed text.
    const render::display_panes::DisplayPaneTarget* label = nullptr;
    // Found: a longer label starts with the typed text as well.
    bool ambiguous = false;
};
LabelMatch match_display_panes_label(const DisplayPanesClientState& state);

// What one typed key does to the display.
struct DisplayPanesOutcome {
    enum class Kind : std::uint8_t { Continue, Pick, Cancel };
    Kind kind = Kind::Continue;
    std::optional<render::display_panes::DisplayPaneTarget> label{};
};
DisplayPanesOutcome update_display_panes_state(DisplayPanesClientState& state, const PromptInputEvent& event);

// How long the labels stay: the request's duration, else the option's text
// (none, empty, or not an unsigned decimal number: 1000); at least 1 ms.
std::uint64_t display_panes_duration_ms(std::optional<std::uint64_t> requested,
                                        std::optional<std::string_view> option_text);

// The template with its first "%%" replaced by `target` ("%%%": the target
// with a backslash before each '"', '$', ';', '\' and '~'); the rest of the
// text is left as it is.
std::string substitute_display_panes_target(std::string_view command_template, std::string_view target);

}  // namespace display_panes

}  // namespace zenk::server

// Display-panes drawing: each visible pane of the session's current window
// labelled with its index, in large block digits (with the pane's size at
// its top right and the letter key of panes 10 to 34 under the digits) or,
// in a small pane, as a short text; the targets the chooser matches keys
// against; and the frame that clears the labels again.
//
// Labels are drawn as blocks of background colour: display-panes-active-colour
// for the active pane, display-panes-colour for the others.
//
// Pure functions of their arguments; callers hold whatever lock guards the
// session and the option store.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zenk::core {
struct Session;
namespace options {
class OptionStore;
}
}  // namespace zenk::core

namespace zenk::render {

class FormatExpander;

namespace display_panes {

// Text written at a position after its SGR sequence.
struct DisplayPaneRun {
    std::string text;
    std::string sgr;
    std::uint16_t column = 0;
    std::uint16_t row = 0;

    friend bool operator==(const DisplayPaneRun&, const DisplayPaneRun&) = default;
};

// A stretch of a row that a label covered.
struct ClearArea {
    std::uint16_t length = 0;
    std::uint16_t column = 0;
    std::uint16_t row = 0;

    friend bool operator==(const ClearArea&, const ClearArea&) = default;
};

struct DisplayPaneTarget {
    std::string label;  // the pane index in decimal
    std::string session_name;
    std::uint32_t window_index = 0;
    std::uint32_t pane_index = 0;
    std::string target;  // "=session:window.%id": exactly this pane

    friend bool operator==(const DisplayPaneTarget&, const DisplayPaneTarget&) = default;
};

struct DisplayPaneSpec : DisplayPaneTarget {
    std::vector<DisplayPaneRun> runs;
    std::vector<ClearArea> clear_areas;
};

// The labels of the current window's panes in the window's pane order (the
// active pane alone when zoomed); panes too small for their label have none.
std::vector<DisplayPaneSpec> display_pane_specs(const core::Session& session,
                                                const core::options::OptionStore& options);
std::vector<DisplayPaneTarget> display_pane_targets(const core::Session& session,
                                                    const core::options::OptionStore& options);
std::uint32_t display_panes_label_count(const core::Session& session, const core::options::OptionStore& options);

// ESC[{background parameter}m of a colour option value; empty when it does
// not parse or has no background parameter.
std::string display_panes_colour(std::string_view value);

// The labels, with the terminal cursor hidden. Nothing without labels.
std::string render_display_panes_overlay(const core::Session& session, const core::options::OptionStore& options);

// Blanks where the labels were, shows the cursor again, then `base_frame`.
// Nothing at all without labels.
std::string render_display_panes_clear_with_base(const core::Session& session,
                                                 const core::options::OptionStore& options,
                                                 std::string_view base_frame);

// The same with the frame body (borders and status line, no prompt, an
// attached count of 0) as the base, expanded through `expander`.
std::string render_display_panes_clear(const core::Session& session, const core::options::OptionStore& options,
                                       const FormatExpander& expander);

}  // namespace display_panes
}  // namespace zenk::render

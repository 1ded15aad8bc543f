// Clock mode drawing: the current time over each pane in clock mode, in
// large block digits when the pane is big enough (6 columns a character, 6
// rows) and as plain text otherwise, coloured by clock-mode-colour and
// written as clock-mode-style asks ("12", "24", "12-with-seconds",
// "24-with-seconds"); and the frame that puts the panes' own lines back when
// clock mode ends.
//
// The clock hides the terminal cursor; the restore frame shows or hides it
// as the pane wants.
//
// Pure functions of their arguments (the time is given, never read);
// callers hold whatever lock guards the session and the option store.
#pragma once

#include <cstdint>
#include <ctime>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zenk::core {
struct Session;
namespace options {
class OptionStore;
}
}  // namespace zenk::core

namespace zenk::render::clock_mode {

// A pane's own rows to put back, each the rendered bytes of one screen row.
struct ClockRestoreEntry {
    std::uint32_t pane_index = 0;
    std::vector<std::string> lines;
};

// The clock's text for a clock-mode-style value at the local time `now`
// ("15:04", " 3:04 PM", ...).
std::string clock_text(std::string_view style, const std::tm& now);

// The clock over each listed pane of the current window; indexes that name no
// pane, or a pane with no area (every pane but the active one of a zoomed
// window), are skipped. Nothing for no indexes.
std::string render_clock_overlay(const core::Session& session, const core::options::OptionStore& options,
                                 std::span<const std::uint32_t> pane_indexes, const std::tm& now);

// The entries' lines drawn back over their panes. Nothing for no entries.
std::string render_clock_restore_frame(const core::Session& session, const core::options::OptionStore& options,
                                       std::span<const ClockRestoreEntry> entries, bool cursor_visible);

}  // namespace zenk::render::clock_mode

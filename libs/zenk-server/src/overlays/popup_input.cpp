/*
 * Decides from a popup's flags and one chunk of typed input what becomes of that chunk, and strips
 * from typed bytes the terminal reports the job has not turned on, keeping no state between calls.
 */
#include "overlays/popup_input.hpp"

#include <array>

#include "panes/terminal_reports.hpp"
#include "zenk/core/screen/screen_writer.hpp"

namespace zenk::server {

bool is_popup_closing_key(std::string_view bytes) { return bytes == "\x1b" || bytes == "\x03"; }

PopupInputAction popup_input_action(const PopupInputFlags& flags, std::string_view bytes) {
    if (flags.has_menu || bytes.empty()) return PopupInputAction::Ignore;
    if (is_popup_closing_key(bytes)) {
        const bool kept_on_exit = flags.close_on_exit || flags.close_on_success;
        // With -E and a running job, C-c is written to the job; once the job has ended, `has_job`
        // is false and the same key closes the popup.
        if (flags.without_job || !flags.has_job || !kept_on_exit) return PopupInputAction::Close;
        return PopupInputAction::Write;
    }
    if (flags.close_on_key && flags.without_job) return PopupInputAction::Close;
    return flags.has_job ? PopupInputAction::Write : PopupInputAction::Drop;
}

std::string popup_typed_bytes(std::string_view bytes, std::uint32_t modes) {
    // Holds at most two markers from each mode check, so four slots suffice; `count` limits the
    // search to those filled.
    std::array<std::string_view, 4> dropped{};
    std::size_t count = 0;
    if ((modes & core::mode::kBracketPaste) == 0) {
        dropped[count++] = terminal_reports::kPasteStart;
        dropped[count++] = terminal_reports::kPasteEnd;
    }
    if ((modes & core::mode::kFocusEvents) == 0) {
        dropped[count++] = terminal_reports::kFocusIn;
        dropped[count++] = terminal_reports::kFocusOut;
    }
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        bool skipped = false;
        for (std::size_t i = 0; i < count && !skipped; ++i) {
            // A match skips the whole marker and starts again at the next byte, so adjacent
            // markers all go: with both modes off, paste start, "ab", paste end yields "ab".
            if (bytes.substr(at).starts_with(dropped[i])) {
                at += dropped[i].size();
                skipped = true;
            }
        }
        if (!skipped) out += bytes[at++];
    }
    return out;
}

}  // namespace zenk::server

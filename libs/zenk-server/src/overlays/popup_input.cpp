#include "overlays/popup_input.hpp"

namespace zenk::server {

bool is_popup_closing_key(std::string_view bytes) { return bytes == "\x1b" || bytes == "\x03"; }

PopupInputAction popup_input_action(const PopupInputFlags& flags, std::string_view bytes) {
    if (flags.has_menu || bytes.empty()) return PopupInputAction::Ignore;
    if (is_popup_closing_key(bytes)) {
        const bool kept_on_exit = flags.close_on_exit || flags.close_on_success;
        if (flags.without_job || !flags.has_job || !kept_on_exit) return PopupInputAction::Close;
        return PopupInputAction::Write;
    }
    if (flags.close_on_key && flags.without_job) return PopupInputAction::Close;
    return flags.has_job ? PopupInputAction::Write : PopupInputAction::Drop;
}

}  // namespace zenk::server

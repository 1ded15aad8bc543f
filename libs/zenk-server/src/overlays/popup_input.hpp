// What a chunk of typed input does to an open popup that has no menu over
// it: close the popup, go to its job, or nothing.
//
// A closing key is a chunk that is exactly the one byte ESC or exactly C-c.
// Any longer chunk (a Meta key, an SS3 or CSI key, a paste that begins with
// ESC) is typing for the job, so a program such as an editor gets it whole.
// A closing key closes a popup opened without a job, a popup whose job has
// ended (whatever its flags, so a kept screen can always be dismissed), and a
// popup opened without -E and -EE; otherwise it reaches the job too. With -k
// a popup without a job closes on any input.
//
// Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zenk::server {

struct PopupInputFlags {
    bool close_on_exit = false;     // -E
    bool close_on_success = false;  // -EE
    bool close_on_key = false;      // -k
    bool without_job = false;       // opened without a job (-N, -k)
    bool has_job = false;           // the job is still running
    bool has_menu = false;          // a menu is open over the popup
};

enum class PopupInputAction : std::uint8_t {
    Ignore,  // the popup's menu takes the input, or there is none
    Close,   // clear the overlay, ending the job
    Write,   // all of the bytes to the job
    Drop,    // nobody takes them
};

bool is_popup_closing_key(std::string_view bytes);

PopupInputAction popup_input_action(const PopupInputFlags& flags, std::string_view bytes);

// What of typed `bytes` the job gets, its screen's mode bits (core::mode)
// being `modes`: the terminal's paste markers only when the job turned
// bracketed paste on, its focus reports only when the job turned them on;
// everything else as it is.
std::string popup_typed_bytes(std::string_view bytes, std::uint32_t modes);

}  // namespace zenk::server

// The bytes a pane's program receives for a key or a mouse event, given the
// pane's terminal modes (the `core::mode` bits of its screen).
//
// Keys: characters as themselves (UTF-8), Ctrl letters and punctuation as C0
// bytes, Meta as a leading ESC, cursor keys and the keypad in their normal or
// application form, function and editing keys in their VT10x form. Cursor,
// Home, End and the "~" keys (F5-F12, IC, DC, PageUp, PageDown) with Ctrl or
// Shift go as CSI 1 ; m <letter> and CSI n ; m ~ (m = 1 + Shift 1 + Meta 2 +
// Ctrl 4), in every extended-keys mode. Once the program has asked for
// extended keys (CSI > 4 ; 1 m or ; 2 m), modified keys without a plain form
// go as CSI 27 ; m ; code ~, or with `csi_u` (the `extended-keys-format`
// option "csi-u") as CSI code ; m u.
//
// Mouse events: SGR reports to a pane that asked for them (for events read
// from SGR reports), else X10 reports, with UTF-8 coordinates when asked for;
// nothing to a pane without mouse modes.
//
// Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "zenk/core/keys/key_code.hpp"
#include "zenk/core/mouse/mouse_event.hpp"

namespace zenk::core::input_keys {

// The bytes for `key`; none when the key has no encoding for a pane (mouse
// keys, None, Unknown, a code that is no Unicode scalar value ...).
std::optional<std::string> encode_key(std::uint32_t modes, bool csi_u, keys::KeyCode key);
// The same appended to `out`, for a caller that gathers a pane's input in one
// buffer; false (and `out` unchanged) for no encoding.
bool append_encoded_key(std::string& out, std::uint32_t modes, bool csi_u, keys::KeyCode key);

// The VT10x form of a key under `modes`.
std::optional<std::string> input_key_vt10x(std::uint32_t modes, keys::KeyCode key);

// The extended form of a key with modifiers; none without modifiers or for a
// code that is no Unicode scalar value.
std::optional<std::string> input_key_extended(keys::KeyCode key, bool csi_u);

// The fixed sequence of an unmodified function, editing, cursor or keypad
// key (Meta ignored); cursor and keypad keys with their flag give the
// application form.
std::optional<std::string_view> standard_vt10x_sequence(keys::KeyCode key);

// The code of a key name the encoder's own tables use; a name that does not
// parse is a broken invariant ("named key must parse").
keys::KeyCode parse_named_key(std::string_view name);

// The report for `event` at pane-relative column `x` and row `y` (0-based).
std::optional<std::string> encode_mouse_event(std::uint32_t modes, const mouse::MouseEvent& event, std::uint16_t x,
                                              std::uint16_t y);

}  // namespace zenk::core::input_keys

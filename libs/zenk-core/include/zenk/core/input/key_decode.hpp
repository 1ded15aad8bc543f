// Reading keys from what an attached client's terminal sends: one key at the
// front of the pending input bytes, as a key code (keys/key_code.hpp).
//
// `decode_attached_key` reads single bytes (printable characters, Enter, Tab,
// backspace, Ctrl letters), ESC followed by a character (Meta) and the
// unparameterised arrow sequences; it first offers an ESC to
// `decode_extended_key`, which reads the parameterised forms a terminal sends
// for modified keys: CSI code ; modifier u, CSI 27 ; modifier ; code ~ and
// CSI 1 ; modifier followed by A B C D F or H. ESC before the sequence of a
// key without Meta is that key with Meta (Alt as an ESC prefix); ESC ESC,
// ESC ESC O and ESC ESC [ with the start of one are incomplete while some
// more bytes can still make such a key of them.
//
// The decoders never fail: bytes that are no key they know are `NotKey` and
// the caller decides what to do with them. `Incomplete` is answered only for
// bytes that more bytes can still turn into a key, so a caller that holds
// incomplete input never holds it for a sequence that cannot end.
//
// The client's backspace byte (the `backspace` option, when it is one byte)
// makes an extended sequence carrying that code `BSpace`.
//
// Pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "zenk/core/keys/key_code.hpp"

namespace zenk::core::input_keys {

struct KeyDecodeResult {
    enum class Kind : std::uint8_t { NotKey, Incomplete, Key };

    // Sixteen bytes, so a result comes back in registers: a key is at most
    // 64 bytes long.
    Kind kind = Kind::NotKey;
    std::uint32_t consumed = 0;  // bytes of the key (Key only)
    keys::KeyCode key = 0;       // (Key only)

    static constexpr KeyDecodeResult not_key() { return {Kind::NotKey, 0, 0}; }
    static constexpr KeyDecodeResult incomplete() { return {Kind::Incomplete, 0, 0}; }
    static constexpr KeyDecodeResult key_of(std::size_t consumed, keys::KeyCode key) {
        return {Kind::Key, static_cast<std::uint32_t>(consumed), key};
    }
    friend bool operator==(const KeyDecodeResult&, const KeyDecodeResult&) = default;
};

KeyDecodeResult decode_attached_key(std::string_view bytes, std::optional<std::uint8_t> backspace);
KeyDecodeResult decode_extended_key(std::string_view bytes, std::optional<std::uint8_t> backspace);

// The key of the final byte of CSI 1 ; m <final>: Up, Down, Right, Left, End
// or Home for A, B, C, D, F, H; none for any other byte.
std::optional<keys::KeyCode> key_from_modified_cursor_terminator(char final);

}  // namespace zenk::core::input_keys

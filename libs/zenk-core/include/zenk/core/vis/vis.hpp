// Visible encoding: turns arbitrary bytes into printable one-line text with
// backslash escapes, for paste buffers, buffer previews, hyperlink parts and
// control-mode message lines. Pure functions; safe for concurrent use.
#pragma once

#include <string>
#include <string_view>

namespace zenk::core::vis {

struct VisFlags {
    bool octal = false;           // encoded bytes without a C form use "\ooo"
    bool c_style = false;         // 0, 7-13 as "\000", "\a", "\b", "\t", "\n", "\v", "\f", "\r"
    bool tab = false;             // encode a tab
    bool newline = false;         // encode a newline
    bool all_controls = false;    // encode every byte below 0x20; implies octal
    bool keep_backslash = false;  // a backslash stays single

    static constexpr VisFlags paste() { return {true, true, true, true, true, true}; }
    static constexpr VisFlags buffer_sample() { return {true, true, true, true, false, false}; }
    static constexpr VisFlags hyperlink() { return {true, true, false, false, false, false}; }
};

// Longest input a buffer sample encodes, and the longest text it keeps.
inline constexpr std::size_t buffer_sample_limit = 200;

std::string encode_bytes(std::string_view bytes, VisFlags flags);

// The form of paste-buffer chunks and control-mode lines.
std::string encode_paste_bytes(std::string_view bytes);

// A preview of a paste buffer: the first 200 bytes encoded, cut to at most 200
// bytes, with "..." appended when anything was cut. Never fails.
std::string encode_buffer_sample(std::string_view bytes);

}  // namespace zenk::core::vis

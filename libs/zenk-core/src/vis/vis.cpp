/*
 * Turns raw bytes into text for pasting and for short buffer samples. One encoder handles the
 * input byte by byte under a set of flags, and the paste and sample functions call it with fixed
 * flags. Input is not decoded as UTF-8, so each byte of a multibyte character is judged on its
 * own.
 */
#include "zenk/core/vis/vis.hpp"

#include "zenk/text/octal_escape.hpp"
#include "zenk/text/utf8.hpp"

namespace zenk::core::vis {
namespace {

// Zero is written with three octal digits, so a digit that follows cannot be read as part of the
// escape. A nullptr sends the caller to the octal form.
const char* c_form(unsigned char b) {
    switch (b) {
        case 0: return "\\000";
        case 7: return "\\a";
        case 8: return "\\b";
        case 9: return "\\t";
        case 10: return "\\n";
        case 11: return "\\v";
        case 12: return "\\f";
        case 13: return "\\r";
        default: return nullptr;
    }
}

}  // namespace

std::string encode_bytes(std::string_view bytes, VisFlags flags) {
    std::string out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if (b == '\\') {
            out += flags.keep_backslash ? "\\" : "\\\\";
            continue;
        }
        bool encode = b < 0x20 || b > 0x7E;
        // Tab and newline stay raw unless their own flag or all_controls asks for them.
        if (!flags.all_controls && ((b == '\t' && !flags.tab) || (b == '\n' && !flags.newline))) {
            encode = false;
        }
        if (!encode) {
            out += ch;
        } else if (flags.c_style) {
            if (const char* form = c_form(b)) {
                out += form;
            } else {
                text::append_octal_escape(out, b);
            }
        } else if (flags.octal || flags.all_controls) {
            text::append_octal_escape(out, b);
        } else if (b >= 0x80) {
            // The character of the same code point.
            text::append_utf8(out, char32_t{b});
        } else {
            // Control bytes and 0x7F get here when no escaping style was chosen, and pass
            // unchanged.
            out += ch;
        }
    }
    return out;
}

std::string encode_paste_bytes(std::string_view bytes) { return encode_bytes(bytes, VisFlags::paste()); }

std::string encode_buffer_sample(std::string_view bytes) {
    // Cutting the input first bounds the work for a large buffer. Since a byte can encode to
    // several, the result may still be too long and is then cut again.
    const bool input_cut = bytes.size() > buffer_sample_limit;
    std::string out = encode_bytes(bytes.substr(0, buffer_sample_limit), VisFlags::buffer_sample());
    if (!input_cut && out.size() <= buffer_sample_limit) return out;
    if (out.size() > buffer_sample_limit) {
        // The encoded text is ASCII except for bytes 0x80-0xFF, which the sample
        // form always escapes, so every byte is a character boundary; back off
        // over continuation bytes anyway in case that ever changes.
        std::size_t cut = buffer_sample_limit;
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
        out.resize(cut);
    }
    // The dots come on top of the limit, so a shortened sample can be three bytes longer than it.
    out += "...";
    return out;
}

}  // namespace zenk::core::vis

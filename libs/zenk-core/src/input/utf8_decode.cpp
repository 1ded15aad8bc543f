/*
 * Encodes single code points as UTF-8, and copies text while replacing invalid bytes with U+FFFD.
 * The copy walks the input once: ASCII and valid characters pass through unchanged, and each
 * broken piece becomes one replacement, so the result is always valid UTF-8.
 */
#include "input/utf8_decode.hpp"

namespace zenk::core::detail {

void append_utf8(std::string& out, char32_t ch) {
    if (ch < 0x80) {
        out.push_back(static_cast<char>(ch));
    } else if (ch < 0x800) {
        // The lead byte takes the high bits and each later byte six more: U+00E9 becomes C3 A9.
        out.push_back(static_cast<char>(0xC0 | (ch >> 6)));
        out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
    } else if (ch < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (ch >> 12)));
        out.push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (ch >> 18)));
        out.push_back(static_cast<char>(0x80 | ((ch >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
    }
}

std::string decode_utf8_lossy(std::string_view text) {
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    std::string out;
    // Only a starting size: a replacement takes three bytes, so bad input can make the result
    // longer than the text.
    out.reserve(text.size());
    const auto* b = reinterpret_cast<const std::uint8_t*>(text.data());
    std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        std::uint8_t c = b[i];
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        // Expected length and the allowed range of the second byte (which
        // rules out overlongs, surrogates and values above U+10FFFF).
        std::size_t need = 0;
        std::uint8_t lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            need = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            need = 3;
            // E0 80 would be an overlong form, and ED A0 would begin a surrogate.
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            need = 4;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        }
        // Stray continuation bytes, C0, C1 and F5 to FF can start no character; each is replaced
        // alone.
        if (need == 0) {
            out += kReplacement;
            ++i;
            continue;
        }
        std::size_t j = 1;
        bool ok = true;
        for (; j < need; ++j) {
            if (i + j >= n) {
                ok = false;
                break;
            }
            std::uint8_t d = b[i + j];
            std::uint8_t l = j == 1 ? lo : 0x80;
            std::uint8_t h = j == 1 ? hi : 0xBF;
            if (d < l || d > h) {
                ok = false;
                break;
            }
        }
        if (ok) {
            out.append(text.substr(i, need));
            i += need;
        } else {
            out += kReplacement;
            // Skips only the bytes accepted so far, so the one that failed is read again as a
            // possible start: E2 82 41 gives one U+FFFD, then A. As j starts at 1, the loop always
            // advances.
            i += j;
        }
    }
    return out;
}

}  // namespace zenk::core::detail

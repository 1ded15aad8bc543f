/*
 * Trims and splits UTF-8 text at Unicode white space, not just ASCII blanks. The loops move by
 * whole characters through space_at(), and malformed bytes count as part of a word. Results are
 * views into the caller's text, so that text must outlive them.
 */
#include "zenk/text/whitespace.hpp"

#include "zenk/text/utf8.hpp"

namespace zenk::text {

bool is_white_space(char32_t c) {
    if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
    // Nothing between 0x21 and 0x84 is white space, so most ASCII text leaves here.
    if (c < 0x85) return false;
    switch (c) {
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

namespace {

// Length of the white-space character at `pos`, 0 if there is none.
std::size_t space_at(std::string_view text, std::size_t pos) {
    auto s = decode_scalar(text, pos);
    return s && is_white_space(s->scalar) ? s->length : 0;
}

// Start of the character that ends at `end` (exclusive): step back over
// continuation bytes, at most three.
std::size_t char_start_before(std::string_view text, std::size_t end) {
    // Needs end > 0, or the subtraction wraps around. For the bytes E3 80 80 and end 3, start goes
    // from 2 to 0.
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    return start;
}

}  // namespace

std::string_view trim_start(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t n = space_at(text, pos);
        if (n == 0) break;
        pos += n;
    }
    return text.substr(pos);
}

std::string_view trim_end(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0) {
        std::size_t start = char_start_before(text, end);
        std::size_t n = space_at(text, start);
        // The space must reach exactly to end. In C2 A0 80 the character found at 0 is 2 bytes
        // long, not 3, so the stray 80 stays and trimming stops.
        if (n == 0 || start + n != end) break;
        end = start;
    }
    return text.substr(0, end);
}

std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

std::vector<std::string_view> split_whitespace(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t pos = 0;
    // npos means that no word is open.
    std::size_t word = std::string_view::npos;
    while (pos < text.size()) {
        std::size_t n = space_at(text, pos);
        if (n > 0) {
            if (word != std::string_view::npos) out.push_back(text.substr(word, pos - word));
            word = std::string_view::npos;
            pos += n;
        } else {
            if (word == std::string_view::npos) word = pos;
            std::size_t bad = 0;
            auto s = decode_scalar(text, pos, &bad);
            // pos is inside the text, so bad is at least 1 and the loop cannot stall.
            pos += s ? s->length : bad;
        }
    }
    // A word that runs to the end has no space after it to close it.
    if (word != std::string_view::npos) out.push_back(text.substr(word));
    return out;
}

}  // namespace zenk::text

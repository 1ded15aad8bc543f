/*
 * Turns bytes into printable ASCII: the backslash and each byte outside 0x20 to 0x7E become a
 * backslash with three octal digits.
 */
#include "zenk/text/octal_escape.hpp"

namespace zenk::text {

void append_octal_escape(std::string& out, unsigned char byte) {
    // Three digits cover 8 bits, so the first is at most 3: 0xFF gives \377.
    const char digits[4] = {'\\', static_cast<char>('0' + (byte >> 6)), static_cast<char>('0' + ((byte >> 3) & 7)),
                            static_cast<char>('0' + (byte & 7))};
    out.append(digits, 4);
}

std::string octal_escape_unprintable(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte <= 0x7E && byte != '\\') {
            out += c;
        } else {
            append_octal_escape(out, byte);
        }
    }
    return out;
}

}  // namespace zenk::text
